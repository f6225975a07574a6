import { describe, expect, it } from "vitest";
import { CONN, fakeDeps, outcome } from "../testing/fakeDeps";
import { destructiveHit, statementGuard } from "./guard";
import { IDLE_LOST, IDLE_LOST_RECONNECTS, keepAlivePeriod, maintenanceRound } from "./keepAlive";
import * as ops from "./operations";
import { encodingNote, isSharedKey, refreshSession, sessionIdOf } from "./sessions";
import { sessionText } from "../StatusLine";

describe("keep-alive", () => {
  it.each([
    [5, 0, 15],
    [15, 0, 15],
    [30, 0, 30],
    [60, 0, 60],
    [120, 0, 60],
    [0, 10, 60],
    [0, 0, null],
  ])("keep-alive %i s, close unused %i min: period %s", (ka, cu, want) => {
    expect(keepAlivePeriod(ka, cu)).toBe(want);
  });

  it("sends the active connection's values and marks closed and lost windows", async () => {
    for (const [autoReconnect, status, text] of [
      [true, "disconnected", IDLE_LOST_RECONNECTS],
      [false, "lost", IDLE_LOST],
    ] as const) {
      const deps = fakeDeps({
        prefs: { "oracle.connection.keepAlive": 0, "oracle.connection.closeUnused": 10, "oracle.connection.autoReconnect": autoReconnect },
        reply: () => ({ closed: [sessionIdOf("c1", "a")], lost: [sessionIdOf("c1", "b")] }),
      });
      deps.store.create("a", "", { sessionStatus: "connected", sid: "1", transactionOpen: true });
      deps.store.create("b", "", { sessionStatus: "connected", sid: "2", transactionOpen: true });
      await maintenanceRound(deps, "c1");
      expect(deps.rec.calls[0]).toEqual({ command: "maintain_worksheet_sessions", args: { keepAliveSeconds: 0, closeAfterSeconds: 600 } });
      expect(deps.store.get("a")).toMatchObject({ sessionStatus: "disconnected", sid: null, transactionOpen: false });
      expect(deps.store.get("b")).toMatchObject({ sessionStatus: status, sid: null, transactionOpen: false });
      expect(deps.store.get("b")!.messages.map((m) => [m.kind, m.text])).toEqual([["warning", text]]);
    }
  });
});

describe("commit and rollback", () => {
  // who asks: [verb, prefs, protected, asks, dialog type, don't-show-again key]
  it.each([
    ["commit", {}, false, false, null, null],
    ["commit", { "general.confirm.commit": true }, false, true, "confirm", "general.confirm.commit"],
    ["rollback", {}, false, true, "confirm", "general.confirm.rollback"],
    ["rollback", { "general.confirm.rollback": false }, false, false, null, null],
    ["commit", {}, true, true, "warning", undefined],
    ["rollback", { "general.confirm.rollback": false, "security.policy.enforce": true }, true, true, "warning", undefined],
    ["commit", { "security.production.confirmTransaction": false }, true, false, null, null],
  ] as const)("%s with %j, protected %s: asks %s", async (verb, prefs, prot, asks, type, key) => {
    const deps = fakeDeps({ prefs, classification: prot ? { label: "PRODUCTION", protected: true } : null, reply: () => outcome({ result: {} }) });
    deps.store.create("w", "", { transactionOpen: true, sessionStatus: "connected", schema: "app" });
    await ops.endTransaction(deps, "w", verb);
    const confirms = deps.rec.asked.filter((a) => a.kind === "confirm");
    expect(confirms.length).toBe(asks ? 1 : 0);
    if (asks) {
      const o = confirms[0].options as { messageType: string; dontShowAgainKey?: string; message: string };
      expect(o.messageType).toBe(type);
      expect(o.dontShowAgainKey).toBe(key ?? undefined);
      expect(o.message).toBe(
        `${verb.toUpperCase()} the current transaction?\n\nConnection: Local${prot ? " [PRODUCTION]" : ""}\nSchema: app`,
      );
    }
    expect(deps.rec.calls.map((c) => c.args.sql)).toEqual([verb]);
  });

  it("a second press while the question is on screen asks nothing more", async () => {
    for (const [first, second] of [["commit", "commit"], ["commit", "rollback"], ["rollback", "commit"]] as const) {
      const deps = fakeDeps({ classification: { label: "PRODUCTION", protected: true }, reply: () => outcome({ result: {} }) });
      deps.store.create("w", "", { transactionOpen: true, sessionStatus: "connected" });
      let answer: (ok: boolean) => void = () => undefined;
      let questions = 0;
      deps.confirm = () => {
        questions++;
        return new Promise<boolean>((resolve) => (answer = resolve));
      };
      const shown = ops.endTransaction(deps, "w", first);
      await ops.endTransaction(deps, "w", second);
      expect(questions).toBe(1);
      answer(true);
      await shown;
      expect(deps.rec.calls.map((c) => c.args.sql)).toEqual([first]);
      // once answered, the next press asks again
      const again = ops.endTransaction(deps, "w", second);
      expect(questions).toBe(2);
      answer(false);
      await again;
    }
  });

  it("says what the server did, judged from the flags before the call", async () => {
    const cases = [
      ["rollback", { transactionOpen: false }, "info", ops.ROLLBACK_NOTHING],
      ["rollback", { transactionOpen: true }, "success", "Rollback complete."],
      ["commit", { transactionOpen: true, transactionFailed: true }, "warning", ops.COMMIT_OF_FAILED],
      ["commit", { transactionOpen: true }, "success", "Commit complete."],
    ] as const;
    for (const [verb, flags, kind, text] of cases) {
      const deps = fakeDeps({ prefs: { "general.confirm.rollback": false }, reply: () => outcome({ result: {} }) });
      deps.store.create("w", "", { ...flags, savepoints: ["SP1"], sessionStatus: "connected" });
      await ops.endTransaction(deps, "w", verb);
      const w = deps.store.get("w")!;
      expect(w.messages.map((m) => [m.kind, m.text, m.source])).toEqual([[kind, text, "Database"]]);
      expect(w).toMatchObject({ transactionOpen: false, transactionFailed: false, savepoints: [] });
    }
  });
});

