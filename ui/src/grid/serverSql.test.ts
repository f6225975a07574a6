import { describe, expect, it } from "vitest";
import { distinctValuesSql, GridSqlError, parseQbe, serverSql, treeSql, type ServerShape } from "./serverSql";
import type { ColumnKind, Condition, ConditionNode } from "./types";
import { NULL_MARKER } from "./types";

const names = ["id", "name", "day", 'say "hi"'];
const kinds: ColumnKind[] = ["number", "text", "date", "text"];
const c = (column: number, operator: Condition["operator"], extra: Partial<Condition> = {}): Condition => ({ kind: "condition", column, operator, ...extra });
const shape = (over: Partial<ServerShape>): ServerShape => ({ serverFilter: null, qbe: {}, sort: [], sortMode: "local", ...over });

describe("database filter SQL", () => {
  it.each<[string, ConditionNode, string]>([
    ["number as written", c(0, ">=", { value: " 10.5 " }), '"id" >= 10.5'],
    ["number column, text value", c(0, "=", { value: "ten" }), `"id" = 'ten'`],
    ["quote doubled", c(1, "=", { value: "O'Brien" }), `"name" = 'O''Brien'`],
    ["backslash in escape form", c(1, "=", { value: "a\\b'" }), `"name" = E'a\\\\b'''`],
    ["case-insensitive text", c(1, "=", { value: "x", caseSensitive: false }), `UPPER("name") = UPPER('x')`],
    ["date", c(2, "<", { value: "2026-01-05" }), `"day" < DATE '2026-01-05'`],
    ["timestamp gets seconds", c(2, ">", { value: "2026-01-05 10:30" }), `"day" > TIMESTAMP '2026-01-05 10:30:00'`],
    ["between", c(0, "between", { value: "1", value2: "5" }), '"id" BETWEEN 1 AND 5'],
    ["contains escapes LIKE characters", c(1, "contains", { value: "50%_a\\" }), `"name" LIKE E'%50\\\\%\\\\_a\\\\\\\\%' ESCAPE E'\\\\'`],
    ["starts with", c(1, "startsWith", { value: "ab" }), `"name" LIKE 'ab%' ESCAPE E'\\\\'`],
    ["ends with, any case", c(1, "endsWith", { value: "it's", caseSensitive: false }), `UPPER("name") LIKE UPPER('%it''s') ESCAPE E'\\\\'`],
    ["like as given", c(1, "notLike", { value: "a%" }), `"name" NOT LIKE 'a%'`],
    ["in only NULL", c(1, "in", { values: [NULL_MARKER] }), '"name" IS NULL'],
    ["in with NULL", c(0, "in", { values: ["1", NULL_MARKER] }), '("id" IN (1) OR "id" IS NULL)'],
    ["in nothing", c(0, "in", { values: [] }), "1 = 0"],
    ["notIn with NULL", c(1, "notIn", { values: ["a", NULL_MARKER] }), `("name" NOT IN ('a') AND "name" IS NOT NULL)`],
    ["notIn without NULL", c(1, "notIn", { values: ["a"] }), `("name" NOT IN ('a') OR "name" IS NULL)`],
    ["notIn only NULL", c(1, "notIn", { values: [NULL_MARKER] }), '"name" IS NOT NULL'],
    ["notIn nothing", c(1, "notIn", { values: [] }), "1 = 1"],
    ["quoted identifier", c(3, "isNotNull"), '"say ""hi""" IS NOT NULL'],
    ["groups", { kind: "group", join: "or", items: [c(0, "=", { value: "1" }), { kind: "group", join: "and", items: [c(0, ">", { value: "5" }), c(0, "<", { value: "9" })] }] },
      '("id" = 1 OR ("id" > 5 AND "id" < 9))'],
  ])("%s", (_, node, want) => {
    expect(treeSql(node, names, kinds)).toBe(want);
  });
  it("refuses a NUL inside a value", () => {
    expect(() => treeSql(c(1, "=", { value: "a\u0000' or true" }), names, kinds)).toThrow(GridSqlError);
  });
});

describe("query by example", () => {
  it.each<[string, Partial<Condition>]>([
    ["is  null", { operator: "isNull" }],
    ["IS NOT\tNULL", { operator: "isNotNull" }],
    ["between 1 and 5", { operator: "between", value: "1", value2: "5" }],
    ["in ('a', 'it''s', , b)", { operator: "in", values: ["a", "it's", "b"] }],
    ["not in (1,2)", { operator: "notIn", values: ["1", "2"] }],
    ["like 'A%'", { operator: "like", value: "A%" }],
    ["not like x_", { operator: "notLike", value: "x_" }],
    ["!= 3", { operator: "<>", value: "3" }],
    [">= 2026-01-01", { operator: ">=", value: "2026-01-01" }],
    ["A%", { operator: "like", value: "A%" }],
    ["'it''s'", { operator: "=", value: "it's" }],
    ["plain", { operator: "=", value: "plain" }],
  ])("%s", (text, want) => {
    expect(parseQbe(1, text)).toEqual({ kind: "condition", column: 1, caseSensitive: true, ...want });
  });
});

describe("the wrapped query", () => {
  it("is the original query when nothing goes to the database", () => {
    expect(serverSql("  select 1;  \n", names, kinds, shape({ sort: [{ column: 0, direction: "asc", nulls: "default" }] }))).toBe("select 1");
  });
  it("joins the database filter, then the query by example, and orders by the keys", () => {
    const sql = serverSql("select * from t;", names, kinds, shape({
      serverFilter: c(0, ">", { value: "1" }),
      qbe: { 1: "A%", 2: "  " },
      sort: [{ column: 1, direction: "desc", nulls: "last" }, { column: 0, direction: "asc", nulls: "default" }],
      sortMode: "server",
    }));
    expect(sql).toBe(`select * from (\nselect * from t\n) tazlo_result\nwhere "id" > 1\n  and "name" LIKE 'A%'\norder by "name" DESC NULLS LAST, "id" ASC`);
  });
  it("needs unique column names", () => {
    expect(() => serverSql("select 1 a, 2 a", ["a", "a"], ["number", "number"], shape({ qbe: { 0: "1" } }))).toThrow(
      "A database-side sort or filter needs unique column names; a appear more than once. Give them aliases in the query, or sort / filter locally.",
    );
  });
  it("distinct values leave out the column's own conditions and the sort", () => {
    const sql = distinctValuesSql("select * from t", names, kinds, shape({
      serverFilter: { kind: "group", join: "and", items: [c(1, "=", { value: "x" }), c(0, "=", { value: "2" })] },
      sort: [{ column: 0, direction: "asc", nulls: "default" }], sortMode: "server",
    }), 1);
    expect(sql).toBe(`select "name", count(*) from (\nselect * from (\nselect * from t\n) tazlo_result\nwhere "id" = 2\n) tazlo_values group by "name" order by 1 nulls first`);
  });
});
