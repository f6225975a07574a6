import { describe, expect, it } from "vitest";
import { Binds } from "./matching";
import { allowedClasses, blankCondition, isDate, isNumber, literalWriter, predicate, ready, typeClass, workItems, type Condition } from "./valueSearch";

const cond = (over: Partial<Condition>): Condition => ({ ...blankCondition(), column: "c", ...over });

describe("types and values", () => {
  it.each([
    ["integer", "number"], ["numeric(10,2)", "number"], ["double precision", "number"], ["character varying(20)", "text"], ["text", "text"],
    ["citext", "text"], ["timestamp(3) with time zone", "date"], ["date", "date"], ["integer[]", "other"], ["jsonb", "other"], ["boolean", "other"],
  ])("%s is %s", (t, want) => expect(typeClass(t)).toBe(want));
  it.each([["350", true], [" -12.5 ", true], [".5", true], ["1e3", true], ["12a", false], ["", false], ["1.2.3", false]])("%j is a number: %s", (v, w) => expect(isNumber(v)).toBe(w));
  it.each([["2024-05-31", true], ["2024-05-31 10:20", true], ["2024-05-31T10:20:30", true], ["2024-5-31", false], ["31.05.2024", false]])("%j is a date: %s", (v, w) => expect(isDate(v)).toBe(w));
  it.each<[Partial<Condition>, string[]]>([
    [{ operator: "eq", value: "abc" }, ["text"]],
    [{ operator: "eq", value: "12" }, ["text", "number"]],
    [{ operator: "eq", value: "2024-05-31" }, ["text", "date"]],
    [{ operator: "contains", value: "12" }, ["text", "number", "date"]],
    [{ operator: "null" }, ["number", "text", "date", "other"]],
    [{ operator: "null", dataType: "text" }, ["text"]],
    [{ operator: "gt", value: "abc", dataType: "number" }, ["number"]],
  ])("allowed classes of %j", (over, want) => expect(allowedClasses(cond(over))).toEqual(want));
  it("is ready with a column and the values its operators need", () => {
    expect(ready({ ...cond({ value: "" }), schema: "", more: [], countRows: true })).toBe(false);
    expect(ready({ ...cond({ operator: "null" }), schema: "", more: [cond({ column: " " })], countRows: true })).toBe(true);
    expect(ready({ ...cond({ value: "1" }), schema: "", more: [cond({ value: "" })], countRows: true })).toBe(false);
  });
});

describe("predicates", () => {
  it.each<[string, Partial<Condition>, "number" | "text" | "date" | "other", string | null, Record<string, string>]>([
    ["whole day equals", { operator: "eq", value: "2024-05-31" }, "date", "c >= cast(:T1 as date) and c < cast(:T1 as date) + 1", { T1: "2024-05-31" }],
    ["from the next day on", { operator: "gt", value: "2024-05-31" }, "date", "c >= cast(:T1 as date) + 1", { T1: "2024-05-31" }],
    ["not that day", { operator: "ne", value: "2024-05-31" }, "date", "(c < cast(:T1 as date) or c >= cast(:T1 as date) + 1)", { T1: "2024-05-31" }],
    ["a time without seconds", { operator: "lt", value: "2024-05-31 10:20" }, "date", "c < cast(:T1 as timestamp)", { T1: "2024-05-31 10:20:00" }],
    ["text against a number column", { operator: "eq", value: "abc" }, "number", null, {}],
    ["a number", { operator: "gt", value: " 12.5 " }, "number", "c > :T1", { T1: "12.5" }],
    ["contains on a number column", { operator: "contains", value: "12" }, "number", "c::text like :T1 escape E'\\\\'", { T1: "%12%" }],
    ["contains on a date column", { operator: "starts", value: "2024" }, "date", "to_char(c, 'YYYY-MM-DD HH24:MI:SS') like :T1 escape E'\\\\'", { T1: "2024%" }],
    ["% and _ taken literally, case ignored", { operator: "contains", value: "50%_", matchCase: false }, "text", "upper(c) like upper(:T1) escape E'\\\\'", { T1: "%50\\%\\_%" }],
    ["not contains", { operator: "notContains", value: "x" }, "text", "c not like :T1 escape E'\\\\'", { T1: "%x%" }],
    ["equals with a quote", { operator: "eq", value: "O'Brien" }, "text", "c = :T1", { T1: "O'Brien" }],
    ["equals, case ignored", { operator: "eq", value: "straße", matchCase: false }, "text", "upper(c) = upper(:T1)", { T1: "straße" }],
    ["other class", { operator: "eq", value: "x" }, "other", null, {}],
    ["is null", { operator: "null" }, "other", "c is null", {}],
  ])("%s", (_, over, cls, want, binds) => {
    const b = new Binds();
    expect(predicate("c", cond(over), cls, (v) => b.add(v))).toBe(want);
    expect(b.values).toEqual(binds);
  });
  it("writes literals for the SQL window the grid's way", () => {
    expect(predicate("c", cond({ operator: "eq", value: "back\\slash" }), "text", literalWriter)).toBe("c = E'back\\\\slash'");
    expect(predicate("Odd Col", cond({ operator: "null" }), "text", literalWriter)).toBe('"Odd Col" is null');
  });
});

describe("work items", () => {
  const col = (table: string, name: string, type: string) => ({ owner: "s", table, name, type });
  it("one condition: a column whose type cannot hold the value is skipped", () => {
    const { items, skipped } = workItems([cond({ column: "id", value: "abc" })], [col("a", "id", "integer"), col("b", "id", "text")]);
    expect(items.map((i) => `${i.table}.${i.column}`)).toEqual(["b.id"]);
    expect(skipped).toBe(1);
  });
  it("two conditions: one query per table that has both columns; a table with one is neither searched nor counted", () => {
    const conds = [cond({ column: "employee_id", value: "123" }), cond({ column: "manager_id", value: "5" })];
    const { items, skipped } = workItems(conds, [col("emp", "employee_id", "integer"), col("emp", "manager_id", "integer"), col("other", "employee_id", "integer")]);
    expect(skipped).toBe(0);
    expect(items).toHaveLength(1);
    expect(items[0].column).toBe("employee_id, manager_id");
    expect(items[0].condition(literalWriter)).toBe("employee_id = '123'\n  and manager_id = '5'");
  });
});
