import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeDeps, outcome, queryResult } from "../testing/fakeDeps";
import { cancelRun, runEntry, runningCount } from "../run/runner";
import { HistoryStore } from "../history/historyStore";
import { briefText } from "./pipeline";

type Reply = (command: string, args: Record<string, unknown>) => unknown;

const failure = (message: string) => outcome({ error: { message, code: 0, offset: 0, line: null, column: null } });
const info = { sid: "1", schema: "public", user: "alice", transactionOpen: false };

/** Every statement succeeds unless `sql` says otherwise; files come from `files`. */
function scripted(options: { sql?: (sql: string, args: Record<string, unknown>) => unknown; files?: Record<string, string>; prefs?: Record<string, unknown>; answers?: Record<string, unknown> } = {}) {
  const reply: Reply = (cmd, args) => {
    if (cmd === "execute_worksheet_statement") {
      const sql = String(args.sql);
      return options.sql?.(sql, args) ?? outcome({ result: sql.startsWith("select") ? queryResult(["a"], [["1"]]) : { ...queryResult([], []), kind: "statement", message: "Done." } });
    }
    if (cmd === "read_source_file") {
      const f = options.files?.[String(args.path)];
      return f === undefined ? new Error(`${args.path}: No such file or directory`) : { content: f, encoding: "utf8", lineEnding: "lf", modifiedMs: 1, readOnly: false };
    }
    if (cmd === "write_source_file") return 1;
    return info;
  };
  return fakeDeps({ reply, prefs: options.prefs, answers: options.answers });
}

async function run(deps: ReturnType<typeof fakeDeps>, doc: string, over: Record<string, unknown> = {}, mode: "all" | "script" = "script") {
  if (!deps.store.get("w")) deps.store.create("w", doc, { sessionStatus: "connected", sid: "1", ...over });
  const totals = await runEntry(deps, "w", { documentText: doc, text: doc, startOffset: 0, mode }, "W");
  const w = deps.store.get("w")!;
  return {
    totals,
    w,
    sent: deps.rec.calls.filter((c) => c.command === "execute_worksheet_statement").map((c) => String(c.args.sql)),
    texts: w.messages.map((m) => m.text),
  };
}

