import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import type { WindowRecord } from "./services/windowManager";
import { logOff, reconnectAtStart, switchConnection, type FlowDeps } from "./connectionFlow";

const conn = (id: string, over: Partial<Connection> = {}): Connection => ({
  id,
  name: id.toUpperCase(),
  type: "Basic",
  username: "ann",
  database: "db",
  hostname: "localhost",
  port: "5432",
  ...over,
});

function harness(active: Connection | null, windows: WindowRecord[] = [], others: Connection[] = []) {
  const log: string[] = [];
  const st = { active, others, windows, lastOff: null as string | null, answers: {} as Record<string, boolean>, failClose: "" };
  const deps: FlowDeps = {
    pref: () => undefined,
    confirm: async (o) => {
      log.push(`confirm: ${o.message}`);
      return st.answers[o.confirmText] ?? true;
    },
    choose: async () => null,
    call: async (cmd, args) => {
      log.push(`${cmd} ${JSON.stringify(args)}`);
      if (st.failClose) throw st.failClose;
      return null;
    },
    ext: {},
    setStatus: (t) => log.push(`status: ${t}`),
    notify: (t) => log.push(`notice: ${t}`),
    showError: (e) => log.push(`error: ${e}`),
    windows: () => st.windows,
    active: () => st.active,
    others: () => st.others,
    setActive: (c) => (st.active = c),
    setOthers: (l) => (st.others = l),
    updateWindows: () => {},
    markDisconnected: (ids) => log.push(`disconnected ${ids.join(",")}`),
    lastLoggedOffId: () => st.lastOff,
    setLastLoggedOff: (id) => (st.lastOff = id),
    setObjectGroups: () => {},
    bumpConnectCounter: () => log.push("counter"),
    removeUnlock: (id) => log.push(`unlock removed ${id}`),
  };
  return { deps, log, st };
}

const sql = (id: string, over: Partial<WindowRecord> = {}): WindowRecord => ({ id, kind: "sql", title: `W${id}`, followsActive: true, ...over });

describe("Log Off", () => {
  it("without a connection only says so", async () => {
    const h = harness(null);
    expect(await logOff(h.deps)).toBe(false);
    expect(h.log).toEqual(["status: No active connection"]);
  });

  it("asks, settles the transaction, closes the sessions and keeps the windows", async () => {
    const h = harness(conn("a"), [sql("1", { transactionOpen: true }), sql("2", { followsActive: false, connectionId: "b" })]);
    expect(await logOff(h.deps)).toBe(true);
    expect(h.log).toEqual([
      "confirm: Log off ann@db? The windows stay open; their database sessions are closed.",
      "confirm: W1 has uncommitted changes.\n\nCommit them before you log off?",
      'close_connection_sessions {"connectionId":"a","commit":true}',
      "disconnected 1",
      "unlock removed a",
      "status: Logged off from A. The windows stay open; Log On to work with the database again.",
    ]);
    expect(h.st.active).toBeNull();
    expect(h.st.lastOff).toBe("a");
  });

  it.each([
    { name: "the confirmation is cancelled", answers: { "Log Off": false }, fail: "" },
    { name: "the close fails", answers: {}, fail: "connection lost" },
  ])("keeps the connection when $name", async (c) => {
    const h = harness(conn("a"));
    Object.assign(h.st.answers, c.answers);
    h.st.failClose = c.fail;
    expect(await logOff(h.deps)).toBe(false);
    expect(h.st.active?.id).toBe("a");
    if (c.fail) expect(h.log).toContain(`error: ${c.fail}`);
  });
});

