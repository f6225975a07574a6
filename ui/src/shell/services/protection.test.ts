// Production protection. Statements are described by the real core's
// classify_statements (through tazlo-call), so comments, literals and
// dollar-quoted bodies are told apart exactly as they are when the window runs.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import {
  connectionEnvironment,
  decide,
  guardStatement,
  guardWrite,
  isUnlocked,
  mustRunReadOnly,
  removeUnlock,
  unlock,
  unlockAfterRefusal,
  withReadOnlyFrame,
  withUnlock,
  type GuardDeps,
  type UnlockStore,
} from "./protection";
import { analyseStatement, type StatementFacts } from "./statementKind";

const candidates = [process.env.TAZLO_BUILD, resolve(__dirname, "../../../../build"), resolve(__dirname, "../../../../build-dev")];
const tool = candidates.map((d) => (d ? join(d, "tazlo-call") : "")).find((p) => p && existsSync(p));

const classify = (sql: string): StatementFacts[] => JSON.parse(execFileSync(tool!, ["classify_statements", JSON.stringify({ sql })], { encoding: "utf8" }));

type Prefs = Record<string, unknown>;
const getter = (p: Prefs) => (key: string) => p[key];

const PRODUCTION: Prefs = { "connection.environment": "production" };
const NONE: Prefs = {};

