import { describe, expect, it, vi } from "vitest";

vi.mock("../editor/monaco", () => ({ monaco: {} }));
const { convertText, conversionStatus } = await import("./app");

describe("Convert to Report", () => {
  it.each<[string, string[], number, string]>([
    ["select 1;\nupdate t set a = 1;\nselect 2;", ["select 1", "select 2"], 1, "Converted to a report of 2 queries, one dataset each (1 statement that is not a query was left out)"],
    ["  -- lead\nWITH x as (select 1) select * from x;", ["WITH x as (select 1) select * from x"], 0, "Converted to a report of 1 query"],
    ["(select 1) union (select 2);\ndelete from t returning *;\ninsert into t values (1);", ["(select 1) union (select 2)"], 2, "Converted to a report of 1 query (2 statements that are not queries were left out)"],
    ["do $$ begin perform 1; end $$;\nvalues (1);\nselect 3", ["select 3"], 2, "Converted to a report of 1 query (2 statements that are not queries were left out)"],
  ])("%j", (text, queries, leftOut, status) => {
    const c = convertText(text)!;
    expect([c.def.sql, ...c.def.datasets.map((d) => d.sql)].map((q) => q.trim())).toEqual(queries);
    expect(c.leftOut).toBe(leftOut);
    expect(conversionStatus(c)).toBe(status);
  });

  it("names the main dataset and the others after their queries", () => {
    const c = convertText("select 1; select 2; select 3")!;
    expect(c.def.mainName).toBe("Query 1");
    expect(c.def.datasets.map((d) => [d.id, d.name, d.title])).toEqual([["ds2", "Query 2", "Query 2"], ["ds3", "Query 3", "Query 3"]]);
  });

  it("no query: nothing to convert", () => expect(convertText("update t set a = 1; -- only this")).toBeNull());
});