describe("transaction marks after a failed commit or rollback", () => {
  // [what the core answers, the marks after it]
  it.each([
    ["an error, nothing open any more", () => outcome({ error: { message: "canceling statement" }, transactionOpen: false }), { transactionOpen: false, transactionFailed: false, savepoints: [] }],
    ["an error, still open and failed", () => outcome({ error: { message: "x" }, transactionOpen: true, transactionFailed: true }), { transactionOpen: true, transactionFailed: true, savepoints: ["SP1"] }],
    ["a failed call, the core says none is open", () => new Error("call failed"), { transactionOpen: false, transactionFailed: false, savepoints: [] }],
  ] as const)("%s", async (_name, answer, marks) => {
    const deps = fakeDeps({
      prefs: { "general.confirm.rollback": false },
      reply: (command) => (command === "worksheet_transaction_state" ? false : answer()),
    });
    deps.store.create("w", "", { transactionOpen: true, transactionFailed: true, savepoints: ["SP1"], sessionStatus: "connected" });
    await ops.endTransaction(deps, "w", "rollback");
    expect(deps.store.get("w")).toMatchObject({ ...marks, sessionStatus: "connected" });
  });
});

describe("savepoints", () => {
  it("validates, upper-cases and moves an existing name to the end", async () => {
    expect(ops.savepointNameError("SP 1")).not.toBeNull();
    expect(ops.savepointNameError("1sp")).not.toBeNull();
    expect(ops.savepointNameError(" a_b$#9 ")).toBeNull();
    const deps = fakeDeps({ answers: { prompt: " sp1 " }, reply: () => outcome({ result: {}, transactionOpen: true }) });
    deps.store.create("w", "", { savepoints: ["SP1", "SP2"] });
    await ops.createSavepoint(deps, "w");
    expect(deps.rec.calls[0].args.sql).toBe("savepoint SP1");
    expect((deps.rec.asked[0].options as { value: string }).value).toBe("SP3");
    expect(deps.store.get("w")!.savepoints).toEqual(["SP2", "SP1"]);
    expect(deps.store.get("w")!.messages.at(-1)!.text).toBe("Savepoint SP1 created.");
  });

  it("rolls back to the 2nd of 3 and keeps the first two; none says so", async () => {
    const deps = fakeDeps({ answers: { pick: "B" }, reply: () => outcome({ result: {}, transactionOpen: true }) });
    deps.store.create("w", "", { savepoints: ["A", "B", "C"] });
    await ops.rollbackToSavepoint(deps, "w");
    const items = (deps.rec.asked[0].options as { items: { id: string }[] }).items.map((i) => i.id);
    expect(items).toEqual(["C", "B", "A"]);
    expect(deps.rec.calls[0].args.sql).toBe("rollback to savepoint B");
    expect(deps.store.get("w")!.savepoints).toEqual(["A", "B"]);
    const none = fakeDeps();
    none.store.create("w", "");
    await ops.rollbackToSavepoint(none, "w");
    expect(none.rec.notices).toEqual([{ kind: "info", text: "No savepoint was created in this session. Use Create Savepoint first." }]);
  });
});

