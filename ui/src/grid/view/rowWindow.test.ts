import { describe, expect, it } from "vitest";
import { offsetShowing, shownColumns, shownRows } from "./rowWindow";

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

describe("the columns a pane draws", () => {
  // four columns of 100, 50, 200 and 100 px
  const starts = [0, 100, 150, 350, 450];
  it.each([
    ["at the left, no margin", 0, 120, 0, [0, 1]],
    ["an edge that only touches the view is out", 100, 50, 0, [1]],
    ["scrolled to the middle", 200, 100, 0, [2]],
    ["the margin draws neighbours", 200, 100, 60, [1, 2, 3]],
    ["past the end", 1000, 100, 0, []],
    ["no columns", 0, 100, 50, [], [0]],
  ] as const)("%s", (_, left, viewW, margin, want, own?: readonly number[]) =>
    expect(shownColumns(own ?? starts, left, viewW, margin)).toEqual(want));
});
