// The cursors a tested routine hands back, read through the real core on a
// worksheet session of the fixture cluster, as the Test Window reads them.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clusterReady, lineCore, profile, psqlScript } from "../catalogue/testCluster";
import { CURSOR_ROWS, readCursors } from "./cursors";
import { generate, targetsOf, type Cursor, type RunOutcome, type Values } from "./script";

const S = "tazlo_tw_cursors";
const c = profile();

type Arg = [string, string, string, string];
const head = (result: string, ret: string, kind = "F") => ["0", "0", result, ret, "N", kind];
const nul = { value: "", isNull: true };

describe.skipIf(!clusterReady)("Test Window cursors on the fixture cluster", () => {
  beforeAll(() => psqlScript(`drop schema if exists ${S} cascade; create schema ${S};
    create function ${S}.two(n integer, out evens refcursor, out words refcursor) language plpgsql as $$
    begin
      open evens for select g, case when g % 4 = 0 then null else g * 2 end as doubled from generate_series(1, n) g where g % 2 = 0;
      open words for select w from unnest(array['alpha', 'beta']) w;
    end $$;
    create function ${S}.many() returns refcursor language plpgsql as $$
    declare c refcursor;
    begin open c for select g from generate_series(1, ${CURSOR_ROWS + 5}) g; return c; end $$;
    create function ${S}.odd_name(out c refcursor, out never refcursor) language plpgsql as $$
    begin c := 'the "odd" cursor; select 1'; open c for select 'named' as v; end $$;
    create procedure ${S}.inout(inout c refcursor) language plpgsql as $$
    begin open c for select 42 as answer; end $$;`));
  afterAll(() => psqlScript(`drop schema if exists ${S} cascade`));

  // name, routine, its result head, its arguments, values, what each cursor key holds
  const cases: [string, string, (string | null)[], Arg[], Values, Record<string, Partial<Cursor>>][] = [
    ["two OUT cursors, NULL cells kept", "two", head("record", "record"), [["1", "n", "i", "integer"], ["2", "evens", "o", "refcursor"], ["3", "words", "o", "refcursor"]],
      { n: { value: "8", isNull: false }, evens: nul, words: nul },
      { evens: { columns: ["g", "doubled"], rows: [["2", "4"], ["4", null], ["6", "12"], ["8", null]], truncated: false }, words: { columns: ["w"], rows: [["alpha"], ["beta"]], truncated: false } }],
    ["a returned cursor cut at the most rows read", "many", head("refcursor", "refcursor"), [], {}, { "@result": { truncated: true } }],
    ["a cursor named with quotes and a semicolon; one never opened is left out", "odd_name", head("record", "record"), [["1", "c", "o", "refcursor"], ["2", "never", "o", "refcursor"]],
      { c: nul, never: nul }, { c: { columns: ["v"], rows: [["named"]], truncated: false } }],
    ["a procedure's INOUT cursor", "inout", head("", "void", "P"), [["1", "c", "b", "refcursor"]], { c: nul }, { c: { columns: ["answer"], rows: [["42"]], truncated: false } }],
  ];

  it.each(cases)("%s", async (_n, name, h, args, values, expected) => {
    const lines = lineCore();
    try {
      const sessionId = `${c.id}:tw-cursors-${name}`;
      const exec = (sql: string, options: Record<string, unknown>, binds: Record<string, string> = {}) =>
        lines.call<RunOutcome>("execute_worksheet_statement", { connection: c, sessionId, sql, binds, options });
      const t = targetsOf(h, args)[0];
      const g = generate({ owner: S, name }, t, values);
      // the window runs such a call in a transaction of its own
      expect((await exec("begin", { pageSize: 1 })).error).toBeNull();
      const o = await exec(g.block, { pageSize: 1000 }, g.binds);
      expect(o.error).toBeNull();
      const got = await readCursors(exec, t, g, o);
      expect(Object.keys(got).sort()).toEqual(Object.keys(expected).sort());
      for (const [k, want] of Object.entries(expected)) expect(got[k]).toMatchObject(want);
      if (got["@result"]?.truncated) expect(got["@result"].rows.map((r) => r[0])).toEqual(Array.from({ length: CURSOR_ROWS }, (_, i) => String(i + 1)));
      // reading ended nothing: the cursors are still there
      expect(Number((await exec("select count(*) from pg_cursors where statement not like '%pg_cursors%'", { pageSize: 1 })).result?.rows[0][0])).toBe(Object.keys(expected).length);
    } finally {
      lines.stop();
    }
  });

  it("a cursor closed with the call's transaction says why it has no rows", async () => {
    const lines = lineCore();
    try {
      const sessionId = `${c.id}:tw-cursors-closed`;
      const exec = (sql: string, options: Record<string, unknown>, binds: Record<string, string> = {}) =>
        lines.call<RunOutcome>("execute_worksheet_statement", { connection: c, sessionId, sql, binds, options });
      const t = targetsOf(head("refcursor", "refcursor"), [])[0];
      const g = generate({ owner: S, name: "many" }, t, {});
      // a SELECT alone starts no transaction: its end closes the cursor
      const o = await exec(g.block, { pageSize: 1000 }, g.binds);
      expect(o.transactionOpen).toBe(false);
      const got = await readCursors(exec, t, g, o);
      expect(got["@result"].rows).toEqual([]);
      expect(got["@result"].error).toMatch(/does not exist[\s\S]*before its rows could be read\.$/);
    } finally {
      lines.stop();
    }
  });
});
