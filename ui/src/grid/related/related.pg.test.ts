// The foreign-key catalogue queries and a link's statement against the
// fixture PostgreSQL. Runs when the fixture servers are up.
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { RELATED_LINKS_SQL, RELATED_TABLE_SQL, linkStatement, linksOfRows } from "./links";
import { labelColumnOf, referenceOf, referenceSql } from "./references";

const pg = process.env.TAZLO_TEST_PG_SOCKET;
const schema = `related_${process.pid}`;

function psql(sql: string): string[][] {
  const out = execFileSync("psql", ["-X", "-q", "-A", "-t", "-F", "\u0001", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD }, encoding: "utf8",
  });
  return out.split("\n").filter((l) => l !== "").map((l) => l.split("\u0001"));
}

// binds go in as literals, as the core puts them in
const bound = (sql: string, binds: Record<string, string>) =>
  sql.replace(/(?<![:\w]):([A-Za-z_]\w*)/g, (m, name: string) => (name in binds ? "E'" + binds[name].replace(/\\/g, "\\\\").replace(/'/g, "''") + "'" : m));
const nullable = (rows: string[][]) => rows.map((r) => r.map((c) => (c === "" ? null : c)));

describe.skipIf(!pg)("related records on the fixture server", () => {
  beforeAll(() => void psql(`
    create schema ${schema};
    set search_path = ${schema};
    create table people (id int primary key, code varchar(5), full_name text);
    create table "Orders" (id int primary key, person int references people, what text);
    create table node (id int primary key, up int references node);
    create table pair (a int, b int, primary key (a, b));
    create table pair_use (id int, a int, b int, foreign key (a, b) references pair);
    insert into people values (1, 'A', 'Ann'), (2, 'B', 'Bob');
    insert into "Orders" values (10, 1, 'tea'), (11, 1, 'cake'), (12, null, 'lost');
    insert into pair values (1, 2); insert into pair_use values (5, 1, 2), (6, 1, null);`));
  afterAll(() => void psql(`set client_min_messages = warning; drop schema if exists ${schema} cascade`));

  const resolve = (tbl: string, sch: string) => psql(`set search_path = ${schema}, public; ` + bound(RELATED_TABLE_SQL, { tbl, sch }));
  const links = (tbl: string) => linksOfRows(nullable(psql(bound(RELATED_LINKS_SQL, { sch: schema, tbl }))));

  it.each<[string, string, string, string[] | null]>([
    ["a name in the search path", "people", "", [schema, "people"]],
    ["a name as written folds to lower case", "PEOPLE", "", [schema, "people"]],
    ["a quoted mixed-case name as given", "Orders", schema, [schema, "Orders"]],
    ["a schema folds too", "people", schema.toUpperCase(), [schema, "people"]],
    ["nothing of that name", "nobody", "", null],
  ])("resolves %s", (_, tbl, sch, want) => expect(resolve(tbl, sch)[0] ?? null).toEqual(want));

  it("lists keys both ways, a self reference as both, with the parent's columns", () => {
    const p = links("people");
    expect(p.map((l) => [l.direction, l.remoteTable, l.localColumns, l.remoteColumns])).toEqual([["child", "Orders", ["id"], ["person"]]]);
    const o = links("Orders");
    expect(o.map((l) => [l.direction, l.remoteTable, l.localColumns, l.remoteColumns])).toEqual([["parent", "people", ["person"], ["id"]]]);
    expect(labelColumnOf(o[0].remoteTableColumns!, "id")).toBe("full_name");
    expect(links("node").map((l) => l.direction).sort()).toEqual(["child", "parent"]);
    expect(links("pair_use")[0].localColumns).toEqual(["a", "b"]);
  });

  it("a link's statement finds the rows at the other end, a NULL key by IS NULL", () => {
    const child = links("people")[0];
    const s = linkStatement(child, ["1"]);
    expect(psql(bound(s.sql, s.binds)).map((r) => r[2])).toEqual(["tea", "cake"]);
    const pairChild = links("pair")[0];
    const n = linkStatement(pairChild, ["1", null]);
    expect(psql(bound(n.sql, n.binds)).map((r) => r[0])).toEqual(["6"]);
  });

  it("reads a foreign-key column's values with their labels", () => {
    const link = referenceOf(links("Orders"), "person")!;
    expect(psql(referenceSql(link.remoteSchema, link.remoteTable, "id", labelColumnOf(link.remoteTableColumns!, "id")))).toEqual([["1", "Ann"], ["2", "Bob"]]);
  });
});