describe("the script walk", () => {
  it("stops at the 2nd of 3 statements and says what was not run", async () => {
    const deps = scripted({ sql: (s) => (s.includes("nope") ? failure('ERROR: column "nope" does not exist') : undefined) });
    const { totals, sent, texts, w } = await run(deps, "prompt start\nselect 1;\nselect nope;\nselect 3;");
    expect(totals).toMatchObject({ statements: 2, failed: 1 });
    expect(sent).toEqual(["select 1;", "select nope;"]);
    expect(texts.at(-1)).toBe("Stopped at the error: the statement after it was not run.");
    expect(w.scriptOutput).toEqual(["start", "a", "-", "1", "", "1 row selected. (3 ms)", 'Error at line 3: ERROR: column "nope" does not exist']);
    expect(w.outputTab).toBe("problems");
  });

  it("names a failure by the error's own line, the one Problems shows", async () => {
    const doc = "select 1,\n  nope\nfrom t;";
    const deps = scripted({ sql: (s) => (s.includes("nope") ? outcome({ error: { message: 'ERROR: column "nope" does not exist', code: 0, offset: doc.indexOf("nope"), line: null, column: null } }) : undefined) });
    const { texts, w } = await run(deps, doc, {}, "all");
    expect(w.dbProblems.map((p) => p.line)).toEqual([2]);
    const shown = w.messages.filter((m) => m.kind === "error");
    expect(shown.map((m) => [m.text.replace(/ \(\d+ ms\)$/, ""), m.line])).toEqual([['Line 2: ERROR: column "nope" does not exist', 2]]);
    expect(texts.join("\n")).not.toContain("tazlo_page");
  });

  it.each([
    [true, ["select nope;", "rollback"], "WHENEVER SQLERROR EXIT: rolled back."],
    [false, ["select nope;"], "WHENEVER SQLERROR EXIT: nothing to roll back; the statements before the error were committed as they ran."],
  ])("WHENEVER SQLERROR EXIT ROLLBACK with a transaction open: %s", async (open, want, text) => {
    const deps = scripted({ sql: (s) => (s.includes("nope") ? outcome({ ...failure("ERROR: no"), transactionOpen: open }) : undefined) });
    const { sent, texts } = await run(deps, "whenever sqlerror exit rollback\nselect nope;\nselect 2;", { transactionOpen: open });
    expect(sent).toEqual(want);
    expect(texts).toContain(text);
  });

  it("never claims to undo what was committed, nor to commit a failed transaction", async () => {
    const done = (message: string, over: Record<string, unknown> = {}) => outcome({ result: { ...queryResult([], []), kind: "statement", message }, ...over });
    const none = scripted({ sql: (s) => (s.startsWith("rollback") ? done("Rollback complete.") : undefined) });
    expect((await run(none, "rollback;")).texts).toContain(
      "Line 1: no transaction was open, nothing was rolled back; statements that ran outside a transaction are already committed.",
    );
    const failedTx = scripted({ sql: (s) => (s.startsWith("commit") ? done("Rollback complete.") : undefined) });
    expect((await run(failedTx, "commit;", { transactionOpen: true, transactionFailed: true })).texts).toContain(
      "Line 1: The transaction had failed, so PostgreSQL rolled it back: nothing was committed.",
    );
    const exitCommit = scripted({ sql: (s) => (s.includes("nope") ? outcome({ ...failure("ERROR: no"), transactionOpen: true, transactionFailed: true }) : s === "commit" ? done("Rollback complete.") : undefined) });
    const r = await run(exitCommit, "whenever sqlerror exit commit\nselect nope;", { transactionOpen: true });
    expect(r.sent).toEqual(["select nope;", "commit"]);
    expect(r.texts).toContain("WHENEVER SQLERROR EXIT: The transaction had failed, so PostgreSQL rolled it back: nothing was committed.");
    expect(r.texts).not.toContain("WHENEVER SQLERROR EXIT: committed.");
  });

  it("goes on after an error with WHENEVER SQLERROR CONTINUE", async () => {
    const deps = scripted({ sql: (s) => (s.includes("nope") ? failure("ERROR: no") : undefined) });
    const { sent, totals } = await run(deps, "whenever sqlerror continue\nselect nope;\nselect 2;");
    expect(sent).toEqual(["select nope;", "select 2;"]);
    expect(totals).toMatchObject({ statements: 2, failed: 1 });
  });

  it("substitutes defines, asks once for the rest, and SET DEFINE changes the prefix", async () => {
    const asked: string[] = [];
    const deps = scripted({ answers: { prompt: (o: { label: string }) => (asked.push(o.label), "42") } });
    const { sent, w } = await run(deps, "define t = 'emp'\nselect &t, &&n from x;\nselect &n;\nset define ~\nselect ~t, &t;\nset define off\nselect ~t;");
    expect(sent).toEqual(["select emp, 42 from x;", "select 42;", "select emp, &t;", "select ~t;"]);
    expect(asked).toEqual(["N"]);
    expect(w.defines).toEqual({ T: "emp", N: "42" });
  });

  it("cancelling a substitution prompt cancels the run", async () => {
    const deps = scripted({ answers: { prompt: null } });
    const { sent, totals, texts } = await run(deps, "select &x;\nselect 2;");
    expect(sent).toEqual([]);
    expect(totals?.cancelled).toBe(true);
    expect(texts).toContain("Line 1: cancelled while entering substitution variables.");
  });

  it("VARIABLE then PRINT, binds from script variables, EXECUTE as CALL", async () => {
    const deps = scripted();
    const { w, sent } = await run(deps, "variable x number\nprint x\nvariable y varchar2(10) := 'hi'\nselect :y, :x;\nexec p(1, 'a');\nexec q;\nexecute prepared_one;\nprint :z");
    expect(w.scriptOutput.slice(0, 4)).toEqual(["X", "----------", "(null)", ""]);
    expect(w.scriptVariables).toEqual({ X: { type: "NUMBER", value: null }, Y: { type: "VARCHAR2(10)", value: "hi" } });
    // EXECUTE written out is the server's own statement
    expect(sent).toEqual(["select :y, :x;", "CALL p(1, 'a')", "CALL q()", "execute prepared_one;"]);
    expect(deps.rec.calls.find((c) => String(c.args.sql).startsWith("select"))!.args.binds).toEqual({ y: "hi", x: "" });
    expect(w.scriptOutput.at(-1)).toBe('SP2-0552: Bind variable "Z" not declared.');
  });

  it("client commands write their messages", async () => {
    const deps = scripted();
    const { texts, w } = await run(deps, "set linesize 200\nset sqlterminator off\nconnect x/y\nwhenever oserror exit\n\\set x 1\ndefine\nundefine nothing\nshow user\ndefine a = \"q\"\ndefine a b");
    expect(texts).toEqual(expect.arrayContaining([
      "Line 1: SET LINESIZE accepted (no effect in Tazlo IDE output).",
      "Line 2: SET SQLTERMINATOR is not supported by the Tazlo IDE script runner and was ignored.",
      "Line 3: CONNECT is not supported by the Tazlo IDE script runner and was not run.",
      "Line 4: WHENEVER OSERROR accepted: Tazlo IDE scripts do not run operating system commands.",
      "Line 5: \\set is a psql command; Tazlo IDE passed over it.",
    ]));
    expect(w.scriptOutput).toEqual(['USER is "alice"', 'DEFINE A = "q"', "SP2-0135: symbol b is UNDEFINED"]);
  });

  it("nested scripts: folder rules, nesting limit at the 11th level, EXIT stops everything", async () => {
    const files: Record<string, string> = {};
    for (let i = 1; i <= 11; i++) files[`/s/a${i}.sql`] = `@@a${i + 1}\nselect ${i};`;
    const deep = scripted({ files });
    const { texts, sent } = await run(deep, "@a1", { filePath: "/s/main.sql" });
    expect(deep.rec.calls.filter((c) => c.command === "read_source_file").map((c) => c.args.path)).toHaveLength(10);
    expect(texts).toContain("Line 1: Script nesting is limited to 10 levels.");
    expect(sent).toEqual([]);

    const exiting = scripted({ files: { "/s/n.sql": "select 1;\nexit\nselect 2;\n/* @tazlo:notes\n<b>x</b>\n*/\n" } });
    const r = await run(exiting, "@n\nselect 3;", { filePath: "/s/main.sql" });
    expect(r.sent).toEqual(["select 1;"]);
    expect(r.texts).toContain("Line 2: EXIT: script stopped. Tazlo IDE keeps the session open.");

    const unsaved = scripted();
    expect((await run(unsaved, "@x\nselect 1;")).texts).toContain("Line 1: @x.sql: save this SQL Window first, or use a full path, so the script can be found.");
  });

  it("SPOOL writes .lst with CRLF in the script's folder; APPEND keeps the earlier content; a new SPOOL writes the active one", async () => {
    const deps = scripted({ files: { "/w/out.lst": "old line" } });
    await run(deps, "spool out append\nprompt one\nspool other.txt\nprompt two\nspool off\nprompt three", { filePath: "/w/main.sql" });
    const writes = deps.rec.calls.filter((c) => c.command === "write_source_file").map((c) => c.args);
    expect(writes).toEqual([
      { path: "/w/out.lst", content: "old line\none\n", encoding: "utf8", lineEnding: "crlf" },
      { path: "/w/other.txt", content: "two\n", encoding: "utf8", lineEnding: "crlf" },
    ]);
    expect(deps.store.get("w")!.messages.map((m) => m.text)).toContain("Script output written to /w/out.lst");
  });

  it("directives: fetch, name, readonly and confirm reach the statement", async () => {
    const deps = scripted({ answers: { confirm: false } });
    const doc = "--@fetch 500\n--@name Totals\nselect 1;\n\n--@readonly\ninsert into t values (1);\n--@confirm Really?\ndelete from t;";
    const { sent, texts } = await run(deps, doc, {}, "all");
    expect(sent).toEqual(["select 1;"]);
    expect(deps.rec.calls[0].args.options).toMatchObject({ pageSize: 500 });
    expect(texts).toContain("Totals (line 3): 1 rows selected. (3 ms)");
    expect(texts).toContain("Line 6: refused — --@readonly allows queries only.");
  });

  it("a read-only window sends its queries with the read-only option", async () => {
    const deps = scripted();
    const { sent } = await run(deps, "select f();\nupdate t set a = 1;", { readOnlyMode: true });
    expect(sent).toEqual(["select f();"]);
    expect(deps.rec.calls[0].args.options).toMatchObject({ readOnly: true });
  });

  it.each([
    ["asks before the statement runs", undefined, 1],
    ["asks no second time when its caller asked about the text", true, 0],
  ])("the production guard %s", async (_, asked, times) => {
    const deps = scripted();
    const guard = vi.fn(async (_c: unknown, _sql: string, _o: { quiet?: boolean }) => true);
    deps.guard = guard;
    deps.store.create("w", "select f();", { sessionStatus: "connected", sid: "1" });
    await runEntry(deps, "w", { documentText: "select f();", text: "select f();", startOffset: 0, mode: "all", asked }, "W");
    // a quiet check (whether it runs without a question) asks nothing
    expect(guard.mock.calls.filter(([, , o]) => !o.quiet)).toHaveLength(times);
    expect(deps.rec.calls.filter((c) => c.command === "execute_worksheet_statement").map((c) => c.args.sql)).toEqual(["select f();"]);
  });

  it("commits automatically with SET AUTOCOMMIT ON, and says when a failed transaction was rolled back instead", async () => {
    const deps = scripted({ sql: (s) => (s === "commit" ? outcome({ result: { ...queryResult([], []), kind: "statement", message: "Commit complete." } }) : outcome({ result: { ...queryResult([], []), kind: "statement", message: "1 row inserted." }, transactionOpen: true })) });
    const { sent, texts } = await run(deps, "set autocommit on\ninsert into t values (1);");
    expect(sent).toEqual(["insert into t values (1);", "commit"]);
    expect(texts).toContain("Line 2: Commit complete (automatic).");
  });
});

