import { describe, expect, it } from "vitest";
import { batchOfRows, rowsOfBatch } from "./batch";
import { RowList } from "./rowList";
import { makeResult } from "../grid/testResult";

// The cells of one NUL-ended column text.
const cellsOf = (text: string, count: number) => RowList.ofColumns(count, [text]).map((r) => r[0]);

describe("column-wise row batches", () => {
  it.each([
    ["no rows", "", 0, []],
    ["one empty cell", "\0", 1, [""]],
    ["empty cells", "\0\0\0", 3, ["", "", ""]],
    ["newlines, tabs and quotes", "a\nb\0\t\"'\\\0", 2, ["a\nb", "\t\"'\\"]],
    ["characters beyond the first plane", "😀\0é\0", 2, ["😀", "é"]],
  ])("%s come back as cells", (_, text, count, want) => {
    expect(cellsOf(text, count)).toEqual(want);
  });

  it.each([
    ["fewer cells than sent", "a\0", 2],
    ["more cells than sent", "a\0b\0", 1],
    ["text after the last cell", "a\0b", 1],
    ["a text for no rows", "a\0", 0],
  ])("%s is refused", (_, text, count) => {
    expect(() => cellsOf(text, count)).toThrow(/batch column/);
  });

  it("rows, NULLs, cut cells and ISO forms survive the round trip", () => {
    const page = makeResult(["id:int", "t:text", "d:date"], [["1", null, "2026-01-02"], ["2", "x\ny", null], ["3", "", "2026-03-04"]], {
      offset: 100, hasNextPage: true, partial: [[], [1], []],
    });
    const back = rowsOfBatch(batchOfRows(page));
    expect(back.rows.slice()).toEqual(page.rows);
    expect(back.nulls.slice()).toEqual(page.nulls);
    expect(back.partial.slice()).toEqual(page.partial);
    expect(back.iso.slice()).toEqual([["", "", "2026-01-02"], ["", "", ""], ["", "", "2026-03-04"]]);
    expect([back.offset, back.hasNextPage, back.chars]).toEqual([100, true, 3 + 3 + 20]);
  });

  it("a batch naming a row it does not hold is refused", () => {
    const b = batchOfRows(makeResult(["id:int"], [["1"]]));
    b.cells[0].nulls = [5];
    expect(() => rowsOfBatch(b)).toThrow(/names row 5/);
  });
});
