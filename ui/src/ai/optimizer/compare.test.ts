import { describe, expect, it } from "vitest";
import { comparisonLine, comparisonSql, costLine, hasBindVariables, isSingleQuery, originalRange, replacementText } from "./compare";

describe("bind variables", () => {
  it.each([
    ["select * from t where id = :id", true],
    ["select :1", true],
    [":first", true],
    ["select x::int from t", false],
    ["select ':id' -- :id\n/* :x */ from t", false],
    ['select "a":b', false],
    ["select a:b", false],
    ["select (:b)", true],
  ])("%j → %s", (sql, has) => expect(hasBindVariables(sql)).toBe(has));
});

describe("one read-only query", () => {
  it.each([
    ["select 1", true],
    ["  with a as (select 1) select * from a;", true],
    ["values (1), (2)", true],
    ["table t", true],
    ["select 'delete' as x -- update\n/* insert */", true],
    ["select f_write()", true],
    ["select 1; drop table t", false],
    ["with d as (delete from t returning 1) select * from d", false],
    ["select * into x from t", false],
    ["delete from t", false],
    ["select 1) as original), d as (delete from t returning 1) select (1", false],
    ["select (1", false],
    ["merge into t using s on true when matched then delete", false],
    ["explain select 1", false],
    ["", false],
  ])("%j → %s", (sql, ok) => expect(isSingleQuery(sql)).toBe(ok));
});

describe("comparison statement", () => {
  it("counts with EXCEPT ALL so duplicates count", () => {
    const s = comparisonSql("  select a from t;\n", "select a from t /");
    expect(s.split("\n")).toEqual([
      "with tazlo_original as (select * from (",
      "select a from t",
      ") as original),",
      "tazlo_rewrite as (select * from (",
      "select a from t",
      ") as rewrite)",
      "select (select count(*) from tazlo_original) as original_rows,",
      "       (select count(*) from tazlo_rewrite) as rewrite_rows,",
      "       (select count(*) from (select * from tazlo_original except all select * from tazlo_rewrite) as o) as only_original,",
      "       (select count(*) from (select * from tazlo_rewrite except all select * from tazlo_original) as r) as only_rewrite",
    ]);
  });
  it.each([
    [{ state: "running" }, "", "Running both queries to compare their rows…"],
    [{ state: "cancelled" }, "", "Compare results was cancelled"],
    [{ state: "failed", error: "ERROR: boom\nLINE 1" }, "", "Compare results failed: ERROR: boom"],
    [{ state: "done", originalRows: 1, rewriteRows: 1, onlyOriginal: 0, onlyRewrite: 0, ms: 1234 }, "select 1", "Same rows: both return 1 row, and no row is in one only (1.2 s)."],
    [{ state: "done", originalRows: 1500, rewriteRows: 1500, onlyOriginal: 0, onlyRewrite: 0, ms: 50 }, "select a from t ORDER  BY a", "Same rows: both return 1,500 rows, and no row is in one only (0.1 s). The order was not compared."],
    [{ state: "done", originalRows: 3, rewriteRows: 3, onlyOriginal: 1, onlyRewrite: 1, ms: 0 }, "", "Different results: the original returns 3 rows and the rewrite 3; 1 rows are only in the original and 1 only in the rewrite (0.0 s). Do not use the rewrite as it is."],
  ] as const)("%j", (c, sql, text) => expect(comparisonLine({ startedAt: 0, ...c } as never, sql).text).toBe(text));
});

describe("replacing", () => {
  it.each([
    ["select 1;\nselect 2;", "select 2", 10, { start: 10, end: 18 }],
    ["-- moved\nselect 1;\nselect 2;", "select 2", 10, { start: 19, end: 27 }],
    ["select 2; select 2;", "select 2", 3, null],
    ["select 3;", "select 2", 0, null],
  ])("finds %j", (text, original, start, range) => expect(originalRange(text, original, start)).toEqual(range));
  it.each([
    ["select 1;", "select 2", "select 2;"],
    ["select 1;  ", "select 2;", "select 2;"],
    ["select 1", "select 2", "select 2"],
  ])("%j by %j gives %j", (original, rewrite, out) => expect(replacementText(original, rewrite)).toBe(out));
});

describe("cost line", () => {
  it.each([
    [100, 50, null, "Estimated cost 100 → 50 (-50%)", "good"],
    [1000, 2500, null, "Estimated cost 1,000 → 2,500 (+150%): the rewrite is not cheaper by the optimizer's estimate.", "bad"],
    [0, 0, null, "Estimated cost 0 → 0 (same)", ""],
    [100, 100.2, null, "Estimated cost 100 → 100 (same): the rewrite is not cheaper by the optimizer's estimate.", "bad"],
    [100, null, "ERROR: syntax error\nLINE 1", "PostgreSQL does not accept the rewritten query: ERROR: syntax error", "bad"],
  ])("%s → %s", (a, b, err, text, mark) => expect(costLine(a, b, err)).toEqual({ text, mark }));
  it("says nothing without both costs", () => expect(costLine(100, null, null)).toBeNull());
});
