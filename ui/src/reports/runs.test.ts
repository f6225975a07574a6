import { describe, expect, it } from "vitest";
import { newDataset, newReport } from "./model";
import { kindOf, ReportStore, runQuerySource, runReport, runStatus, sessionIdOf, startsAsQuery, type WindowState } from "./runs";

function result(columns: string[], baseTypes: string[], rows: string[][], more: Partial<Record<string, unknown>> = {}) {
  return { kind: "query", columns, rows, nulls: rows.map(() => []), iso: [], hasNextPage: false, columnMeta: baseTypes.map((b, i) => ({ name: columns[i], baseType: b })), ...more };
}

function env(answer: (args: Record<string, unknown>) => unknown) {
  const calls: Record<string, unknown>[] = [];
  return {
    calls,
    env: {
      connection: { id: "c1" },
      call: async <T,>(command: string, args: Record<string, unknown>) => {
        calls.push({ command, ...args });
        const a = answer(args);
        if (a instanceof Error) throw a;
        return a as T;
      },
    },
  };
}

const state = (def = newReport("select 1")): WindowState => ({
  def, saved: "", data: null, error: null, datasetData: {}, datasetErrors: {}, activeDataset: null, running: false, stopping: false,
  filePath: null, modified: false, designerOpen: true, runId: 0, sessions: [],
});

describe("query sources", () => {
  it.each([
    ["select 1", true], ["  -- c\n/* x */ WITH x as (select 1) select * from x", true], ["(select 1)", true], ["values (1)", true], ["table t", true],
    ["delete from t returning *", false], ["update t set a = 1", false], ["", false], ["call p()", false],
  ])("%j starts as a query: %s", (sql, want) => expect(startsAsQuery(sql)).toBe(want));

  it.each([
    ["NUMBER", "number"], ["INTEGER", "number"], ["FLOAT", "number"], ["DATE", "date"], ["TIMESTAMP WITH TIME ZONE", "date"], ["VARCHAR2", "text"], ["", "text"],
  ])("%s is %s", (b, k) => expect(kindOf(b)).toBe(k));

  it("sends the trimmed, expanded query with binds on the window's session", async () => {
    const { env: e, calls } = env(() => result(["A", "D"], ["NUMBER", "DATE"], [["1", "x"]], { nulls: [[1]], iso: [["", "2024-01-01T00:00:00"]], hasNextPage: true }));
    const d = await runQuerySource(e, sessionIdOf("c1", "w1"), "select 1 where x in (:R);\n\n", { R: ["a", "b"] });
    expect(calls[0]).toMatchObject({ command: "fetch_result_rows", sql: "select 1 where x in (:R_1, :R_2)", binds: { r_1: "a", r_2: "b" }, sessionId: "c1:report:w1", count: 200000, offset: 0, lobMode: "preview" });
    expect(d.rows).toEqual([["1", null]]);
    expect(d.kinds).toEqual(["number", "date"]);
    expect(d.truncated).toBe(true);
    expect([...d.dateOnly]).toEqual(["D"]);
  });

  it("refuses what is not a query before sending anything", async () => {
    const { env: e, calls } = env(() => result([], [], []));
    await expect(runQuerySource(e, "s", "delete from t returning *", {})).rejects.toThrow("The report's query must be a SELECT (or WITH) statement.");
    await expect(runQuerySource(e, "s", ";", {})).rejects.toThrow("Enter the query first.");
    expect(calls).toHaveLength(0);
  });
});

describe("running a report", () => {
  it("runs the main query and each dataset; fits layouts; dataset errors carry its name", async () => {
    const store = new ReportStore();
    const def = { ...newReport("select main"), datasets: [newDataset("ds1", "Second", "select second"), newDataset("ds2", "Third", "select third")] };
    store.set("w", state(def));
    const { env: e } = env((a) => (a.sql === "select third" ? new Error("boom") : result(["ID", "AMOUNT"], ["INTEGER", "NUMBER"], [["1", "2"]])));
    expect(await runReport(store, "w", e)).toBe(true);
    const s = store.get("w")!;
    expect(s.running).toBe(false);
    expect(s.def.columns.map((c) => c.total)).toEqual(["", "sum"]);
    expect(s.def.datasets[0].columns).toHaveLength(2);
    expect(s.datasetErrors).toEqual({ ds2: "Third: boom" });
    expect(s.modified).toBe(true);
    expect(runStatus(s)).toBe("Third: boom");
    expect(runStatus({ ...s, datasetErrors: {} })).toMatch(/^Main: 1 rows · 2 columns · \d+\.\d s$/);
  });

  it("a stop during the second dataset keeps the old data and says so", async () => {
    const store = new ReportStore();
    const def = { ...newReport("select main"), datasets: [newDataset("ds1", "A", "select a"), newDataset("ds2", "B", "select b")] };
    const old = { columns: ["X"], kinds: ["text" as const], rows: [["old"]], iso: [], dateOnly: new Set<string>(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
    store.set("w", { ...state(def), data: old });
    const { env: e, calls } = env((a) => {
      if (a.sql === "select a") store.patch("w", { stopping: true });
      return result(["X"], ["VARCHAR2"], [["new"]]);
    });
    await runReport(store, "w", e);
    const s = store.get("w")!;
    expect(s.error).toBe("Stopped: the report was not run to the end.");
    expect(s.data).toBe(old);
    expect(calls.map((c) => c.sql)).toEqual(["select main", "select a"]);
  });

  it("a failed run leaves no rows of the run before it, and keeps each run's own parameter values", async () => {
    const store = new ReportStore();
    const def = { ...newReport("select main"), datasets: [newDataset("ds1", "A", "select a"), newDataset("ds2", "B", "select b")] };
    const old = { columns: ["X"], kinds: ["text" as const], rows: [["old"]], iso: [], dateOnly: new Set<string>(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
    store.set("w", { ...state(def), data: old, datasetData: { ds1: old, ds2: old }, ranValues: { R: "before" } });
    const { env: e } = env((a) => (a.sql === "select b" ? result(["X"], ["VARCHAR2"], [["new"]]) : new Error("relation does not exist")));
    await runReport(store, "w", e);
    const s = store.get("w")!;
    expect(s.error).toBe("relation does not exist");
    expect(s.data).toBeNull();
    expect(Object.keys(s.datasetData)).toEqual(["ds2"]);
    expect(s.datasetData.ds2.rows).toEqual([["new"]]);
    expect(s.ranValues).toEqual({});
  });

  it.each([
    [newReport(""), "Enter the report's query first."],
    [{ ...newReport("select :R"), parameters: [{ ...newReport().parameters[0], name: "R", title: "R", source: "text" as const, query: "", table: "", valueColumn: "", labelColumn: "", parent: "", parentColumn: "", multiple: false, allowNull: false }] }, "Choose a value for R (above the report), then run it."],
  ])("stops before sending: %#", async (def, msg) => {
    const store = new ReportStore();
    store.set("w", state(def));
    const { env: e, calls } = env(() => result([], [], []));
    expect(await runReport(store, "w", e)).toBe(false);
    expect(store.get("w")!.error).toBe(msg);
    expect(calls).toHaveLength(0);
  });
});
