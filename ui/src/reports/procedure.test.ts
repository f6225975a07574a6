import { describe, expect, it } from "vitest";
import type { Target } from "../testWindow/script";
import { newDataset, newReport, type ReportDefinition } from "./model";
import { argumentValues, callRoutine, findRoutine, lookupRoutine, inputArguments, otherArguments, outputsOf, parseRoutineName, shownOutput, type Routine } from "./procedure";
import { ReportStore, runReport, type WindowState } from "./runs";

const arg = (name: string, mode: Target["parameters"][0]["mode"], dataType: string, more: Partial<Target["parameters"][0]> = {}) => ({
  name, position: 1, mode, dataType, declareType: dataType, defaulted: false, complex: false, cursor: dataType === "refcursor", ...more,
});
const target = (kind: Target["kind"], parameters: Target["parameters"], returnType: string | null = null, returnCursor = false): Target => ({
  member: "", overload: "0", subprogramId: 1, kind, parameters, returnType, returnCursor, signature: "",
});

describe("routine names", () => {
  it.each<[string, ReturnType<typeof parseRoutineName>]>([
    ["orders_of", { schema: null, name: "orders_of" }],
    ["Sales.Orders_Of", { schema: "sales", name: "orders_of" }],
    ['"My Schema"."Odd ""name"""', { schema: "My Schema", name: 'Odd "name"' }],
    ["_x$1", { schema: null, name: "_x$1" }],
    ["a.b.c", null], ["f()", null], ["1f", null], ["x; drop table t", null], ['"open', null],
  ])("%s", (text, want) => expect(parseRoutineName(text)).toEqual(want));
});

function fake(answer: (command: string, args: Record<string, unknown>) => unknown) {
  const calls: { command: string; sql?: string; binds?: Record<string, string>; sessionId?: string }[] = [];
  return {
    calls,
    env: {
      connection: { id: "c1" },
      call: async <T,>(command: string, args: Record<string, unknown>) => {
        calls.push({ command, ...(args as object) });
        const a = answer(command, args);
        if (a instanceof Error) throw a;
        return a as T;
      },
    },
  };
}
const page = (rows: (string | null)[][]) => ({ columns: rows[0]?.map((_, i) => `c${i}`) ?? [], rows: rows.map((r) => r.map((v) => v ?? "")), nulls: rows.map((r) => r.flatMap((v, i) => (v === null ? [i] : []))) });

const outcome = (columns: string[], rows: string[][]) => ({ error: null, result: { kind: "query", columns, rows, nulls: rows.map(() => []), iso: [], columnMeta: columns.map(() => ({ baseType: "INTEGER" })) } });

describe("finding a routine", () => {
  it("names travel as binds; the first schema wins; each overload is read", async () => {
    const { env, calls } = fake((_, a) => {
      const sql = String(a.sql);
      if (sql.includes("pg_get_function_identity_arguments"))
        return page([["app", "two_cursors", "PROCEDURE", "INOUT a refcursor, INOUT b refcursor", "100"], ["app", "two_cursors", "PROCEDURE", "n integer", "101"], ["public", "two_cursors", "FUNCTION", "", "102"]]);
      const oid = (a.binds as Record<string, string>).routine_oid;
      if (sql.includes("pronargs")) return page([["2", "0", "", "void", "N", "P"]]);
      return oid === "100" ? page([["1", "a", "b", "refcursor"], ["2", "b", "b", "refcursor"]]) : page([["1", "n", "i", "integer"]]);
    });
    const r = await findRoutine(env, "two_cursors");
    expect(calls[0].binds).toEqual({ routine_name: "two_cursors" });
    expect(calls[0].sql).toContain("n.nspname = any (current_schemas(true))");
    expect(calls[0].sql).not.toContain("two_cursors");
    expect(calls.every((c) => c.command === "fetch_result_rows" && c.sessionId === undefined)).toBe(true);
    expect(r.schema).toBe("app");
    expect(r.kind).toBe("PROCEDURE");
    expect(r.overloads.map((o) => o.identity)).toEqual(["INOUT a refcursor, INOUT b refcursor", "n integer"]);
    expect(outputsOf(r.overloads[0].target)).toEqual([{ key: "a", label: "a (INOUT)" }, { key: "b", label: "b (INOUT)" }]);
  });

  it("refuses what is not a name before sending anything, and says when nothing is found", async () => {
    const none = fake(() => page([]));
    await expect(findRoutine(none.env, "f(1)")).rejects.toThrow('"f(1)" is not a function or procedure name. Write NAME or SCHEMA.NAME.');
    expect(none.calls).toHaveLength(0);
    await expect(findRoutine(none.env, "App.F")).rejects.toThrow("No function or procedure App.F was found that you can run.");
    expect(none.calls[0].binds).toEqual({ routine_name: "f", routine_schema: "app" });
  });
});