describe("the limiter and cancel", () => {
  afterEach(() => vi.useRealTimers());

  it("runs four windows at once; the fifth waits, starts when a slot frees, and can be cancelled while waiting", async () => {
    const releases: (() => void)[] = [];
    const deps = fakeDeps({
      prefs: { "sql.fetch.cancelTimeout": 0 },
      reply: (cmd) => (cmd === "execute_worksheet_statement" ? new Promise((r) => releases.push(() => r(outcome({ result: queryResult(["a"], [["1"]]) })))) : info),
    });
    for (let i = 1; i <= 6; i++) deps.store.create(`w${i}`, "select 1;", { sessionKey: `k${i}`, sessionStatus: "connected", sid: "1" });
    const req = { documentText: "select 1;", text: "select 1;", startOffset: 0, mode: "all" as const };
    const runs = [1, 2, 3, 4, 5].map((i) => runEntry(deps, `w${i}`, req, `W${i}`));
    await vi.waitFor(() => expect(releases).toHaveLength(4));
    expect(runningCount()).toBe(4);
    expect(deps.store.get("w5")!.messages.at(-1)!.text).toBe("Waiting: 4 SQL Windows are running (Preferences › SQL Worksheet › Simultaneous executions allows 4).");
    const sixth = runEntry(deps, "w6", req, "W6");
    await vi.waitFor(() => expect(deps.store.get("w6")!.executionState).toBe("executing"));
    await cancelRun(deps, "w6");
    expect(await sixth).toBeNull();
    expect(deps.store.get("w6")!.messages.at(-1)!.text).toBe("Cancelled while waiting for another SQL Window to finish.");
    releases[0]();
    await vi.waitFor(() => expect(releases).toHaveLength(5), { timeout: 2000 });
    releases.slice(1).forEach((r) => r());
    const totals = await Promise.all(runs);
    expect(totals.map((t) => t?.statements)).toEqual([1, 1, 1, 1, 1]);
    expect(runningCount()).toBe(0);
  });

  it("a cancel names the statement it was asked for; its time-out leaves a later statement alone", async () => {
    vi.useFakeTimers();
    const releases: (() => void)[] = [];
    const cancelled = outcome({ error: { message: "canceling statement due to user request", code: 1013, offset: 0, line: null, column: null } });
    const deps = fakeDeps({
      prefs: { "sql.fetch.cancelTimeout": 2 },
      reply: (cmd) => (cmd === "execute_worksheet_statement" ? new Promise((r) => releases.push(() => r(cancelled))) : info),
    });
    deps.store.create("w", "select pg_sleep(60);", { sessionStatus: "connected", sid: "1" });
    const req = { documentText: "select pg_sleep(60);", text: "select pg_sleep(60);", startOffset: 0, mode: "all" as const };
    const ids = () => deps.rec.calls.filter((c) => c.command === "execute_worksheet_statement").map((c) => (c.args.options as { executionId: string }).executionId);
    const cancels = () => deps.rec.calls.filter((c) => c.command === "cancel_worksheet_execution").map((c) => c.args.executionId);
    const first = runEntry(deps, "w", req, "W");
    await vi.waitFor(() => expect(releases).toHaveLength(1));
    await cancelRun(deps, "w");
    releases[0]();
    await first;
    await vi.advanceTimersByTimeAsync(1000);
    const second = runEntry(deps, "w", req, "W");
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    await cancelRun(deps, "w");
    expect(cancels()).toEqual(ids());
    expect(new Set(ids()).size).toBe(2);
    // the first cancel's time runs out while the second statement is being cancelled
    await vi.advanceTimersByTimeAsync(1000);
    expect(deps.rec.calls.map((c) => c.command)).not.toContain("abandon_worksheet_session");
    await vi.advanceTimersByTimeAsync(1000);
    expect(deps.rec.calls.map((c) => c.command)).toContain("abandon_worksheet_session");
    releases[1]();
    await second;
  });

  it("a cancel that does not end the statement within the time-out abandons the session", async () => {
    vi.useFakeTimers();
    let release: () => void = () => {};
    const deps = fakeDeps({
      prefs: { "sql.fetch.cancelTimeout": 2 },
      reply: (cmd) => (cmd === "execute_worksheet_statement" ? new Promise((r) => (release = () => r(outcome({ error: { message: "canceling statement due to user request", code: 1013, offset: 0, line: null, column: null } })))) : info),
    });
    deps.store.create("w", "select pg_sleep(60);", { sessionStatus: "connected", sid: "1" });
    const running = runEntry(deps, "w", { documentText: "select pg_sleep(60);", text: "select pg_sleep(60);", startOffset: 0, mode: "all" }, "W");
    await vi.waitFor(() => expect(deps.rec.calls.some((c) => c.command === "execute_worksheet_statement")).toBe(true));
    await cancelRun(deps, "w");
    expect(deps.store.get("w")!.executionState).toBe("cancelling");
    await vi.advanceTimersByTimeAsync(2000);
    expect(deps.rec.calls.map((c) => c.command)).toContain("abandon_worksheet_session");
    expect(deps.store.get("w")).toMatchObject({ executionState: "ready", sessionStatus: "disconnected" });
    expect(deps.rec.status).toContain("Cancel timed out: session abandoned");
    release();
    await running;
  });
});

