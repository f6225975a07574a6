import { describe, expect, it } from "vitest";
import { RowList, RowMarks } from "../types";
import { compareResults, compareRows, pairByKeys, pairByPosition, shownColumns, summaryText, type CompareSide } from "./compare";

const side = (columns: string[], rows: (string | null)[][]): CompareSide => ({
  columns,
  rows: RowList.of(rows.map((r) => r.map((v) => v ?? ""))),
  nulls: RowMarks.of(rows.map((r) => r.flatMap((v, i) => (v === null ? [i] : [])))),
});

describe("row comparison", () => {
  it("counts the differing values; NULL differs from an empty text", () => {
    const s = side(["a", "b", "c"], [["1", null, "x"], ["1", "", "y"]]);
    const r = compareRows(s, 0, 1, "(null)");
    expect(r.differing).toBe(2);
    expect(r.lines.map((l) => l.differs)).toEqual([false, true, true]);
    expect(r.lines[1].left).toEqual({ text: "(null)", isNull: true, missing: false });
  });
});

describe("result comparison", () => {
  it("pairs by position up to the longer result, the rest one-sided", () => {
    expect(pairByPosition(3, 1)).toEqual([{ left: 0, right: 0 }, { left: 1, right: null }, { left: 2, right: null }]);
    const r = compareResults(side(["id"], [["1"]]), side(["id"], [["1"], ["2"]]), [], "(null)");
    expect(r.counts).toEqual({ equal: 1, different: 0, onlyLeft: 0, onlyRight: 1 });
    expect(summaryText(r.counts)).toBe("1 equal · 0 different · 0 only left · 1 only right");
  });

  it("a key twice on the right pairs the later row; the earlier is only right; NULL keys match", () => {
    const left = side(["k", "v"], [["1", "a"], [null, "n"], ["3", "c"]]);
    const right = side(["k", "v"], [["1", "old"], ["1", "a"], [null, "n"]]);
    expect(pairByKeys(left, right, ["k"])).toEqual([
      { left: 0, right: 1 },
      { left: 1, right: 2 },
      { left: 2, right: null },
      { left: null, right: 0 },
    ]);
    const r = compareResults(left, right, ["k"], "(null)");
    expect(r.counts).toEqual({ equal: 2, different: 0, onlyLeft: 1, onlyRight: 1 });
    // a NULL key does not match the text "NULL"
    expect(pairByKeys(side(["k"], [[null]]), side(["k"], [["\u0000NULL"]]), ["k"])).toEqual([{ left: 0, right: null }, { left: null, right: 0 }]);
  });

  it("a column only on the right differs in every pair with a left row", () => {
    const left = side(["id"], [["1"], ["2"]]);
    const right = side(["id", "extra"], [["1", "x"], ["2", "y"]]);
    expect(shownColumns(left, right)).toEqual(["id", "extra"]);
    const r = compareResults(left, right, ["id"], "(null)");
    expect(r.counts.different).toBe(2);
    expect(r.pairs[0].cells[1]).toMatchObject({ differs: true, left: { missing: true, text: "" }, right: { text: "x" } });
  });
});
