import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Connection } from "../connection/model";
import { applyPatch, emptyMetadata, keyInfo, type CompletionMetadata } from "./dictionary";
import { DictionaryStore, cacheKey, changedObjectNames, uriWithoutPassword } from "./store";

const conn: Connection = { id: "c1", name: "Local", type: "Basic", username: "App", hostname: "db", port: "5432", database: "shop" };

function meta(partial: Partial<CompletionMetadata>): CompletionMetadata {
  return { ...emptyMetadata(), ...partial };
}

const CORE = meta({
  objects: [["emp", "TABLE"], ["dept", "TABLE"], ["calc", "FUNCTION"], ["other", "SCHEMA"]],
  columns: [["emp", "empno", "integer", "N"], ["emp", "deptno", "integer", "Y"], ["dept", "deptno", "integer", "N"]],
  schema: "app",
});
const REST = meta({
  arguments: [
    ["", "calc", "1", "1", "a", "IN", "integer", "N"],
    ["", "calc", "2", "1", "a", "IN", "numeric", "N"],
    ["", "calc", "2", "2", "", "IN", "integer", "Y"],
  ],
  primaryKeys: [["app", "dept", "deptno"], ["app", "emp", "empno"]],
  foreignKeys: [["app", "emp_dept_fk", "emp", "deptno", "app", "dept", "deptno"]],
});

