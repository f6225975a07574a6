import { describe, expect, it } from "vitest";
import { commandCaption } from "./commandCaption";

describe("commandCaption", () => {
  it.each([
    ["help.checkUpdates", undefined, "Check for Updates"],
    ["tools.notYetThere", undefined, "Not Yet There"],
    ["help.checkUpdates", () => "From an area", "From an area"],
  ])("%s", (id, ext, want) => {
    expect(commandCaption(id, ext)).toBe(want);
    expect(commandCaption(id, ext)).not.toContain(".");
  });
});