describe("attach and detach", () => {
  it("attach without candidates informs and changes nothing", async () => {
    const deps = fakeDeps();
    deps.store.create("a", "");
    deps.store.create("b", "", { sessionKey: "a" }); // already on a's session
    await ops.attachSession(deps, "b");
    expect(deps.rec.notices).toEqual([{ kind: "info", text: "No other SQL Window on this connection has a session to attach to." }]);
    expect(deps.rec.asked).toEqual([]);
  });

  it("attach takes the other window's session fields", async () => {
    const deps = fakeDeps({ answers: { pick: "a" } });
    deps.store.create("a", "", { sessionStatus: "connected", sid: "42", schema: "s", transactionOpen: true, savepoints: ["X"] });
    deps.store.create("b", "");
    await ops.attachSession(deps, "b");
    expect(deps.store.get("b")).toMatchObject({ sessionKey: "a", sid: "42", schema: "s", transactionOpen: true, savepoints: ["X"] });
    expect(deps.store.get("b")!.messages.at(-1)!.text).toBe("Attached to the session of Window a (PID 42). Both windows now share one transaction.");
    // b had no transaction of its own: its session closed, without commit
    expect(deps.rec.calls).toEqual([{ command: "close_worksheet_session", args: { sessionId: "c1:b", commit: false } }]);
  });

  it("detach from a shared session asks nothing and leaves the other window's transaction", async () => {
    const deps = fakeDeps();
    deps.store.create("a", "", { sessionStatus: "connected", sid: "42", transactionOpen: true });
    deps.store.create("b", "", { sessionKey: "a", sessionStatus: "connected", sid: "42", transactionOpen: true });
    await ops.detachSession(deps, "b");
    expect(deps.rec.asked).toEqual([]);
    expect(deps.rec.calls).toEqual([]);
    expect(deps.store.get("a")).toMatchObject({ sessionKey: "a", sid: "42", transactionOpen: true });
    expect(deps.store.get("b")).toMatchObject({ sessionStatus: "disconnected", sid: null, transactionOpen: false });
    expect(deps.store.get("b")!.sessionKey).toMatch(/^b~[0-9a-z]+$/);
  });

  it("detach from an unshared session with uncommitted work asks first; Cancel stops", async () => {
    const deps = fakeDeps({ answers: { choose: "cancel" } });
    deps.store.create("a", "", { sessionStatus: "connected", transactionOpen: true });
    await ops.detachSession(deps, "a");
    expect((deps.rec.asked[0].options as { message: string }).message).toBe(
      "The session of Window a has uncommitted changes.\n\nWhat should happen to them before you detach from the session?",
    );
    expect(deps.store.get("a")!.sessionKey).toBe("a");
    const commit = fakeDeps({ answers: { choose: "commit" } });
    commit.store.create("a", "", { sessionStatus: "connected", transactionOpen: true });
    await ops.detachSession(commit, "a");
    expect(commit.rec.calls).toEqual([{ command: "close_worksheet_session", args: { sessionId: "c1:a", commit: true } }]);
  });
});

describe("statement guard", () => {
  it.each([
    ["drop table orders", true],
    ["-- drop table orders\nselect 1", false],
    ["/* drop table x */ select 1", false],
    ["select 'drop table orders'", false],
    ['select 1 as "drop table t"', false],
    ["DROP   TABLE t", true],
  ])("%j hits: %s", (sql, hit) => {
    expect(destructiveHit(["(", "drop\\s+table"], sql)).toBe(hit ? "drop\\s+table" : null);
  });

  it("asks on a hit and then hands over to the protection guard", async () => {
    const seen: string[] = [];
    const deps = fakeDeps({ prefs: { "security.destructivePatterns": ["truncate"] }, answers: { confirm: false } });
    deps.guard = async (_c, sql) => (seen.push(sql), true);
    deps.store.create("w", "");
    expect(await statementGuard(deps, CONN, "w", "truncate t")).toBe(false);
    expect((deps.rec.asked[0].options as { message: string }).message).toBe(
      "This statement matches a destructive-statement pattern (truncate).\n\nConnection: Local\nSchema: alice\n\ntruncate t\n\nRun it?",
    );
    expect(seen).toEqual([]);
    expect(await statementGuard(deps, CONN, "w", "select 1")).toBe(true);
    expect(seen).toEqual(["select 1"]);
  });
});