interface Pending {
  command: string;
  args: Record<string, unknown>;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

function fakeClient() {
  const pending: Pending[] = [];
  const calls: Pending[] = [];
  const call = <T,>(command: string, args: Record<string, unknown>) =>
    new Promise<T>((resolve, reject) => {
      const p = { command, args, resolve: resolve as (v: unknown) => void, reject };
      pending.push(p);
      calls.push(p);
    });
  const answer = async (command: string, stage: string | null, value: unknown, fail = false) => {
    const i = pending.findIndex((p) => p.command === command && (stage == null || (p.args.options as { stage?: string })?.stage === stage));
    if (i < 0) throw new Error(`no pending ${command} ${stage}`);
    const [p] = pending.splice(i, 1);
    if (fail) p.reject(value);
    else p.resolve(value);
    await vi.advanceTimersByTimeAsync(0);
  };
  /** Answers a whole load: both stages, then the other schemas. */
  const answerLoad = async (core = CORE, rest = REST) => {
    await answer("load_completion_metadata", "core", core);
    await answer("load_completion_metadata", "rest", rest);
    await answer("load_foreign_columns", null, { tables: [], truncated: false, primaryKeys: [], foreignKeys: [], warnings: [] });
  };
  const count = (command: string) => calls.filter((c) => c.command === command).length;
  return { call, pending, calls, answer, answerLoad, count };
}

function setup(prefs: Record<string, unknown> = {}) {
  const client = fakeClient();
  const values: Record<string, unknown> = { ...prefs };
  const listeners = new Set<() => void>();
  const store = new DictionaryStore({
    call: client.call,
    pref: (k) => values[k],
    subscribePrefs: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    now: () => Date.now(),
    log: () => {},
  });
  const setPref = (k: string, v: unknown) => {
    values[k] = v;
    for (const l of listeners) l();
  };
  return { client, store, setPref };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("publishes ready from the core stage, then the final state with routines and keys", async () => {
    const { client, store } = setup();
    const done = store.loadDictionary(conn);
    expect(store.getDictionary("c1").status).toBe("loading");
    await client.answer("load_completion_metadata", "core", CORE);
    const first = store.getDictionary("c1");
    expect(first).toMatchObject({ status: "ready", refreshing: true, fromCopy: false, objectCount: 3, columnCount: 3, schema: "app", schemas: ["other"] });
    await client.answer("load_completion_metadata", "rest", REST);
    await client.answer("load_foreign_columns", null, { tables: [["hr", "staff", "id", "integer", "N"]], truncated: false, primaryKeys: [], foreignKeys: [], warnings: [] });
    await done;
    const s = store.getDictionary("c1");
    expect(s.refreshing).toBe(false);
    // two overloads under ".calc"; the unnamed argument is not a parameter
    expect(s.signatures.get(".calc")!.map((o) => o.parameters.map((p) => p.name))).toEqual([["a"], ["a"]]);
    expect(s.foreignKeys).toEqual([{ name: "emp_dept_fk", childOwner: "app", childTable: "emp", parentOwner: "app", parentTable: "dept", pairs: [["deptno", "deptno"]] }]);
    expect(keyInfo(s, "app", "emp", "deptno")).toEqual({ primary: false, references: [{ owner: "app", table: "dept", column: "deptno", constraint: "emp_dept_fk" }] });
    expect(keyInfo(s, "app", "dept", "deptno").primary).toBe(true);
    expect(s.otherSchemaColumns.get("hr.staff")).toEqual(["id", "integer", "N"]);
    expect(s.schemaCompletions.find((i) => i.label === "calc")).toEqual({ label: "calc", insertText: "calc", detail: "FUNCTION", routine: { name: "calc" } });
    expect(s.schemaCompletions.find((i) => i.table === "emp" && i.label === "empno")!.detail).toBe("emp.empno integer");
    // the copy is written in a later turn
    await vi.advanceTimersByTimeAsync(1);
    const write = client.calls.find((c) => c.command === "write_completion_cache")!;
    const copy = JSON.parse(write.args.content as string);
    expect(copy).toMatchObject({ version: 1, key: cacheKey(conn), core: CORE, rest: REST });
  });

  it.each([
    ["at 1 s joins without a reload", 1000, false, 1],
    ["at 3 s joins and one more load follows", 3000, false, 2],
    ["with fresh always loads once more", 500, true, 2],
  ])("a second request %s", async (_name, after, fresh, loads) => {
    const { client, store } = setup();
    const first = store.loadDictionary(conn);
    await vi.advanceTimersByTimeAsync(after);
    const second = store.loadDictionary(conn, { fresh });
    expect(second).toBe(first);
    await client.answerLoad();
    if (loads === 2) await client.answerLoad();
    expect(client.count("load_completion_metadata")).toBe(loads * 2);
    expect(client.pending.filter((p) => p.command === "load_completion_metadata")).toEqual([]);
  });

  it("a failing core stage is an error state; a failing rest stage a warning and no copy", async () => {
    const { client, store } = setup();
    void store.loadDictionary(conn);
    await client.answer("load_completion_metadata", "rest", REST);
    await client.answer("load_completion_metadata", "core", "could not connect to server", true);
    expect(store.getDictionary("c1")).toMatchObject({ status: "error", error: "could not connect to server" });

    const other = setup();
    const p = other.store.loadDictionary(conn);
    await other.client.answer("load_completion_metadata", "core", CORE);
    await other.client.answer("load_completion_metadata", "rest", "permission denied for pg_proc\nDETAIL: x", true);
    await other.client.answer("load_foreign_columns", null, { tables: [], truncated: false, primaryKeys: [], foreignKeys: [], warnings: [] });
    await p;
    await vi.advanceTimersByTimeAsync(1);
    expect(other.store.getDictionary("c1").warnings).toEqual(["Routines, keys and other schemas' objects: permission denied for pg_proc"]);
    expect(other.client.count("write_completion_cache")).toBe(0);
  });
});

