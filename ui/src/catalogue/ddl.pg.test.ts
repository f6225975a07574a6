// Scripts of every script type against the fixture cluster: create, script,
// drop, run the script with psql, script again; the two scripts and the
// pg_dump of the database before and after are equal.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ddlQuery, type DdlRequest } from "./ddl";
import { clusterReady, dumpBody, pgDump, pgDumpRoles, profile, psql, psqlScript, scalarOf } from "./testCluster";

const db = `ddl_src_${process.pid}`;
const empty = `ddl_dst_${process.pid}`;
const scratchDb = `ddl_db_${process.pid}`;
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
`;

interface Case {
  label: string;
  request: DdlRequest;
  drop: string;
  /** Where the script runs: the test database unless told. */
  in?: string;
  roles?: boolean;
}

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
  const script = (r: DdlRequest) => scalarOf(conn, ddlQuery(r));

  beforeAll(() => {
    psql(`create database ${db}`);
    psql(`create database ${empty}`);
    psql(`create database ${scratchDb} connection limit 5; comment on database ${scratchDb} is 'scratch ''db'''`);
    psql(`create role "Ddl Role" login createdb connection limit 3 valid until '2030-01-01 00:00:00+00'; create role ddl_grp nologin; create role ddl_solo nologin noinherit bypassrls connection limit 2; grant ddl_grp to "Ddl Role" with admin option;`);
    mkdirSync(space, { recursive: true });
    execFileSync("chown", ["postgres", space]);
    psql(`create tablespace ddl_ts location '${space}'`);
    psqlScript(SETUP, db);
  });
  afterAll(() => {
    psql(`drop database if exists ${db}`);
    psql(`drop database if exists ${empty}`);
    psql(`drop database if exists ${scratchDb}`);
    psql(`drop role if exists "Ddl Role"; drop role if exists ddl_grp; drop role if exists ddl_solo; drop tablespace if exists ddl_ts`);
  });

  it.each(cases)("$label: script, drop, run, script again", async (c) => {
    const where = c.in ?? db;
    const dump = () => (c.roles ? pgDumpRoles(roles) : dumpBody(pgDump(c.in === "postgres" && c.request.type !== "DATABASE" ? db : db)));
    const before = dump();
    const first = await script(c.request);
    expect(first, "a script").toBeTruthy();
    psqlScript(c.drop, where);
    psqlScript(first!, where);
    const second = await script(c.request);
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
      ...["ddl_s", "ddl_x"].map((name) => ({ type: "SCHEMA", name })),
      { type: "EXTENSION", name: "postgres_fdw" },
      ...["ddl_w", "ddl_w2"].map((name) => ({ type: "FOREIGN_DATA_WRAPPER", name })),
      ...["ddl_srv", "ddl_srv2"].map((name) => ({ type: "SERVER", name })),
      ...["c1", "ci"].map((name) => ({ type: "COLLATION", name, schema: s })),
      ...["level", "mood", "pair", "floatr"].map((name) => ({ type: "TYPE", name, schema: s })),
      { type: "DOMAIN", name: "posint", schema: s },
      ...["touch", "f", "g", "evt"].map((name) => ({ type: "FUNCTION", name, schema: s })),
      { type: "PROCEDURE", name: "p1", schema: s },
      { type: "AGGREGATE", name: "mysum", schema: s },
      ...["parent", "Order Items", "logs", "part", "t1", "t2", "t3", "a\\b", "ft"].map((name) => ({ type: "TABLE", name, schema: s })),
      ...["seq1", "seq2"].map((name) => ({ type: "SEQUENCE", name, schema: s })),
      { type: "VIEW", name: "pv", schema: s },
      { type: "MATERIALIZED_VIEW", name: "pm", schema: s },
      { type: "RULE", name: "r1", schema: s, extra: "t3" },
      { type: "TEXT_SEARCH_DICTIONARY", name: "dict", schema: s },
      { type: "TEXT_SEARCH_CONFIGURATION", name: "cfg", schema: s },
      { type: "EVENT_TRIGGER", name: "ddl_evt" },
      { type: "PUBLICATION", name: "ddl_pub" },
    ];
    const parts: string[] = [];
    for (const r of order) {
      const text = await script(r);
      expect(text, `${r.type} ${r.name}`).toBeTruthy();
      parts.push(text!);
    }
    psqlScript(parts.join("\n\n"), empty);
    expect(dumpBody(pgDump(empty))).toBe(dumpBody(pgDump(db)));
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
