import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { compareRows, sortIndexes } from "./sort";
import { makeTab } from "./testResult";
import type { ColumnKind, SortKey } from "./types";

// Texts that parse as numbers and some that do not, so both comparisons are met.
const cell = fc.oneof(
  fc.constantFrom(null, "", "1", "10", "9.5", "-2", "1e3", "0.10", "x", "abc", "2026-01-02", " 7 ", "5.", "+5", "-0", "0",
    "1234567890123456789", "1234567890123456788", "0.0000000000000000001", ".5"),
  fc.integer({ min: -50, max: 50 }).map(String),
);
const key: fc.Arbitrary<SortKey> = fc.record({
  column: fc.nat(2),
  direction: fc.constantFrom("asc" as const, "desc" as const),
  nulls: fc.constantFrom("default" as const, "first" as const, "last" as const),
});

describe("local sort", () => {
  it("orders as the row comparison does, over any subset of rows", () => {
    fc.assert(fc.property(
      fc.array(fc.tuple(cell, cell, cell), { maxLength: 40 }),
      fc.array(key, { minLength: 1, maxLength: 3 }),
      fc.func(fc.boolean()),
      (rows, keys, keep) => {
        const tab = makeTab(["n:int", "t:text", "d:date"], rows.map((r) => [...r]));
        const kinds: ColumnKind[] = ["number", "text", "date"];
        const subset = rows.map((_, i) => i).filter((i) => keep(i));
        const want = [...subset].sort((a, b) => compareRows(tab, kinds, keys, a, b));
        expect(sortIndexes(tab, keys, subset, kinds)).toEqual(want);
      }));
  });

  it.each([
    ["digits beyond a double's", ["1234567890123456789", "1234567890123456788", "1234567890123456790"], [1, 0, 2]],
    ["a fraction beyond a double's", ["0.30000000000000001", "0.3", "0.29999999999999999"], [2, 1, 0]],
    ["equal values keep their order", ["1.0", "1", "01", "+1.00"], [0, 1, 2, 3]],
    ["exponents and plain numbers", ["1e3", "999", "1001", "-1e-2", "-0.02"], [4, 3, 1, 0, 2]],
  ])("numbers: %s", (_, values, want) => {
    const tab = makeTab(["n:int"], values.map((v) => [v]));
    expect(sortIndexes(tab, [{ column: 0, direction: "asc", nulls: "default" }], values.map((_, i) => i), ["number"])).toEqual(want);
  });
});
