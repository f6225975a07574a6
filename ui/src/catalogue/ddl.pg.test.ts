// Scripts of every script type against the fixture cluster: create, script,
// drop, run the script with psql, script again; the two scripts and the
// pg_dump of the database before and after are equal.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ddlQuery, type DdlRequest } from "./ddl";
import { splitStatements } from "../code/splitter";
import { clusterReady, core, dumpBody, pgDump, pgDumpRoles, pgDumpWithPrivileges, profile, psql, psqlScript, scalarOf } from "./testCluster";

const db = `ddl_src_${process.pid}`;
const empty = `ddl_dst_${process.pid}`;
const scratchDb = `ddl_db_${process.pid}`;
const grantDb = `ddlgr_db_${process.pid}`;
const grantEmpty = `ddlgr_dst_${process.pid}`;
const space = join(process.env.TAZLO_TEST_TMP ?? "/tmp", `ddl-ts-${process.pid}`);

const SETUP = String.raw`
create schema ddl_s;
create table ddl_s.parent (id int primary key);
create function ddl_s.touch() returns trigger language plpgsql as $$begin return new; end$$;
create table ddl_s."Order Items" (
  id int generated always as identity primary key,
  "Name" text collate "C" not null default 'it''s \ x',
  parent_id int,
  total numeric(10,2) generated always as (id * 2) stored,
  code varchar(10) unique,
  constraint total_pos check (total >= 0)
);
create index oi_name on ddl_s."Order Items" (lower("Name"));
alter table ddl_s."Order Items" add constraint oi_parent_fk foreign key (parent_id) references ddl_s.parent (id);
create trigger oi_touch before update on ddl_s."Order Items" for each row execute function ddl_s.touch();
alter table ddl_s."Order Items" enable row level security;
comment on table ddl_s."Order Items" is 'Lines of an order';
comment on column ddl_s."Order Items"."Name" is 'what it''s called \ here';
create unlogged table ddl_s.logs (at timestamptz default now(), msg text) ;
create table ddl_s.part (k int, v text) partition by range (k);
create view ddl_s.pv with (security_barrier = true) as select id from ddl_s.parent where id > 0;
comment on view ddl_s.pv is 'positive';
comment on column ddl_s.pv.id is 'the id';
create materialized view ddl_s.pm as select id from ddl_s.parent;
create index pm_id on ddl_s.pm (id);
create unique index parent_neg on ddl_s.parent ((-id));
create sequence ddl_s.seq1 as integer increment by 5 minvalue 1 maxvalue 1000 start with 10 cache 1 cycle;
create table ddl_s.t1 (id int);
create sequence ddl_s.seq2 owned by ddl_s.t1.id;
create type ddl_s.mood as enum ('sad', 'ok', 'it''s');
create type ddl_s.level as enum ('low', 'high');
create type ddl_s.pair as (a int, b text);
create type ddl_s.floatr as range (subtype = float8);
create domain ddl_s.posint as int default 1 not null constraint posint_check check (value > 0);
comment on domain ddl_s.posint is 'above zero';
create function ddl_s.f(a integer) returns int language sql as 'select a';
create function ddl_s.f(a text) returns text language sql as 'select a';
create function ddl_s.f(a integer, b integer) returns int language sql as 'select a + b';
create function ddl_s.g(x ddl_s.mood) returns text language sql as 'select x::text';
create procedure ddl_s.p1(in a int) language sql as $$select 1$$;
create aggregate ddl_s.mysum(int) (sfunc = int4pl, stype = int, initcond = '0', parallel = safe);
create table ddl_s.t2 (id int, updated_at timestamptz);
create trigger set_updated_at before update on ddl_s.t2 for each row execute function ddl_s.touch();
alter table ddl_s.parent add constraint parent_pos check (id > 0);
create collation ddl_s.c1 (provider = libc, locale = 'C');
create collation ddl_s.ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
create text search configuration ddl_s.cfg (copy = english);
create text search dictionary ddl_s.dict (template = simple, stopwords = 'english');
create table ddl_s.t3 (id int);
create rule r1 as on insert to ddl_s.t3 do instead nothing;
alter table ddl_s.t3 disable rule r1;
create table ddl_s.t4 (x int);
create table ddl_s.t4_log (x int, note text);
create rule r_multi as on insert to ddl_s.t4 do also (insert into ddl_s.t4_log values (new.x, 'a;b'); insert into ddl_s.t4_log values (new.x * 10, ')'));
comment on rule r_multi on ddl_s.t4 is 'two actions';
create schema ddl_x;
create extension postgres_fdw;
create function ddl_s.evt() returns event_trigger language plpgsql as $$begin end$$;
create event trigger ddl_evt on ddl_command_start when tag in ('CREATE TABLE', 'ALTER TABLE') execute function ddl_s.evt();
alter event trigger ddl_evt disable;
create foreign data wrapper ddl_w options (debug 'true');
create server ddl_srv type 'x' version '1' foreign data wrapper ddl_w options (host 'h=1');
create foreign data wrapper ddl_w2 validator postgresql_fdw_validator;
create server ddl_srv2 type 'x' version '1' foreign data wrapper ddl_w options (host 'h=1', "Port" 'it''s');
create table ddl_s."a\b" (id int);
create foreign table ddl_s.ft (a int not null) server ddl_srv options (table_name 't');
create publication ddl_pub for table ddl_s.parent, ddl_s.t1 with (publish = 'insert, update');
create schema ddl_o;
create type ddl_o.status as enum ('new', 'done');
create table ddl_o.customers (id int primary key);
create table ddl_s.orders (
  id serial primary key, cust int references ddl_o.customers (id), st ddl_o.status default 'new',
  n int generated by default as identity (start with 100 increment by 7), note text
) with (fillfactor = 70, autovacuum_enabled = false);
alter table ddl_s.orders alter column note set statistics 500, alter column note set storage external;
create index orders_cust on ddl_s.orders (cust);
alter table ddl_s.orders cluster on orders_cust;
alter table ddl_s.orders replica identity full;
comment on index ddl_s.orders_cust is 'by customer';
comment on constraint orders_pkey on ddl_s.orders is 'the key';
create policy p_read on ddl_s.orders for select using (cust > 0);
create policy p_strict on ddl_s.orders as restrictive for update to ddl_pol using (true) with check (n > 0);
comment on policy p_read on ddl_s.orders is 'readers';
create trigger orders_touch before update on ddl_s.orders for each row execute function ddl_s.touch();
alter table ddl_s.orders disable trigger orders_touch;
comment on trigger orders_touch on ddl_s.orders is 'off';
create table public.ddl_pt (id int primary key);
create table ddl_s.pt_ref (id int references public.ddl_pt (id));
create view ddl_s.pt_view as select p.id from public.ddl_pt p where p.id > 0;
create view ddl_s.cust_view as select c.id, p.id as pid, 'new'::ddl_o.status as st from ddl_o.customers c join ddl_s.parent p on p.id = c.id;
create table ddl_s.part2 (k int, v text default 'v', constraint part2_k check (k <> 0)) partition by list (k);
create table ddl_s.part2_a partition of ddl_s.part2 (v default 'a') for values in (1, 2);
create table ddl_s.base (a int not null, b text default 'b');
create table ddl_s.kid (extra int, b text default 'k') inherits (ddl_s.base);
create type ddl_s.pair2 as (a int, b text);
create table ddl_s.typed of ddl_s.pair2 (a with options not null default 3);
create domain ddl_s.nv as text collate "C" constraint nv_len check (length(value) < 10);
alter domain ddl_s.nv add constraint nv_nonblank check (value <> '') not valid;
create type ddl_s.tagged as (t text collate "C", n int);
create function ddl_s.fdiff(a float8, b float8) returns float8 language sql immutable as 'select a - b';
create type ddl_s.fr2 as range (subtype = float8, subtype_diff = ddl_s.fdiff, multirange_type_name = ddl_s.fr2_multi);
create foreign table ddl_s.ft2 (a int options (column_name 'A x'), b text) server ddl_srv;
create publication ddl_pub2 for table ddl_s.t2 (id) where (id > 0) with (publish = 'insert', publish_via_partition_root = true);
create publication ddl_pub3 for table ddl_s.t3, tables in schema ddl_o;
comment on publication ddl_pub2 is 'some';
comment on schema ddl_x is 'extra';
comment on extension postgres_fdw is 'my fdw';
`;

