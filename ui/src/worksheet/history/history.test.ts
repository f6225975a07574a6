import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_HISTORY_EXCLUDES } from "../../preferences/catalogue/texts";
import { HistoryStore, historyCsv, joinedForRecall, type RunRecord } from "./historyStore";
import { maskPasswords } from "./secrets";
import { statementType } from "./statementType";

function setup(prefs: Record<string, unknown> = {}, stored: string | null = null) {
  const saved: string[] = [];
  let now = 1_700_000_000_000;
  const store = new HistoryStore({
    pref: (k) => prefs[k],
    load: async () => stored,
    save: async (c) => void saved.push(c),
    now: () => now,
    random: () => 0.5,
    log: () => {},
  });
  return { store, saved, tick: (ms = 1000) => (now += ms), prefs };
}

const run = (sql: string, over: Partial<RunRecord> = {}): RunRecord => ({
  sql, connectionId: "c1", connectionName: "Local", database: "localhost:5432/app", schema: "public",
  windowTitle: "SQL Window 1", mode: "statement", durationMs: 12.4, status: "success", ...over,
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("recording", () => {
  it("groups, keeps the latest or keeps all repeated runs", () => {
    const g = setup();
    g.store.record(run("select 1"));
    const first = g.store.all()[0];
    g.tick();
    g.store.record(run("select 2"));
    g.tick();
    g.store.record(run("select 1"));
    g.tick();
    const last = g.store.record(run("  select 1  "))!;
    expect(g.store.all().map((e) => e.sql)).toEqual(["select 2", "select 1"]);
    expect(last).toMatchObject({ id: first.id, count: 3, firstAt: first.at, at: first.at + 3000 });

    const l = setup({ "sql.history.duplicates": "latest" });
    l.store.record(run("select 1"));
    l.store.update(l.store.all()[0].id, { pinned: true, name: "one" });
    l.tick();
    expect(l.store.record(run("select 1"))).toMatchObject({ count: 1, pinned: true, name: "one" });
    expect(l.store.count()).toBe(1);

    const k = setup({ "sql.history.duplicates": "keepAll" });
    for (let i = 0; i < 3; i++) k.store.record(run("select 1"));
    expect(k.store.count()).toBe(3);
  });

  it("keeps one entry per connection for the same text", () => {
    const { store } = setup();
    store.record(run("select 1"));
    store.record(run("select 1", { connectionId: "c2" }));
    expect(store.count()).toBe(2);
  });

  it.each([
    ["blank text", run("   \n\t"), {}],
    ["too long", run("x".repeat(1025)), { "sql.history.maxStatementKb": 1 }],
    ["an exclude pattern", run("ALTER ROLE app PASSWORD 'secret'"), { "sql.history.excludePatterns": DEFAULT_HISTORY_EXCLUDES }],
    ["history off", run("select 1"), { "sql.history.enabled": false }],
    ["successful off", run("select 1"), { "sql.history.includeSuccessful": false }],
    ["failed off", run("select 1", { status: "cancelled" }), { "sql.history.includeFailed": false }],
    ["scripts off", run("select 1", { mode: "script" }), { "sql.history.includeScripts": false }],
  ])("does not record %s", (_n, r, prefs) => {
    const { store } = setup(prefs);
    expect(store.record(r)).toBeNull();
    expect(store.count()).toBe(0);
  });

  it("ignores an invalid exclude pattern and keeps binds only when asked", () => {
    const { store } = setup({ "sql.history.excludePatterns": ["(bad", "^drop"] });
    expect(store.record(run("select :a", { binds: { a: "1" } }))?.binds).toBeUndefined();
    expect(store.record(run("DROP table t"))).toBeNull();
    const b = setup({ "sql.history.recordBinds": true });
    expect(b.store.record(run("select :a", { binds: { a: "1" } }))?.binds).toEqual({ a: "1" });
  });
});

describe("limits", () => {
  it("never drops favourites for the count: three favourites and one other with a limit of 2", () => {
    const { store, tick } = setup();
    for (const sql of ["f1", "f2", "f3"]) {
      const e = store.record(run(sql))!;
      store.update(e.id, { pinned: true });
      tick();
    }
    store.record(run("other"));
    const limited = setup({ "sql.history.maxStatements": 2 }, JSON.stringify({ version: 1, entries: store.all() }));
    return limited.store.load().then(() => {
      expect(limited.store.all().map((e) => e.sql)).toEqual(["f1", "f2", "f3"]);
      vi.advanceTimersByTime(800);
      expect(limited.saved).toHaveLength(1);
    });
  });

  it("drops by age and by estimated size, oldest first", () => {
    const g = setup({ "sql.history.maxAgeDays": 1 });
    g.store.record(run("old"));
    g.tick(2 * 86_400_000);
    g.store.record(run("new"));
    expect(g.store.all().map((e) => e.sql)).toEqual(["new"]);
    const s = setup({ "sql.history.maxStorageMb": 0.001 }); // 1048 bytes: three entries of 260 + text
    for (const sql of ["a", "b", "c", "d", "e"]) s.store.record(run(sql.repeat(50)));
    expect(s.store.all().map((e) => e.sql[0])).toEqual(["c", "d", "e"]);
  });
});

describe("storing and loading", () => {
  it("stores once, 800 ms after the last change, as version 1", () => {
    const { store, saved } = setup();
    store.record(run("select 1"));
    vi.advanceTimersByTime(500);
    store.record(run("select 2"));
    vi.advanceTimersByTime(799);
    expect(saved).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(JSON.parse(saved[0])).toMatchObject({ version: 1, entries: [{ sql: "select 1" }, { sql: "select 2" }] });
  });

  it("starts empty from a damaged file and keeps only text entries, sorted", async () => {
    const bad = setup({}, "{not json");
    await bad.store.load();
    expect(bad.store.count()).toBe(0);
    const mixed = setup({}, JSON.stringify({ version: 1, entries: [{ sql: "b", at: 1_700_000_000_002 }, { sql: 5, at: 1_700_000_000_001 }, { sql: "a", at: 1_700_000_000_001 }] }));
    await mixed.store.load();
    expect(mixed.store.all().map((e) => e.sql)).toEqual(["a", "b"]);
  });

  it("does not store with persistence off", () => {
    const { store, saved } = setup({ "sql.history.persist": false });
    store.record(run("select 1"));
    vi.advanceTimersByTime(2000);
    expect(saved).toHaveLength(0);
  });
});

describe("queries and texts", () => {
  it("filters by status, schema, text and type, newest first", () => {
    const { store, tick } = setup();
    store.record(run("select * from Orders", { schema: "Sales" }));
    tick();
    store.record(run("update t set a = 1", { status: "cancelled" }));
    tick();
    store.record(run("delete from t", { status: "failed", error: "no" }));
    expect(store.query({ status: "failedOrCancelled" }).map((e) => e.sql)).toEqual(["delete from t", "update t set a = 1"]);
    expect(store.query({ schema: "sales" })).toHaveLength(1);
    expect(store.query({ text: "ORDERS" })).toHaveLength(1);
    expect(store.query({ text: "ORDERS", matchCase: true })).toHaveLength(0);
    expect(store.query({ types: ["UPDATE", "DELETE"] })).toHaveLength(2);
  });

  it("writes CSV with quoting and CR LF between rows only", () => {
    const { store } = setup();
    store.record(run('select "a", 1\nfrom t', { connectionName: "Local, test" }));
    const csv = historyCsv(store.all());
    const [head, row] = csv.split("\r\n");
    expect(head.startsWith("Executed,First executed,Executions,Type,")).toBe(true);
    expect(row).toContain('"Local, test"');
    expect(csv.endsWith('"select ""a"", 1\nfrom t"')).toBe(true);
    expect(row).toContain(",12,");
  });

  it("joins several recalled statements oldest first, each terminated", () => {
    const { store, tick } = setup();
    for (const sql of ["select 1", "select 2;", "select 3"]) {
      store.record(run(sql));
      tick();
    }
    expect(joinedForRecall(store.query())).toBe("select 1;\n\nselect 2;\n\nselect 3;");
    expect(joinedForRecall(store.query({ text: "3" }))).toBe("select 3");
  });
});

describe("statement types and password masks", () => {
  it.each([
    ["  -- c\n/* b */ ((select 1))", "SELECT"],
    ["with x as (select 1) select * from x", "SELECT"],
    ["create or replace function f() returns int", "Code"],
    ["do $$ begin end $$", "Code"],
    ["create table t (a int)", "DDL"],
    ["vacuum", "Other"],
  ])("%s is %s", (sql, type) => expect(statementType(sql)).toBe(type));

  it.each([
    ["ALTER ROLE a PASSWORD 'it''s'", "ALTER ROLE a PASSWORD '[redacted]'"],
    ["create role b login password E'x\\'y' valid until 'infinity'", "create role b login password E'[redacted]' valid until 'infinity'"],
    ["alter user c password $p$secret$p$;", "alter user c password $p$[redacted]$p$;"],
    ["\\connect postgresql://app:pw@db/shop", "\\connect postgresql://app:[redacted]@db/shop"],
    ["-- host=db password='a b'", "-- host=db password='[redacted]'"],
  ])("masks %s", (text, masked) => expect(maskPasswords(text)).toEqual({ text: masked, masked: true }));
});

describe("the dialog's custom date range", () => {
  const target = { windowId: null, connectionId: null, database: null, schema: null };
  it.each([
    ["both days: from the first midnight to the last millisecond of the second day", "2024-03-01", "2024-03-02",
      new Date(2024, 2, 1).getTime(), new Date(2024, 2, 2, 23, 59, 59, 999).getTime()],
    ["only the first day: open-ended", "2024-03-01", "", new Date(2024, 2, 1).getTime(), undefined],
    ["no days: no bounds", "", "", undefined, undefined],
  ])("%s", async (_n, fromDay, toDay, from, to) => {
    const { EMPTY, toQuery } = await import("./RecallDialog");
    const q = toQuery({ ...EMPTY, date: "custom", fromDay, toDay }, target);
    expect([q.from, q.to]).toEqual([from, to]);
  });
});

describe("search matches marked in the dialog", () => {
  it.each([
    ["every match, any case", "Select 1; SELECT 2", "select", false, 40, ["", "Select", " 1; ", "SELECT", " 2"]],
    ["match case keeps to the letters", "Select 1; SELECT 2", "SELECT", true, 40, ["Select 1; ", "SELECT", " 2"]],
    ["no more than the limit", "a a a", "a", false, 2, ["", "a", " ", "a", " a"]],
    ["no search: the text whole", "select 1", "", false, 40, ["select 1"]],
  ])("%s", async (_n, text, search, matchCase, max, pieces) => {
    const { matchPieces } = await import("./RecallDialog");
    expect(matchPieces(text, search, matchCase, max)).toEqual(pieces);
  });
});

describe("the dialog's columns", () => {
  it.each([
    ["the stored default: no Runs, First Run or Window", ["at", "type", "connection", "schema", "status", "duration", "rows", "sql"],
      ["at", "type", "connection", "schema", "status", "duration", "rows", "sql"]],
    ["the list's order, whatever the stored order; SQL always", ["windowTitle", "count", "at"], ["at", "runs", "window", "sql"]],
    ["unknown names and non-texts left out", ["nope", 3, "firstAt"], ["firstRun", "sql"]],
  ])("%s", async (_n, pref, shown) => {
    const { shownColumns } = await import("./RecallDialog");
    expect(shownColumns(pref)).toEqual(shown);
  });
});