describe("batches of statements", () => {
  const batches = (deps: ReturnType<typeof fakeDeps>) => deps.rec.batches.map((b) => (b.statements as { sql: string }[]).map((s) => s.sql));

  it.each([
    ["plain statements go together", "insert a;\ninsert b;\ninsert c;", {}, [["insert a;", "insert b;", "insert c;"]]],
    ["a client command ends a batch", "insert a;\ninsert b;\nprompt x\ninsert c;\ninsert d;", {}, [["insert a;", "insert b;"], ["insert c;", "insert d;"]]],
    ["a substitution prompt runs alone", "insert a;\ninsert b;\nselect &v;\ninsert c;\ninsert d;", { prompt: "1" }, [["insert a;", "insert b;"], ["insert c;", "insert d;"]]],
    ["a known define does not", "define v = 7\ninsert a;\nselect &v;", {}, [["insert a;", "select 7;"]]],
    ["binds run alone", "insert a;\ninsert b;\nselect :x;\ninsert c;", { prompt: "1" }, [["insert a;", "insert b;"]]],
    ["a confirm directive runs alone", "insert a;\ninsert b;\n--@confirm\ninsert c;\ninsert d;\ninsert e;", {}, [["insert a;", "insert b;"], ["insert d;", "insert e;"]]],
    ["automatic commit runs statement by statement", "set autocommit on\ninsert a;\ninsert b;", {}, []],
  ])("%s", async (_name, doc, answers, want) => {
    const deps = scripted({ answers });
    await run(deps, doc);
    expect(batches(deps)).toEqual(want);
  });

  it("a failure in a batch stops and reports as a statement alone does; with CONTINUE the rest goes in the next batch", async () => {
    const doc = "insert a;\ninsert b;\ninsert nope;\ninsert d;\ninsert e;";
    const failing = () => scripted({ sql: (s) => (s.includes("nope") ? outcome({ ...failure("ERROR: no"), transactionOpen: true }) : outcome({ result: { ...queryResult([], []), kind: "statement", message: "1 row inserted." }, transactionOpen: true })) });
    const deps = failing();
    const { totals, texts, w, sent } = await run(deps, doc);
    expect(batches(deps)).toEqual([doc.split("\n")]);
    expect(sent).toEqual(["insert a;", "insert b;", "insert nope;"]);
    expect(totals).toMatchObject({ statements: 3, failed: 1, cancelled: false });
    expect(texts).toEqual(["Line 1: 1 row inserted. (3 ms)", "Line 2: 1 row inserted. (3 ms)", "Line 3: ERROR: no (3 ms)", "Stopped at the error: the 2 statements after it were not run."]);
    expect(w.executedSql.map((e) => [e.sql, e.status])).toEqual([["insert a;", "success"], ["insert b;", "success"], ["insert nope;", "failed"]]);
    expect(w.scriptOutput.at(-1)).toBe("Error at line 3: ERROR: no");
    expect(w.transactionOpen).toBe(true);

    const going = failing();
    const r = await run(going, `whenever sqlerror continue\n${doc}`);
    expect(batches(going)).toEqual([doc.split("\n"), ["insert d;", "insert e;"]]);
    expect(r.totals).toMatchObject({ statements: 5, failed: 1 });
  });

  // Brief answers (a statement's summary, count, time and transaction state)
  // show in the window exactly as whole ones: messages, output, executed
  // list, history, transaction state and totals.
  it.each([
    ["counts only", "insert a;\ninsert b;\ninsert c;", "script" as const],
    ["a failure among counts", "insert a;\n  insert b ;;\ninsert nope;\ninsert d;", "script" as const],
    ["queries between counts", "insert a;\nselect 1;\ninsert b;\ncommit;", "all" as const],
    ["statement tabs", "insert a;\ninsert b;", "all" as const],
  ])("brief answers show as whole ones: %s", async (_name, doc, mode) => {
    const shown = async (wholeBatches: boolean) => {
      const reply = (_c: string, args: Record<string, unknown>) => {
        const sql = String(args.sql);
        if (sql.includes("nope")) return outcome({ ...failure("ERROR: no"), transactionOpen: true, transactionFailed: true });
        if (sql.startsWith("select")) return outcome({ result: queryResult(["a"], [["1"]]), transactionOpen: true });
        const text = sql.trim().replace(/[;\s]+$/, "");
        const result = { ...queryResult([], [], { sql: text, debugSql: text, debugExecutedSql: text, fetchMs: 3 }), kind: "statement", message: sql.startsWith("commit") ? "Commit complete." : "1 row inserted.", affectedRows: 1 };
        return outcome({ result, transactionOpen: !sql.startsWith("commit") });
      };
      const deps = fakeDeps({ reply, wholeBatches, prefs: { "grid.results.statementTabs": true } });
      const history = new HistoryStore({ pref: deps.pref, load: async () => null, save: async () => {}, now: () => 1, random: () => 0.5 });
      let changes = 0;
      history.subscribe(() => changes++);
      const { totals, w } = await run(Object.assign(deps, { history: () => history }), doc, {}, mode);
      const tabs = deps.store.results.of("w").tabs.map((t) => ({ ...t, id: 0 }));
      return { brief: deps.rec.batches.some((b) => (b as { brief?: boolean }).brief), totals, changes, history: history.all(), tabs,
        window: { messages: w.messages.map((m) => [m.kind, m.text, m.line]), output: w.scriptOutput, executed: w.executedSql.map((e) => [e.sql, e.status]), open: w.transactionOpen, failed: w.transactionFailed } };
    };
    const whole = await shown(true);
    const brief = await shown(false);
    expect(brief.brief).toBe(true);
    expect(brief.window).toEqual(whole.window);
    expect(brief.totals).toEqual(whole.totals);
    expect(brief.history).toEqual(whole.history);
    expect(brief.tabs).toEqual(whole.tabs);
    expect(brief.changes).toBeLessThanOrEqual(whole.changes);
  });

  it.each([
    ["insert a;", "insert a"],
    [" \t\r\n insert a ; ;\n", "insert a"],
    ["\u00a0insert a;", "\u00a0insert a"],
    ["insert 'a;' ;", "insert 'a;'"],
    [";;", ""],
  ])("the brief form names %j as %j", (sql, want) => {
    expect(briefText(sql)).toBe(want);
  });

  it("a failed call for a statement of the batch ends the run with the session lost", async () => {
    const deps = scripted({ sql: (s) => (s.includes("b") ? new Error("The SQL text holds a NUL character") : undefined) });
    const { totals, texts, w } = await run(deps, "insert a;\ninsert b;\ninsert c;");
    expect(totals).toMatchObject({ statements: 1, failed: 1 });
    expect(texts).toContain("Line 2: The SQL text holds a NUL character");
    expect(w.sessionStatus).toBe("lost");
  });
});
