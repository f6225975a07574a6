import { describe, expect, it } from "vitest";
import { TextPort } from "../editor/port";
import { fakeDeps, outcome, queryResult } from "../testing/fakeDeps";
import { formatDuration, runEntry, whatToRun } from "./runner";

describe("what a Run command takes", () => {
  const text = "select 1;\n\nselect 2;";
  it.each([
    ["all", 3, {}, { mode: "all", text }],
    ["configured", 3, {}, { mode: "all", text }],
    ["configured", 3, { "sql.execution.runTarget": "statement" }, { mode: "statement", text: "select 1;" }],
    ["statement", 12, {}, { mode: "statement", text: "select 2;", startOffset: 11 }],
    ["statement", 10, {}, { mode: "all", status: "The caret is not on a statement: running all statements" }],
  ] as const)("%s at %i with %j", (target, caret, prefs, want) => {
    const status: string[] = [];
    const req = whatToRun(target, new TextPort(text, caret), (k) => (prefs as Record<string, unknown>)[k], (t) => status.push(t));
    expect(req).toMatchObject(Object.fromEntries(Object.entries(want).filter(([k]) => k !== "status")));
    if ("status" in want) expect(status).toEqual([want.status]);
  });

  it("runs a selection as it is, and nothing for blank text", () => {
    const port = new TextPort("select 1;\nselect 2;");
    port.setSelection({ start: 10, end: 18 });
    expect(whatToRun("statement", port, () => undefined, () => {})).toMatchObject({ mode: "selection", text: "select 2", startOffset: 10 });
    const status: string[] = [];
    expect(whatToRun("all", new TextPort("  \n "), () => undefined, (t) => status.push(t))).toBeNull();
    expect(status).toEqual(["Nothing to run"]);
  });

  it.each([
    [12.4, "12 ms"],
    [1234, "1.23 s"],
    [61_500, "1 min 1.50 s"],
  ])("duration %f ms reads %s", (ms, want) => expect(formatDuration(ms)).toBe(want));
});

