// Schema Compare against the fixture cluster where the reads can go wrong:
// data compare in one database, across databases and across clusters with
// other session settings; more rows than one page; odd names and
// standard_conforming_strings off; a failing replace; a refusing guard.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { clusterReady, core, lineCore, profile, psql, psqlScript } from "../../catalogue/testCluster";
import { DdlReader, readSnapshot, compareTableData, type Profile } from "./backend";
import { compareModels, itemKey, type CompareItem } from "./compare";
import { dataSummary } from "./data";
import { buildModel } from "./model";
import { guarded, replaceFromSource, runGrants, runComparison, type Comparison } from "./run";

const db = `sc_mend_${process.pid}`;
const other = `sc_mend_other_${process.pid}`;
const backend = { call: <T,>(c: string, a: Record<string, unknown>) => core<T>(c, a) };
const hooks = { progress: () => {}, stopped: () => false };
const spare = !!process.env.TAZLO_TEST_PG_SPARE_PORT;

function sparePsql(sql: string, database = "postgres"): string[] {
  const bin = process.env.TAZLO_TEST_PG_BIN ? join(process.env.TAZLO_TEST_PG_BIN, "psql") : "psql";
  const out = execFileSync(bin, ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", process.env.TAZLO_TEST_PG_SPARE_PORT!, "-U", "postgres", "-d", database], {
    input: sql, encoding: "utf8",
  });
  return out.split("\n").filter((l) => l !== "");
}
const spareProfile = (database: string): Profile => ({
  id: "test-spare", name: "Spare cluster", type: "Basic", hostname: "127.0.0.1", port: process.env.TAZLO_TEST_PG_SPARE_PORT, database,
  username: "postgres", password: "", savePassword: false,
});

async function models(p1: Profile, s1: string, p2: Profile, s2: string, types = ["TABLE"]) {
  const [a, b] = await Promise.all([readSnapshot(backend, p1, s1, types), readSnapshot(backend, p2, s2, types)]);
  return { source: buildModel(a), target: buildModel(b) };
}

const TYPED = String.raw`
create table {S}.typed (id int, at timestamptz, span interval, raw bytea, ratio float8, price money, day date);
insert into {S}.typed values
  (1, '2026-03-29 01:30:00+00', '1 day 02:03:04', '\x00ff10', 0.1 + 0.2, 12.5, '2026-12-31'),
  (2, '1999-12-31 23:59:59.5+05', '-3 months', '\x', 1e-300, -0.01, '0001-01-01 BC');
`;