describe.skipIf(!tool)("the guard's decision on the core's statement facts", () => {
  const run = (sql: string, p: Prefs, unlocked = false, script = false) => {
    const statements = classify(sql).map(analyseStatement);
    const env = connectionEnvironment((k) => p[k], "c1");
    return decide(statements, env, getter(p), unlocked, { script });
  };

  const DATA = "it changes data";
  const SERVER = "it acts on other sessions or on the server";
  const STRUCTURE = "it changes the structure or the privileges of the database";
  const EVERY_DELETE = "DELETE without a WHERE clause changes every row of the table";

  // [statement, preferences, action, reasons]
  const cases: [string, Prefs, "run" | "ask" | "refuse", string[]][] = [
    // reading, and writing words that only sit in comments, literals, names or bodies
    ["select * from t", PRODUCTION, "run", []],
    ["-- delete from t\nselect 1 /* drop table t */", PRODUCTION, "run", []],
    ["select 'delete from t', \"delete\" from t", PRODUCTION, "run", []],
    ["select $body$ delete from t $body$", PRODUCTION, "run", []],
    ["explain delete from t", PRODUCTION, "run", []],
    ["show search_path", PRODUCTION, "run", []],
    ["set search_path = app", PRODUCTION, "run", []],
    // changes
    ["delete from t where id = 1", PRODUCTION, "ask", [DATA]],
    ["delete from t", PRODUCTION, "ask", [EVERY_DELETE, DATA]],
    ["update t set v = 1 where id in (select id from u)", PRODUCTION, "ask", [DATA]],
    ["with gone as (delete from t returning *) select * from gone", PRODUCTION, "ask", [DATA]],
    ["select * into t_copy from t", PRODUCTION, "ask", [STRUCTURE]],
    ["select id from t for update", PRODUCTION, "ask", [DATA]],
    ["select nextval('s')", PRODUCTION, "ask", [DATA]],
    ["copy t from stdin", PRODUCTION, "ask", [DATA]],
    ["copy t to '/tmp/t.csv'", PRODUCTION, "ask", [SERVER]],
    ["copy (select 1) to stdout", PRODUCTION, "run", []],
    ["call archive_orders()", PRODUCTION, "ask", [DATA]],
    ["do $$ begin perform 1; end $$", PRODUCTION, "ask", [DATA]],
    ["explain analyze delete from t where id = 1", PRODUCTION, "ask", [DATA]],
    ["explain (analyze, buffers) select 1", PRODUCTION, "run", []],
    ["select pg_terminate_backend(4242)", PRODUCTION, "ask", [SERVER]],
    ["select pg_catalog.pg_cancel_backend(4242)", PRODUCTION, "ask", [SERVER]],
    ["vacuum t", PRODUCTION, "ask", [SERVER]],
    ["analyze t", PRODUCTION, "ask", [SERVER]],
    ["reindex table t", PRODUCTION, "ask", [SERVER]],
    ["cluster t", PRODUCTION, "ask", [SERVER]],
    ["grant select on t to bob", PRODUCTION, "ask", [STRUCTURE]],
    ["revoke select on t from bob", PRODUCTION, "ask", [STRUCTURE]],
    ["create index on t (v)", PRODUCTION, "ask", [STRUCTURE]],
    ["drop materialized view mv", PRODUCTION, "ask", ["it drops an object (DROP MATERIALIZED VIEW)", STRUCTURE]],
    ["truncate t", PRODUCTION, "ask", ["it empties a table (TRUNCATE)", DATA]],
    ["commit", PRODUCTION, "ask", ["it controls the transaction"]],
    ["rollback to savepoint a", PRODUCTION, "ask", ["it controls the transaction"]],
    ["select 1; select 2", PRODUCTION, "ask", ["it runs a script of 2 statements"]],
    ["frobnicate the table", PRODUCTION, "ask", [DATA]],
    // switches of a protected connection
    ["delete from t where id = 1", { ...PRODUCTION, "security.production.confirmDml": false }, "run", []],
    ["create table x (a int)", { ...PRODUCTION, "security.production.confirmDdl": false }, "run", []],
    ["commit", { ...PRODUCTION, "security.production.confirmTransaction": false }, "run", []],
    ["select 1; select 2", { ...PRODUCTION, "security.production.confirmScript": false }, "run", []],
    ["commit", { ...PRODUCTION, "security.production.confirmTransaction": false, "security.policy.enforce": true }, "ask", ["it controls the transaction"]],
    // the general confirmations hold for every connection
    ["delete from t", NONE, "ask", [EVERY_DELETE]],
    ["update t set v = 0", NONE, "ask", ["UPDATE without a WHERE clause changes every row of the table"]],
    ["drop table t", NONE, "ask", ["it drops an object (DROP TABLE)"]],
    ["truncate t", NONE, "ask", ["it empties a table (TRUNCATE)"]],
    ["delete from t where id = 1", NONE, "run", []],
    ["commit", NONE, "run", []],
    ["drop table t", { "general.confirm.drop": false }, "run", []],
    ["drop table t", { "general.confirm.drop": false, "security.policy.enforce": true }, "ask", ["it drops an object (DROP TABLE)"]],
    ["delete from t", { "general.confirm.unsafeDml": false }, "run", []],
    // which environments are protected
    ["delete from t where id = 1", { "connection.environment": "uat" }, "run", []],
    ["delete from t where id = 1", { "connection.environment": "uat", "security.protectedEnvironments": "productionUat" }, "ask", [DATA]],
    ["delete from t where id = 1", { "connection.environment": "development", "security.protectedEnvironments": "all" }, "ask", [DATA]],
    ["delete from t where id = 1", { "connection.environment": "development", "security.protectedEnvironments": "productionUat" }, "run", []],
    // read-only until unlocked
    ["select count(*) from t", { ...PRODUCTION, "security.production.readOnly": true }, "run", []],
    ["select archive_everything()", { ...PRODUCTION, "security.production.readOnly": true }, "run", []],
    ["delete from t where id = 1", { ...PRODUCTION, "security.production.readOnly": true }, "refuse", [DATA]],
    ["set search_path = app", { ...PRODUCTION, "security.production.readOnly": true }, "refuse", ["it does more than read"]],
    ["copy (select 1) to stdout", { ...PRODUCTION, "security.production.readOnly": true }, "refuse", ["it does more than read"]],
    ["select pg_terminate_backend(1)", { ...PRODUCTION, "security.production.readOnly": true, "security.production.confirmDml": false }, "refuse", ["it does more than read"]],
    ["delete from t where id = 1", { "security.production.readOnly": true }, "run", []],
  ];

  it("asks, runs or refuses with the reasons", () => {
    const got = cases.map(([sql, p]) => {
      const d = run(sql, p);
      return [sql, d.action, d.reasons];
    });
    expect(got).toEqual(cases.map(([sql, , action, reasons]) => [sql, action, reasons]));
  });

  it("once unlocked, a read-only connection asks as any protected one", () => {
    const locked = { ...PRODUCTION, "security.production.readOnly": true };
    expect(run("delete from t where id = 1", locked, true)).toEqual({ action: "ask", reasons: [DATA], dontShowAgainKey: undefined });
    expect(run("select 1", locked, true).action).toBe("run");
  });

  it("offers don't-show-again only for one general confirmation of an unprotected connection", () => {
    expect(run("drop table t", NONE).dontShowAgainKey).toBe("general.confirm.drop");
    expect(run("drop table a; delete from b", NONE).dontShowAgainKey).toBeUndefined();
    expect(run("drop table t", { "security.policy.enforce": true }).dontShowAgainKey).toBeUndefined();
    expect(run("drop table t", PRODUCTION).dontShowAgainKey).toBeUndefined();
  });

  it("treats a script as a script even as one statement", () => {
    expect(run("select 1", PRODUCTION, false, true).reasons).toEqual(["it runs a script of 1 statement"]);
  });
});

