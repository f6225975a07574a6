import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { RowMarks } from "./rowMarks";

type Step =
  | { op: "append"; lists: number[][]; from: number; to: number }
  | { op: "appendColumns"; count: number; columns: number[][]; from: number }
  | { op: "push"; list: number[] }
  | { op: "truncate"; n: number }
  | { op: "padTo"; n: number }
  | { op: "withRow"; i: number; list: number[] }
  | { op: "set"; i: number; list: number[] }
  | { op: "copy" };

const list = fc.uniqueArray(fc.nat(3), { maxLength: 3 }).map((l) => l.sort((a, b) => a - b));
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ op: fc.constant("append" as const), lists: fc.array(list, { maxLength: 30 }), from: fc.nat(30), to: fc.nat(40) }),
  fc.record({ op: fc.constant("appendColumns" as const), count: fc.nat(30), columns: fc.array(fc.uniqueArray(fc.nat(29)), { maxLength: 4 }), from: fc.nat(30) }),
  fc.record({ op: fc.constant("push" as const), list }),
  fc.record({ op: fc.constant("truncate" as const), n: fc.nat(80) }),
  fc.record({ op: fc.constant("padTo" as const), n: fc.nat(80) }),
  fc.record({ op: fc.constant("withRow" as const), i: fc.nat(80), list }),
  fc.record({ op: fc.constant("set" as const), i: fc.nat(80), list }),
  fc.record({ op: fc.constant("copy" as const) }),
);

// The per-row lists a batch's per-column lists stand for.
function rowsOf(count: number, columns: number[][]): number[][] {
  const out = Array.from({ length: count }, () => [] as number[]);
  columns.forEach((rows, c) => rows.filter((k) => k < count).forEach((k) => out[k].push(c)));
  return out;
}

describe("the marked columns of each row", () => {
  it("read as plain per-row lists through any order of changes", () => {
    fc.assert(fc.property(fc.array(step, { maxLength: 12 }), (steps) => {
      let marks = RowMarks.of();
      let model: number[][] = [];
      const copies: { marks: RowMarks; model: number[][] }[] = [];
      for (const s of steps) {
        if (s.op === "append") {
          marks.append(RowMarks.of(s.lists), s.from, s.to);
          model.push(...s.lists.slice(s.from, Math.max(s.from, s.to)));
        } else if (s.op === "appendColumns") {
          const columns = s.columns.map((rows) => rows.filter((k) => k < s.count));
          marks.append(RowMarks.ofColumns(s.count, columns), s.from);
          model.push(...rowsOf(s.count, columns).slice(s.from));
        } else if (s.op === "push") {
          marks.push(s.list);
          model.push(s.list);
        } else if (s.op === "truncate") {
          marks.truncate(s.n);
          model = model.slice(0, s.n);
        } else if (s.op === "padTo") {
          marks.padTo(s.n);
          while (model.length < s.n) model.push([]);
        } else if (s.op === "withRow" && s.i < model.length) {
          marks = marks.withRow(s.i, s.list);
          model = model.map((l, i) => (i === s.i ? s.list : l));
        } else if (s.op === "set" && s.i < model.length) {
          marks.set(s.i, s.list);
          model[s.i] = s.list;
        } else if (s.op === "copy") {
          copies.push({ marks: marks.copy(), model: model.map((l) => [...l]) });
        }
      }
      expect(marks.length).toBe(model.length);
      expect(marks.slice()).toEqual(model);
      for (let i = 0; i < model.length; i++) for (let c = 0; c < 4; c++) expect(marks.has(i, c)).toBe(model[i].includes(c));
      expect(marks.filter((_, i) => i % 2 === 0).slice()).toEqual(model.filter((_, i) => i % 2 === 0));
      for (const c of copies) expect(c.marks.slice()).toEqual(c.model);
    }));
  });

  it("rows outside the list have no marks, and a batch naming a row it does not hold is refused", () => {
    expect(RowMarks.of([[1]]).at(5)).toEqual([]);
    expect(() => RowMarks.ofColumns(2, [[0], [2]])).toThrow(/names row 2 of 2/);
  });
});