// Roles are cluster-wide: each carries this test's prefix; blanks, quotes and capitals on purpose.
const roleName = (n: string) => `ddlgr_${process.pid}_${n}`;
const role = (n: string) => `"${roleName(n).replace(/"/g, '""')}"`;
const READER = role("reader");
const ODD = role('Odd "Role" x');
const GRANTER = role("Gr 'anter");

const GRANT_SETUP = String.raw`
create schema ddl_g;
grant usage on schema ddl_g to ${READER}, ${GRANTER};
alter default privileges in schema ddl_g grant select on tables to ${READER};
create table ddl_g.t (id serial primary key, a int, "B c" text, n int generated always as identity);
grant insert, update on ddl_g.t to ${ODD} with grant option;
grant delete on ddl_g.t to ${ODD};
grant select on ddl_g.t to public;
grant select ("B c"), update (a) on ddl_g.t to ${ODD};
grant references (id) on ddl_g.t to ${READER} with grant option;
grant select on ddl_g.t to ${GRANTER} with grant option;
grant usage on sequence ddl_g.t_id_seq to ${READER};
grant select on sequence ddl_g.t_n_seq to ${ODD};
set role ${GRANTER};
grant select on ddl_g.t to ${ODD};
reset role;
create table ddl_g.base (id int);
create view ddl_g.v as select id from ddl_g.base;
grant select on ddl_g.v to ${ODD};
revoke trigger, truncate on ddl_g.v from postgres;
create materialized view ddl_g.mv as select id from ddl_g.base;
revoke select on ddl_g.mv from ${READER};
create sequence ddl_g.s;
grant usage, select on sequence ddl_g.s to ${READER};
grant update on sequence ddl_g.s to ${ODD} with grant option;
create function ddl_g.f(a int) returns int language sql as 'select a';
revoke execute on function ddl_g.f(int) from public;
grant execute on function ddl_g.f(int) to ${ODD};
create procedure ddl_g.p() language sql as 'select 1';
grant execute on procedure ddl_g.p() to ${READER} with grant option;
create aggregate ddl_g.total(int) (sfunc = int4pl, stype = int);
revoke all on function ddl_g.total(int) from public;
create type ddl_g.e as enum ('a');
revoke usage on type ddl_g.e from public;
grant usage on type ddl_g.e to ${READER};
create domain ddl_g.d as int;
grant usage on domain ddl_g.d to ${ODD} with grant option;
create schema "G ""s""";
grant usage on schema "G ""s""" to ${READER};
grant create on schema "G ""s""" to ${ODD} with grant option;
revoke create on schema "G ""s""" from postgres;
create foreign data wrapper ddlg_w;
grant usage on foreign data wrapper ddlg_w to ${ODD};
create foreign data wrapper ddlg_w2;
create server ddlg_srv foreign data wrapper ddlg_w2;
grant usage on foreign server ddlg_srv to ${READER} with grant option;
`;

