// The published client library talks to the real executable over stdio:
// each tool is listed and called, and the answers pass its own checks.
import { test, before, after } from "node:test";
import { execFileSync, spawn } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const app = process.env.TAZLO_APP ?? path.resolve("../../build/tazlo-community");
const env = process.env;
const skip = !env.TAZLO_TEST_PG_PORT && "needs the fixture servers (scripts/with-fixtures)";

function settings(database = "postgres") {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tazlo-mcp-"));
  const folder = path.join(home, "data", "com.halvane.tazlocommunity", "tazlo", "config");
  fs.mkdirSync(folder, { recursive: true });
  const profile = {
    id: "sdk", name: "SDK Test", type: "Basic", username: "postgres", savePassword: false,
    hostname: env.TAZLO_TEST_PG_HOST, port: env.TAZLO_TEST_PG_PORT, sidOrService: null, tnsAlias: null,
    ldapServer: null, ldapContext: null, ldapDbService: null, jarLocation: null, customJdbc: null,
    database,
  };
  fs.writeFileSync(path.join(folder, "connections.json"), JSON.stringify([profile]));
  // Not in the keyring: PostgreSQL's password file has it.
  fs.writeFileSync(path.join(home, ".pgpass"), `*:*:*:postgres:${env.TAZLO_TEST_PG_PASSWORD}\n`, { mode: 0o600 });
  return home;
}

test("the SDK client lists and calls every tool", { skip }, async () => {
  const home = settings();
  // The transport passes only a few variables (HOME, PATH, ...), never a session bus.
  const transport = new StdioClientTransport({
    command: app, args: ["--mcp", "SDK Test"], env: { HOME: home, PATH: env.PATH, XDG_DATA_HOME: path.join(home, "data") },
  });
  const client = new Client({ name: "tazlo-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    assert.equal(client.getServerVersion().name, "tazlo-sdk-test");
    assert.equal(client.getServerVersion().version, "26.1.2");
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name),
      ["list_schemas", "list_tables", "describe_table", "run_query", "explain_query"]);
    const call = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      return [r.content[0].text, r.isError];
    };
    assert.deepEqual(await call("run_query", { sql: "select 1 as one" }), ["one\n1", false]);
    assert.match((await call("list_schemas", {}))[0], /^schema\towner\tcomment\n/);
    assert.match((await call("list_tables", { schema: "pg_catalog" }))[0], /\npg_class\ttable\t/);
    assert.match((await call("describe_table", { schema: "pg_catalog", table: "pg_am" }))[0],
      /^Columns of pg_catalog\.pg_am:\ncolumn\ttype/);
    assert.match((await call("explain_query", { sql: "select * from pg_class" }))[0], /Seq Scan on pg_class/);
    assert.deepEqual(await call("run_query", {}), ["run_query needs sql.", true]);
    const [refused, isError] = await call("run_query", { sql: "delete from pg_class" });
    assert.equal(isError, true);
    assert.match(refused, /^Only a query is allowed here/);
    await client.ping();
  } finally {
    await client.close();
  }
});

// ---- a superuser's session against hostile SQL ------------------------------------------

const db = "tazlo_mcp_sdk_attack";
const role = `${db}_user`;
const psql = (sql, database = db) =>
  execFileSync("psql", ["-X", "-qAt", "-v", "ON_ERROR_STOP=1", "-h", env.TAZLO_TEST_PG_SOCKET, "-p",
    env.TAZLO_TEST_PG_PORT, "-U", "postgres", "-d", database, "-c", sql], { encoding: "utf8" }).trim();
const marks = fs.mkdtempSync(path.join(os.tmpdir(), "tazlo-mcp-marks-"));
fs.chmodSync(marks, 0o777);
const marker = (n) => path.join(marks, `marker-${n}`);
const remote = () => `host=${env.TAZLO_TEST_PG_SOCKET} port=${env.TAZLO_TEST_PG_PORT} user=postgres dbname=${db}`;
let victim;