describe("the disk copy", () => {
  const copyText = (store: DictionaryStore, options?: string) =>
    JSON.stringify({ version: 1, key: cacheKey(conn), options: options ?? store.options(conn).key, savedAt: 1234, core: CORE, rest: REST });

  it("is ready from a matching copy before the core answers", async () => {
    const { client, store } = setup();
    void store.loadDictionary(conn);
    await client.answer("read_completion_cache", null, copyText(store));
    expect(store.getDictionary("c1")).toMatchObject({ status: "ready", fromCopy: true, refreshing: true, loadedAt: 1234, objectCount: 3 });
    await client.answerLoad();
    expect(store.getDictionary("c1")).toMatchObject({ status: "ready", fromCopy: false, refreshing: false });
  });

  it.each([
    ["saved with other options", (s: DictionaryStore) => copyText(s, '{"maxObjects":10}')],
    ["of another version", (s: DictionaryStore) => copyText(s).replace('"version":1', '"version":2')],
    ["that does not parse", () => "{not json"],
    ["that is missing", () => null],
  ])("ignores a copy %s", async (_name, text) => {
    const { client, store } = setup();
    void store.loadDictionary(conn);
    await client.answer("read_completion_cache", null, text(store));
    expect(store.getDictionary("c1").status).toBe("loading");
  });

  it("never overwrites the core's answer, and is not read with keepCopy off", async () => {
    const { client, store } = setup();
    void store.loadDictionary(conn);
    await client.answer("load_completion_metadata", "core", meta({ ...CORE, objects: [["fresh", "TABLE"]] }));
    await client.answer("read_completion_cache", null, copyText(store));
    expect(store.getDictionary("c1").fromCopy).toBe(false);
    expect(store.getDictionary("c1").schemaCompletions.map((i) => i.label)).toContain("fresh");

    const off = setup({ "metadata.cache.keepCopy": false });
    void off.store.loadDictionary(conn);
    expect(off.client.count("read_completion_cache")).toBe(0);
  });

  it("has a key without the password of the uri", () => {
    const withUri: Connection = { ...conn, type: "URI", uri: "postgresql://app:s3cret@db:5432/shop?sslmode=require&password=other" };
    const key = cacheKey(withUri);
    expect(key).not.toContain("s3cret");
    expect(key).not.toContain("other");
    expect(JSON.parse(key)).toEqual(["c1", "App", "URI", "db", "5432", "shop", "postgresql://app@db:5432/shop?sslmode=require"]);
  });

  it.each([
    ["postgresql://u:p@h/db", "postgresql://u@h/db"],
    ["postgres://u@h/db?password=x", "postgres://u@h/db"],
    ["postgresql://h/db?password=x&sslmode=disable", "postgresql://h/db?sslmode=disable"],
    ["host=h password='a b' dbname=d", "host=h dbname=d"],
    ["postgresql://h/db", "postgresql://h/db"],
    ["postgresql://u:p@ss@h:5432/db", "postgresql://u@h:5432/db"],
    ["postgresql://u:%40x@h/db?application_name=a&password=p&sslmode=require", "postgresql://u@h/db?application_name=a&sslmode=require"],
  ])("uri %s keeps its form without the password", (uri, expected) => {
    expect(uriWithoutPassword(uri)).toBe(expected);
  });
});

describe("preferences", () => {
  it("switching comments on reloads; switching caching off drops the dictionary", async () => {
    const { client, store, setPref } = setup();
    void store.loadDictionary(conn);
    await client.answerLoad();
    expect(client.count("load_completion_metadata")).toBe(2);
    setPref("metadata.cache.comments", true);
    expect(client.count("load_completion_metadata")).toBe(4);
    expect((client.calls.at(-1)!.args.options as { comments: boolean }).comments).toBe(true);
    await client.answerLoad();
    setPref("metadata.cache.enabled", false);
    expect(store.getDictionary("c1").status).toBe("idle");
  });
});

