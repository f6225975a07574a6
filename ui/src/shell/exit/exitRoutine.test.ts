import { beforeEach, describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import type { WindowRecord } from "../services/windowManager";
import { isExiting, onNativeCloseRequest, requestExit, resetExitState, type ExitDeps } from "./exitRoutine";

const conn = (id: string, name = id): Connection => ({ id, name, type: "Basic", username: "u", database: "d" });

interface Harness {
  deps: ExitDeps;
  log: string[];
  answers: Record<string, boolean | string | null>;
  prefs: Record<string, unknown>;
  failClose: Record<string, string>;
  windows: WindowRecord[];
  pendingConfirm?: (v: boolean) => void;
}

function harness(opts: {
  active?: Connection | null;
  others?: Connection[];
  windows?: WindowRecord[];
  holdConfirm?: boolean;
}): Harness {
  const h: Harness = {
    log: [],
    answers: {},
    prefs: {},
    failClose: {},
    windows: opts.windows ?? [],
    deps: null as any,
  };
  h.deps = {
    pref: (k) => h.prefs[k],
    confirm: async (o) => {
      h.log.push(`confirm: ${o.message.split("\n")[0]}`);
      if (opts.holdConfirm && o.message.startsWith("Are you sure")) return new Promise<boolean>((r) => (h.pendingConfirm = r));
      const a = h.answers[o.confirmText];
      return a === undefined ? true : Boolean(a);
    },
    choose: async (o) => {
      h.log.push(`choose: ${o.message}`);
      return (h.answers[o.message] as string) ?? null;
    },
    ext: {
      writeRecovery: async () => void h.log.push("writeRecovery"),
      removeSessionMarker: async () => void h.log.push("removeSessionMarker"),
    },
    call: async (cmd, args) => {
      h.log.push(`${cmd} ${JSON.stringify(args)}`);
      const f = h.failClose[String(args.connectionId)];
      if (f) throw f;
      return null;
    },
    windows: () => h.windows,
    activeConnection: () => (opts.active === undefined ? null : opts.active),
    otherConnections: () => opts.others ?? [],
    markDisconnected: (ids) => h.log.push(`disconnected ${ids.join(",")}`),
    removeWindow: (id) => {
      h.log.push(`remove ${id}`);
      h.windows = h.windows.filter((w) => w.id !== id);
    },
    showError: (t) => h.log.push(`error: ${t}`),
    closeNativeWindow: async () => void h.log.push("closeNativeWindow"),
    closePageWindow: () => void h.log.push("closePageWindow"),
  };
  return h;
}

const closes = (h: Harness) => h.log.filter((l) => l.startsWith("close_connection_sessions"));

beforeEach(() => resetExitState());

describe("exit routine", () => {
  const sql = (id: string, extra: Partial<WindowRecord> = {}): WindowRecord => ({
    id,
    kind: "sql",
    title: `SQL ${id}`,
    followsActive: true,
    ...extra,
  });

  it.each([
    {
      name: "no connection: no close call",
      active: null,
      others: [],
      windows: [],
      answers: {},
      expect: [],
    },
    {
      name: "two connections: active first, same answer (no transaction: rollback)",
      active: conn("a"),
      others: [conn("b")],
      windows: [],
      answers: {},
      expect: [
        'close_connection_sessions {"connectionId":"a","commit":false}',
        'close_connection_sessions {"connectionId":"b","commit":false}',
      ],
    },
    {
      name: "open transaction, user commits: every connection commits",
      active: conn("a"),
      others: [conn("b")],
      windows: [sql("1", { transactionOpen: true })],
      answers: { Commit: true },
      expect: [
        'close_connection_sessions {"connectionId":"a","commit":true}',
        'close_connection_sessions {"connectionId":"b","commit":true}',
      ],
    },
    {
      name: "open transaction, user rolls back",
      active: conn("a"),
      others: [],
      windows: [sql("1", { transactionOpen: true })],
      answers: { Commit: false, "Roll back": true },
      expect: ['close_connection_sessions {"connectionId":"a","commit":false}'],
    },
  ])("$name", async (c) => {
    const h = harness({ active: c.active, others: c.others, windows: c.windows });
    Object.assign(h.answers, c.answers);
    expect(await requestExit(h.deps)).toBe(true);
    expect(closes(h)).toEqual(c.expect);
    // the recovery data is written and the marker removed before the window closes
    const tail = h.log.slice(-3);
    expect(tail).toEqual(["writeRecovery", "removeSessionMarker", "closeNativeWindow"]);
    expect(isExiting()).toBe(true);
  });

  it.each([
    { name: "exit confirmation cancelled", answers: { Exit: false } },
    { name: "transaction question cancelled", answers: { Commit: false, "Roll back": false } },
    { name: "data editor kept", answers: { Discard: false } },
  ])("stops without closing anything when $name", async (c) => {
    const h = harness({
      active: conn("a"),
      windows: [sql("1", { transactionOpen: true }), { id: "t", kind: "tableData", title: "T", dataEditorEdits: true }],
    });
    Object.assign(h.answers, c.answers);
    expect(await requestExit(h.deps)).toBe(false);
    expect(closes(h)).toEqual([]);
    expect(h.log).not.toContain("closeNativeWindow");
    expect(isExiting()).toBe(false);
  });

  it("asks the transaction question once for all windows", async () => {
    const h = harness({
      active: conn("a"),
      others: [conn("b")],
      windows: [sql("1", { transactionOpen: true }), sql("2", { transactionOpen: true, followsActive: false, connectionId: "b" })],
    });
    await requestExit(h.deps);
    expect(h.log.filter((l) => l.includes("uncommitted changes"))).toEqual([
      "confirm: SQL 1, SQL 2 have uncommitted changes.",
    ]);
  });

  it.each([
    { pref: { "sql.transaction.disconnectAction": "commit" }, commit: true },
    { pref: { "sql.transaction.disconnectAction": "rollback" }, commit: false },
    { pref: { "general.confirm.activeTransaction": false }, commit: false },
    { pref: { "sql.transaction.promptOnClose": false }, commit: false },
  ])("answers from preferences without asking: $pref", async (c) => {
    const h = harness({ active: conn("a"), windows: [sql("1", { transactionOpen: true })] });
    Object.assign(h.prefs, c.pref);
    await requestExit(h.deps);
    expect(h.log.some((l) => l.includes("uncommitted"))).toBe(false);
    expect(closes(h)).toEqual([`close_connection_sessions {"connectionId":"a","commit":${c.commit}}`]);
  });

  it("closes every other connection when one close fails, then reports the failure", async () => {
    const h = harness({ active: conn("a", "Sales"), others: [conn("b", "Stock"), conn("c", "Hr")] });
    h.failClose.a = "server closed the connection unexpectedly";
    h.failClose.c = "timeout";
    h.answers.Exit = true;
    expect(await requestExit(h.deps)).toBe(true);
    expect(closes(h).map((l) => JSON.parse(l.split(" ")[1]).connectionId)).toEqual(["a", "b", "c"]);
    const report = h.log.findIndex((l) => l.startsWith("confirm: The changes could not be committed:"));
    const lastClose = h.log.findIndex((l) => l.includes('"connectionId":"c"'));
    expect(report).toBeGreaterThan(lastClose);
    expect(h.log).toContain("closeNativeWindow");
  });

  it("names each failed connection and stays open when the user cancels after failures", async () => {
    const h = harness({ active: conn("a", "Sales"), others: [conn("b", "Stock")] });
    h.failClose.a = "boom";
    h.failClose.b = "bang";
    let message = "";
    const inner = h.deps.confirm;
    h.deps.confirm = async (o) => {
      if (o.message.startsWith("The changes")) {
        message = o.message;
        return false;
      }
      return inner(o);
    };
    expect(await requestExit(h.deps)).toBe(false);
    expect(message).toBe(
      "The changes could not be committed:\n\nSales: boom\n\nStock: bang\n\nIf the connection was lost, the database has already rolled them back. Exit anyway?",
    );
    expect(h.log).not.toContain("closeNativeWindow");
    expect(isExiting()).toBe(false);
  });

  it("a second request while the first waits on a prompt joins it", async () => {
    const h = harness({ active: conn("a"), holdConfirm: true });
    const first = requestExit(h.deps);
    await Promise.resolve();
    const second = requestExit(h.deps);
    expect(second).toBe(first);
    h.pendingConfirm!(true);
    expect(await first).toBe(true);
    expect(h.log.filter((l) => l.startsWith("confirm: Are you sure"))).toHaveLength(1);
    expect(closes(h)).toHaveLength(1);
  });

  it("a native close request runs the routine while not exiting, and lets the window close afterwards", async () => {
    const h = harness({ active: null });
    h.answers.Exit = false;
    expect(await onNativeCloseRequest(h.deps)).toBe(false);
    await Promise.resolve();
    expect(h.log).toContain("confirm: Are you sure you want to exit Tazlo IDE?");
    expect(h.log).not.toContain("closeNativeWindow");
    h.answers.Exit = true;
    await requestExit(h.deps);
    h.log.length = 0;
    expect(await onNativeCloseRequest(h.deps)).toBe(true);
    expect(h.log).toEqual(["writeRecovery", "removeSessionMarker"]);
  });

  it("closes discarded windows without a file and reverts those with one before writing recovery data", async () => {
    const h = harness({
      active: null,
      windows: [sql("1", { modified: true }), sql("2", { modified: true, filePath: "/tmp/a.sql" })],
    });
    const reverted: string[] = [];
    h.deps.ext.settleSqlWindows = async () => ({ ok: true, discarded: ["1", "2"] });
    h.deps.ext.revertWindow = (id) => void reverted.push(id);
    await requestExit(h.deps);
    expect(h.log.indexOf("remove 1")).toBeLessThan(h.log.indexOf("writeRecovery"));
    expect(h.log).not.toContain("remove 2");
    expect(reverted).toEqual(["2"]);
  });

  it("a failed update install clears the exiting flag and shows the error", async () => {
    const h = harness({ active: null });
    const ok = await requestExit(h.deps, {
      update: { install: async () => Promise.reject("signature mismatch"), restart: async () => {} },
    });
    expect(ok).toBe(false);
    expect(isExiting()).toBe(false);
    expect(h.log).toContain("error: The update could not be installed: signature mismatch");
    expect(h.log.some((l) => l.startsWith("confirm: Are you sure"))).toBe(false);
  });
});