describe("routine lookups", () => {
  it("one per connection and name as the catalogue spells it; again on request and after a failure", async () => {
    let fail = true;
    const { env, calls } = fake((_, a) => {
      const sql = String(a.sql);
      if (sql.includes("pg_get_function_identity_arguments")) {
        if (fail) return new Error("server gone");
        return page([["app", String((a.binds as Record<string, string>).routine_name), "FUNCTION", "", "9"]]);
      }
      return sql.includes("pronargs") ? page([["0", "0", "SETOF t", "t", "Y", "F"]]) : page([]);
    });
    const lookups = () => calls.filter((c) => c.sql?.includes("pg_get_function_identity_arguments")).length;
    await expect(lookupRoutine(env, "lk.Rows")).rejects.toThrow("server gone");
    fail = false;
    await lookupRoutine(env, "lk.Rows");
    await lookupRoutine(env, "LK.ROWS");
    expect(lookups()).toBe(2);
    expect((await lookupRoutine(env, '"lk"."Rows"')).name).toBe("Rows");
    expect(lookups()).toBe(3);
    await lookupRoutine(env, "lk.rows", true);
    expect(lookups()).toBe(4);
  });
});

describe("outputs and arguments", () => {
  it.each<[string, Target, string[]]>([
    ["SETOF", target("FUNCTION", [arg("n", "IN", "integer")], "SETOF orders"), ["@result:The rows it returns"]],
    ["RETURNS TABLE", target("FUNCTION", [], "TABLE(id integer)"), ["@result:The rows it returns"]],
    ["a refcursor result", target("FUNCTION", [], "refcursor", true), ["@result:Return value"]],
    ["an OUT refcursor", target("FUNCTION", [arg("c", "OUT", "refcursor")], "refcursor"), ["c:c (OUT)"]],
    ["an IN refcursor is no output", target("PROCEDURE", [arg("c", "IN", "refcursor")]), []],
    ["a scalar function", target("FUNCTION", [], "integer"), []],
  ])("%s", (_, t, want) => expect(outputsOf(t).map((o) => `${o.key}:${o.label}`)).toEqual(want));

  it("takes parameters, unquotes, makes empty NULL; records and cursors are not filled in", () => {
    const t = target("PROCEDURE", [arg("region", "IN", "text"), arg("who", "IN", "text"), arg("since", "IN", "date", { defaulted: true }), arg("note", "IN", "text"),
      arg("rec", "IN", "record"), arg("c", "IN OUT", "refcursor"), arg("total", "OUT", "numeric")]);
    expect(inputArguments(t).map((p) => p.name)).toEqual(["region", "who", "since", "note"]);
    expect(otherArguments(t).map((p) => p.name)).toEqual(["rec", "c", "total"]);
    expect(argumentValues(t, { region: " :REGION ", who: "'O''Hara'", since: "", note: "as typed" }, { REGION: ["E", "W"] })).toEqual({
      region: { value: "E,W", isNull: false }, who: { value: "O'Hara", isNull: false }, since: { value: "", isNull: true }, note: { value: "as typed", isNull: false },
    });
  });
});