describe("the connection environment", () => {
  const env = (p: Prefs) => connectionEnvironment((k) => p[k], "c1");
  it("labels, colours and protects by the preferences", () => {
    const colours = {
      "appearance.indicator.color.production": "#dc2626",
      "appearance.indicator.color.uat": "#d97706",
      "appearance.indicator.color.custom": "#7c3aed",
      "appearance.indicator.color.test": "#0891b2",
    };
    const table: [Prefs, { label: string; color: string; protected: boolean } | null][] = [
      [{}, null],
      [{ "connection.environment": "none" }, null],
      [{ "connection.environment": " " }, null],
      [{ "connection.environment": "production" }, { label: "PRODUCTION", color: "#dc2626", protected: true }],
      [{ "connection.environment": "test" }, { label: "TEST", color: "#0891b2", protected: false }],
      [{ "connection.environment": "custom" }, { label: "CUSTOM", color: "#7c3aed", protected: false }],
      [{ "connection.environment": "custom", "connection.environment.customLabel": "Billing live" }, { label: "Billing live", color: "#7c3aed", protected: false }],
      [{ "connection.environment": "custom", "security.protectedEnvironments": "all" }, { label: "CUSTOM", color: "#7c3aed", protected: true }],
      [{ "connection.environment": "uat" }, { label: "UAT", color: "#d97706", protected: false }],
      [{ "connection.environment": "uat", "security.protectedEnvironments": "production" }, { label: "UAT", color: "#d97706", protected: false }],
      [{ "connection.environment": "uat", "security.protectedEnvironments": "productionUat" }, { label: "UAT", color: "#d97706", protected: true }],
      [{ "connection.environment": "uat", "security.protectedEnvironments": "all" }, { label: "UAT", color: "#d97706", protected: true }],
    ];
    for (const [p, want] of table) {
      const got = env({ ...colours, ...p });
      expect(got && { label: got.label, color: got.color, protected: got.protected }, JSON.stringify(p)).toEqual(want);
    }
  });
});

function memoryUnlocks(): UnlockStore {
  let map = new Map<string, Connection>();
  return { get: () => map, set: (next) => void (map = next) };
}

const prod: Connection = { id: "c1", name: "Sales", type: "Basic", hostname: "db1", port: "5432", database: "sales", username: "alice", password: "secret" } as Connection;