// pg_dump's own setting: what a script names must not depend on the session's path
const EMPTY_PATH = "set search_path = '';\n";

interface Case {
  label: string;
  request: DdlRequest;
  drop: string;
  /** Where the script runs: the test database unless told. */
  in?: string;
  roles?: boolean;
}

const g = "ddl_g";
const grantCases: Case[] = [
  { label: "table with grants, column grants, a grant by another grantor, default privileges and its sequences' grants", request: { type: "TABLE", name: "t", schema: g }, drop: `drop table ${g}.t` },
  { label: "view whose owner gave up privileges", request: { type: "VIEW", name: "v", schema: g }, drop: `drop view ${g}.v` },
  { label: "materialized view without a default privilege", request: { type: "MATERIALIZED VIEW", name: "mv", schema: g }, drop: `drop materialized view ${g}.mv` },
  { label: "sequence with grants", request: { type: "SEQUENCE", name: "s", schema: g }, drop: `drop sequence ${g}.s` },
  { label: "function without PUBLIC's EXECUTE", request: { type: "FUNCTION", name: "f", schema: g }, drop: `drop function ${g}.f(int)` },
  { label: "procedure granted with grant option", request: { type: "PROCEDURE", name: "p", schema: g }, drop: `drop procedure ${g}.p()` },
  { label: "aggregate without PUBLIC's EXECUTE", request: { type: "AGGREGATE", name: "total", schema: g }, drop: `drop aggregate ${g}.total(int)` },
  { label: "type without PUBLIC's USAGE", request: { type: "TYPE", name: "e", schema: g }, drop: `drop type ${g}.e` },
  { label: "domain with a grant", request: { type: "DOMAIN", name: "d", schema: g }, drop: `drop domain ${g}.d` },
  { label: "schema with grants", request: { type: "SCHEMA", name: 'G "s"' }, drop: `drop schema "G ""s"""` },
  { label: "foreign data wrapper with a grant", request: { type: "FOREIGN_DATA_WRAPPER", name: "ddlg_w" }, drop: "drop foreign data wrapper ddlg_w" },
  { label: "server with a grant", request: { type: "SERVER", name: "ddlg_srv" }, drop: "drop server ddlg_srv" },
].map((c) => ({ ...c, in: grantDb }));