describe("after DDL", () => {
  async function ready(prefs: Record<string, unknown> = {}) {
    const t = setup(prefs);
    void t.store.loadDictionary(conn);
    await t.client.answerLoad();
    return t;
  }

  it("reads the changed objects at once and everything after 1.5 s", async () => {
    const { client, store } = await ready();
    const before: string[] = [];
    store.onBeforeDdlRefresh((id) => before.push(id));
    store.refreshAfterChange(conn, "ddl", "create table bonus (id int)");
    const partial = client.calls.find((c) => c.command === "load_object_metadata")!;
    expect(partial.args.names).toEqual(["bonus"]);
    await client.answer("load_object_metadata", null, meta({ objects: [["bonus", "TABLE"]], columns: [["bonus", "id", "integer", "Y"]], schema: "app" }));
    expect(store.getDictionary("c1").schemaCompletions.map((i) => i.label)).toContain("bonus");
    await vi.advanceTimersByTimeAsync(1499);
    expect(client.count("load_completion_metadata")).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(before).toEqual(["c1"]);
    expect(client.count("load_completion_metadata")).toBe(4);
  });

  it("three DDL runs within 1.5 s give one full reload; 101 tables no partial one", async () => {
    const { client, store } = await ready();
    const many = Array.from({ length: 101 }, (_, i) => `create table t${i} (x int);`).join("\n");
    store.refreshAfterChange(conn, "ddl", many);
    await vi.advanceTimersByTimeAsync(500);
    store.refreshAfterChange(conn, "ddl", "create index i on emp (empno)");
    await vi.advanceTimersByTimeAsync(500);
    store.refreshAfterChange(conn, "ddl", "create aggregate a (int) (sfunc = f, stype = int)");
    await vi.advanceTimersByTimeAsync(1500);
    expect(client.count("load_object_metadata")).toBe(0);
    expect(client.count("load_completion_metadata")).toBe(4);
  });

  it("is off with metadata.refresh.onDdl off", async () => {
    const { client, store } = await ready({ "metadata.refresh.onDdl": false });
    store.refreshAfterChange(conn, "ddl", "drop table emp");
    await vi.advanceTimersByTimeAsync(2000);
    expect(client.count("load_object_metadata") + client.count("load_completion_metadata")).toBe(2);
  });
});

describe("changed names", () => {
  it.each([
    ["CREATE TABLE bonus (id int)", ["bonus"]],
    ["create index i on emp (x)", []],
    ["create aggregate a (int) (sfunc = f, stype = int)", null],
    ["DROP TABLE a, b, other.c", ["a", "b"]],
    ["drop table if exists app.x, \"Mixed\"", ["x", "Mixed"]],
    ["ALTER TABLE t RENAME TO u", ["t", "u"]],
    ["create or replace function f() returns int as $$ select 1 $$ language sql", ["f"]],
    ["create materialized view mv as select 1; comment on column emp.ename is 'x'", ["mv", "emp"]],
    ["comment on column app.dept.dname is 'x'", ["dept"]],
    ["create table other.t (x int)", []],
    ["select 1", []],
  ])("%s", (sql, names) => {
    expect(changedObjectNames(sql, "app")).toEqual(names);
  });
});

describe("patches", () => {
  it.each([
    ["objects: kept schemas, dotted and other names; replaced named", "objects", [["other", "SCHEMA"], ["x.y", "TABLE"], ["dept", "TABLE"], ["emp", "VIEW"]]],
    ["columns of named tables replaced", "columns", [["dept", "deptno", "integer", "N"], ["emp", "id", "bigint", "N"]]],
  ])("%s", (_name, field, expected) => {
    const raw = { core: meta({ ...CORE, objects: [["other", "SCHEMA"], ["x.y", "TABLE"], ["emp", "TABLE"], ["dept", "TABLE"]] }), rest: REST };
    const patched = applyPatch(raw, {
      at: 0,
      names: new Set(["emp"]),
      schema: "app",
      answer: meta({ objects: [["emp", "VIEW"]], columns: [["emp", "id", "bigint", "N"]], primaryKeys: [["app", "emp", "id"]] }),
    });
    const got = (patched.core as unknown as Record<string, string[][]>)[field];
    expect([...got].sort()).toEqual([...expected].sort());
    expect(patched.rest!.primaryKeys).toEqual([["app", "dept", "deptno"], ["app", "emp", "id"]]);
    expect(patched.rest!.foreignKeys).toEqual([]);
  });
});
