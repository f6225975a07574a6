// The object-action handler on the fixture cluster through the real core,
// and the test-data INSERT filling a table.
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { ObjectActions, type HandlerDeps, type ObjectGroup } from "./handler";
import { columnOfRow, columnsQuery, defaultGenerator, testDataStatement } from "./testData";
import { clusterReady, core, profile, psql, psqlScript, type QueryAnswer } from "./testCluster";

const db = `handler_${process.pid}`;

function harness(conn: Record<string, unknown>, over: Partial<HandlerDeps> = {}) {
  const log = { status: [] as string[], errors: [] as string[], info: [] as string[], guarded: [] as string[] };
  let groups: ObjectGroup[] = [];
  const folder = mkdtempSync(join(tmpdir(), "tazlo-export-"));
  const deps: HandlerDeps = {
    connection: () => conn as unknown as Connection,
    call: (command, args) => core(command, args),
    guard: async (_c, sql) => (log.guarded.push(sql), true),
    confirm: async () => true,
    prompt: async () => null,
    pref: () => undefined,
    setStatus: (t) => void log.status.push(t),
    info: (t) => void log.info.push(t),
    showError: (e) => void log.errors.push(e instanceof Error ? e.message : String(e)),
    openSqlWindow: () => {},
    saveDialog: async (o) => o.defaultPath ?? null,
    writeTextFile: async (path, text) => void (await import("node:fs")).writeFileSync(path, text),
    defaultFolder: (_k, name) => join(folder, name ?? ""),
    groups: () => groups,
    setGroups: (g) => void (groups = g),
    ...over,
  };
  return { log, actions: new ObjectActions(deps), groups: () => groups, folder };
}

describe.skipIf(!clusterReady)("object actions on the cluster", () => {
  const conn = profile(db);
  beforeAll(() => {
    psql(`create database ${db}`);
    psqlScript(String.raw`
      create function touch() returns trigger language plpgsql as $$begin return new; end$$;
      create table "A" (id int); create table "B" (id int);
      create trigger set_updated_at before update on "A" for each row execute function touch();
      create trigger set_updated_at before update on "B" for each row execute function touch();
      create schema other; create table other."Odd ""$$\ Name" (id int); create table "Odd ""$$\ Name" (id int);
      create table m1 (id int); create table m2 (id int primary key); create table m3 (id int);
      create table m2_child (p int references m2);
      create table kept (id int);
    `, db);
  }, 30000);
  afterAll(() => void psql(`drop database if exists ${db}`));

  const triggerTables = () => psql("select c.relname from pg_trigger t join pg_class c on c.oid = t.tgrelid where t.tgname = 'set_updated_at' order by 1", db);

  it("loads the groups and refuses a trigger name that two tables have", async () => {
    const h = harness(conn);
    await h.actions.loadGroups(conn as unknown as Connection);
    const triggers = h.groups().find((g) => g.id === "triggers")!;
    expect(triggers.objects.map((o) => o.label)).toEqual(["set_updated_at on A", "set_updated_at on B"]);
    await h.actions.perform({ action: "drop", group: "triggers", name: "set_updated_at" });
    expect(h.log.errors[0]).toMatch(/is on several tables \(A, B\)/);
    expect(triggerTables()).toEqual(["A", "B"]);
  });

  it("drops B's trigger by its label and keeps A's", async () => {
    const h = harness(conn);
    await h.actions.loadGroups(conn as unknown as Connection);
    await h.actions.perform({ action: "drop", group: "triggers", name: "set_updated_at", extra: "set_updated_at on B" });
    expect(h.log.errors).toEqual([]);
    expect(h.log.guarded).toEqual(['DROP TRIGGER "set_updated_at" ON "public"."B";']);
    expect(h.log.status).toContain("Dropped set_updated_at.");
    expect(triggerTables()).toEqual(["A"]);
    expect(h.groups().find((g) => g.id === "triggers")!.objects.map((o) => o.label)).toEqual(["set_updated_at on A"]);
  });

  it("drops the odd name of the current schema only, also with standard_conforming_strings off", async () => {
    const off = profile(db, { id: "off", initSql: "set standard_conforming_strings = off" });
    const h = harness(off);
    await h.actions.perform({ action: "drop", group: "tables", name: 'Odd "$$\\ Name' });
    expect(h.log.errors).toEqual([]);
    expect(psql(`select n.nspname from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relname = 'Odd "$$\\ Name'`, db)).toEqual(["other"]);
  });

  it("keeps the object when the guard refuses", async () => {
    const h = harness(conn, { guard: async () => false });
    await h.actions.perform({ action: "drop", group: "tables", name: "kept" });
    expect(psql("select count(*) from pg_class where relname = 'kept'", db)).toEqual(["1"]);
  });

  it("reports a multi-drop with one failure", async () => {
    const h = harness(conn);
    await h.actions.perform({ action: "drop", group: "tables", name: "m1", selected: [{ name: "m1" }, { name: "m2" }, { name: "m3" }] });
    expect(h.log.guarded).toHaveLength(1);
    expect(h.log.status.at(-1)).toBe("Dropped 2 of 3 tables.");
    expect(h.log.errors[0]).toMatch(/^Dropped 2 of 3 tables\.\n\nm2: ERROR: {2}cannot drop table m2|^Dropped 2 of 3 tables\.\n\nm2: .*cannot drop table m2/);
    expect(psql("select relname from pg_class where relname in ('m1', 'm2', 'm3')", db)).toEqual(["m2"]);
  });

  it("exports a file that runs in psql", async () => {
    const h = harness(conn);
    await h.actions.perform({ action: "export", group: "tables", name: "m2_child" });
    const path = join(h.folder, "m2_child.sql");
    expect(h.log.status).toContain(`Exported m2_child to ${path}`);
    const text = readFileSync(path, "utf8");
    psql("drop table m2_child", db);
    psqlScript(text, db);
    expect(psql("select count(*) from pg_constraint where conrelid = 'm2_child'::regclass and contype = 'f'", db)).toEqual(["1"]);
  });

  it("fills a table with made-up rows", async () => {
    psqlScript(String.raw`
      create type mood as enum ('sad', 'ok', 'it''s');
      create domain pos as int not null check (value > 0);
      create table tparent (id int primary key); insert into tparent select generate_series(1, 5);
      create table filled (
        id int generated always as identity, m mood not null, p int references tparent, w varchar(10), u int unique,
        x uuid, j jsonb, d date, dm pos
      );
    `, db);
    const answer = await core<QueryAnswer>("execute_query", { connection: conn, sql: columnsQuery("filled", "public"), binds: {}, maxRows: 2000 });
    const cols = answer.results[0].rows.map(columnOfRow);
    const gens = cols.map(defaultGenerator);
    expect(gens.map((g) => g.kind)).toEqual(["skip", "list", "parent", "text", "sequence", "uuid", "json", "date", "integer"]);
    gens[3] = { ...gens[3], kind: "words" };
    gens[4] = { ...gens[4], kind: "sequence", min: 5 };
    const sql = testDataStatement("public", "filled", cols, gens, 200);
    expect(sql).toContain("(4 + g)::integer");
    expect(sql).toContain(", 10)");
    psqlScript(sql, db);
    expect(psql("select count(*), count(distinct u), min(u), max(length(w)) <= 10, count(*) filter (where p not between 1 and 5) from filled", db)).toEqual(["200|200|5|t|0"]);
  });
});