describe.skipIf(!clusterReady)("Schema Compare on the fixture cluster", () => {
  beforeAll(() => {
    psql(`create database ${db}`);
    psql(`create database ${other}`);
    psqlScript(
      String.raw`
      create schema d1; create schema d2;
      create table d1.t (id int, v text, j json); create table d2.t (id int, v text, j json);
      insert into d1.t values (1, 'a', '{}'), (1, 'a', '{}'), (2, 'b', '[1]');
      insert into d2.t values (1, 'a', '{"x": 1}'), (2, 'b', '{}');
      create table d1.only_json (j json, x xml); create table d2.only_json (j json, x xml);
      create table d1.only_here (id int); insert into d1.only_here select generate_series(1, 3);
      create table d1.empty (id int); create table d2.empty (id int);
      create table d1.diff (id int); create table d2.diff (id int); insert into d1.diff values (1); insert into d2.diff values (2);
      ${TYPED.replace(/\{S\}/g, "d1")}
      create schema "Odd.Schema";
      create type "Odd.Schema".t as (a int);
      create function "Odd.Schema".f(x "Odd.Schema".t) returns int language sql as $$select 1$$;
      create function "Odd.Schema"."o'k\x"(a int) returns int language sql as $$select a$$;
      create schema wide;
      do $$ begin for i in 1..700 loop
        execute 'create table wide.t' || i || ' (' || (select string_agg('c' || k || ' int', ', ') from generate_series(1, 150) k) || ')';
      end loop; end $$;
      create schema r1; create schema r2;
      create table r1.t (id int); create table r2.t (id int);
      create function r1.ok() returns trigger language plpgsql as $$begin return new; end$$;
      create function r2.ok() returns trigger language plpgsql as $$begin return new; end$$;
      create function r1.newer() returns trigger language plpgsql as $$begin return new; end$$;
      create trigger trg before insert on r1.t for each row execute function r1.newer();
      create trigger trg before insert on r2.t for each row execute function r2.ok();
      create schema w1; create schema w2;
      create function w1.f() returns int language plpgsql as $$
      begin
        return 1;
      end$$;
      create function w2.f() returns int language plpgsql as $$
          begin
              return 1;

          end$$;
      create schema w3; create schema w4;
      create function w3.f() returns int language sql as $$select 1$$;
      create function w3.g() returns int language sql as $$select 2$$;
      create function w4.f() returns int language sql as $$select  1$$;
      create function w4.g() returns int language sql as $$select  2$$;
      create table w3.t (id int); create table w4.t (id int);
      create role sc_mend_reader;
      grant select on r1.t to sc_mend_reader;
    `,
      db,
    );
    psqlScript(`create schema d2; create table d2.t (id int, v text, j json); insert into d2.t values (1, 'a', '{}'), (2, 'b', '[1]');
      create table d2.empty (id int); create table d2.diff (id int); insert into d2.diff values (2); create table d2.only_json (j json, x xml);`, other);
  });
  afterAll(() => {
    psql(`drop database if exists ${db} with (force)`);
    psql(`drop database if exists ${other} with (force)`);
    psql("drop role if exists sc_mend_reader");
    if (spare) sparePsql(`drop database if exists ${db} with (force)`);
  });

  it("data in one database: EXCEPT counts distinct rows and skips json", async () => {
    const { source, target } = await models(profile(db), "d1", profile(db), "d2");
    const items = compareModels(source, target, ["TABLE"]);
    const side = (schema: string, model: typeof source) => ({ connection: profile(db), schema, model });
    const cases: [string, string, Record<string, unknown>][] = [
      ["t", "3 / 2 rows, contents identical", { onlyInSource: 0, onlyInTarget: 0, skippedColumns: ["j"], comparedColumns: 2 }],
      ["only_json", "0 rows each", { skippedColumns: ["j", "x"] }],
      ["only_here", "3 rows (source)", { sourceRows: 3 }],
      ["diff", "1 row each, 1 row only in source, 1 row only in target", { onlyInSource: 1, onlyInTarget: 1 }],
      ["empty", "0 rows each, contents identical", { sourceRows: 0, targetRows: 0 }],
    ];
    for (const [name, summary, fields] of cases) {
      const item = items.find((i) => i.name === name)!;
      const data = await compareTableData(backend, item, side("d1", source), side("d2", target), "contents", true);
      expect(data, name).toMatchObject(fields);
      expect(dataSummary(data), name).toBe(summary);
    }
  });

  it("data across databases: counts and digest sums", async () => {
    const { source, target } = await models(profile(db), "d1", profile(other), "d2");
    const items = compareModels(source, target, ["TABLE"]);
    const cases: [string, boolean | undefined, string][] = [
      ["t", false, "3 / 2 rows, contents differ"],
      ["diff", false, "1 row each, contents differ"],
      ["empty", true, "0 rows each, contents identical"],
      ["only_json", undefined, "0 rows each"],
    ];
    for (const [name, same, summary] of cases) {
      const item = items.find((i) => i.name === name)!;
      const data = await compareTableData(backend, item, { connection: profile(db), schema: "d1", model: source }, { connection: profile(other), schema: "d2", model: target }, "contents", false);
      expect(data.contentsSame, name).toBe(same);
      expect(dataSummary(data), name).toBe(summary);
    }
  });

  it.skipIf(!spare)("data across clusters: one verdict whatever the sessions' settings", async () => {
    sparePsql(`create database ${db}`);
    sparePsql(`create schema d1; ${TYPED.replace(/\{S\}/g, "d1")}`, db);
    psql(`alter database ${db} set timezone = 'Asia/Tokyo'; alter database ${db} set intervalstyle = 'sql_standard'; alter database ${db} set bytea_output = 'escape'`);
    sparePsql(`alter database ${db} set timezone = 'America/New_York'; alter database ${db} set datestyle = 'SQL, DMY'; alter database ${db} set extra_float_digits = 0`);
    const { source, target } = await models(profile(db), "d1", spareProfile(db), "d1");
    const item = compareModels(source, target, ["TABLE"]).find((i) => i.name === "typed")!;
    const data = await compareTableData(backend, item, { connection: profile(db), schema: "d1", model: source }, { connection: spareProfile(db), schema: "d1", model: target }, "contents", false);
    expect(data).toMatchObject({ sourceRows: 2, targetRows: 2, contentsSame: true, comparedColumns: 7 });
    sparePsql("update d1.typed set at = at + interval '1 microsecond' where id = 2", db);
    const again = await compareTableData(backend, item, { connection: profile(db), schema: "d1", model: source }, { connection: spareProfile(db), schema: "d1", model: target }, "contents", false);
    expect(again.contentsSame).toBe(false);
    psql(`alter database ${db} reset all`);
  });

  it("more rows than one page are read on, not cut", async () => {
    const snap = await readSnapshot(backend, profile(db), "wide", ["TABLE"]);
    expect(snap.columns.rows.length).toBe(105000);
    const m = buildModel(snap);
    expect(m.tables.size).toBe(700);
    expect(m.tables.get("t700")!.columns.size).toBe(150);
  });

  it("odd schema names read the same with standard_conforming_strings off", async () => {
    const read = async () => {
      const s = await readSnapshot(backend, profile(db), "Odd.Schema", ["FUNCTION", "TYPE"]);
      return [...buildModel(s).objects.keys()];
    };
    const on = await read();
    psql(`alter database ${db} set standard_conforming_strings = off`);
    try {
      expect(await read()).toEqual(on);
      expect(on).toEqual(["FUNCTION|f(x t)", "FUNCTION|o'k\\x(a integer)", "TYPE|t"]);
      const reader = new DdlReader(backend, profile(db), ["Odd.Schema", "other"]);
      const ddl = await reader.read({ type: "FUNCTION", name: "o'k\\x(a integer)" }, "Odd.Schema");
      expect(ddl).toMatch(/^CREATE OR REPLACE FUNCTION "o'k\\x"\(a integer\)/);
    } finally {
      psql(`alter database ${db} reset standard_conforming_strings`);
    }
  });

  it("Ignore white space confirms an indentation-only difference by the DDL; without it one connection reads no DDL", async () => {
    const reads: string[] = [];
    const counting = { call: <T,>(c: string, a: Record<string, unknown>) => (reads.push(String(a.sql ?? "")), core<T>(c, a)) };
    const run = (ignoreWhitespace: boolean) =>
      runComparison(counting, { connection: profile(db), source: "w1", sourceDatabase: db, targetConnection: null, target: "w2", targetDatabase: db, types: ["FUNCTION"], dataMode: "off", ignoreWhitespace }, hooks);
    const off = await run(false);
    expect(off.comparison!.items).toEqual([expect.objectContaining({ name: "f()", status: "different", summary: "Code differs" })]);
    expect(reads.filter((sql) => !sql.startsWith("-- Schema Compare") && !sql.startsWith("select pg_get_userbyid"))).toEqual([]);
    const on = await run(true);
    expect(on.comparison!.items).toEqual([expect.objectContaining({ name: "f()", status: "same", summary: "" })]);
  });

  it("Stop: during the catalogue no result; during the confirmation a note of what was not confirmed", async () => {
    const run = (stopAt: string) => {
      let stop = false;
      return runComparison(
        backend,
        { connection: profile(db), source: "w3", sourceDatabase: db, targetConnection: null, target: "w4", targetDatabase: db, types: ["FUNCTION", "TABLE"], dataMode: "counts", ignoreWhitespace: true },
        { progress: (t) => void (stop = stop || t.startsWith(stopAt)), stopped: () => stop },
      );
    };
    expect(await run("Reading")).toEqual({ comparison: null, notes: [], stoppedEarly: true });
    const confirming = await run("Confirming");
    expect(confirming.notes).toEqual(["1 of 2 differences were not confirmed by their DDL (they may be identical)", "the data was not compared"]);
    expect(confirming.comparison!.items.map((i) => [i.name, i.status, i.data])).toEqual([["t", "same", undefined], ["f()", "same", undefined], ["g()", "different", undefined]]);
    const data = await run("Comparing data");
    expect(data.notes).toEqual([]);
    expect(data.comparison!.items[0].data).toMatchObject({ sourceRows: 0, targetRows: 0 });
  });

  it("a replaced function is in effect after the run with the connection's auto-commit off", async () => {
    const lines = lineCore();
    const out = await runComparison(
      backend, { connection: profile(db), source: "w1", sourceDatabase: db, targetConnection: null, target: "w2", targetDatabase: db, types: ["FUNCTION"], dataMode: "off", ignoreWhitespace: false },
      hooks,
    );
    const item = out.comparison!.items[0];
    // worksheet sessions start with auto-commit off when no preference says otherwise
    const done = await replaceFromSource(lines, out.comparison!, item, profile(db), out.sourceReader!, out.targetReader!);
    lines.stop();
    expect(done.errors).toEqual([]);
    expect(done.item).toMatchObject({ status: "same" });
    expect(psql("select prosrc from pg_proc where proname = 'f' and pronamespace = 'w2'::regnamespace", db).join("\n")).toContain("      begin");
  });

  async function r1r2(): Promise<{ c: Comparison; items: CompareItem[]; out: Awaited<ReturnType<typeof runComparison>> }> {
    const out = await runComparison(
      backend,
      { connection: profile(db), source: "r1", sourceDatabase: db, targetConnection: null, target: "r2", targetDatabase: db, types: ["TABLE", "TRIGGER"], dataMode: "off", ignoreWhitespace: false },
      hooks,
    );
    return { c: out.comparison!, items: out.comparison!.items, out };
  }

  it("a trigger whose new CREATE fails keeps its old one", async () => {
    const { c, items, out } = await r1r2();
    const lines = lineCore();
    const trg = items.find((i) => itemKey(i) === "TRIGGER|trg on t")!;
    expect(trg.status).toBe("different");
    const done = await replaceFromSource(lines, c, trg, profile(db), out.sourceReader!, out.targetReader!);
    expect(done.errors.length).toBe(1);
    expect(done.notice.text).toMatch(/^TRIGGER trg on t was not replaced in r2@sc_mend_\d+, with errors:\n.*newer/);
    expect(psql("select pg_get_triggerdef(oid) from pg_trigger where tgname = 'trg' and tgrelid = 'r2.t'::regclass", db)[0]).toContain("r2.ok()");
    expect(done.item.status).toBe("different");
    lines.stop();
  });

  it("a refusing guard runs nothing; a passing one grants", async () => {
    const { c, items, out } = await r1r2();
    const t = items.find((i) => itemKey(i) === "TABLE|t")!;
    expect(t.summary).toBe("1 grant missing");
    const lines = lineCore();
    const grant = () => runGrants(lines, c, t, "grant", ["GRANT SELECT ON TABLE t TO sc_mend_reader"], profile(db), out.sourceModel!, out.targetModel!);
    const asked: string[] = [];
    expect(await guarded(async (sql) => (asked.push(sql), false), "GRANT SELECT ON TABLE t TO sc_mend_reader", grant)).toBeNull();
    expect(asked).toEqual(["GRANT SELECT ON TABLE t TO sc_mend_reader"]);
    expect(psql("select has_table_privilege('sc_mend_reader', 'r2.t', 'select')", db)).toEqual(["f"]);
    const done = await guarded(async () => true, "", grant);
    expect(done!.item).toMatchObject({ status: "same", summary: "" });
    expect(done!.notice.text).toBe(`1 privilege granted in r2@${db}.`);
    expect(psql("select has_table_privilege('sc_mend_reader', 'r2.t', 'select')", db)).toEqual(["t"]);
    lines.stop();
  });
});
