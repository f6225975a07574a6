import { describe, expect, it } from "vitest";
import { newParameter, newReport, type Parameter } from "./model";
import { parameterName, renameParameter, expandBinds, parameterProblem, reportParameters, runValues, setParameterValue, trimQuery } from "./params";

describe("spreading several values", () => {
  it.each<[string, string, Record<string, string | string[]>, string, Record<string, string>]>([
    ["two values in IN", "where region in (:REGION)", { REGION: ["EAST", "WEST"] }, "where region in (:REGION_1, :REGION_2)", { region_1: "EAST", region_2: "WEST" }],
    ["names already used get _", "where r in (:REGION) or x = :REGION_1", { REGION: ["E", "W"], REGION_1: "z" }, "where r in (:REGION_1_, :REGION_2) or x = :REGION_1", { region_1_: "E", region_2: "W", region_1: "z" }],
    ["an empty list is one empty bind", "where r in ( /* c */ :R )", { R: [] }, "where r in ( /* c */ :R_1 )", { r_1: "" }],
    ["outside an IN list: joined by commas", "where r = :R", { R: ["a", "b"] }, "where r = :R", { r: "a,b" }],
    ["a missing value is empty; quotes stay values", "where a = :A and b in (:B)", { B: ["o'brien"] }, "where a = :A and b in (:B_1)", { a: "", b_1: "o'brien" }],
    ["bind-like text in strings is left alone", "select ':R' from t where x in (:R)", { R: ["1"] }, "select ':R' from t where x in (:R_1)", { r_1: "1" }],
  ])("%s", (_, sql, values, wantSql, wantBinds) => {
    const r = expandBinds(sql, values);
    expect(r.sql).toBe(wantSql);
    expect(r.binds).toEqual(wantBinds);
  });

  it("1,000 values give 1,000 binds", () => {
    const values = Array.from({ length: 1000 }, (_, i) => `v'${i}`);
    const r = expandBinds("select 1 where x in (:V)", { V: values });
    expect(Object.keys(r.binds)).toHaveLength(1000);
    expect(r.sql.endsWith(":V_1000)")).toBe(true);
  });
});

describe("parameters of a report", () => {
  const p = (name: string, more: Partial<Parameter> = {}) => ({ ...newParameter(name), ...more });
  it("declared ones first, then undeclared bind names in order of use", () => {
    const r = { ...newReport("select :b, :a, :B from t where c = :c"), parameters: [p("A")] };
    expect(reportParameters(r).map((x) => [x.name, x.title])).toEqual([["A", "A"], ["B", "B"], ["C", "C"]]);
    expect(newParameter("CUSTOMER_ID").title).toBe("Customer id");
  });

  it("choosing a country clears the cities that depend on it, transitively", () => {
    const r = {
      ...newReport("select 1 where c in (:CITY) and s = :STREET"),
      parameters: [p("COUNTRY"), p("CITY", { source: "table", parent: "COUNTRY", multiple: true }), p("STREET", { source: "query", query: "select id from s where city in (:CITY)" }), p("OTHER")],
      params: { COUNTRY: "FR", CITY: ["Paris"], STREET: "x", OTHER: "keep" },
    };
    expect(setParameterValue(r, "COUNTRY", "DE").params).toEqual({ COUNTRY: "DE", CITY: [], STREET: "", OTHER: "keep" });
  });

  it.each<[string, Parameter[], Record<string, string | string[]>, string | null]>([
    ["a required multi-value one with nothing", [p("R", { multiple: true, allowNull: false, title: "Region" })], {}, "Choose a value for Region (above the report), then run it."],
    ["blank texts are empty; titles joined", [p("A", { allowNull: false }), p("B", { allowNull: false, title: " " })], { A: "  " }, "Choose a value for A, B (above the report), then run it."],
    ["too many values", [p("R", { multiple: true })], { R: Array.from({ length: 1001 }, String) }, "Choose at most 1000 values of R."],
    ["fine", [p("R", { multiple: true }), p("S")], { R: "one", S: ["first", "second"] }, null],
  ])("checks: %s", (_, parameters, params, want) => {
    const r = { ...newReport("select 1"), parameters, params };
    expect(parameterProblem(r, runValues(r))).toBe(want);
  });

  it("values for a run", () => {
    const r = { ...newReport("select 1"), parameters: [p("M", { multiple: true }), p("N", { multiple: true }), p("S")], params: { M: "x", N: "", S: ["a", "b"] } };
    expect(runValues(r)).toEqual({ M: ["x"], N: [], S: "a" });
  });

  it.each([
    ["select 1;\n\n", "select 1"],
    ["select 1\n/\n", "select 1"],
    ["  select ';'  ;  ", "select ';'"],
  ])("trims %j", (sql, want) => expect(trimQuery(sql)).toBe(want));
});

describe("naming parameters", () => {
  it.each([[":region", "REGION"], [" cust-id ", "CUSTID"], ["a$b#c_1", "A$B#C_1"], ["é", ""]])("%j is :%s", (typed, want) => expect(parameterName(typed)).toBe(want));

  it("a rename moves the value and the filters that name it; a clash is refused", () => {
    const r = {
      ...newReport("select :B"),
      parameters: [{ ...newParameter("A") }, { ...newParameter("C"), source: "table" as const, parent: "A" }],
      params: { A: ["x"], C: "y" },
    };
    const next = renameParameter(r, "A", ":zone");
    expect(typeof next).toBe("object");
    if (typeof next === "string") return;
    expect(next.parameters.map((p) => [p.name, p.parent])).toEqual([["ZONE", ""], ["C", "ZONE"]]);
    expect(next.params).toEqual({ ZONE: ["x"], C: "y" });
    expect(renameParameter(r, "A", "b")).toBe("Another parameter is named :B.");
    expect(renameParameter(r, "A", "--")).toBe(r);
  });
});
