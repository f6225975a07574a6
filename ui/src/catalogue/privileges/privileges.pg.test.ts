// The privileges matrix on the fixture cluster: the queries with their binds
// through the real core, statements applied in a committed transaction and
// checked with has_table_privilege, default privileges added and removed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { clusterReady, lineCore, profile, psql } from "../testCluster";
import { Preview } from "../properties/apply";
import {
  DEFAULTS_QUERY, LISTS_QUERY, MATRIX_QUERY, addDefaultStatement, allOnObject, defaultEntries, matrixRows, removeDefaultStatement,
  setPending, statementsOf, tooltipOf, type MatrixRow,
} from "./model";

const pid = process.pid;
const db = `privs_${pid}`;
const reader = `privs_reader_${pid}`;
const member = `privs_member_${pid}`;
const owner = `privs_owner_${pid}`;

interface Answer { results: { rows: (string | null)[][] }[] }

describe.skipIf(!clusterReady)("privileges on the cluster", () => {
  const lines = clusterReady ? lineCore() : null;
  const conn = profile(db) as unknown as Connection;
  const query = async (sql: string, binds: Record<string, string>) =>
    (await lines!.call<Answer>("execute_query", { connection: conn, sql, binds, maxRows: 20000 })).results.at(-1)!.rows;
  const matrix = async (grantee: string) => matrixRows(await query(MATRIX_QUERY, { schema: "app", grantee }), grantee);
  async function apply(statements: string[]): Promise<void> {
    const p = new Preview(lines!, conn);
    expect(await p.start(statements)).toBeNull();
    await p.close(true);
  }
  const row = (rows: MatrixRow[], name: string) => rows.find((r) => r.name === name)!;

  beforeAll(() => {
    psql(`drop database if exists ${db} with (force)`);
    psql(`create database ${db}`);
    psql(`drop role if exists ${member}; drop role if exists ${reader}; drop role if exists ${owner};
      create role ${reader}; create role ${member} login in role ${reader}; create role ${owner}`);
    psql(`create schema app authorization ${owner};
      create table app.orders (id int); create view app."Order View" as select * from app.orders;
      create sequence app.seq; create function app.f(a int, b text) returns int language sql as 'select 1';
      create procedure app.p() language sql as 'select 1';
      create table app.parted (d date) partition by range (d);
      create table app.parted_1 partition of app.parted for values from ('2026-01-01') to ('2027-01-01');
      alter table app.orders owner to ${owner}; grant select on app.orders to public`, db);
  });

  afterAll(() => {
    lines?.stop();
    psql(`drop database if exists ${db} with (force)`);
    psql(`drop role if exists ${member}; drop role if exists ${reader}; drop role if exists ${owner}`);
  });

  it("the lists give schemas, roles and the current user", async () => {
    const rows = await query(LISTS_QUERY, {});
    expect(rows).toContainEqual(["schema", "app"]);
    expect(rows).toContainEqual(["role", reader]);
    expect(rows).toContainEqual(["user", "postgres"]);
    expect(rows.some((r) => r[0] === "schema" && r[1]?.startsWith("pg_"))).toBe(false);
  });

  it("the matrix lists the schema, its objects in kind order, partitions left out", async () => {
    const rows = await matrix("PUBLIC");
    expect(rows.map((r) => `${r.kind}:${r.name}(${r.signature})`)).toEqual([
      "schema:app()", "table:orders()", "table:parted()", "view:Order View()", "sequence:seq()", "function:f(a integer, b text)", "procedure:p()",
    ]);
    expect(row(rows, "orders").granted).toEqual({ SELECT: "granted" });
    expect(row(rows, "f").granted).toEqual({ EXECUTE: "granted" });
    expect(row(rows, "orders").effective).toBeNull();
  });

  it("grants and revokes for one role, and a member has them through it", async () => {
    let rows = await matrix(reader);
    expect(tooltipOf(row(rows, "orders"), "SELECT", new Map(), reader)).toBe("SELECT on orders: not granted (via PUBLIC)");
    let pending = setPending(new Map(), row(rows, "orders"), "INSERT", "withOption");
    pending = setPending(pending, row(rows, "orders"), "UPDATE", "granted");
    pending = allOnObject(pending, row(rows, "seq"));
    pending = setPending(pending, row(rows, "app"), "USAGE", "granted");
    pending = setPending(pending, row(rows, "Order View"), "SELECT", "granted");
    await apply(statementsOf(rows, pending, "app", reader));
    const has = (who: string) => psql(`select has_table_privilege('${who}', 'app.orders', 'INSERT'), has_table_privilege('${who}', 'app.orders', 'UPDATE'),
      has_table_privilege('${who}', 'app.orders', 'DELETE'), has_table_privilege('${who}', 'app."Order View"', 'SELECT'),
      has_sequence_privilege('${who}', 'app.seq', 'USAGE'), has_schema_privilege('${who}', 'app', 'USAGE'),
      has_table_privilege('${who}', 'app.orders', 'INSERT WITH GRANT OPTION')`, db)[0];
    expect(has(reader)).toBe("t|t|f|t|t|t|t");
    expect(has(member)).toBe("t|t|f|t|t|t|t");
    rows = await matrix(reader);
    expect(row(rows, "orders").granted).toEqual({ INSERT: "withOption", UPDATE: "granted" });
    const viaRole = await matrix(member);
    expect(row(viaRole, "orders").granted).toEqual({});
    expect(tooltipOf(row(viaRole, "orders"), "INSERT", new Map(), member)).toBe("INSERT on orders: not granted (via a role it is a member of (or as superuser))");

    // the option taken back and UPDATE revoked; the owner has it another way
    pending = setPending(setPending(new Map(), row(rows, "orders"), "INSERT", "granted"), row(rows, "orders"), "UPDATE", "none");
    const statements = statementsOf(rows, pending, "app", reader);
    expect(statements).toEqual([
      `REVOKE GRANT OPTION FOR INSERT ON TABLE "app"."orders" FROM "${reader}"`,
      `REVOKE UPDATE ON TABLE "app"."orders" FROM "${reader}"`,
    ]);
    await apply(statements);
    expect(has(reader)).toBe("t|f|f|t|t|t|f");
    const asOwner = await matrix(owner);
    expect(tooltipOf(row(asOwner, "orders"), "DELETE", new Map(), owner)).toBe("DELETE on orders: granted");
    expect(tooltipOf(row(asOwner, "Order View"), "DELETE", new Map(), owner)).toBe("DELETE on Order View: not granted");
  });

  it("a failing statement keeps nothing of the others", async () => {
    const rows = await matrix(reader);
    const statements = [...statementsOf(rows, setPending(new Map(), row(rows, "orders"), "TRUNCATE", "granted"), "app", reader), 'GRANT SELECT ON TABLE "app"."missing" TO PUBLIC'];
    const p = new Preview(lines!, conn);
    expect(await p.start(statements)).toMatch(/^Statement 2: .*missing[\s\S]*Nothing was kept/);
    expect(psql(`select has_table_privilege('${reader}', 'app.orders', 'TRUNCATE')`, db)).toEqual(["f"]);
  });

  it("default privileges added and removed", async () => {
    const add = addDefaultStatement({ role: owner, schema: "app", type: "r", grantee: reader, privileges: ["SELECT", "DELETE"], withOption: false });
    const all = addDefaultStatement({ role: owner, schema: "", type: "T", grantee: reader, privileges: ["USAGE"], withOption: true });
    await apply([add, all]);
    let entries = defaultEntries(await query(DEFAULTS_QUERY, { schema: "app" }));
    // the schema's entry first; one for all schemas lists everyone, the owner and PUBLIC included
    expect(entries.slice(0, 1).map((e) => `${e.role}|${e.schema}|${e.type}|${e.grantee}|${e.privileges.map((p) => p.name).join(",")}`)).toEqual([`${owner}|app|r|${reader}|SELECT,DELETE`]);
    expect(entries.slice(1).map((e) => `${e.schema}|${e.type}|${e.grantee}|${e.privileges.map((p) => `${p.name}${p.withOption ? "*" : ""}`).join(",")}`).sort())
      .toEqual([`|T|${owner}|USAGE`, "|T|PUBLIC|USAGE", `|T|${reader}|USAGE*`].sort());
    psql(`set role ${owner}; create table app.later (id int)`, db);
    expect(psql(`select has_table_privilege('${reader}', 'app.later', 'SELECT'), has_table_privilege('${reader}', 'app.later', 'INSERT')`, db)).toEqual(["t|f"]);
    await apply(entries.map(removeDefaultStatement));
    entries = defaultEntries(await query(DEFAULTS_QUERY, { schema: "app" }));
    expect(entries).toEqual([]);
    psql(`set role ${owner}; create table app.later2 (id int)`, db);
    expect(psql(`select has_table_privilege('${reader}', 'app.later2', 'SELECT')`, db)).toEqual(["f"]);
  });
});
