import { describe, expect, it } from "vitest";
import { clampWidth, storedWidth } from "./designerWidth";

describe("the designer's width", () => {
  it.each<[string | null, number]>([[null, 400], ["", 400], ["520", 520], ["299", 400], ["300", 300], ["wide", 400], ["Infinity", 400], ["450.6", 451]])(
    "stored %j gives %i", (text, want) => expect(storedWidth(text)).toBe(want));
  it("a drag stays between 300 pixels and the window less 200", () => {
    expect(clampWidth(100, 1200)).toBe(300);
    expect(clampWidth(1100, 1200)).toBe(1000);
    expect(clampWidth(700, 400)).toBe(300);
  });
});