describe("switching the connection", () => {
  it("from none: becomes active without closing anything", async () => {
    const h = harness(null);
    expect(await switchConnection(h.deps, conn("a"))).toBe(true);
    expect(h.st.active?.id).toBe("a");
    expect(h.log.filter((l) => l.startsWith("close_connection_sessions"))).toEqual([]);
    expect(h.log).toContain("status: Connected to A");
  });

  it.each([
    { name: "another id", next: conn("b"), closes: true },
    { name: "the same id with another host", next: conn("a", { hostname: "db2" }), closes: true },
    { name: "the same id with another user", next: conn("a", { username: "bob" }), closes: true },
    { name: "the same profile (case and blanks ignored)", next: conn("a", { hostname: " LOCALHOST " }), closes: false },
  ])("to $name", async (c) => {
    const h = harness(conn("a"), [sql("1")]);
    await switchConnection(h.deps, c.next);
    const closes = h.log.filter((l) => l.startsWith("close_connection_sessions"));
    expect(closes).toEqual(c.closes ? ['close_connection_sessions {"connectionId":"a","commit":false}'] : []);
    expect(h.st.active).toBe(c.next);
  });

  it("a cancelled transaction question keeps the old connection", async () => {
    const h = harness(conn("a"), [sql("1", { transactionOpen: true })]);
    h.st.answers = { Commit: false, "Roll back": false };
    expect(await switchConnection(h.deps, conn("b"))).toBe(false);
    expect(h.st.active?.id).toBe("a");
    expect(h.log).toContain("status: Connection not switched: the current sessions have uncommitted changes");
  });

  it("keeps the old connection open while a window works on it with its own connection", async () => {
    const h = harness(conn("a"), [sql("1"), sql("2", { followsActive: false, connectionId: "a" })]);
    await switchConnection(h.deps, conn("b"));
    expect(h.st.others.map((c) => c.id)).toEqual(["a"]);
  });

  it("a failed close is shown and the switch goes on", async () => {
    const h = harness(conn("a"));
    h.st.failClose = "server closed the connection";
    expect(await switchConnection(h.deps, conn("b"))).toBe(true);
    expect(h.log).toContain("error: server closed the connection");
    expect(h.st.active?.id).toBe("b");
  });
});

describe("reconnect at start", () => {
  it.each([
    { name: "off", pref: false, last: "a", list: [conn("a")], connects: false },
    { name: "no last connection", pref: true, last: null, list: [conn("a")], connects: false },
    { name: "last connection gone", pref: true, last: "x", list: [conn("a")], connects: false },
    { name: "on", pref: true, last: "a", list: [conn("a")], connects: true },
  ])("$name", async (c) => {
    const h = harness(null);
    h.deps.pref = (k) => (k === "general.startup.reconnect" ? c.pref : undefined);
    const connected: string[] = [];
    const ok = await reconnectAtStart(h.deps, {
      lastUsedId: () => c.last,
      load: async () => c.list,
      connect: async (x) => void connected.push(x.id),
    });
    expect(ok).toBe(c.connects);
    expect(connected.length > 0).toBe(c.connects);
    if (c.connects) expect(h.log[0]).toBe("status: Reconnecting to A…");
  });

  it("a failure sets the status and shows the error", async () => {
    const h = harness(null);
    h.deps.pref = () => true;
    await reconnectAtStart(h.deps, {
      lastUsedId: () => "a",
      load: async () => [conn("a")],
      connect: async () => Promise.reject('FATAL: password authentication failed for user "ann"'),
    });
    expect(h.log.slice(-2)).toEqual(["status: Reconnect failed", 'error: FATAL: password authentication failed for user "ann"']);
    expect(h.st.active).toBeNull();
  });
});

describe("connecting with the data dictionary loaded first", () => {
  it.each([
    ["waits for the load with background loading off", { "metadata.background": false }, true],
    ["does not wait with background loading on", {}, false],
    ["does not load with refresh on connect off", { "metadata.background": false, "metadata.refresh.onConnect": false }, false],
  ])("%s", async (_name, prefs: Record<string, unknown>, waits) => {
    const h = harness(null);
    h.deps.pref = (k) => prefs[k];
    h.deps.ext = {
      loadDataDictionary: async () => {
        h.log.push("dictionary loaded");
      },
    };
    await switchConnection(h.deps, conn("a"));
    const shown = h.log.filter((l) => l.startsWith("status") || l === "dictionary loaded");
    expect(shown).toEqual(waits ? ["status: Loading the data dictionary...", "dictionary loaded", "status: Connected to A"] : ["status: Connected to A"]);
  });
});
