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
import { slow } from "../testing/waits";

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
  }, slow(30000));
  afterAll(() => void psql(`drop database if exists ${db}`));

  const triggerTables = () => psql("select c.relname from pg_trigger t join pg_class c on c.oid = t.tgrelid where t.tgname = 'set_updated_at' order by 1", db);

  it("loads the groups and refuses a trigger name that two tables have", async () => {
    let rulesShown: boolean | undefined = false;
    const h = harness(conn, { pref: (k) => (k === "objectBrowser.types.rules" ? rulesShown : undefined) });
    await h.actions.loadGroups(conn as unknown as Connection);
    expect(h.groups().map((g) => g.id)).not.toContain("rules");
    expect(h.groups()).toHaveLength(29);
    rulesShown = undefined;
    h.actions.publish();
    expect(h.groups().map((g) => g.id)).toContain("rules");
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

  it("runs the other actions with their texts", async () => {
    psqlScript(String.raw`
      create extension if not exists pgagent;
      insert into pgagent.pga_job (jobjclid, jobname, jobenabled) values (1, 'nightly''s', false);
      create table acts (id int, "Note" text); comment on table acts is 'the acts';
      create index acts_id on acts (id); create materialized view acts_m as select id from acts;
      create trigger acts_t before update on acts for each row execute function touch();
      create rule acts_r as on delete to acts do instead nothing;
      create policy acts_p on acts as restrictive using (id > 0);
    `, db);
    const windows: { text: string; title?: string; runAtOnce?: boolean }[] = [];
    const h = harness(conn, { openSqlWindow: (o) => void windows.push(o), prompt: async () => "acts2" });
    await h.actions.loadGroups(conn as unknown as Connection);
    const act = async (action: string, group: string, name: string, extra?: string) => {
      h.log.status.length = 0;
      h.log.info.length = 0;
      await h.actions.perform({ action, group, name, extra });
      expect(h.log.errors).toEqual([]);
      return [...h.log.status, ...h.log.info].at(-1);
    };
    const jobEnabled = () => psql("select jobenabled from pgagent.pga_job where jobname = 'nightly''s'", db)[0];
    expect(await act("enable", "pgAgentJobs", "nightly's")).toBe("Enabled nightly's.");
    expect(jobEnabled()).toBe("t");
    expect(await act("disable", "pgAgentJobs", "nightly's")).toBe("Disabled nightly's.");
    expect(jobEnabled()).toBe("f");
    expect(await act("refreshData", "pgAgentJobs", "nightly's")).toBe("Refreshed nightly's.");
    expect(await act("disable", "triggers", "acts_t", "acts_t on acts")).toBe("Disabled acts_t.");
    expect(psql("select tgenabled from pg_trigger where tgname = 'acts_t'", db)).toEqual(["D"]);
    expect(await act("enable", "triggers", "acts_t")).toBe("Enabled acts_t.");
    expect(await act("disable", "rules", "acts_r", "acts_r on acts")).toBe("Disabled acts_r.");
    expect(psql("select ev_enabled from pg_rewrite where rulename = 'acts_r'", db)).toEqual(["D"]);
    expect(await act("rebuild", "indexes", "acts_id")).toBe("Rebuilt acts_id.");
    expect(await act("refreshData", "materializedViews", "acts_m")).toBe("Refreshed acts_m.");
    expect(await act("documentation", "tables", "acts")).toBe("the acts");
    expect(await act("documentation", "views", "nothing_here")).toBe("No documentation comments found for nothing_here.");
    expect(await act("import", "tables", "acts")).toBe("Importing data is not implemented yet.");
    expect(await act("editData", "tables", "acts")).toBe("Edit Data is not available yet.");
    expect(await act("test", "functions", "touch", "touch()")).toBe("Test is not available yet.");
    await act("generateStatement", "tables", "acts", "UPDATE");
    expect(windows.at(-1)!.text).toBe('UPDATE "public"."acts"\nSET "id" = :id,\n    "Note" = :Note\nWHERE ;');
    await act("generateStatement", "tables", "acts", "INSERT");
    expect(windows.at(-1)!.text).toBe('INSERT INTO "public"."acts" ("id", "Note")\nVALUES (:id, :Note);');
    await act("query", "tables", "acts");
    expect(windows.at(-1)).toEqual({ text: 'select * from "public"."acts"', title: "acts", runAtOnce: true });
    await act("describe", "indexes", "acts_id");
    expect(windows.at(-1)!.text).toContain("pg_get_indexdef(i.indexrelid)");
    await act("openInSql", "triggers", "acts_t", "acts_t on acts");
    expect(windows.at(-1)!.text).toMatch(/^CREATE TRIGGER acts_t BEFORE UPDATE ON public\.acts/);
    await act("openInSql", "policies", "acts_p", "acts_p on acts");
    expect(windows.at(-1)!.text).toBe("CREATE POLICY acts_p ON public.acts AS RESTRICTIVE USING ((id > 0));");
    expect(await act("rename", "tables", "acts")).toBe("Renamed acts to acts2.");
    expect(psql("select count(*) from pg_class where relname = 'acts2'", db)).toEqual(["1"]);
    expect(await act("drop", "pgAgentJobs", "nightly's")).toBe("Dropped nightly's.");
    expect(psql("select count(*) from pgagent.pga_job", db)).toEqual(["0"]);
  });

  describe("statements of every type", () => {
    beforeAll(() => {
      psqlScript(String.raw`
        create schema "Sch ema"; create table tt (id int, constraint tt_chk check (id > 0));
        create trigger "Trig$$" before update on tt for each row execute function touch();
        create rule rr as on delete to tt do instead nothing;
        create policy "Pol 1" on tt using (id > 0);
        create function fa(a integer) returns int language sql as 'select a';
        create function fa(a text) returns text language sql as 'select a';
        create procedure pr(a int) language sql as 'select 1';
        create aggregate agg(int) (sfunc = int4pl, stype = int);
        create function opf(int, int) returns bool language sql as 'select $1 = $2';
        create operator === (leftarg = int, rightarg = int, function = opf);
        create type "User" as enum ('a'); create sequence sq; create view vv as select 1 as x;
        create collation co (provider = libc, locale = 'C');
        create text search dictionary td (template = simple);
        create text search configuration tc (copy = simple);
        create function evf() returns event_trigger language plpgsql as $$begin end$$;
        create event trigger evt on ddl_command_start execute function evf();
        alter event trigger evt disable;
        create foreign data wrapper fw; create server srv foreign data wrapper fw;
        create foreign table ftab (a int) server srv;
        create publication pub;
        create role "Handler Role Z" nologin;
      `, db);
    }, slow(30000));
    afterAll(() => void psql('drop role if exists "Handler Role Z2"; drop role if exists "Handler Role Z"'));

    const cases: [string, string, string, string | undefined, string, string][] = [
      ["rename", "triggers", "Trig$$", "Trig$$ on tt", "select tgname from pg_trigger where tgrelid = 'tt'::regclass and not tgisinternal", "T2"],
      ["rename", "constraints", "tt_chk", undefined, "select conname from pg_constraint where conrelid = 'tt'::regclass", "c2"],
      ["rename", "rules", "rr", "rr on tt", "select rulename from pg_rewrite where ev_class = 'tt'::regclass", "r2"],
      ["rename", "policies", "Pol 1", "Pol 1 on tt", "select polname from pg_policy where polrelid = 'tt'::regclass", "Pol 2"],
      ["rename", "aggregates", "agg", "agg(integer)", "select proname from pg_proc where proname like 'agg%'", "agg2"],
      ["rename", "schemas", "Sch ema", undefined, "select nspname from pg_namespace where nspname like 'Sch%'", "Sch 2"],
      ["rename", "types", "User", undefined, "select typname from pg_type where typname like 'User%' and typtype = 'e'", "User2"],
      ["rename", "sequences", "sq", undefined, "select relname from pg_class where relname like 'sq_' and relkind = 'S'", "sq2"],
      ["rename", "views", "vv", undefined, "select relname from pg_class where relname like 'vv%'", "vv2"],
      ["rename", "foreignTables", "ftab", undefined, "select relname from pg_class where relname like 'ftab%'", "ftab2"],
      ["rename", "users", "Handler Role Z", undefined, "select rolname from pg_roles where rolname like 'Handler Role Z%'", "Handler Role Z2"],
      ["enable", "eventTriggers", "evt", "evt on ddl_command_start", "select evtenabled from pg_event_trigger where evtname = 'evt'", "O"],
      ["disable", "eventTriggers", "evt", undefined, "select evtenabled from pg_event_trigger where evtname = 'evt'", "D"],
      ["drop", "functions", "fa", "fa(a integer)", "select pg_get_function_identity_arguments(oid) from pg_proc where proname = 'fa'", "a text"],
      ["drop", "procedures", "pr", "pr(a integer)", "select count(*) from pg_proc where proname = 'pr'", "0"],
      ["drop", "operators", "===", "===(integer, integer)", "select count(*) from pg_operator where oprname = '==='", "0"],
      ["drop", "collations", "co", undefined, "select count(*) from pg_collation where collname = 'co'", "0"],
      ["drop", "textSearchConfigurations", "tc", undefined, "select count(*) from pg_ts_config where cfgname = 'tc'", "0"],
      ["drop", "textSearchDictionaries", "td", undefined, "select count(*) from pg_ts_dict where dictname = 'td'", "0"],
      ["drop", "publications", "pub", undefined, "select count(*) from pg_publication", "0"],
      ["drop", "foreignTables", "ftab2", undefined, "select count(*) from pg_foreign_table", "0"],
      ["drop", "foreignServers", "srv", undefined, "select count(*) from pg_foreign_server", "0"],
      ["drop", "foreignDataWrappers", "fw", undefined, "select count(*) from pg_foreign_data_wrapper where fdwname = 'fw'", "0"],
      ["drop", "eventTriggers", "evt", undefined, "select count(*) from pg_event_trigger", "0"],
      ["drop", "rules", "r2", "r2 on tt", "select count(*) from pg_rewrite where rulename = 'r2'", "0"],
      ["drop", "policies", "Pol 2", "Pol 2 on tt", "select count(*) from pg_policy where polrelid = 'tt'::regclass", "0"],
      ["drop", "constraints", "c2", "c2 on tt", "select count(*) from pg_constraint where conname = 'c2'", "0"],
      ["drop", "aggregates", "agg2", "agg2(integer)", "select count(*) from pg_proc where proname = 'agg2'", "0"],
      ["drop", "schemas", "Sch 2", undefined, "select count(*) from pg_namespace where nspname = 'Sch 2'", "0"],
      ["drop", "users", "Handler Role Z2", undefined, "select count(*) from pg_roles where rolname = 'Handler Role Z2'", "0"],
    ];
    const names: Record<string, string> = { rename: "Renamed", enable: "Enabled", disable: "Disabled", drop: "Dropped" };
    it.each(cases)("%s %s %s", async (action, group, name, extra, check, want) => {
      const h = harness(conn, { prompt: async () => want });
      await h.actions.perform({ action, group, name, extra });
      expect(h.log.errors).toEqual([]);
      const word = names[action];
      expect(h.log.status.at(-1)).toBe(action === "rename" ? `${word} ${name} to ${want}.` : `${word} ${name}.`);
      expect(psql(check, db)).toEqual([want]);
    });
  });

  it("exports several objects to one file", async () => {
    psqlScript("create table ex1 (id int); create table ex2 (id int);", db);
    const h = harness(conn);
    await h.actions.perform({ action: "export", group: "tables", name: "ex1", selected: [{ name: "ex1" }, { name: "ex2" }, { name: "gone" }] });
    const path = join(h.folder, "tables.sql");
    expect(h.log.status.at(-1)).toBe(`Exported 2 tables to ${path}`);
    expect(h.log.info[0]).toBe("No statement could be generated for:\n\ngone");
    expect(readFileSync(path, "utf8")).toMatch(/^CREATE TABLE public\.ex1 \([\s\S]*\n\nCREATE TABLE public\.ex2 /);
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

  it("a second run on a table with rows keeps the unique columns unique", async () => {
    psqlScript(String.raw`
      set standard_conforming_strings = off;
      create table "Fill Twice" (id int generated always as identity, "E-mail" text unique, "It's \ name" text unique, code text unique, n int unique);
      insert into "Fill Twice" ("E-mail", "It's \ name", code, n) values ('someone@else.org', 'x', 'C9', 40);
    `, db);
    const answer = await core<QueryAnswer>("execute_query", { connection: conn, sql: columnsQuery("Fill Twice", "public"), binds: {}, maxRows: 2000 });
    const cols = answer.results[0].rows.map(columnOfRow);
    const gens = cols.map(defaultGenerator);
    gens[3] = { ...gens[3], kind: "code" };
    expect(gens.map((g) => g.kind)).toEqual(["skip", "email", "text", "code", "sequence"]);
    const sql = testDataStatement("public", "Fill Twice", cols, gens, 50);
    psqlScript(sql, db);
    psqlScript(`set standard_conforming_strings = off;\n${sql}`, db);
    expect(psql(String.raw`select count(*), count(distinct "E-mail"), count(distinct "It's \ name"), count(distinct code), count(distinct n), max(n) from "Fill Twice"`, db)).toEqual(["101|101|101|101|101|140"]);
  });
});