describe("unlocks", () => {
  it("last for the login they were given to, until removed", () => {
    const store = memoryUnlocks();
    expect(isUnlocked(store, prod)).toBe(false);
    unlock(store, prod);
    expect(isUnlocked(store, { ...prod, name: "Sales (renamed)" })).toBe(true);
    for (const changed of [{ username: "bob" }, { database: "other" }, { hostname: "db2" }, { port: "5433" }]) {
      expect(isUnlocked(store, { ...prod, ...changed }), JSON.stringify(changed)).toBe(false);
    }
    expect(Object.keys(store.get().get("c1")!)).not.toContain("password");
    removeUnlock(store, "c1");
    expect(isUnlocked(store, prod)).toBe(false);
  });

  it("decide the read-only frame of statement commands", () => {
    const store = memoryUnlocks();
    const p: Prefs = { ...PRODUCTION, "security.production.readOnly": true };
    const locked = (c: Connection) => mustRunReadOnly((k) => p[k], store, c);
    const ws = { connection: prod, sessionId: "c1:w", sql: "select 1", options: { pageSize: 5 } };
    expect(withReadOnlyFrame("execute_worksheet_statement", ws, locked)).toEqual({ ...ws, options: { pageSize: 5, locked: true } });
    expect(withReadOnlyFrame("execute_worksheet_statement", { ...ws, options: undefined }, locked).options).toEqual({ locked: true });
    // a read-only window's own option is kept beside it
    const readOnlyWindow = { ...ws, options: { readOnly: true } };
    expect(withReadOnlyFrame("execute_worksheet_statement", readOnlyWindow, locked).options).toEqual({ readOnly: true, locked: true });
    expect(withReadOnlyFrame("execute_query", { connection: prod, sql: "select 1" }, locked)).toMatchObject({ readOnly: true });
    expect(withReadOnlyFrame("execute_query_page", { connection: prod, sql: "select 1", page: 0 }, locked)).toMatchObject({ readOnly: true });
    expect(withReadOnlyFrame("get_object_explorer", { connection: prod }, locked)).toEqual({ connection: prod });
    expect(withReadOnlyFrame("execute_query", { sql: "select 1" }, locked)).toEqual({ sql: "select 1" });
    unlock(store, prod);
    expect(withReadOnlyFrame("execute_query", { connection: prod, sql: "select 1" }, locked)).toEqual({ connection: prod, sql: "select 1" });
    expect(withReadOnlyFrame("execute_query", { connection: { ...prod, username: "bob" }, sql: "x" }, locked)).toMatchObject({ readOnly: true });
  });

  it("carry the core's token on every call of their login", () => {
    const store = memoryUnlocks();
    const args = { connection: prod, request: { jobId: "j" } };
    expect(withUnlock(args, store)).toEqual(args);
    unlock(store, prod, "t0k3n");
    expect(withUnlock(args, store)).toEqual({ ...args, unlock: "t0k3n" });
    expect(withUnlock({ taskId: "x", connectionId: "c1" }, store)).toEqual({ taskId: "x", connectionId: "c1", unlock: "t0k3n" });
    expect(withUnlock({ connection: { ...prod, username: "bob" } }, store)).not.toHaveProperty("unlock");
    expect(withUnlock({ connection: { ...prod, id: "c2" } }, store)).not.toHaveProperty("unlock");
    removeUnlock(store, "c1");
    expect(withUnlock(args, store)).toEqual(args);
  });
});

