// The table reader against the fixture PostgreSQL: odd schema and table
// names are quoted, the count and the row limit hold. Runs when the fixture
// servers are up.
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { profileTable } from "./start";

const pg = process.env.TAZLO_TEST_PG_SOCKET;
const schema = `My "Schema" ${process.pid}`;
const table = "Sales Data; drop table x";

function psql(sql: string, csv = false): string {
  return execFileSync("psql", ["-X", "-q", ...(csv ? ["--csv"] : ["-A", "-t"]), "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD }, encoding: "utf8",
  });
}
const q = (s: string) => `"${s.replace(/"/g, '""')}"`;

// execute_query as the core answers it, for the statements the reader sends.
async function call(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (command !== "execute_query") return null;
  const sql = String(args.sql);
  const out = psql(args.maxRows ? `${sql} limit ${Number(args.maxRows) + 1}` : sql, true).trim().split("\n");
  const columns = out[0].split(",");
  let rows = out.slice(1).map((l) => l.split(","));
  const hasNextPage = args.maxRows !== undefined && rows.length > Number(args.maxRows);
  if (hasNextPage) rows = rows.slice(0, Number(args.maxRows));
  return { results: [{ columns, rows, nulls: rows.map(() => []), hasNextPage, columnMeta: columns.map((name) => ({ name, dataType: "", baseType: name === "id" ? "NUMBER" : "TEXT" })) }] };
}

describe.skipIf(!pg)("profiling a table", () => {
  beforeAll(() => {
    psql(`create schema ${q(schema)}; create table ${q(schema)}.${q(table)} as select g as id, 'v' || (g % 10) as v from generate_series(1, 1500) g;`);
  });
  afterAll(() => void psql(`drop schema if exists ${q(schema)} cascade`));

  it("reads at most the row limit of a quoted table and says so", async () => {
    const profile = (await profileTable({ connection: {}, connectionId: "c", schema, name: table }, call as never, 500)) as {
      title: string; scope: string; incomplete: boolean; columns: Array<{ name: string; rows: number; distinct: number }>;
    };
    expect(profile.title).toBe(`${schema}.${table}`);
    expect(profile.columns.map((c) => [c.name, c.rows])).toEqual([["id", 1000], ["v", 1000]]);
    expect(profile.columns[1].distinct).toBe(10);
    expect(profile.incomplete).toBe(true);
    expect(profile.scope).toBe(`The first 1,000 of 1,500 rows of ${schema}.${table} (Preferences › Result Grid › General › Rows read to profile a table or view).`);
  });
});