const s = "ddl_s";
// the roles this file makes: the only ones its role dumps compare
const roles = ["Ddl Role", "ddl_grp", "ddl_solo"];
const cases: Case[] = [
  { label: "table with identity, generated, collation, checks, index, foreign key, trigger, comments", request: { type: "TABLE", name: "Order Items", schema: s }, drop: `drop table ${s}."Order Items"` },
  { label: "unlogged table", request: { type: "TABLE", name: "logs", schema: s }, drop: `drop table ${s}.logs` },
  { label: "partitioned table", request: { type: "TABLE", name: "part", schema: s }, drop: `drop table ${s}.part` },
  { label: "foreign table", request: { type: "TABLE", name: "ft", schema: s }, drop: `drop foreign table ${s}.ft` },
  { label: "view", request: { type: "VIEW", name: "pv", schema: s }, drop: `drop view ${s}.pv` },
  { label: "materialized view", request: { type: "MATERIALIZED VIEW", name: "pm", schema: s }, drop: `drop materialized view ${s}.pm` },
  { label: "index", request: { type: "INDEX", name: "parent_neg", schema: s }, drop: `drop index ${s}.parent_neg` },
  { label: "sequence", request: { type: "SEQUENCE", name: "seq1", schema: s }, drop: `drop sequence ${s}.seq1` },
  { label: "owned sequence", request: { type: "SEQUENCE", name: "seq2", schema: s }, drop: `drop sequence ${s}.seq2` },
  { label: "function by arguments", request: { type: "FUNCTION", name: "f", schema: s, extra: "a integer" }, drop: `drop function ${s}.f(integer)` },
  { label: "procedure", request: { type: "PROCEDURE", name: "p1", schema: s }, drop: `drop procedure ${s}.p1(int)` },
  { label: "aggregate", request: { type: "AGGREGATE", name: "mysum", schema: s }, drop: `drop aggregate ${s}.mysum(int)` },
  { label: "trigger", request: { type: "TRIGGER", name: "set_updated_at", schema: s, extra: "t2" }, drop: `drop trigger set_updated_at on ${s}.t2` },
  { label: "constraint", request: { type: "CONSTRAINT", name: "parent_pos", schema: s }, drop: `alter table ${s}.parent drop constraint parent_pos` },
  { label: "domain constraint", request: { type: "CONSTRAINT", name: "posint_check", schema: s }, drop: `alter domain ${s}.posint drop constraint posint_check` },
  { label: "enum", request: { type: "TYPE", name: "level", schema: s }, drop: `drop type ${s}.level` },
  { label: "composite type", request: { type: "TYPE", name: "pair", schema: s }, drop: `drop type ${s}.pair` },
  { label: "range type", request: { type: "TYPE", name: "floatr", schema: s }, drop: `drop type ${s}.floatr` },
  { label: "domain", request: { type: "DOMAIN", name: "posint", schema: s }, drop: `drop domain ${s}.posint` },
  { label: "libc collation", request: { type: "COLLATION", name: "c1", schema: s }, drop: `drop collation ${s}.c1` },
  { label: "icu collation", request: { type: "COLLATION", name: "ci", schema: s }, drop: `drop collation ${s}.ci` },
  { label: "text search configuration", request: { type: "TEXT_SEARCH_CONFIGURATION", name: "cfg", schema: s }, drop: `drop text search configuration ${s}.cfg` },
  { label: "text search dictionary", request: { type: "TEXT_SEARCH_DICTIONARY", name: "dict", schema: s }, drop: `drop text search dictionary ${s}.dict` },
  { label: "rule", request: { type: "RULE", name: "r1", schema: s, extra: "t3" }, drop: `drop rule r1 on ${s}.t3` },
  { label: "rule with two actions and a comment", request: { type: "RULE", name: "r_multi", schema: s, extra: "t4" }, drop: `drop rule r_multi on ${s}.t4` },
  { label: "table with a serial, other schemas' names, identity options, storage settings, policies, a disabled trigger and comments",
    request: { type: "TABLE", name: "orders", schema: s }, drop: `drop table ${s}.orders` },
  { label: "partition", request: { type: "TABLE", name: "part2_a", schema: s }, drop: `drop table ${s}.part2_a` },
  { label: "inheriting table", request: { type: "TABLE", name: "kid", schema: s }, drop: `drop table ${s}.kid` },
  { label: "typed table", request: { type: "TABLE", name: "typed", schema: s }, drop: `drop table ${s}.typed` },
  { label: "foreign table with column options", request: { type: "TABLE", name: "ft2", schema: s }, drop: `drop foreign table ${s}.ft2` },
  { label: "view over other schemas", request: { type: "VIEW", name: "cust_view", schema: s }, drop: `drop view ${s}.cust_view` },
  { label: "table referring to a table of public", request: { type: "TABLE", name: "pt_ref", schema: s }, drop: `drop table ${s}.pt_ref` },
  { label: "view over a table of public", request: { type: "VIEW", name: "pt_view", schema: s }, drop: `drop view ${s}.pt_view` },
  { label: "clustered index with a comment", request: { type: "INDEX", name: "orders_cust", schema: s }, drop: `drop index ${s}.orders_cust` },
  { label: "disabled trigger with a comment", request: { type: "TRIGGER", name: "orders_touch", schema: s, extra: "orders" }, drop: `drop trigger orders_touch on ${s}.orders` },
  { label: "restrictive policy", request: { type: "POLICY", name: "p_strict", schema: s, extra: "orders" }, drop: `drop policy p_strict on ${s}.orders` },
  { label: "policy with a comment", request: { type: "POLICY", name: "p_read", schema: s, extra: "orders" }, drop: `drop policy p_read on ${s}.orders` },
  { label: "constraint with a comment", request: { type: "CONSTRAINT", name: "orders_pkey", schema: s, extra: "orders" }, drop: `alter table ${s}.orders drop constraint orders_pkey` },
  { label: "domain with a collation and a constraint not validated", request: { type: "DOMAIN", name: "nv", schema: s }, drop: `drop domain ${s}.nv` },
  { label: "composite type with a collation", request: { type: "TYPE", name: "tagged", schema: s }, drop: `drop type ${s}.tagged` },
  { label: "range type with subtype_diff and a multirange name", request: { type: "TYPE", name: "fr2", schema: s }, drop: `drop type ${s}.fr2` },
  { label: "publication with a column list and a row filter", request: { type: "PUBLICATION", name: "ddl_pub2" }, drop: "drop publication ddl_pub2" },
  { label: "publication of schemas", request: { type: "PUBLICATION", name: "ddl_pub3" }, drop: "drop publication ddl_pub3" },
  { label: "schema", request: { type: "SCHEMA", name: "ddl_x" }, drop: "drop schema ddl_x" },
  { label: "extension", request: { type: "EXTENSION", name: "postgres_fdw" }, drop: "drop extension postgres_fdw" },
  { label: "event trigger", request: { type: "EVENT_TRIGGER", name: "ddl_evt" }, drop: "drop event trigger ddl_evt" },
  { label: "foreign data wrapper", request: { type: "FOREIGN_DATA_WRAPPER", name: "ddl_w2" }, drop: "drop foreign data wrapper ddl_w2" },
  { label: "server", request: { type: "SERVER", name: "ddl_srv2" }, drop: "drop server ddl_srv2" },
  { label: "publication", request: { type: "PUBLICATION", name: "ddl_pub" }, drop: "drop publication ddl_pub" },
  { label: "role", request: { type: "USER", name: "Ddl Role" }, drop: `drop role "Ddl Role"`, in: "postgres", roles: true },
  { label: "group role", request: { type: "ROLE", name: "ddl_solo" }, drop: "drop role ddl_solo", in: "postgres", roles: true },
  { label: "database", request: { type: "DATABASE", name: scratchDb }, drop: `drop database ${scratchDb}`, in: "postgres" },
  { label: "tablespace", request: { type: "TABLESPACE", name: "ddl_ts" }, drop: "drop tablespace ddl_ts", in: "postgres" },
];