describe.skipIf(!tool)("the guard's questions", () => {
  function deps(p: Prefs, answers: { confirm?: boolean; choose?: string | null }) {
    const asked: { kind: string; message: string; extra?: unknown }[] = [];
    const status: string[] = [];
    const d: GuardDeps = {
      classify: async (sql) => classify(sql),
      pref: (k) => p[k],
      confirm: async (o) => {
        asked.push({ kind: "confirm", message: o.message, extra: o.dontShowAgainKey });
        return answers.confirm ?? false;
      },
      choose: async (o) => {
        asked.push({ kind: "choose", message: o.message, extra: o.choices.map((c) => c.label) });
        return answers.choose ?? null;
      },
      setStatus: (t) => void status.push(t),
      unlocks: memoryUnlocks(),
    };
    return { d, asked, status };
  }

  it("names the reasons and the target, once, and reports a decline", async () => {
    const { d, asked, status } = deps(PRODUCTION, { confirm: false });
    const ok = await guardStatement(d, prod, "delete from t", { windowTitle: "SQL 1", schema: "public" });
    expect(ok).toBe(false);
    expect(status).toEqual(["Execution cancelled"]);
    expect(asked).toHaveLength(1);
    expect(asked[0].message).toBe(
      "This statement runs on Sales [PRODUCTION] (alice@sales), and\n" +
        "• DELETE without a WHERE clause changes every row of the table\n" +
        "• it changes data\n\nWindow: SQL 1\nSchema: public\n\ndelete from t\n\nRun it?",
    );
    const yes = deps(PRODUCTION, { confirm: true });
    expect(await guardStatement(yes.d, prod, "delete from t", { windowTitle: "SQL 1" })).toBe(true);
    expect(yes.status).toEqual([]);
  });

  it("runs what needs no question without asking, and cuts a long statement", async () => {
    const { d, asked } = deps(PRODUCTION, { confirm: true });
    expect(await guardStatement(d, prod, "select 1", { windowTitle: "w" })).toBe(true);
    expect(await guardStatement(d, prod, "  -- nothing\n ", { windowTitle: "w" })).toBe(true);
    expect(asked).toEqual([]);
    const long = `delete from t where v = '${"x".repeat(400)}'`;
    await guardStatement(d, prod, long, { windowTitle: "w" });
    expect(asked[0].message).toContain(`\n\n${long.slice(0, 300)}…\n\nRun it?`);
  });

  it("asks the core to classify only what can give a question", async () => {
    const { d, asked } = deps({}, { confirm: false });
    const seen: string[] = [];
    const counted: GuardDeps = { ...d, classify: async (sql) => (seen.push(sql), classify(sql)) };
    const dev = { ...prod, id: "dev" };
    expect(await guardStatement(counted, dev, "insert into t values (1)", { windowTitle: "w" })).toBe(true);
    expect(await guardStatement(counted, dev, "select 'x'", { windowTitle: "w" })).toBe(true);
    expect(seen).toEqual([]);
    expect(await guardStatement(counted, dev, "DELETE from t", { windowTitle: "w" })).toBe(false);
    expect(await guardStatement(counted, dev, "select 'drop'", { windowTitle: "w" })).toBe(true);
    expect(seen).toEqual(["DELETE from t", "select 'drop'"]);
    expect(asked).toHaveLength(1);
    const p = deps(PRODUCTION, { confirm: false });
    const prodSeen: string[] = [];
    await guardStatement({ ...p.d, classify: async (sql) => (prodSeen.push(sql), classify(sql)) }, prod, "insert into t values (1)", { windowTitle: "w" });
    expect(prodSeen).toEqual(["insert into t values (1)"]);
  });

  it("unlocks a read-only connection for its login with Unlock and run", async () => {
    const p = { ...PRODUCTION, "security.production.readOnly": true };
    const { d, asked, status } = deps(p, { choose: "unlock", confirm: true });
    expect(await guardStatement(d, prod, "delete from t where id = 1", { windowTitle: "SQL 2" })).toBe(true);
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ kind: "choose", extra: ["Unlock and run", "Cancel"] });
    expect(asked[0].message).toMatch(/^Sales \[PRODUCTION\] \(alice@sales\) is read-only until you unlock it, and this statement needs more:\n• it changes data\n/);
    expect(isUnlocked(d.unlocks, prod)).toBe(true);
    expect(status).toEqual(["Sales unlocked until you disconnect"]);
    // unlocked: the usual confirmation
    await guardStatement(d, prod, "delete from t where id = 2", { windowTitle: "SQL 2" });
    expect(asked[1].kind).toBe("confirm");
    // another login is locked again
    await guardStatement(d, { ...prod, username: "bob" }, "delete from t where id = 3", { windowTitle: "SQL 2" });
    expect(asked[2].kind).toBe("choose");

    const declined = deps(p, { choose: "cancel" });
    expect(await guardStatement(declined.d, prod, "delete from t where id = 1", { windowTitle: "w" })).toBe(false);
    expect(declined.status).toEqual(["Execution cancelled"]);
    expect(isUnlocked(declined.d.unlocks, prod)).toBe(false);
  });

  it("asks before a read that the server says may write, and not before one it clears", async () => {
    const reading = (allowed: boolean) => async () => [{ allowed, reason: allowed ? "" : "public.wr() is written in plpgsql: its body cannot be checked" }];
    const cleared = deps(PRODUCTION, { confirm: true });
    cleared.d.checkReads = reading(true);
    expect(await guardStatement(cleared.d, prod, "select wr()", { windowTitle: "SQL 4" })).toBe(true);
    expect(cleared.asked).toEqual([]);

    const { d, asked } = deps(PRODUCTION, { confirm: false });
    d.checkReads = reading(false);
    expect(await guardStatement(d, prod, "select wr()", { windowTitle: "SQL 4" })).toBe(false);
    expect(asked).toHaveLength(1);
    expect(asked[0].kind).toBe("confirm");
    expect(asked[0].message).toContain("• it may write or act outside its transaction (public.wr() is written in plpgsql");

    const locked = deps({ ...PRODUCTION, "security.production.readOnly": true }, { choose: "cancel" });
    locked.d.checkReads = reading(false);
    expect(await guardStatement(locked.d, prod, "select wr()", { windowTitle: "SQL 4" })).toBe(false);
    expect(locked.asked[0]).toMatchObject({ kind: "choose", extra: ["Unlock and run", "Cancel"] });

    // a development connection is not checked at all
    const dev = deps(NONE, {});
    dev.d.checkReads = async () => { throw new Error("not asked"); };
    expect(await guardStatement(dev.d, prod, "select wr()", { windowTitle: "SQL 4" })).toBe(true);
  });

  it("asks once before a restore or an import: the lock and the target, then Unlock and run", async () => {
    const p = { ...PRODUCTION, "security.production.readOnly": true };
    const o = { windowTitle: "Restore shop.sql into sales", what: "this restore", details: "Restore the whole backup of shop.sql.", question: "Run the restore?", confirmText: "Restore" };
    const declined = deps(p, { choose: "cancel" });
    expect(await guardWrite(declined.d, prod, o)).toBe(false);
    expect(declined.asked).toHaveLength(1);
    expect(declined.asked[0]).toMatchObject({ kind: "choose", extra: ["Unlock and run", "Cancel"] });
    expect(declined.asked[0].message).toMatch(/^Sales \[PRODUCTION\] \(alice@sales\) is read-only until you unlock it, and this restore writes to it:\n\nRestore the whole backup of shop.sql.\n\nWindow: Restore shop.sql into sales\n/);
    expect(isUnlocked(declined.d.unlocks, prod)).toBe(false);

    const { d, asked } = deps(p, { choose: "unlock", confirm: true });
    let recorded = 0;
    d.recordUnlock = async () => `token-${++recorded}`;
    expect(await guardWrite(d, prod, o)).toBe(true);
    expect(withUnlock({ connection: prod }, d.unlocks)).toEqual({ connection: prod, unlock: "token-1" });
    // unlocked: the protected connection's own question, still naming the target
    expect(await guardWrite(d, prod, o)).toBe(true);
    expect(asked[1].kind).toBe("confirm");
    expect(asked[1].message).toMatch(/^This restore writes to Sales \[PRODUCTION\] \(alice@sales\):/);

    const plain = deps(NONE, { confirm: true });
    expect(await guardWrite(plain.d, prod, o)).toBe(true);
    expect(plain.asked[0].message).toBe("Restore the whole backup of shop.sql.\n\nConnection: Sales (alice@sales)\n\nRun the restore?");
  });

  it("offers Unlock and run after the server refused a locked connection's write", async () => {
    const p = { ...PRODUCTION, "security.production.readOnly": true };
    const refusal =
      'ERROR: cannot execute UPDATE in a read-only transaction\nSQLSTATE: 25006\n\nThis protected connection is read-only until you unlock it: the statement ran in a read-only transaction and the server refused its write (perhaps made by a function it calls). Nothing was changed.';
    const other = deps(p, { choose: "unlock" });
    expect(await unlockAfterRefusal(other.d, prod, "select 1/0", "ERROR: division by zero", { windowTitle: "w" })).toBe(false);
    expect(other.asked).toEqual([]);
    const { d, asked, status } = deps(p, { choose: "unlock" });
    expect(await unlockAfterRefusal(d, prod, "select archive()", refusal, { windowTitle: "SQL 3" })).toBe(true);
    expect(asked[0]).toMatchObject({ kind: "choose", extra: ["Unlock and run", "Cancel"] });
    expect(asked[0].message).toContain("the server refused a write of this statement");
    expect(isUnlocked(d.unlocks, prod)).toBe(true);
    expect(status).toEqual(["Sales unlocked until you disconnect"]);
    // once unlocked, nothing more to offer
    expect(await unlockAfterRefusal(d, prod, "select archive()", refusal, { windowTitle: "SQL 3" })).toBe(false);
  });
});
