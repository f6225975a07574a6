// The create forms on the fixture cluster: each form's script runs through
// the real core as Create sends it, and psql sees what it made.
import { execFileSync } from "node:child_process";
import { chownSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { clusterReady, lineCore, profile, psql } from "../testCluster";
import { Preview } from "../properties/apply";
import { realStatements } from "./CreateDialog";
import { FORMS, initialState } from "./forms";
import { MASK, scriptOf, statementsOf, type Values } from "./model";

const pid = process.pid;
const db = `create_${pid}`;
const user = `create_user_${pid}`;
const otherDb = `create_made_${pid}`;
const space = `create_space_${pid}`;

describe.skipIf(!clusterReady)("create forms on the cluster", () => {
  const lines = clusterReady ? lineCore() : null;
  const conn = profile(db) as unknown as Connection;
  let folder = "";

  /** Runs a form's script as Create does: one request, the password as its verifier. */
  async function create(group: string, values: Values, rows?: Record<string, Values[]>, schema: string | null = null, before = ""): Promise<string> {
    const form = FORMS[group];
    const start = initialState(form, values);
    const script = scriptOf(await realStatements(form, start.values, rows ?? start.grids), schema, form.global);
    await lines!.call("execute_query", { connection: conn, sql: before + script, binds: {}, maxRows: 1 });
    return script;
  }

  beforeAll(() => {
    psql(`drop database if exists ${db}`);
    psql(`drop database if exists ${otherDb}`);
    psql(`create database ${db}`);
    psql(`create schema sales; create table sales.src (id int primary key, note text default 'n')`, db);
    folder = mkdtempSync(join(tmpdir(), "tazlo-space-"));
    const uid = Number(execFileSync("id", ["-u", "postgres"], { encoding: "utf8" }).trim());
    const gid = Number(execFileSync("id", ["-g", "postgres"], { encoding: "utf8" }).trim());
    chownSync(folder, uid, gid);
  });

  afterAll(() => {
    lines?.stop();
    psql(`drop database if exists ${db} with (force)`);
    psql(`drop database if exists ${otherDb} with (force)`);
    psql(`drop tablespace if exists ${space}`);
    psql(`drop role if exists ${user}; drop role if exists create_role_${pid}; drop role if exists "create_ünï_${pid}"`);
    rmSync(folder, { recursive: true, force: true });
  });

  it("every form of a schema's objects runs, in the order a user would make them", async () => {
    await create("schemas", { name: `Ledger`, comment: "books" });
    await create("tables", { name: "Orders", comment: "all orders", like: "" }, {
      columns: [
        { name: "id", type: "bigint", notNull: "Y", identity: "BY DEFAULT", pk: "Y" },
        { name: "total", type: "numeric", length: "10", scale: "2", notNull: "Y", default: "0" },
        { name: "twice", type: "numeric", generated: "total * 2" },
        { name: "code", type: "varchar", length: "20", unique: "Y", comment: "the code" },
        { name: "tags", type: "text", array: "Y" },
      ],
    }, "ledger");
    await create("tableClone", { name: "orders_copy", source: "ledger.orders", including: "DEFAULTS, CONSTRAINTS, INDEXES, IDENTITY, GENERATED, STORAGE, COMMENTS, STATISTICS" });
    await create("views", { name: "big_orders", query: "SELECT * FROM ledger.orders WHERE total > 100", checkOption: "LOCAL", barrier: "Y" });
    await create("materializedViews", { name: "order_count", query: "SELECT count(*) AS n FROM ledger.orders" });
    await create("indexes", { name: "orders_total", table: "ledger.orders", concurrently: "Y", where: "total > 0", include: "code" }, { keys: [{ expr: "total", order: "DESC" }, { expr: "lower(code)" }] });
    await create("indexes", { name: "orders_tags", table: "ledger.orders", method: "gin" }, { keys: [{ expr: "tags" }] });
    await create("constraints", { table: "ledger.orders", type: "CHECK", condition: "total >= 0", validate: "" });
    await create("functions", { name: "touch", returns: "trigger" }, { parameters: [] });
    await create("triggers", { name: "orders_touch", table: "ledger.orders", timing: "BEFORE", events: "INSERT, UPDATE", updateColumns: "total", function: "touch", enabled: "" });
    await create("functions", { name: "double_it", returns: "integer", volatility: "IMMUTABLE", strict: "Y" }, { parameters: [{ name: "x", mode: "IN", type: "integer", default: "1" }] });
    await create("functions", { name: "ids", returns: "bigint", setof: "Y", language: "sql" }, { parameters: [] });
    await create("procedures", { name: "noop" }, { parameters: [{ name: "a", mode: "IN", type: "text" }] });
    await create("types", { name: "mood", kind: "ENUM", labels: "'sad', ok, happy" });
    await create("types", { name: "positive", kind: "DOMAIN", base: "integer", check: "VALUE > 0", notNull: "Y", comment: "above zero" });
    await create("types", { name: "pair" }, { attributes: [{ name: "a", type: "numeric", length: "5", scale: "1" }, { name: "b", type: "text" }] });
    await create("types", { name: "dayrange", kind: "RANGE", rangeOf: "date" });
    await create("sequences", { name: "counter", type: "integer", start: "10", increment: "-1", min: "-100", max: "10", cycle: "Y", cache: "5", ownedBy: "ledger.orders.id" }, undefined, "ledger");
    await create("constraints", { name: "orders_code_fk", table: "orders_copy", type: "FOREIGN KEY", columns: "code", parent: "ledger.orders", parentColumns: "code", onDelete: "CASCADE" });
    await create("operators", { operator: "===", left: "integer", right: "integer", function: "int4eq", commutator: "===" });

    const seen = psql(String.raw`
      select 'table', obj_description('ledger.orders'::regclass, 'pg_class');
      select 'pk', conname from pg_constraint where conrelid = 'ledger.orders'::regclass and contype = 'p';
      select 'identity', attidentity from pg_attribute where attrelid = 'ledger.orders'::regclass and attname = 'id';
      select 'generated', attgenerated from pg_attribute where attrelid = 'ledger.orders'::regclass and attname = 'twice';
      select 'types', string_agg(format_type(atttypid, atttypmod), ',' order by attnum) from pg_attribute where attrelid = 'ledger.orders'::regclass and attnum > 0;
      select 'copy', count(*) from pg_attribute where attrelid = 'public.orders_copy'::regclass and attnum > 0;
      select 'index', indexdef from pg_indexes where indexname = 'orders_total';
      select 'valid', indisvalid from pg_index where indexrelid = 'ledger.orders_total'::regclass;
      select 'check', convalidated from pg_constraint where conrelid = 'ledger.orders'::regclass and contype = 'c';
      select 'trigger', tgenabled from pg_trigger where tgname = 'orders_touch';
      select 'double', provolatile, proisstrict, double_it(21) is null from pg_proc where proname = 'double_it';
      select 'enum', string_agg(enumlabel, ',' order by enumsortorder) from pg_enum where enumtypid = 'mood'::regtype;
      select 'seq', seqstart || ' ' || seqincrement || ' ' || seqcycle from pg_sequence where seqrelid = 'ledger.counter'::regclass;
      select 'view', (select count(*) from big_orders), (select n from order_count);
      select 'operator', 1 === 1;
    `, db);
    expect(seen).toEqual([
      "table|all orders",
      "pk|orders_pkey",
      "identity|d",
      "generated|s",
      "types|bigint,numeric(10,2),numeric,character varying(20),text[]",
      "copy|5",
      "index|CREATE INDEX orders_total ON ledger.orders USING btree (total DESC, lower((code)::text)) INCLUDE (code) WHERE (total > (0)::numeric)",
      "valid|t",
      "check|f",
      "trigger|D",
      "double|i|t|t",
      "enum|sad,ok,happy",
      "seq|10 -1 true",
      "view|0|0",
      "operator|t",
    ]);
  });

  it("a comment with backslashes and quotes arrives as typed, standard_conforming_strings off or on", async () => {
    const comment = "C:\\new 'x'\\";
    await create("schemas", { name: "odd_off", comment }, undefined, null, "SET standard_conforming_strings = off;\n");
    await create("schemas", { name: "odd_on", comment });
    expect(psql("select obj_description(oid, 'pg_namespace') from pg_namespace where nspname in ('odd_off', 'odd_on') order by nspname", db)).toEqual([comment, comment]);
  });

  it("a preview keeps nothing after Roll back, and what it made after Commit", async () => {
    const form = FORMS.tables;
    const start = initialState(form, { name: "previewed" });
    const statements = await realStatements(form, start.values, start.grids);
    const p = new Preview(lines!, conn);
    expect(await p.start(statements)).toBeNull();
    expect((await p.test("SELECT * FROM previewed")).text).toBe("No rows.");
    expect(psql("select count(*) from pg_class where relname = 'previewed'", db)).toEqual(["0"]);
    await p.close(false);
    expect(psql("select count(*) from pg_class where relname = 'previewed'", db)).toEqual(["0"]);
    const q = new Preview(lines!, conn);
    expect(await q.start(statements)).toBeNull();
    await q.close(true);
    expect(psql("select count(*) from pg_class where relname = 'previewed'", db)).toEqual(["1"]);
  });

  it("a tablespace in a server-owned folder, a database in it, and an extension with CASCADE", async () => {
    await create("tablespaces", { name: space, location: folder, owner: "postgres" });
    await create("databases", { name: otherDb, template: "template0", encoding: "UTF8", tablespace: space, connLimit: "5" });
    await create("extensions", { extension: "earthdistance", cascade: "Y" });
    expect(psql(`select datconnlimit, pg_encoding_to_char(encoding), (select spcname from pg_tablespace where oid = dattablespace) from pg_database where datname = '${otherDb}'`))
      .toEqual([`5|UTF8|${space}`]);
    expect(psql(`select pg_tablespace_location(oid) from pg_tablespace where spcname = '${space}'`)).toEqual([folder]);
    expect(psql("select string_agg(extname, ',' order by extname) from pg_extension where extname in ('cube', 'earthdistance')", db)).toEqual(["cube,earthdistance"]);
  });

  it.each([
    ["plain", user, "Tr1cky 'pass' word"],
    ["non-ASCII", `"create_ünï_${pid}"`, "pässwörd\u00A0ﬁ"],
  ])("a %s user logs in with the password while the server holds only a SCRAM verifier", async (_what, name, password) => {
    psql(`do $$ begin if not exists (select from pg_roles where rolname = 'create_role_${pid}') then create role create_role_${pid}; end if; end $$`);
    const script = await create("users", { name, password, confirm: password, connLimit: "2", memberOf: `create_role_${pid}` });
    expect(script).not.toContain(password);
    expect(script).toMatch(/PASSWORD 'SCRAM-SHA-256\$4096:/);
    const rolname = name.replace(/"/g, "");
    const [stored] = psql(`select rolpassword from pg_authid where rolname = '${rolname}'`);
    expect(stored).toMatch(/^SCRAM-SHA-256\$4096:[^$]+\$[^:]+:.+$/);
    const who = execFileSync(process.env.TAZLO_TEST_PG_BIN ? join(process.env.TAZLO_TEST_PG_BIN, "psql") : "psql",
      ["-X", "-A", "-t", "-h", "127.0.0.1", "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", rolname, "-d", db, "-c", "select current_user, pg_has_role(current_user, 'create_role_" + pid + "', 'member')"],
      { env: { ...process.env, PGPASSWORD: password, PGSSLMODE: "disable" }, encoding: "utf8" }).trim();
    expect(who).toBe(`${rolname}|t`);
    // what the SQL tab, the guard and an opened SQL window get
    const form = FORMS.users;
    const masked = scriptOf(statementsOf(form, { ...initialState(form).values, name, password, confirm: password }, {}));
    expect(masked).toContain(`PASSWORD '${MASK}'`);
    expect(masked).not.toContain(password);
  });
});