describe("a run of plain SQL", () => {
  it("runs each statement, a tab per query, and stops at the first error with its position", async () => {
    const doc = "select 1 as a;\ninsert into t values (1);\nselect\n  nope from t;\nselect 4;";
    const deps = fakeDeps({
      reply: (cmd, args) => {
        if (cmd === "worksheet_session_info") return { sid: "321", schema: "public", user: "alice", transactionOpen: true };
        const sql = String(args.sql);
        if (sql.startsWith("select 1")) return outcome({ result: queryResult(["a"], [["1"]]) });
        if (sql.startsWith("insert")) return outcome({ result: { ...queryResult([], []), kind: "statement", message: "1 row inserted." }, transactionOpen: true });
        return outcome({ error: { message: 'ERROR: column "nope" does not exist', code: 0, offset: 9, line: null, column: null }, transactionOpen: true });
      },
    });
    deps.store.create("w", doc);
    const totals = await runEntry(deps, "w", { documentText: doc, text: doc, startOffset: 0, mode: "all" }, "SQL Window 1");
    expect(totals).toMatchObject({ statements: 3, failed: 1, cancelled: false });
    expect(deps.rec.calls.filter((c) => c.command === "execute_worksheet_statement").map((c) => c.args.sql)).toEqual([
      "select 1 as a;",
      "insert into t values (1);",
      "select\n  nope from t;",
    ]);
    const w = deps.store.get("w")!;
    expect(deps.store.results.of("w").tabs.map((r) => [r.title, r.kind, r.fetchState])).toEqual([
      ["Result 1", "query", "complete"],
      ["Result 2", "statement", "complete"],
      ["Result 3", "statement", "error"],
    ]);
    expect(w.dbProblems.map((p) => [p.line, p.column, p.endColumn])).toEqual([[4, 3, 7]]);
    expect(w.messages.map((m) => m.text)).toEqual([
      "Line 1: 1 rows selected. (3 ms)",
      "Line 2: 1 row inserted. (3 ms)",
      'Line 4: ERROR: column "nope" does not exist (3 ms)',
      "Stopped at the error: the statement after it was not run.",
    ]);
    expect(w).toMatchObject({ executionState: "failed", transactionOpen: true, sessionStatus: "connected", sid: "321", outputTab: "results" });
    expect(w.executedSql.map((e) => e.status)).toEqual(["success", "success", "failed"]);
    expect(deps.rec.status.at(-1)).toMatch(/^SQL Window 1: 1 of 3 statements failed \(\d+ ms\)$/);
  });

  it("a lost connection with open work says the changes were rolled back and marks the session lost", async () => {
    const deps = fakeDeps({ reply: () => outcome({ connectionLost: true, error: { message: "server closed the connection", code: 0, offset: 0, line: null, column: null } }) });
    deps.store.create("w", "", { sessionStatus: "connected", sid: "5", transactionOpen: true });
    await runEntry(deps, "w", { documentText: "select 1", text: "select 1", startOffset: 0, mode: "statement" }, "W");
    const w = deps.store.get("w")!;
    expect(w).toMatchObject({ sessionStatus: "lost", transactionOpen: false, executionState: "disconnected" });
    expect(w.messages.at(-1)!.text).toBe(
      "Line 1: the connection was lost (server closed the connection). The database rolled back the uncommitted changes of this window. Reconnect to continue; your SQL is kept.",
    );
    // a query without open work runs once more instead
    const again = fakeDeps({
      reply: (cmd) =>
        cmd === "execute_worksheet_statement" && again.rec.calls.filter((c) => c.command === cmd).length === 1
          ? outcome({ connectionLost: true, error: { message: "gone", code: 0, offset: 0, line: null, column: null } })
          : cmd === "execute_worksheet_statement"
            ? outcome({ result: queryResult(["x"], [["1"]]) })
            : { sid: "6", schema: "public", user: "alice", transactionOpen: false },
    });
    again.store.create("w", "", { sessionStatus: "connected", sid: "5" });
    await runEntry(again, "w", { documentText: "select 1", text: "select 1", startOffset: 0, mode: "statement" }, "W");
    expect(again.store.get("w")!.messages.map((m) => m.kind)).toEqual(["info", "success"]);
    expect(again.store.results.of("w").tabs).toHaveLength(1);
  });

  it("a read-only window runs queries and refuses the first statement that is not one", async () => {
    const deps = fakeDeps({ reply: (cmd) => (cmd === "execute_worksheet_statement" ? outcome({ result: queryResult(["a"], [["1"]]) }) : { sid: "1", schema: "s", user: "u", transactionOpen: false }) });
    deps.store.create("w", "", { readOnlyMode: true });
    const doc = "select 1;\ndelete from t;";
    const totals = await runEntry(deps, "w", { documentText: doc, text: doc, startOffset: 0, mode: "all" }, "W");
    expect(totals).toMatchObject({ statements: 1, failed: 1 });
    expect(deps.rec.calls.filter((c) => c.command === "execute_worksheet_statement").map((c) => c.args.sql)).toEqual(["select 1;"]);
    expect(deps.store.get("w")!.messages.map((m) => m.text)).toContain("Line 2: refused — this SQL Window is read-only.");
  });

  it("refuses without a connection and while the session is busy", async () => {
    const none = fakeDeps({ connection: null });
    none.store.create("w", "");
    expect(await runEntry(none, "w", { documentText: "x", text: "x", startOffset: 0, mode: "all" }, "W")).toBeNull();
    expect(none.rec.errors).toEqual(["Connect to a database to run SQL. The SQL Window stays editable while disconnected."]);
    const busy = fakeDeps();
    busy.store.create("a", "", { executionState: "executing" });
    busy.store.create("b", "", { sessionKey: "a" });
    expect(await runEntry(busy, "b", { documentText: "x", text: "x", startOffset: 0, mode: "all" }, "W")).toBeNull();
    expect(busy.rec.calls).toEqual([]);
  });
});
