// The design tools' readers, scripts, queries and preview against the fixture cluster.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clusterReady, core, profile, psql, psqlScript } from "../catalogue/testCluster";
import { readColumns, readKeys, readPickerTables } from "./catalogReaders";
import { readSchemaList } from "./schemaList";
import { generateScript, type Change } from "./erDiagram/changes";
import { addTables, generateSql, newField, type Query } from "./queryBuilder/queryModel";

const S = "tazlo_design_t";
const call = core as any;
const c = profile() as any;

describe.skipIf(!clusterReady)("design tools on the fixture cluster", () => {
  beforeAll(() => {
    psqlScript(`drop schema if exists ${S} cascade; create schema ${S};
      create table ${S}."x,y" (id int primary key);
      create table ${S}.x (id int primary key, name text);
      create table ${S}."Big ""Q""" ("a,b" int, "Id" int, primary key ("a,b", "Id"));
      create table ${S}.kid (id int primary key, p1 int, p2 int, foreign key (p1, p2) references ${S}."Big ""Q""" ("a,b", "Id"));
      create table ${S}.customers (id int primary key, name text);
      create table ${S}.orders (id int primary key, customer_id int references ${S}.customers, total numeric(12,2));
      insert into ${S}.customers select g, 'c' || g from generate_series(1, 5) g;
      insert into ${S}.orders select g, 1 + g % 5, g from generate_series(1, 150) g;
      comment on table ${S}.x is 'the x';`);
  });
  afterAll(() => psql(`drop schema if exists ${S} cascade`));

  it("reads a key column \"a,b\" whole, capitals and quotes, and never fetches x for \"x,y\"", async () => {
    expect((await readSchemaList(call, c)).schemas).toContain(S);
    const picker = await readPickerTables(call, c, S);
    expect(picker.find((p) => p.name === "x")).toEqual({ name: "x", comment: "the x" });
    const keys = await readKeys(call, c, S);
    expect(keys.find((k) => k.table === 'Big "Q"' && k.type === "P")!.columns).toEqual(["a,b", "Id"]);
    expect(keys.find((k) => k.table === "kid" && k.type === "R")).toMatchObject({ columns: ["p1", "p2"], refTable: 'Big "Q"', refColumns: ["a,b", "Id"], refOwner: S });
    const cols = await readColumns(call, c, S, ["x,y", 'Big "Q"'], keys);
    expect([...cols.keys()].sort()).toEqual(['Big "Q"', "x,y"]);
    expect(cols.get('Big "Q"')!.map((x) => [x.name, x.pk, x.nullable])).toEqual([["a,b", true, false], ["Id", true, false]]);
  });

  it("a design script runs in psql and the re-read shows it", async () => {
    const changes: Change[] = [
      { kind: "createTable", table: "New T", columns: [{ name: "id", type: "bigint", nullable: false, pk: true, defaultValue: "" }] },
      { kind: "addColumn", table: "New T", column: { name: "x_id", type: "int", nullable: true, pk: false, defaultValue: "" } },
      { kind: "addForeignKey", table: "New T", name: "New T_x_id_fkey", columns: ["x_id"], refTable: "x", refColumns: ["id"] },
      { kind: "renameTable", table: "customers", to: "clients" },
      { kind: "renameColumn", table: "clients", column: "name", to: "full name" },
      { kind: "alterType", table: "orders", column: "total", type: "numeric(14,2)" },
      { kind: "setDefault", table: "orders", column: "total", defaultValue: "0" },
      { kind: "setNullable", table: "orders", column: "total", nullable: false },
    ];
    psqlScript(generateScript(S, changes));
    const keys = await readKeys(call, c, S);
    expect(keys.find((k) => k.name === "New T_x_id_fkey")).toMatchObject({ table: "New T", refTable: "x" });
    expect(keys.find((k) => k.table === "orders" && k.type === "R")!.refTable).toBe("clients");
    const cols = await readColumns(call, c, S, ["clients", "orders"], keys);
    expect(cols.get("clients")!.map((x) => x.name)).toEqual(["id", "full name"]);
    expect(cols.get("orders")!.find((x) => x.name === "total")).toMatchObject({ type: "numeric(14,2)", nullable: false });
    psqlScript(`alter table ${S}.clients rename to customers; alter table ${S}.customers rename column "full name" to name;`);
  });

  it("generated queries run, and the preview changes nothing", async () => {
    const keys = await readKeys(call, c, S);
    const cols = await readColumns(call, c, S, ["orders", "customers"], keys);
    const base = addTables({ tables: [], joins: [], fields: [], distinct: false, limit: null }, S, ["orders", "customers", "orders"], cols, keys, () => Math.random().toString()).query;
    const queries: Query[] = [
      { ...base, fields: [{ ...newField("orders", "id") }, { ...newField("customers", "name"), criteria: "like 'c%'" }] },
      { ...base, distinct: true, limit: 3, fields: [{ ...newField("customers", "name"), sort: "DESC" }, { ...newField("orders", "total"), aggregate: "SUM", criteria: "> 10" }] },
      { ...base, joins: base.joins.map((j) => ({ ...j, type: "LEFT" as const })), fields: [{ ...newField("orders_2", "id"), aggregate: "COUNT DISTINCT" }] },
    ];
    for (const q of queries) {
      const sql = generateSql(q, "public");
      const a = await core<any>("execute_query", { connection: c, sql, binds: {}, maxRows: 101, readOnly: true });
      expect(a.results[0].columns.length).toBeGreaterThan(0);
    }
    const first = await core<any>("execute_query", { connection: c, sql: generateSql(queries[0], "public"), binds: {}, maxRows: 101, readOnly: true });
    expect(first.results[0].rows).toHaveLength(101);
    psqlScript(`create function ${S}.w() returns int language sql as $$ delete from ${S}.orders returning 1 $$;`);
    await expect(core("execute_query", { connection: c, sql: `select 1; delete from ${S}.orders`, binds: {}, maxRows: 101, readOnly: true })).rejects.toThrow();
    await expect(core("execute_query", { connection: c, sql: `select ${S}.w()`, binds: {}, maxRows: 101, readOnly: true })).rejects.toThrow();
    expect(psql(`select count(*) from ${S}.orders`)).toEqual(["150"]);
  });
});
