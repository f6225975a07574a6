// The property pages on the fixture cluster: every general query reads one
// object of its kind through the real core; Apply and the preview transaction
// seen from a second session (psql).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { clusterReady, core, lineCore, profile, psql, psqlScript } from "../testCluster";
import { changedStatements, joined, Preview, rollBackPreviews } from "./apply";
import { columnQuery, columnsOf, describeRows, keyQuery, keysOf } from "./describeModel";
import { loadRow, titleOf } from "./loading";
import { resolve } from "./resolve";
import type { PageRef } from "./model";
import { fieldsOf } from "./pages";
import { LISTS, listsOf, loadList } from "./lists";
import { slow } from "../../testing/waits";

const db = `props_${process.pid}`;

describe.skipIf(!clusterReady)("property pages on the cluster", () => {
  const conn = profile(db) as unknown as Connection;
  const services = { call: <T,>(command: string, args: Record<string, unknown>) => core<T>(command, args) };
  beforeAll(() => {
    psql(`drop database if exists ${db}`);
    psql(`create database ${db}`);
    psql(`do $$ begin if not exists (select from pg_roles where rolname = 'props_reader_${process.pid}') then create role props_reader_${process.pid} login connection limit 3; end if; end $$`);
    psqlScript(String.raw`
      create table parent (id int primary key, code text unique);
      create table child (id int, parent_id int references parent, check (id > 0));
      create table measure (at date not null, v int) partition by range (at);
      create table measure_2026 partition of measure for values from ('2026-01-01') to ('2027-01-01');
      create table base_t (id int); create table inherits_t (extra int) inherits (base_t);
      create view v1 as select * from parent; create view v2 as select id from v1;
      create materialized view mv as select id from parent;
      create index child_parent_idx on child (parent_id);
      create function touch() returns trigger language plpgsql as $$begin return new; end$$;
      create trigger child_touch before insert or update on child for each row execute function touch();
      create function f(a int) returns int language sql as 'select a'; create function f(a text) returns text language sql as 'select a';
      create procedure p() language sql as 'select 1';
      create type comp as (x int, y text); create type mood as enum ('sad', 'happy'); create domain positive as int check (value > 0);
      create type num_range as range (subtype = numeric);
      create sequence seq start 5;
      create operator === (leftarg = int, rightarg = int, function = int4eq);
      create aggregate total(int) (sfunc = int4pl, stype = int);
      create rule child_rule as on delete to child do instead nothing;
      create collation c_copy (locale = 'C');
      create text search configuration my_cfg (copy = pg_catalog.simple);
      create text search dictionary my_dict (template = pg_catalog.simple);
      alter table parent enable row level security; create policy parent_read on parent for select using (true);
      grant select (code) on parent to props_reader_${process.pid};
      create function on_ddl() returns event_trigger language plpgsql as $$begin end$$;
      create event trigger props_evt on ddl_command_end execute function on_ddl();
      create extension postgres_fdw;
      create server remote_srv foreign data wrapper postgres_fdw options (host 'localhost', dbname 'x');
      create user mapping for postgres server remote_srv options (user 'u', password 'secret');
      create foreign table remote_t (id int) server remote_srv;
      create publication props_pub for table parent;
      create subscription props_sub connection 'host=localhost dbname=x' publication props_pub with (connect = false);
      create table uses_positive (v positive);
      create role props_group_${process.pid}; create role props_member_${process.pid} login in role props_group_${process.pid};
      create table owned_by_member (id int); alter table owned_by_member owner to props_member_${process.pid};
      grant select on parent to props_member_${process.pid};
      create extension pgagent;
      insert into pgagent.pga_job (jobjclid, jobname, jobdesc) values (1, 'props_job', 'a job');
      insert into pgagent.pga_schedule (jscjobid, jscname, jscminutes, jschours, jscweekdays, jscmonthdays, jscmonths) select jobid, 'nightly', array_fill(false, array[60]), array_fill(false, array[24]), array_fill(true, array[7]), array_fill(false, array[32]), array_fill(false, array[12]) from pgagent.pga_job where jobname = 'props_job';
      insert into pgagent.pga_joblog (jlgjobid, jlgstatus, jlgstart, jlgduration) select jobid, 's', now(), interval '1 second' from pgagent.pga_job where jobname = 'props_job';
      insert into pgagent.pga_jobstep (jstjobid, jstname, jstkind, jstcode, jstdbname) select jobid, 'step one', 's', 'select 1', current_database() from pgagent.pga_job where jobname = 'props_job';
    `, db);
  }, slow(60000));
  afterAll(() => {
    psql(`alter subscription props_sub disable; alter subscription props_sub set (slot_name = none); drop subscription props_sub`, db);
    psql(`drop event trigger if exists props_evt`, db);
    psql(`drop database if exists ${db} with (force)`);
    psql(`drop role if exists props_reader_${process.pid}; drop role if exists props_member_${process.pid}; drop role if exists props_group_${process.pid}`);
  });

  // [reference, the field that names it, its value]
  const cases: [PageRef, string, string][] = [
    [{ group: "tables", name: "parent" }, "OBJECT_NAME", "parent"],
    [{ group: "tables", name: "measure_2026" }, "PARENT_TABLE", "measure"],
    [{ group: "tables", name: "measure" }, "KIND", "Partitioned table"],
    [{ group: "tables", name: "inherits_t", schema: "public" }, "OBJECT_NAME", "inherits_t"],
    [{ group: "views", name: "v2" }, "OBJECT_NAME", "v2"],
    [{ group: "materializedViews", name: "mv" }, "POPULATED", "Y"],
    [{ group: "indexes", name: "child_parent_idx" }, "TABLE_NAME", "child"],
    [{ group: "constraints", name: "child_parent_id_fkey", signature: "child" }, "OBJECT_NAME", "child_parent_id_fkey"],
    [{ group: "triggers", name: "child_touch", signature: "child" }, "TABLE_NAME", "child"],
    [{ group: "functions", name: "f", signature: "a text" }, "IDENTITY_ARGUMENTS", "a text"],
    [{ group: "procedures", name: "p" }, "KIND", "Procedure"],
    [{ group: "types", name: "comp" }, "OBJECT_NAME", "comp"],
    [{ group: "types", name: "mood" }, "OBJECT_NAME", "mood"],
    [{ group: "types", name: "positive" }, "OBJECT_NAME", "positive"],
    [{ group: "types", name: "num_range" }, "OBJECT_NAME", "num_range"],
    [{ group: "sequences", name: "seq" }, "START_VALUE", "5"],
    [{ group: "tablespaces", name: "pg_default" }, "TABLESPACE_NAME", "pg_default"],
    [{ group: "extensions", name: "postgres_fdw" }, "EXTENSION_NAME", "postgres_fdw"],
    [{ group: "languages", name: "plpgsql" }, "LANGUAGE_NAME", "plpgsql"],
    [{ group: "operators", name: "===", signature: "integer, integer" }, "OPERATOR_NAME", "==="],
    [{ group: "aggregates", name: "total" }, "OBJECT_NAME", "total"],
    [{ group: "foreignTables", name: "remote_t" }, "SERVER_NAME", "remote_srv"],
    [{ group: "rules", name: "child_rule", signature: "child" }, "EVENT", "DELETE"],
    [{ group: "collations", name: "c_copy" }, "OBJECT_NAME", "c_copy"],
    [{ group: "textSearchConfigurations", name: "my_cfg" }, "OBJECT_NAME", "my_cfg"],
    [{ group: "textSearchDictionaries", name: "my_dict" }, "OBJECT_NAME", "my_dict"],
    [{ group: "eventTriggers", name: "props_evt" }, "EVENT", "ddl_command_end"],
    [{ group: "foreignDataWrappers", name: "postgres_fdw" }, "WRAPPER_NAME", "postgres_fdw"],
    [{ group: "foreignServers", name: "remote_srv" }, "WRAPPER_NAME", "postgres_fdw"],
    [{ group: "publications", name: "props_pub" }, "TABLES", "1"],
    [{ group: "subscriptions", name: "props_sub" }, "ENABLED", "N"],
    [{ group: "pgAgentJobs", name: "props_job" }, "DESCRIPTION", "a job"],
    [{ group: "users", name: `props_reader_${process.pid}` }, "CONNECTION_LIMIT", "3"],
    [{ group: "roles", name: "postgres" }, "SUPERUSER", "Y"],
    [{ group: "schemas", name: "public" }, "OBJECT_NAME", "public"],
  ];

  it.each(cases)("reads %j", async (ref, key, value) => {
    const { row, columns } = await loadRow(services, conn, ref);
    expect(row, JSON.stringify(ref)).not.toBeNull();
    expect(row![key]).toBe(value);
    // every field the page shows is a column of its row
    for (const f of fieldsOf(ref.group, row, columns)) expect(columns, `${ref.group}.${f.key}`).toContain(f.key);
  });

  // every list of every kind above loads; [list, reference, a column, a value of its first row]
  const listCases: [string, PageRef, string, string][] = [
    ["columns", { group: "tables", name: "child" }, "COLUMN_NAME", "id"],
    ["constraints", { group: "tables", name: "child" }, "TYPE", "Foreign key"],
    ["indexes", { group: "tables", name: "parent" }, "INDEX_NAME", "parent_code_key"],
    ["privileges", { group: "tables", name: "child" }, "GRANTEE", "postgres"],
    ["triggers", { group: "tables", name: "child" }, "TRIGGER_NAME", "child_touch"],
    ["foreignKeys", { group: "tables", name: "child" }, "CONSTRAINT_NAME", "child_parent_id_fkey"],
    ["inheritance", { group: "tables", name: "measure_2026" }, "RELATION", "Parent"],
    ["inheritedColumns", { group: "tables", name: "inherits_t" }, "COLUMN_NAME", "id"],
    ["dependencies", { group: "views", name: "v2" }, "NAME", "v1"],
    ["grants", { group: "tables", name: "parent" }, "COLUMN_NAME", "code"],
    ["viewSql", { group: "views", name: "v2" }, "TEXT", " SELECT v1.id\n   FROM v1;"],
    ["mviewQuery", { group: "materializedViews", name: "mv" }, "TEXT", " SELECT parent.id\n   FROM parent;"],
    ["indexColumns", { group: "indexes", name: "child_parent_idx" }, "COLUMN_NAME", "parent_id"],
    ["constraintColumns", { group: "constraints", name: "child_parent_id_fkey", signature: "child" }, "COLUMN_NAME", "parent_id"],
    ["routineSource", { group: "functions", name: "touch" }, "TEXT", ""],
    ["arguments", { group: "functions", name: "f", signature: "a integer" }, "ARGUMENT_NAME", "a"],
    ["routineTriggers", { group: "functions", name: "touch" }, "TRIGGER_NAME", "child_touch"],
    ["objectPrivileges", { group: "functions", name: "f", signature: "a integer" }, "PRIVILEGE", "EXECUTE"],
    ["objectPrivileges", { group: "procedures", name: "p" }, "PRIVILEGE", "EXECUTE"],
    ["triggerSource", { group: "triggers", name: "child_touch", signature: "child" }, "TEXT", ""],
    ["typeAttributes", { group: "types", name: "comp" }, "ATTRIBUTE_NAME", "x"],
    ["enumValues", { group: "types", name: "mood" }, "VALUE", "sad"],
    ["typeUsage", { group: "types", name: "positive" }, "NAME", "uses_positive"],
    ["objectPrivileges", { group: "types", name: "mood" }, "PRIVILEGE", "USAGE"],
    ["objectPrivileges", { group: "sequences", name: "seq" }, "GRANTEE", "postgres"],
    ["roleMemberOf", { group: "users", name: `props_member_${process.pid}` }, "ROLE_NAME", `props_group_${process.pid}`],
    ["roleMembers", { group: "roles", name: `props_group_${process.pid}` }, "MEMBER_NAME", `props_member_${process.pid}`],
    ["roleObjects", { group: "users", name: `props_member_${process.pid}` }, "NAME", "owned_by_member"],
    ["roleObjectPrivileges", { group: "users", name: `props_member_${process.pid}` }, "NAME", "parent"],
    ["tablespaceObjects", { group: "tablespaces", name: "pg_default" }, "TYPE", ""],
    ["extensionObjects", { group: "extensions", name: "postgres_fdw" }, "TYPE", "Function"],
    ["languageRoutines", { group: "languages", name: "plpgsql" }, "NAME", "on_ddl"],
    ["userMappings", { group: "foreignServers", name: "remote_srv" }, "OPTIONS", ""],
    ["serverForeignTables", { group: "foreignServers", name: "remote_srv" }, "TABLE_NAME", "remote_t"],
    ["wrapperServers", { group: "foreignDataWrappers", name: "postgres_fdw" }, "SERVER_NAME", "remote_srv"],
    ["publicationTables", { group: "publications", name: "props_pub" }, "TABLE_NAME", "parent"],
    ["textSearchMappings", { group: "textSearchConfigurations", name: "my_cfg" }, "TOKEN_TYPE", ""],
    ["jobSteps", { group: "pgAgentJobs", name: "props_job" }, "STEP_NAME", "step one"],
    ["jobSchedules", { group: "pgAgentJobs", name: "props_job" }, "SCHEDULE_NAME", "nightly"],
    ["jobRuns", { group: "pgAgentJobs", name: "props_job" }, "STATUS", "Succeeded"],
  ];

  it("covers every list", () => {
    const covered = new Set(listCases.map(([id, ref]) => `${id}/${ref.group}`));
    for (const l of LISTS) expect(l.groups.some((g) => covered.has(`${l.id}/${g}`)), l.id).toBe(true);
    expect(listsOf("tables").map((l) => l.caption)).toEqual(["Columns", "Constraints", "Indexes", "Privileges", "Triggers", "Foreign Keys", "Inheritance", "Column Origin", "Column Privileges"]);
  });

  it.each(listCases)("list %s of %j", async (id, ref, key, value) => {
    const list = LISTS.find((l) => l.id === id)!;
    const { columns, rows, cut } = await loadList(services, conn, list, ref);
    expect(rows.length, `${id} has rows`).toBeGreaterThan(0);
    expect(cut).toBe(false);
    const at = columns.indexOf(key);
    expect(at, `${id} has ${key}: ${columns.join()}`).toBeGreaterThanOrEqual(0);
    if (value) expect(rows.map((r) => r[at])).toContain(value.replace(/\\n/g, "\n"));
  });

  it("a password of a user mapping reads password=***, a table without an access list its owner's privileges", async () => {
    const mappings = await loadList(services, conn, LISTS.find((l) => l.id === "userMappings")!, { group: "foreignServers", name: "remote_srv" });
    expect(mappings.rows[0][mappings.columns.indexOf("OPTIONS")]).toBe("user=u, password=***");
    const privileges = await loadList(services, conn, LISTS.find((l) => l.id === "privileges")!, { group: "tables", name: "child" });
    expect(privileges.rows).toHaveLength(1);
    expect(privileges.rows[0].slice(0, 8)).toEqual(["postgres", "Y", "Y", "Y", "Y", "Y", "Y", "Y"]);
  });

  it("list changes: a privilege ticked and cleared, a trigger turned off, a constraint dropped", async () => {
    const run = (sql: string) => core("execute_query", { connection: conn, sql, binds: {}, maxRows: 1 });
    const rowOf = async (id: string, ref: PageRef, key: string, value: string) => {
      const r = await loadList(services, conn, LISTS.find((l) => l.id === id)!, ref);
      const row = r.rows.find((x) => x[r.columns.indexOf(key)] === value);
      return row ? Object.fromEntries(r.columns.map((c, i) => [c, row[i]])) : null;
    };
    const privileges = LISTS.find((l) => l.id === "privileges")!;
    const child: PageRef = { group: "tables", name: "child" };
    await run(privileges.toggles!.SEL(child, { GRANTEE: "public" }, true));
    expect((await rowOf("privileges", child, "GRANTEE", "PUBLIC"))!.SEL).toBe("Y");
    await run(privileges.toggles!.SEL(child, { GRANTEE: "PUBLIC" }, false));
    expect(await rowOf("privileges", child, "GRANTEE", "PUBLIC")).toBeNull();
    const triggers = LISTS.find((l) => l.id === "triggers")!;
    const trigger = (await rowOf("triggers", child, "TRIGGER_NAME", "child_touch"))!;
    const disable = triggers.actions!.find((a) => a.when(trigger))!;
    expect(disable.caption).toBe("Disable");
    await run(disable.statement(child, trigger));
    const disabled = (await rowOf("triggers", child, "TRIGGER_NAME", "child_touch"))!;
    expect(triggers.actions!.find((a) => a.when(disabled))!.caption).toBe("Enable");
    expect(psql("select tgenabled from pg_trigger where tgname = 'child_touch'", db)).toEqual(["D"]);
    const check = (await rowOf("constraints", child, "TYPE", "Check"))!;
    await run(LISTS.find((l) => l.id === "constraints")!.drop!(child, check));
    expect(psql("select count(*) from pg_constraint where conrelid = 'child'::regclass and contype = 'c'", db)).toEqual(["0"]);
  });

  it("list adds and drops: a column grant, a routine and a sequence grant, a user mapping with a password", async () => {
    const run = (sql: string) => core("execute_query", { connection: conn, sql, binds: {}, maxRows: 1 });
    const list = (id: string) => LISTS.find((l) => l.id === id)!;
    const who = `props_reader_${process.pid}`;
    const parent: PageRef = { group: "tables", name: "parent" };
    await run(list("grants").add!.statement(parent, { grantee: who, column: "id", privilege: "UPDATE" }));
    expect(psql(`select has_column_privilege('${who}', 'parent', 'id', 'UPDATE')`, db)).toEqual(["t"]);
    await run(list("grants").drop!(parent, { GRANTEE: who, COLUMN_NAME: "id", PRIVILEGE: "UPDATE" }));
    expect(psql(`select has_column_privilege('${who}', 'parent', 'id', 'UPDATE')`, db)).toEqual(["f"]);
    const f: PageRef = { group: "functions", name: "f", signature: "a integer" };
    await run(list("objectPrivileges").add!.statement(f, { grantee: who, privilege: "EXECUTE" }));
    const granted = await loadList(services, conn, list("objectPrivileges"), f);
    const row = granted.rows.find((r) => r[0] === who)!;
    expect(row).toBeTruthy();
    await run(list("objectPrivileges").drop!(f, Object.fromEntries(granted.columns.map((c, i) => [c, row[i]]))));
    expect((await loadList(services, conn, list("objectPrivileges"), f)).rows.some((r) => r[0] === who)).toBe(false);
    await run(list("objectPrivileges").add!.statement({ group: "sequences", name: "seq" }, { grantee: "PUBLIC", privilege: "USAGE" }));
    expect(psql("select has_sequence_privilege('public', 'seq', 'USAGE')", db)).toEqual(["t"]);
    const srv: PageRef = { group: "foreignServers", name: "remote_srv" };
    await run(list("userMappings").add!.statement(srv, { user: who, remoteUser: "r", remotePassword: "it's secret" }));
    const mappings = await loadList(services, conn, list("userMappings"), srv);
    expect(mappings.rows.find((r) => r[0] === who)).toEqual([who, "user=r, password=***"]);
    expect(psql(`select umoptions::text from pg_user_mappings where usename = '${who}'`, db)).toEqual([`{user=r,"password=it's secret"}`]);
    await run(list("userMappings").drop!(srv, { USER_NAME: who }));
    expect(psql(`select count(*) from pg_user_mappings where usename = '${who}'`, db)).toEqual(["0"]);
  });

  it("a list of more than 100 rows is read whole", async () => {
    psql(`create table wide (${Array.from({ length: 120 }, (_, i) => `c${i} int`).join(", ")})`, db);
    const { rows } = await loadList(services, conn, LISTS[0], { group: "tables", name: "wide" });
    expect(rows).toHaveLength(120);
  });

  it("a function by name alone reads the lowest overload; a missing object reads no row", async () => {
    const first = psql("select pg_get_function_identity_arguments(min(oid)) from pg_proc where proname = 'f'", db)[0];
    expect((await loadRow(services, conn, { group: "functions", name: "f" })).row!.IDENTITY_ARGUMENTS).toBe(first);
    expect((await loadRow(services, conn, { group: "tables", name: "no_such" })).row).toBeNull();
  });

  it("applies a comment and a rename in one request, the comment first", async () => {
    const ref: PageRef = { group: "sequences", name: "seq", schema: "public" };
    const { row, columns } = await loadRow(services, conn, ref);
    const statements = changedStatements(ref.group, ref, fieldsOf(ref.group, row, columns), row!, { OBJECT_NAME: "seq2", COMMENTS: "counts", MIN_VALUE: "" });
    expect(statements[statements.length - 1]).toMatch(/RENAME TO "seq2"/);
    await core("execute_query", { connection: conn, sql: joined(statements), binds: {}, maxRows: 1 });
    expect(psql("select obj_description('seq2'::regclass, 'pg_class'), seqmin from pg_sequence where seqrelid = 'seq2'::regclass", db)).toEqual(["counts|1"]);
  });

  it("the Describe queries read columns and keys", async () => {
    const rows = (sql: string) => core<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: conn, sql, binds: {}, maxRows: 20000 }).then((a) => a.results[0].rows);
    const described = describeRows(columnsOf(await rows(columnQuery("public", "child"))), keysOf(await rows(keyQuery("public", "child"))));
    expect(described.map((r) => [r.column.name, r.fks.map((f) => f.ref).join()])).toEqual([["id", ""], ["parent_id", "public.parent.id"]]);
    const parent = describeRows(columnsOf(await rows(columnQuery("public", "parent"))), keysOf(await rows(keyQuery("public", "parent"))));
    expect(parent[0].pk).toBe("parent_pkey");
  });

  describe("resolution", () => {
    const other = `${db}_r`;
    const c2 = profile(other) as unknown as Connection;
    beforeAll(() => {
      psql(`create database ${other}`);
      // "$user" comes first in the search path: its overload wins over public's older one
      psqlScript(`create function public.g(a int) returns int language sql as 'select 1';
        create schema postgres; create function postgres.g(b text) returns int language sql as 'select 2';
        create table public.only_here (id int);`, other);
    });
    afterAll(() => void psql(`drop database if exists ${other} with (force)`));

    it("a function by name alone opens the overload first in the search path", async () => {
      const ref = await resolve(services, c2, { group: "functions", name: "g" });
      expect(ref).toEqual({ group: "functions", name: "g", schema: null, signature: "b text" });
      expect(titleOf(ref!)).toBe("g(b text)");
      expect((await loadRow(services, c2, ref!)).row!.IDENTITY_ARGUMENTS).toBe("b text");
    });

    it("a type word maps to its group, a name alone finds its kind, the current schema is dropped", async () => {
      expect(await resolve(services, c2, { type: "TABLE", name: "only_here" })).toEqual({ group: "tables", name: "only_here", schema: "public", signature: null });
      expect(await resolve(services, c2, { name: "postgres" })).toEqual({ group: "users", name: "postgres", schema: null, signature: null });
      expect(await resolve(services, conn, { group: "tables", name: "parent", schema: "public" })).toEqual({ group: "tables", name: "parent", schema: null, signature: null });
      expect(await resolve(services, c2, { name: "nothing_like_it" })).toBeNull();
    });
  });

  describe("the preview transaction, seen from psql", () => {
    const lines = clusterReady ? lineCore() : null;
    afterAll(() => lines?.stop());
    const seen = () => psql("select count(*) from pg_class where relname = 'previewed'", db)[0];

    it("keeps its change to itself and its lock visible until Commit", async () => {
      const p = new Preview(lines!, conn);
      expect(p.sessionId).toMatch(/^preview-[0-9a-z]+-\d+$/);
      expect(await p.start(["create table previewed (id int)", "insert into previewed values (1)"])).toBeNull();
      expect(seen()).toBe("0");
      expect(Number(psql("select count(*) from pg_locks l join pg_stat_activity a on a.pid = l.pid where a.datname = current_database() and a.pid <> pg_backend_pid() and l.mode = 'AccessExclusiveLock'", db)[0])).toBeGreaterThan(0);
      expect((await p.test("select count(*) from previewed")).rows).toEqual([["1"]]);
      await expect(p.test("COMMIT")).rejects.toThrow(/not allowed/);
      await p.close(true);
      expect(seen()).toBe("1");
      psql("drop table previewed", db);
    });

    it("Roll back keeps nothing; a failing second statement says which and keeps nothing", async () => {
      const p = new Preview(lines!, conn);
      expect(await p.start(["create table previewed (id int)"])).toBeNull();
      await p.close(false);
      expect(seen()).toBe("0");
      const q = new Preview(lines!, conn);
      const problem = await q.start(["create table previewed (id int)", "insert into previewed values ('x')"]);
      expect(problem).toMatch(/^Statement 2: .*\n\nNothing was kept: the transaction was rolled back\.$/s);
      expect(seen()).toBe("0");
    });

    it("is rolled back before its connection's sessions are closed", async () => {
      const p = new Preview(lines!, conn);
      expect(await p.start(["create table previewed (id int)"])).toBeNull();
      await rollBackPreviews(conn.id);
      await lines!.call("close_connection_sessions", { connectionId: conn.id, commit: true });
      expect(seen()).toBe("0");
      await expect(p.test("select 1")).rejects.toThrow("The preview transaction has ended.");
    });

    it("a statement that ends the transaction is said so", async () => {
      const p = new Preview(lines!, conn);
      const problem = await p.start(["create table previewed (id int)", "commit"]);
      expect(problem).toBe("Statement 2 ended the transaction: Roll back can no longer undo what ran before it.");
      expect(p.intact).toBe(false);
      await p.close(false);
      expect(seen()).toBe("1");
      psql("drop table previewed", db);
    });
  });
});
