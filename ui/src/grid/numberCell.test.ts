import { describe, expect, it } from "vitest";
import { columnKinds } from "./columns";
import { RowList, RowMarks } from "./types";
import { numberCellText } from "./numberCell";

describe("a number in a narrow cell", () => {
  it.each([
    // text, width, char width -> shown, overflow
    ["42", 100, 7.8, "42", false],
    ["14588012.50", 100, 7.8, "14588012.50", false],
    ["1458801234.50", 100, 7.8, "###########", true],
    ["-1e+308", 20, 7.8, "#", true],
    ["1234567890123456789012345678901234567890", 1000, 1, "1234567890123456789012345678901234567890", false],
  ] as const)("%s in %s px", (text, width, ch, shown, overflow) => {
    const r = numberCellText(text, width, text.length * ch, ch);
    expect(r).toEqual({ text: shown, overflow });
    // never a cut number that reads as a smaller one
    if (r.overflow) expect(r.text).toMatch(/^#+$/);
  });
});

describe("column kinds for alignment", () => {
  const rows = [["1", "a", "1.50"], ["22", "b", null]].map((r) => r.map((v) => v ?? ""));
  it.each([
    ["types the server gave", [{ baseType: "INTEGER" }, { baseType: "TEXT" }, { baseType: "NUMBER" }], ["number", "text", "number"]],
    ["no types: the values decide", [{ baseType: "" }, { baseType: "" }, { baseType: "" }], ["number", "text", "number"]],
  ])("%s", (_, meta, kinds) => {
    expect(columnKinds({ columns: ["id", "t", "amount"], rows: RowList.of(rows), nulls: RowMarks.of([[], [2]]), columnMeta: meta as never })).toEqual(kinds);
  });
});
