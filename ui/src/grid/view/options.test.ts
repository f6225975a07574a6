import { describe, expect, it, vi } from "vitest";

// A drawing context whose widths depend on the font, counting what it measures.
function fakeCanvas() {
  const measured: string[] = [];
  const ctx = {
    font: "",
    measureText(text: string) {
      measured.push(`${ctx.font}|${text}`);
      return { width: text.length * (ctx.font.startsWith("600") ? 9 : 7) + (ctx.font.includes("20px") ? 100 : 0) };
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
  return measured;
}

describe("measureText", () => {
  it("measures each text once per font and answers the same width again", async () => {
    const measured = fakeCanvas();
    const { measureText } = await import("./options");
    const cases: [text: string, size: number, bold: boolean, width: number][] = [
      ["abc", 13, false, 21],
      ["abc", 13, true, 27],
      ["abc", 20, false, 121],
      ["", 13, false, 0],
      ["abcd", 13, false, 28],
    ];
    for (let round = 0; round < 2; round++)
      for (const [text, size, bold, width] of cases) expect(measureText(text, size, bold), `${text} ${size} ${bold}`).toBe(width);
    expect(measured).toHaveLength(cases.length);
    expect(new Set(measured).size).toBe(cases.length);
  });
});