describe("calling a routine", () => {
  const routine: Routine = {
    schema: "app", name: "two_cursors", kind: "PROCEDURE",
    overloads: [{ identity: "", target: target("PROCEDURE", [arg("since", "IN", "date", { defaulted: true }), arg("a", "IN OUT", "refcursor"), arg("b", "IN OUT", "refcursor")]) }],
  };

  it("begins read only, calls once with the defaulted argument left out, fetches each cursor as a quoted name, rolls back", async () => {
    const { env, calls } = fake((_, a) => {
      const sql = String(a.sql);
      if (sql.startsWith("CALL")) return outcome(["a", "b"], [["<unnamed portal 1>", 'cur"b']]);
      if (sql.startsWith("fetch")) return sql.includes("portal") ? outcome(["n"], [["1"], ["2"]]) : { error: null, result: null };
      return { error: null, result: null };
    });
    const got = await callRoutine(env, "c1:report:w", routine, routine.overloads[0], argumentValues(routine.overloads[0].target, {}, {}));
    expect(calls.map((c) => c.sql)).toEqual([
      "begin transaction read only",
      'CALL app.two_cursors(\n  a => NULL::refcursor,\n  b => NULL::refcursor\n);',
      'fetch all from "<unnamed portal 1>"',
      'fetch all from "cur""b"',
      "rollback",
    ]);
    expect(calls.every((c) => c.sessionId === "c1:report:w")).toBe(true);
    expect(shownOutput(routine, routine.overloads[0], got, "").rows).toEqual([["1"], ["2"]]);
    expect(() => shownOutput(routine, routine.overloads[0], got, "b")).toThrow("No rows came back.");
  });

  it("stops when the read-only transaction cannot begin; rolls back after a failed call", async () => {
    const refused = fake(() => ({ error: { message: "no begin" }, result: null }));
    await expect(callRoutine(refused.env, "s", routine, routine.overloads[0], {})).rejects.toThrow("no begin");
    expect(refused.calls).toHaveLength(1);
    const failing = fake((_, a) => (String(a.sql).startsWith("CALL") ? { error: { message: "boom" }, result: null } : { error: null, result: null }));
    await expect(callRoutine(failing.env, "s", routine, routine.overloads[0], {})).rejects.toThrow("boom");
    expect(failing.calls.at(-1)!.sql).toBe("rollback");
  });

  it("names what came back when the shown cursor did not", async () => {
    const one = fake((_, a) => (String(a.sql).startsWith("CALL") ? { error: null, result: { ...outcome(["a", "b"], [["p1", ""]]).result, nulls: [[1]] } } : outcome(["n"], [["1"]])));
    const got = await callRoutine(one.env, "s", routine, routine.overloads[0], {});
    expect(() => shownOutput(routine, routine.overloads[0], got, "b")).toThrow("app.two_cursors did not return b (INOUT) open (it returned a (INOUT)).");
  });
});

describe("procedure sources in a run", () => {
  it("the main source and a dataset showing the other cursor share one call", async () => {
    const { env, calls } = fake((command, a) => {
      const sql = String(a.sql);
      if (command === "fetch_result_rows") {
        if (sql.includes("pg_get_function_identity_arguments")) return page([["app", "pair", "PROCEDURE", "INOUT a refcursor, INOUT b refcursor", "7"]]);
        if (sql.includes("pronargs")) return page([["2", "0", "", "void", "N", "P"]]);
        return page([["1", "a", "b", "refcursor"], ["2", "b", "b", "refcursor"]]);
      }
      if (sql.startsWith("CALL")) return outcome(["a", "b"], [["pa", "pb"]]);
      if (sql.startsWith("fetch")) return outcome([sql.includes('"pa"') ? "first" : "second"], [["1"]]);
      return { error: null, result: null };
    });
    const def: ReportDefinition = { ...newReport(""), source: "procedure", procedure: { name: "app.pair", overload: "0", args: {}, cursor: "a" } };
    def.datasets = [{ ...newDataset("ds2", "Second"), source: "procedure", procedure: { name: "APP.PAIR", overload: "0", args: {}, cursor: "b" } }];
    const store = new ReportStore();
    const s: WindowState = { def, saved: "", data: null, error: null, datasetData: {}, datasetErrors: {}, activeDataset: null, running: false, stopping: false, filePath: null, modified: false, designerOpen: true, runId: 0, sessions: [] };
    store.set("w", s);
    await runReport(store, "w", env);
    const after = store.get("w")!;
    expect(after.error).toBeNull();
    expect(after.data!.columns).toEqual(["first"]);
    expect(after.datasetData.ds2.columns).toEqual(["second"]);
    expect(after.data!.kinds).toEqual(["number"]);
    expect(calls.filter((c) => c.sql?.startsWith("CALL"))).toHaveLength(1);
  });

  it("a procedure source without a name stops before anything is sent", async () => {
    const { env, calls } = fake(() => null);
    const store = new ReportStore();
    const def: ReportDefinition = { ...newReport(""), source: "procedure" };
    store.set("w", { def, saved: "", data: null, error: null, datasetData: {}, datasetErrors: {}, activeDataset: null, running: false, stopping: false, filePath: null, modified: false, designerOpen: true, runId: 0, sessions: [] });
    await runReport(store, "w", env);
    expect(store.get("w")!.error).toBe("Choose the report's procedure first.");
    expect(calls).toHaveLength(0);
  });
});
