import { describe, expect, it } from "vitest";
import { offsetShowing, shownRows } from "./rowWindow";

describe("the rows a pane draws", () => {
  it.each([
    ["the top", 1000, 0, 100, 2, [0, 5]],
    ["scrolled to a row", 1000, 250, 100, 2, [8, 15]],
    ["scrolled into the middle of a row", 1000, 260, 100, 2, [8, 16]],
    ["past the end (the rows shrank)", 10, 1000, 100, 2, [9, 9]],
    ["fewer rows than the view", 2, 0, 100, 6, [0, 1]],
    ["no rows", 0, 0, 100, 6, null],
  ] as const)("%s", (_, count, offset, viewH, overscan, want) => {
    const rows = shownRows(count, 25, offset, viewH, overscan);
    expect(rows.length ? [rows[0].index, rows[rows.length - 1].index] : null).toEqual(want);
    for (const r of rows) expect(r.start).toBe(r.index * 25);
  });

  it.each([
    ["above the view", 2, 100, 50],
    ["below the view", 20, 100, 425],
    ["in view", 5, 100, 100],
    ["half shown at the bottom", 8, 110, 125],
  ])("a row %s", (_, index, offset, want) => {
    expect(offsetShowing(index, 25, offset, 100)).toBe(want);
  });
});
