// The database sort/filter SQL against the fixture PostgreSQL, under both
// settings of standard_conforming_strings; and Copy Special INSERT loaded
// back through psql. Runs when the fixture servers are up.
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_DISPLAY } from "./display";
import { distinctValuesSql, parseQbe, serverSql, type ServerShape } from "./serverSql";
import { makeTab } from "./testResult";
import type { ColumnKind, Condition } from "./types";
import { NULL_MARKER } from "./types";
import { exportTableOf } from "../exports/table";
import { DEFAULT_SETTINGS, writeText } from "../exports/writers";

const pg = process.env.TAZLO_TEST_PG_SOCKET;
const table = `grid_sql_${process.pid}`;

function psql(sql: string): string[] {
  const out = execFileSync("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD, PGOPTIONS: "-c escape_string_warning=off" }, encoding: "utf8",
  });
  return out.split("\n").filter((l) => l !== "");
}

const VALUES = ["it's", "back\\slash", "50%", "5a0", "a_b", "axb", "O'Br\\en%_", "plain"];
const names = ["id", "v"];
const kinds: ColumnKind[] = ["number", "text"];
const shape = (over: Partial<ServerShape>): ServerShape => ({ serverFilter: null, qbe: {}, sort: [], sortMode: "local", ...over });
const c = (operator: Condition["operator"], extra: Partial<Condition>): Condition => ({ kind: "condition", column: 1, operator, ...extra });

describe.skipIf(!pg)("database filter SQL on the fixture server", () => {
  beforeAll(() => {
    const rows = VALUES.map((v, i) => `(${i + 1}, ${"E'" + v.replace(/\\/g, "\\\\").replace(/'/g, "''") + "'"})`).join(", ");
    psql(`drop table if exists ${table}; create table ${table} (id int, v text); insert into ${table} values ${rows}, (99, null);`);
  });
  afterAll(() => void psql(`drop table if exists ${table}`));

  const base = `select id, v from ${table};`;
  const cases: Array<[string, ServerShape, string[]]> = [
    ["= with a quote", shape({ serverFilter: c("=", { value: "it's" }) }), ["it's"]],
    ["= with a backslash", shape({ serverFilter: c("=", { value: "back\\slash" }) }), ["back\\slash"]],
    ["contains %", shape({ serverFilter: c("contains", { value: "%" }) }), ["50%", "O'Br\\en%_"]],
    ["contains _", shape({ serverFilter: c("contains", { value: "_" }) }), ["a_b", "O'Br\\en%_"]],
    ["contains a backslash", shape({ serverFilter: c("contains", { value: "\\" }) }), ["back\\slash", "O'Br\\en%_"]],
    ["starts with quote and backslash", shape({ serverFilter: c("startsWith", { value: "o'br\\", caseSensitive: false }) }), ["O'Br\\en%_"]],
    ["ends with %_", shape({ serverFilter: c("endsWith", { value: "%_" }) }), ["O'Br\\en%_"]],
    ["in with NULL", shape({ serverFilter: c("in", { values: ["it's", "back\\slash", NULL_MARKER] }) }), ["it's", "back\\slash", "(null)"]],
    ["QBE like", shape({ qbe: { 1: "a_b" } }), ["a_b", "axb"]],
    ["QBE quoted equality", shape({ qbe: { 1: "'it''s'" } }), ["it's"]],
    ["QBE with a backslash", shape({ qbe: { 1: "= O'Br\\en%_" } }), ["O'Br\\en%_"]],
    ["QBE in", shape({ qbe: { 1: "in ('50%', 'back\\slash')" } }), ["back\\slash", "50%"]],
  ];
  for (const setting of ["on", "off"]) {
    it.each(cases)(`%s (standard_conforming_strings ${setting})`, (_, view, want) => {
      const sql = serverSql(base, names, kinds, view);
      const got = psql(`set standard_conforming_strings = ${setting};\n\\pset null '(null)'\nselect v from (${sql}) q order by id`);
      expect(got).toEqual(want);
    });
    it(`distinct values leave out the column's own filter (standard_conforming_strings ${setting})`, () => {
      const sql = distinctValuesSql(base, names, kinds, shape({ serverFilter: { kind: "group", join: "and", items: [c("=", { value: "it's" }), { kind: "condition", column: 0, operator: "<=", value: "3" }] } }), 1);
      const got = psql(`set standard_conforming_strings = ${setting};\n${sql}`);
      expect(got.sort()).toEqual(["50%|1", "back\\slash|1", "it's|1"].sort());
    });
  }

  it("parses every QBE text of the table into SQL the server takes", () => {
    expect(parseQbe(1, "is not null")).toBeTruthy();
    const got = psql(`select count(*) from (${serverSql(base, names, kinds, shape({ qbe: { 0: "between 2 and 4", 1: "is not null" } }))}) q`);
    expect(got).toEqual(["3"]);
  });

  it("Copy Special INSERT statements load back equal", () => {
    const src = `grid_ins_${process.pid}`;
    psql(`drop table if exists ${src}; create table ${src} (id int, "Name" text, at timestamptz, d date, n numeric, b bytea, j jsonb, "order" boolean);
      insert into ${src} values (1, E'it''s \\\\ 50%_ ' || repeat('x', 5000), '2024-05-01 10:20:30+02', '2024-05-01', 12345678901234567890.123, '\\x00ff', '{"a": [1, "b"]}', true),
      (2, null, null, null, null, null, null, null);`);
    const raw = psql(`set datestyle = 'ISO, YMD'; copy (select id, "Name", at, d, n, b, j, "order" from ${src} order by id) to stdout with (format csv, force_quote *)`);
    // The rows as the grid holds them: the server's text, NULLs apart.
    const rows = raw.map((line) => {
      const cells = line.match(/("([^"]|"")*"|)(,|$)/g)!.slice(0, 8).map((cell) => cell.replace(/,$/, ""));
      return cells.map((cell) => (cell === "" ? null : cell.slice(1, -1).replace(/""/g, '"')));
    });
    const tab = makeTab(["id:int", "Name:text", "at:tstz", "d:date", "n:num", "b:bytea", "j:text", "order:bool"], rows);
    const sql = writeText(exportTableOf(tab, [0, 1], [0, 1, 2, 3, 4, 5, 6, 7], DEFAULT_DISPLAY), { ...DEFAULT_SETTINGS, format: "insert", tableName: `${src}_copy`, lineTerminator: "\n" });
    psql(`set standard_conforming_strings = off; drop table if exists ${src}_copy; create table ${src}_copy (like ${src}); ${sql}`);
    const diff = psql(`select count(*) from ((table ${src} except table ${src}_copy) union all (table ${src}_copy except table ${src})) x`);
    expect(diff).toEqual(["0"]);
    expect(psql(`select count(*) from ${src}_copy`)).toEqual(["2"]);
    psql(`drop table ${src}; drop table ${src}_copy`);
  });
});