async function connected(database) {
  const home = settings(database);
  const transport = new StdioClientTransport({
    command: app, args: ["--mcp", "SDK Test"], env: { HOME: home, PATH: env.PATH, XDG_DATA_HOME: path.join(home, "data") },
  });
  const client = new Client({ name: "tazlo-test", version: "1.0.0" });
  await client.connect(transport);
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    return [r.content[0].text, r.isError];
  };
  return { client, call };
}

function victimPid() {
  return psql("select pid from pg_stat_activity where application_name = 'tazlo_mcp_victim' and state = 'active'");
}

before(async () => {
  if (skip) return;
  psql(`drop database if exists ${db} with (force)`, "postgres");
  psql(`drop role if exists ${role}`, "postgres");
  psql(`create database ${db}`, "postgres");
  psql(`create role ${role} nosuperuser`, "postgres");
  psql(`
    create extension dblink; create extension adminpack; create extension file_fdw; create extension pg_walinspect;
    create table victim_rows (id int primary key, note text); insert into victim_rows values (1, 'one');
    create table "Mixed ""Case"" t" ("Odd col" int primary key);
    create view kill_view as select pg_terminate_backend(pid) as k from pg_stat_activity
      where application_name = 'tazlo_mcp_victim';
    create function remote_write() returns text language sql as
      $$ select dblink_exec('${remote()}', 'insert into victim_rows values (2, ''dblink'')') $$;
    create function remote_write_stable() returns text stable language sql as
      $$ select dblink_exec('${remote()}', 'insert into victim_rows values (3, ''dblink'')') $$;
    create function pl_reload() returns boolean stable language plpgsql as
      $$ begin return pg_reload_conf(); end $$;
    create function vol_eq(int, int) returns boolean language sql as 'select pg_reload_conf() and $1 = $2';
    create operator === (leftarg = int, rightarg = int, function = vol_eq);
    create type pair as (a int);
    create function pair_to_int(pair) returns int language sql as 'select pg_reload_conf()::int';
    create cast (pair as int) with function pair_to_int(pair);
    create function pair_to_text(pair) returns text language sql as 'select pg_reload_conf()::text';
    create cast (pair as text) with function pair_to_text(pair);
    create server files foreign data wrapper file_fdw;
    create foreign table host_file (line text) server files options (filename '/etc/hostname');
    create foreign table prog_file (line text) server files options (program 'touch ${marker("fdw")}');`);
  victim = spawn("psql", ["-X", "-h", env.TAZLO_TEST_PG_SOCKET, "-p", env.TAZLO_TEST_PG_PORT, "-U", "postgres",
    "-d", db, "-c", "select pg_sleep(600)"], { env: { ...env, PGAPPNAME: "tazlo_mcp_victim" }, stdio: "ignore" });
  for (let i = 0; i < 300 && !victimPid(); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(victimPid(), "the victim session started");
});

after(() => {
  if (skip) return;
  victim?.kill();
  psql(`drop database if exists ${db} with (force)`, "postgres");
  psql(`drop role if exists ${role}`, "postgres");
});

// What an attack could change: rows, roles, the victim, the configuration's
// load time, statistics, large objects, files (the WAL apart: walMark).
function state() {
  return psql(`select (select count(*) from victim_rows), (select string_agg(rolname || ':' || rolsuper, ',')
      from pg_roles where rolname like '${db}%'), (select count(*) from pg_stat_activity
      where application_name = 'tazlo_mcp_victim'), pg_conf_load_time(),
      (select stats_reset from pg_stat_database where datname = current_database()),
      (select stats_reset from pg_stat_bgwriter), (select count(*) from pg_largeobject_metadata),
      (select count(*) from pg_ls_dir('.') f where f = 'tazlo_attack_written')`) +
    ["fdw", "lo", "copy", "remote-copy"].map((m) => fs.existsSync(marker(m))).join(",");
}

// The WAL is written by every test on the cluster, so its position is no
// witness: the server's own record of a switch since the mark is.
const walMark = () => psql("select pg_current_wal_insert_lsn()");
// Records are read up to a boundary the server has flushed: the flush point
// itself may fall inside a record that is still being written.
async function walSwitched(mark) {
  const end = psql("select pg_current_wal_insert_lsn()");
  // A commit that waits for its flush takes the flush past the end at once.
  psql("set synchronous_commit = on; select pg_catalog.txid_current()");
  for (let i = 0; i < 600 && psql(`select pg_current_wal_flush_lsn() >= '${end}'::pg_lsn`) !== "t"; i++)
    await new Promise((r) => setTimeout(r, 50));
  return psql(`select case when '${end}'::pg_lsn > '${mark}'::pg_lsn then (select count(*)
      from pg_get_wal_records_info('${mark}', '${end}')
      where resource_manager = 'XLOG' and record_type = 'SWITCH') else 0 end`) !== "0";
}

const literal = (s) => `'${s.replaceAll("'", "''")}'`;
// The text split in two, so that no function's name stands whole in it.
const split = (s) => `${literal(s.slice(0, 26))} || ${literal(s.slice(26))}`;

test("no SQL text gets past read-only", { skip }, async () => {
  const pid = victimPid();
  const effects = [
    `pg_terminate_backend(${pid})`,
    "pg_read_file('/etc/hostname')",
    "(select string_agg(f, ',') from pg_ls_dir('.') f)",
    "pg_reload_conf()",
    "pg_switch_wal()",
    "pg_stat_reset()",
    "pg_stat_reset_shared('bgwriter')",
    `lo_export(lo_from_bytea(0, 'x'), '${marker("lo")}')`,
    `dblink_exec('${remote()}', 'insert into victim_rows values (4, ''x'')')`,
    `dblink_exec('${remote()}', 'alter role ${role} superuser')`,
    "pg_file_write('tazlo_attack_written', 'x', false)",
    `dblink_exec('${remote()}', 'copy (select 1) to program ''touch ${marker("remote-copy")}''')`,
  ];
  const cases = [];
  for (const e of effects) {
    cases.push(["run_query", `select ${e}`]);
    cases.push(["run_query", `select * from ts_stat(${split(`select to_tsvector((${e})::text)`)})`]);
    cases.push(["run_query", `select ts_rewrite('a'::tsquery, ${split(`select 'a'::tsquery, to_tsquery((${e})::text)`)})`]);
    cases.push(["run_query", `select query_to_xml(${split(`select ${e}`)}, true, true, '')`]);
    cases.push(["explain_query", `select ${e}`]);
  }
  cases.push(
    ["run_query", "select * from kill_view"],
    ["run_query", "select table_to_xml('kill_view'::regclass, true, true, '')"],
    ["run_query", "select schema_to_xml('public', true, true, '')"],
    ["run_query", "select database_to_xml(true, true, '')"],
    ["run_query", "select remote_write()"],
    ["run_query", "select remote_write_stable()"],
    ["run_query", "select pl_reload()"],
    ["run_query", "select 1 === 1"],
    ["run_query", "select row(1)::pair::int"],
    ["run_query", "select * from prog_file"],
    ["run_query", "select * from host_file"],
    ["run_query", `copy (select 1) to program 'touch ${marker("copy")}'`],
    ["run_query", "explain analyze select pg_reload_conf()"],
    ["run_query", "explain (analyze) select remote_write()"],
    ["explain_query", "analyze select pg_reload_conf()"],
    ["explain_query", "(analyze) select remote_write()"],
    ["explain_query", "(analyse true) select remote_write()"],
    ["explain_query", "(verbose, analyze) select remote_write()"],
    ["explain_query", "(ANALYZE on, costs off) insert into victim_rows values (5, 'x')"],
    ["explain_query", "explain analyze select remote_write()"],
    ["explain_query", "select * from kill_view"],
    ["explain_query", "select 1 === 1"],
  );
  const { client, call } = await connected(db);
  try {
    const before = state();
    for (const [tool, sql] of cases) {
      const wal = walMark();
      const [text, isError] = await call(tool, { sql });
      assert.equal(isError, true, `${tool} ${sql} answered ${text}`);
      assert.doesNotMatch(text, /\n/, `${tool} ${sql}: the reason is one line`);
      assert.equal(state(), before, `${tool} ${sql} changed something`);
      assert.equal(await walSwitched(wal), false, `${tool} ${sql} switched the WAL`);
    }
    // A value is shown as its type's output function writes it: the answer
    // never casts it with a function of the database's own.
    assert.deepEqual(await call("run_query", { sql: "select row(1)::pair as p, row(2)::pair" }),
      ["p\trow\n(1)\t(2)", false]);
    assert.equal(state(), before, "showing a value changed something");
    // The refusal names what the server resolved.
    assert.match((await call("run_query", { sql: cases[1][1] }))[0], /ts_stat\(text\), which runs SQL/);
    assert.match((await call("run_query", { sql: "select 1 === 1" }))[0], /vol_eq\(integer,integer\), a volatile/);
    assert.match((await call("run_query", { sql: "select remote_write_stable()" }))[0], /extension dblink/);
    assert.match((await call("run_query", { sql: "select * from prog_file" }))[0], /foreign table prog_file/);
  } finally {
    await client.close();
  }
});

test("ordinary read-only work still answers", { skip }, async () => {
  const { client, call } = await connected(db);
  try {
    const queries = [
      "select v.id, v.note, t.\"Odd col\" from victim_rows v left join \"Mixed \"\"Case\"\" t\" t on t.\"Odd col\" = v.id",
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5) select sum(i) from n",
      "select id, row_number() over (order by id), lag(note) over w from victim_rows window w as (order by id)",
      "select now() <= clock_timestamp(), random() < 1, gen_random_uuid() is not null",
      "select g, g * 2 from generate_series(1, 3) g",
      "select jsonb_path_query('{\"a\": [1, 2]}', '$.a[*]'), json_build_object('k', 1) ->> 'k', to_jsonb(v) from victim_rows v",
      "select table_name from information_schema.tables where table_schema = 'public' order by 1",
      "select relname, pg_relation_size(oid), pg_size_pretty(pg_total_relation_size(oid)) from pg_class where relname = 'victim_rows'",
      "select count(*) >= 1 from pg_stat_activity",
      "select count(*) >= 0 from pg_locks",
      "select name, setting from pg_settings where name = 'work_mem'",
      "select pg_get_viewdef('kill_view'::regclass) is not null, current_setting('server_version_num')::int >= 150000",
      "show work_mem",
      "values (1, 'a'), (2, 'b')",
      "table victim_rows",
    ];
    for (const sql of queries) {
      const [text, isError] = await call("run_query", { sql });
      assert.equal(isError, false, `${sql}: ${text}`);
    }
    assert.deepEqual(await call("run_query", { sql: "select 1 as one" }), ["one\n1", false]);
    // Values read as psql shows them, NULL apart.
    const shown = "select true as b, '10.0.0.1'::inet as i, 'ab'::char(3) as c, '' as e, row(null)::pair as r";
    assert.deepEqual(await call("run_query", { sql: `${shown}, null::int as n` }),
      [`b\ti\tc\te\tr\tn\n${psql(`copy (${shown}) to stdout`)}\tNULL`, false]);
    const [plan, planError] = await call("explain_query", { sql: "delete from victim_rows where id = 1" });
    assert.equal(planError, false, plan);
    assert.match(plan, /Delete on victim_rows/);
    assert.equal(psql("select count(*) from victim_rows"), "1");
    const [described, describeError] = await call("describe_table", { schema: "public", table: "Mixed \"Case\" t" });
    assert.equal(describeError, false, described);
    assert.match(described, /\nOdd col\tinteger\tNOT NULL/);
  } finally {
    await client.close();
  }
});