describe.skipIf(!clusterReady)("scripts of existing objects", () => {
  const conn = profile(db);
  const script = (r: DdlRequest, on = db) => scalarOf(on === db ? conn : profile(on), ddlQuery(r));

  beforeAll(() => {
    psql(`create database ${db}`);
    psql(`create database ${empty}`);
    psql(`create database ${scratchDb} connection limit 5; comment on database ${scratchDb} is 'scratch ''db'''`);
    psql(`create role "Ddl Role" login createdb connection limit 3 valid until '2030-01-01 00:00:00+00'; create role ddl_grp nologin; create role ddl_solo nologin noinherit bypassrls connection limit 2; create role ddl_pol nologin; grant ddl_grp to "Ddl Role" with admin option;`);
    mkdirSync(space, { recursive: true });
    execFileSync("chown", ["postgres", space]);
    psql(`create tablespace ddl_ts location '${space}'`);
    psqlScript(SETUP, db);
    psql(`create database ${grantDb}`);
    psql(`create database ${grantEmpty}`);
    psql(`create role ${READER}; create role ${ODD}; create role ${GRANTER}`);
    psqlScript(GRANT_SETUP, grantDb);
  });
  afterAll(() => {
    psql(`drop database if exists ${db}`);
    psql(`drop database if exists ${empty}`);
    psql(`drop database if exists ${scratchDb}`);
    psql(`drop database if exists ${grantDb}`);
    psql(`drop database if exists ${grantEmpty}`);
    psql(`drop role if exists ${READER}; drop role if exists ${ODD}; drop role if exists ${GRANTER}`);
    psql(`drop role if exists "Ddl Role"; drop role if exists ddl_grp; drop role if exists ddl_solo; drop role if exists ddl_pol; drop tablespace if exists ddl_ts`);
  });

  it.each([...cases, ...grantCases])("$label: script, drop, run, script again", async (c) => {
    const where = c.in ?? db;
    const dumped = where === "postgres" ? db : where;
    // without privileges and with them, as pg_dump writes them
    const dump = () => (c.roles ? pgDumpRoles(roles) : `${dumpBody(pgDump(dumped))}\n\n-- with privileges\n${dumpBody(pgDumpWithPrivileges(dumped))}`);
    const before = dump();
    const first = await script(c.request, dumped);
    expect(first, "a script").toBeTruthy();
    psqlScript(c.drop, where);
    psqlScript(EMPTY_PATH + first!, where);
    const second = await script(c.request, dumped);
    expect(second).toBe(first);
    expect(c.roles ? pgDumpRoles(roles) : dump()).toBe(before);
  });

  it("writes a subscription with the placeholder connection", async () => {
    psql(`create subscription ddl_sub connection 'host=nowhere dbname=x' publication p1, "P 2" with (connect = false, enabled = false, slot_name = 'ddl_slot', synchronous_commit = 'off')`, db);
    try {
      expect(await script({ type: "SUBSCRIPTION", name: "ddl_sub" })).toBe(
        "CREATE SUBSCRIPTION ddl_sub\n  CONNECTION 'host=... dbname=... user=...'\n  PUBLICATION p1, \"P 2\"\n  WITH (enabled = false, slot_name = 'ddl_slot', synchronous_commit = 'off');",
      );
    } finally {
      psql("alter subscription ddl_sub set (slot_name = none); drop subscription ddl_sub", db);
    }
  });

  it("re-creates the whole database from its scripts as pg_dump shows it", async () => {
    // in an order that puts what an object needs before it; indexes, triggers and
    // the constraints of a table come with the table
    const order: DdlRequest[] = [
      ...["ddl_s", "ddl_x", "ddl_o"].map((name) => ({ type: "SCHEMA", name })),
      { type: "TYPE", name: "status", schema: "ddl_o" },
      { type: "TABLE", name: "customers", schema: "ddl_o" },
      { type: "TABLE", name: "ddl_pt", schema: "public" },
      { type: "EXTENSION", name: "postgres_fdw" },
      ...["ddl_w", "ddl_w2"].map((name) => ({ type: "FOREIGN_DATA_WRAPPER", name })),
      ...["ddl_srv", "ddl_srv2"].map((name) => ({ type: "SERVER", name })),
      ...["c1", "ci"].map((name) => ({ type: "COLLATION", name, schema: s })),
      ...["level", "mood", "pair", "pair2", "floatr", "tagged"].map((name) => ({ type: "TYPE", name, schema: s })),
      ...["posint", "nv"].map((name) => ({ type: "DOMAIN", name, schema: s })),
      ...["touch", "f", "g", "evt", "fdiff"].map((name) => ({ type: "FUNCTION", name, schema: s })),
      { type: "TYPE", name: "fr2", schema: s },
      { type: "PROCEDURE", name: "p1", schema: s },
      { type: "AGGREGATE", name: "mysum", schema: s },
      // t1 brings the sequence it owns
      ...["parent", "Order Items", "logs", "part", "t1", "t2", "t3", "t4", "t4_log", "a\\b", "ft", "orders", "part2", "part2_a", "base", "kid", "typed", "ft2", "pt_ref"].map((name) => ({ type: "TABLE", name, schema: s })),
      { type: "SEQUENCE", name: "seq1", schema: s },
      ...["pv", "cust_view", "pt_view"].map((name) => ({ type: "VIEW", name, schema: s })),
      { type: "MATERIALIZED_VIEW", name: "pm", schema: s },
      { type: "RULE", name: "r1", schema: s, extra: "t3" },
      { type: "RULE", name: "r_multi", schema: s, extra: "t4" },
      { type: "TEXT_SEARCH_DICTIONARY", name: "dict", schema: s },
      { type: "TEXT_SEARCH_CONFIGURATION", name: "cfg", schema: s },
      { type: "EVENT_TRIGGER", name: "ddl_evt" },
      ...["ddl_pub", "ddl_pub2", "ddl_pub3"].map((name) => ({ type: "PUBLICATION", name })),
    ];
    const parts: string[] = [];
    for (const r of order) {
      const text = await script(r);
      expect(text, `${r.type} ${r.name}`).toBeTruthy();
      parts.push(text!);
    }
    psqlScript(EMPTY_PATH + parts.join("\n\n"), empty);
    expect(dumpBody(pgDump(empty))).toBe(dumpBody(pgDump(db)));
  }, 120_000);

  it("re-creates the privileges of every object in a database without default privileges", async () => {
    const order: DdlRequest[] = [
      { type: "SCHEMA", name: g }, { type: "SCHEMA", name: 'G "s"' }, { type: "FOREIGN_DATA_WRAPPER", name: "ddlg_w2" },
      ...grantCases.map((c) => c.request).filter((r) => r.type !== "SCHEMA"),
      { type: "TABLE", name: "base", schema: g },
    ].sort((a, b) => Number(a.type === "VIEW" || a.type.startsWith("MATERIALIZED")) - Number(b.type === "VIEW" || b.type.startsWith("MATERIALIZED")));
    const parts: string[] = [];
    for (const r of order) parts.push((await script(r, grantDb))!);
    psqlScript(EMPTY_PATH + parts.join("\n\n"), grantEmpty);
    // the source's default privileges are not an object's script
    const withoutDefaults = (text: string) => dumpBody(text).split("\n").filter((l) => !l.startsWith("ALTER DEFAULT PRIVILEGES")).join("\n").replace(/\n{3,}/g, "\n\n").trim();
    expect(withoutDefaults(pgDumpWithPrivileges(grantEmpty))).toBe(withoutDefaults(pgDumpWithPrivileges(grantDb)));
  }, 60_000);

  it("a rule's script with two actions is one statement to both splitters: it runs through the core", async () => {
    const request: DdlRequest = { type: "RULE", name: "r_multi", schema: s, extra: "t4" };
    const text = (await script(request))!;
    expect(splitStatements(text).map((st) => st.text.split("\n")[0])).toEqual([expect.stringMatching(/^CREATE RULE r_multi AS/), expect.stringMatching(/^COMMENT ON RULE/)]);
    const before = dumpBody(pgDump(db));
    psqlScript(`drop rule r_multi on ${s}.t4`, db);
    // the core splits what it is given before it runs each statement
    await core("execute_query", { connection: conn, sql: text, binds: {}, maxRows: 10 });
    expect(dumpBody(pgDump(db))).toBe(before);
    psqlScript(`insert into ${s}.t4 values (2)`, db);
    expect(psql(`select x, note from ${s}.t4_log order by x`, db)).toEqual(["2|a;b", "20|)"]);
    psqlScript(`truncate ${s}.t4, ${s}.t4_log`, db);
  });

  it("leaves the session's search_path as it was, inside a transaction too", () => {
    const rows = psql(`begin; set local search_path = ddl_o, ddl_s; ${ddlQuery({ type: "TABLE", name: "orders", schema: s })}; show search_path; commit;`, db);
    expect(rows[rows.length - 1]).toBe("ddl_o, ddl_s");
    expect(rows.join("\n")).toContain("CREATE SEQUENCE ddl_s.orders_id_seq AS integer");
  });

  it("scripts the foreign key after the indexes and no index of the primary key", async () => {
    const text = (await script({ type: "TABLE", name: "Order Items", schema: s }))!;
    const create = text.slice(0, text.indexOf(");") + 2);
    expect(create).not.toContain("FOREIGN KEY");
    expect(text.indexOf("CREATE INDEX oi_name")).toBeLessThan(text.indexOf("ADD CONSTRAINT oi_parent_fk FOREIGN KEY"));
    expect(text).not.toMatch(/CREATE UNIQUE INDEX "Order Items_pkey"/);
    expect(text).toContain('  CONSTRAINT "Order Items_pkey" PRIMARY KEY (id),\n  CONSTRAINT "Order Items_code_key" UNIQUE (code),\n  CONSTRAINT total_pos CHECK');
  });

  it.each([
    ["no argument text: every overload", undefined, 3],
    ["the server's argument text", "a integer, b integer", 1],
    ["with IN", "IN a text", 1],
    ["nothing matches", "a date", 0],
  ])("overloads of f, %s", async (_, extra, count) => {
    const text = (await script({ type: "FUNCTION", name: "f", schema: s, extra })) ?? "";
    expect(text.split("CREATE OR REPLACE FUNCTION").length - 1).toBe(count);
    if (count === 3) expect(text.split(";\n\nCREATE OR REPLACE FUNCTION").length).toBe(3);
  });

  it.each([["ddl_s.mood"], ["x ddl_s.mood"], ["IN x mood"]])("argument text %s matches the routine with the schema prefix", async (args) => {
    const given = args.startsWith("x") || args.startsWith("IN") ? args : `x ${args}`;
    expect(await script({ type: "FUNCTION", name: "g", schema: s, extra: given })).toContain("CREATE OR REPLACE FUNCTION ddl_s.g(x ddl_s.mood)");
  });

  it("reads the same with standard_conforming_strings off", async () => {
    const off = profile(db, { id: "test-off", initSql: "set standard_conforming_strings = off" });
    const on = await script({ type: "TABLE", name: "a\\b", schema: s });
    expect(on).toContain('CREATE TABLE ddl_s."a\\b"');
    expect(await scalarOf(off, ddlQuery({ type: "TABLE", name: "a\\b", schema: s }))).toBe(on);
  });
});