describe("new session and reconnect", () => {
  it("a new session gets a fresh key and reports its PID", async () => {
    const deps = fakeDeps({ reply: (cmd) => (cmd === "worksheet_session_info" ? { sid: "99", schema: "public", user: "alice", transactionOpen: false } : null) });
    deps.store.create("w", "", { sessionStatus: "connected", sid: "5" });
    await ops.newSession(deps, "w");
    const w = deps.store.get("w")!;
    expect(w.sessionKey).toMatch(/^w~/);
    expect(w).toMatchObject({ sessionStatus: "connected", sid: "99" });
    expect(w.messages.at(-1)!.text).toBe("New session opened (PID 99).");
    expect(deps.rec.calls[0]).toEqual({ command: "close_worksheet_session", args: { sessionId: "c1:w", commit: false } });
  });

  it("reconnect of a lost session drops it quietly, then refreshes", async () => {
    const deps = fakeDeps({
      reply: (cmd) => (cmd === "close_worksheet_session" ? new Error("gone") : { sid: "7", schema: "public", user: "alice", transactionOpen: false }),
    });
    deps.store.create("w", "", { sessionStatus: "lost", transactionOpen: true });
    await ops.reconnect(deps, "w");
    expect(deps.rec.errors).toEqual([]);
    expect(deps.store.get("w")).toMatchObject({ sessionStatus: "connected", sid: "7", transactionOpen: false });
    expect(deps.store.get("w")!.messages.at(-1)!.text).toBe("Reconnected.");
  });

  it("busy sessions and missing connections are refused with their texts", async () => {
    const busy = fakeDeps();
    busy.store.create("a", "", { executionState: "executing" });
    busy.store.create("b", "", { sessionKey: "a" });
    await ops.newSession(busy, "b");
    expect(busy.rec.notices[0].text).toBe("The session of this SQL Window is busy. Wait for the running statement or cancel it.");
    const none = fakeDeps({ connection: null });
    none.store.create("w", "");
    await ops.endTransaction(none, "w", "commit");
    expect(none.rec.errors).toEqual(["Connect to a database to commit. The SQL Window stays editable while disconnected."]);
    expect(none.rec.status).toEqual(["No database connection"]);
  });
});

describe("what the status line says of the session", () => {
  it.each([
    ["w", "w", false],
    ["w", "w~k2", false],
    ["w", "other", true],
    ["w", "w2", true],
  ])("window %s on key %s: shared %s", (id, key, shared) => {
    expect(isSharedKey(id, key)).toBe(shared);
  });
  it.each([
    [false, "connected", "7", "Not connected"],
    [true, "connected", "7", "Connected · PID 7"],
    [true, "connected", null, "Connected"],
    [true, "connecting", null, "Connecting…"],
    [true, "lost", null, "Connection lost"],
    [true, "disconnected", null, "Disconnected"],
  ] as const)("connection %s, %s, pid %s: %s", (has, status, sid, want) => {
    expect(sessionText(has, status, sid)).toBe(want);
  });
});

describe("database encoding note", () => {
  it.each([
    ["UTF8", null],
    [undefined, null],
    ["SQL_ASCII", /SQL_ASCII: .*not valid UTF-8 show as "\uFFFD"/],
    ["LATIN1", /LATIN1: characters it cannot hold are refused/],
  ])("%s", (enc, want) => {
    const text = encodingNote(enc);
    if (want === null) expect(text).toBeNull();
    else expect(text).toMatch(want);
  });

  it("is said once per server session, in the window's messages", async () => {
    let sid = "41";
    const deps = fakeDeps({ reply: (cmd) => (cmd === "worksheet_session_info" ? { sid, schema: "public", user: "alice", transactionOpen: false, serverEncoding: "SQL_ASCII" } : null) });
    deps.store.create("w", "");
    await refreshSession(deps, "w");
    await refreshSession(deps, "w");
    const notes = () => deps.store.get("w")!.messages.filter((m) => m.text.includes("SQL_ASCII"));
    expect(notes()).toHaveLength(1);
    expect(notes()[0]).toMatchObject({ kind: "info" });
    sid = "42";
    await refreshSession(deps, "w");
    expect(notes()).toHaveLength(2);
  });
});
