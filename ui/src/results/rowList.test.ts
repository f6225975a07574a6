import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { RowList } from "./rowList";

// Rows as column texts, the form a pass's batches arrive in.
const columnsOf = (rows: string[][], width: number): string[] =>
  Array.from({ length: width }, (_, c) => rows.map((r) => `${r[c]}\0`).join(""));

const ofColumns = (rows: string[][], width: number) => RowList.ofColumns(rows.length, columnsOf(rows, width));

type Step =
  | { op: "append"; rows: string[][]; from: number }
  | { op: "appendColumns"; rows: string[][]; from: number }
  | { op: "push"; row: string[] }
  | { op: "truncate"; n: number }
  | { op: "padTo"; n: number }
  | { op: "withRow"; i: number; row: string[] }
  | { op: "set"; i: number; row: string[] }
  | { op: "copy" };

const WIDTH = 3;
const cell = fc.oneof(fc.constantFrom("", "a", "é", "😀", "x\ny", "\t"), fc.string({ maxLength: 4 }).filter((s) => !s.includes("\0")));
const row = fc.array(cell, { minLength: WIDTH, maxLength: WIDTH });
const rows = fc.array(row, { maxLength: 40 });
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ op: fc.constant("append" as const), rows, from: fc.nat(40) }),
  fc.record({ op: fc.constant("appendColumns" as const), rows, from: fc.nat(40) }),
  fc.record({ op: fc.constant("push" as const), row }),
  fc.record({ op: fc.constant("truncate" as const), n: fc.nat(90) }),
  fc.record({ op: fc.constant("padTo" as const), n: fc.nat(90) }),
  fc.record({ op: fc.constant("withRow" as const), i: fc.nat(90), row }),
  fc.record({ op: fc.constant("set" as const), i: fc.nat(90), row }),
  fc.record({ op: fc.constant("copy" as const) }),
);

describe("rows held as arrays and column texts", () => {
  it("reads as the same rows as a plain array through any order of changes", () => {
    fc.assert(fc.property(fc.array(step, { maxLength: 12 }), (steps) => {
      let list = RowList.of();
      let model: string[][] = [];
      // A copy taken along the way must not see later changes of the list.
      const copies: { list: RowList; model: string[][] }[] = [];
      for (const s of steps) {
        if (s.op === "append" || s.op === "appendColumns") {
          const other = s.op === "append" ? RowList.of(s.rows.map((r) => [...r])) : ofColumns(s.rows, WIDTH);
          list.append(other, s.from);
          model.push(...s.rows.slice(s.from));
        } else if (s.op === "push") {
          list.push([...s.row]);
          model.push([...s.row]);
        } else if (s.op === "truncate") {
          list.truncate(s.n);
          model = model.slice(0, s.n);
        } else if (s.op === "padTo") {
          list.padTo(s.n);
          while (model.length < s.n) model.push(["", "", ""]);
        } else if (s.op === "withRow" && s.i < model.length) {
          list = list.withRow(s.i, s.row);
          model = model.map((r, i) => (i === s.i ? [...s.row] : r));
        } else if (s.op === "set" && s.i < model.length) {
          list.set(s.i, [...s.row]);
          model[s.i] = [...s.row];
        } else if (s.op === "copy") {
          copies.push({ list: list.copy(), model: model.map((r) => [...r]) });
        }
      }
      const plain = (l: RowList) => l.map((r) => Array.from({ length: WIDTH }, (_, c) => r[c] ?? ""));
      // Counted before any read, so no read's place helps it.
      expect(list.chars()).toBe(model.reduce((n, r) => n + r.join("").length, 0));
      expect(plain(list)).toEqual(model);
      expect(list.length).toBe(model.length);
      for (let i = 0; i < model.length; i++) for (let c = 0; c < WIDTH; c++) expect(list.cell(i, c)).toBe(model[i][c]);
      for (const c of copies) expect(plain(c.list)).toEqual(c.model);
    }));
  });

  it("reads cells in any order across a column's marks", () => {
    // Three whole steps of marks: the cell after the last starts at a mark that is not there.
    const model = Array.from({ length: 48 }, (_, i) => [`r${i}`, i % 3 ? "" : "x".repeat(i)]);
    const list = ofColumns(model, 2);
    fc.assert(fc.property(fc.array(fc.tuple(fc.nat(47), fc.nat(1)), { minLength: 1, maxLength: 60 }), (reads) => {
      for (const [i, c] of reads) expect(list.cell(i, c)).toBe(model[i][c]);
    }));
    const tail = new RowList();
    tail.append(ofColumns(model, 2), 32);
    expect(tail.chars()).toBe(model.slice(32).reduce((n, r) => n + r.join("").length, 0));
  });

  it.each([
    ["outside the rows", 5, 0, ""],
    ["a negative row", -1, 0, ""],
    ["outside the columns", 0, 7, ""],
    ["a cell", 1, 1, "e"],
  ])("%s reads as ''", (_, i, c, want) => {
    const list = ofColumns([["a", "b"], ["d", "e"]], 2);
    expect(list.cell(i, c)).toBe(want);
  });

  it("a push does not reach the array handed to it, nor a list it was copied from", () => {
    const given = [["1"]];
    const list = RowList.of(given);
    const copy = list.copy();
    list.push(["2"]);
    copy.push(["3"]);
    expect(given).toEqual([["1"]]);
    expect([list.slice(), copy.slice()]).toEqual([[["1"], ["2"]], [["1"], ["3"]]]);
  });

  it("is written to JSON as its rows", () => {
    expect(JSON.stringify({ rows: ofColumns([["a", ""], ["b", "c"]], 2) })).toBe('{"rows":[["a",""],["b","c"]]}');
  });
});
