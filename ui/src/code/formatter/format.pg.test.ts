// Formatted SQL reads the same to psql and the server as the text it came from.
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { preferencesRegistry } from "../../preferences/registry";
import { clusterReady, psql } from "../../catalogue/testCluster";
import { formatSql } from "./format";

const get = (key: string) => preferencesRegistry.defaultOf(key);
const quiet = { warn: () => {}, error: () => {} };

// Each case: psql settings, then SQL that formats; the rows it gives must not change.
const CASES: [string, string, string][] = [
  ["continued literals", "", "select 'a'\n  'b' as x, E'c\\t' -- why\n 'd' as y, 'e' as z;"],
  ["a multi-action rule", "",
    "create temp table rt(x int); create temp table ra(x int);\n" +
    "create rule rr as on insert to rt do also (insert into ra values (new.x); insert into ra values (new.x * 10););\n" +
    "insert into rt values (1); select * from ra order by x;"],
  ["comments between a view's AS and its query", "",
    "create temp view vc as -- the query\n/* follows */ select 1 as a; select a, pg_get_viewdef('vc') is not null from vc;"],
  ["psql interpolations", "\\set tbl pg_am\n\\set val heap\n", "select amname from :\"tbl\" where amname = :'val';"],
];

describe.skipIf(!clusterReady)("formatted text in psql", () => {
  it.each(CASES)("%s", (_name, settings, sql) => {
    const r = formatSql(sql, null, get, quiet);
    expect(r.ok && r.keptLines).toEqual([]);
    const formatted = r.ok ? r.text : "";
    expect(formatted).not.toBe(sql);
    const before = psql(settings + sql);
    expect(before.length).toBeGreaterThan(0);
    expect(psql(settings + formatted)).toEqual(before);
  });
});

// Generated scripts of the same kinds: each runs, and its formatted text gives the same rows.
const expr = fc.constantFrom(
  "'a'\n  'b'", "E'c\\t' -- why\n 'd'", "'it''s'", ":'val'", "'x' || :'val'", "1 + 2 * 3", "-1", "2::int", "$$ dollar; text $$",
  "(select count(*) from :\"tbl\" where amname = :'val')", "case when 1 = 1 then 'y' else 'n' end", "'a' /* c */ || 'b'",
  "(array[1, 2, 3])[2:3]", "length(';')", "'a' -- c\n\n  'b'",
);
const select = fc.record({
  items: fc.array(expr, { minLength: 1, maxLength: 4 }),
  from: fc.boolean(),
}).map(({ items, from }) => `select ${items.map((e, i) => `${e} as c${i}`).join(", ")}${from ? " from :\"tbl\" where amname = :'val'" : ""}`);
const viewLead = fc.constantFrom(" ", " -- the query\n", " /* c */ ", "\n-- a\n/* b */\n", " -- a;\n");
const statement = fc.oneof(
  select.map((q) => `${q};`),
  fc.tuple(viewLead, select).map(([lead, q]) => `create temp view v{n} as${lead}${q};\nselect * from v{n};`),
  fc.tuple(expr, fc.constantFrom("also", "instead")).map(([e, how]) =>
    `create temp table rt{n}(x int); create temp table ra{n}(x int, y text);\n` +
    `create rule rr{n} as on insert to rt{n} do ${how} (insert into ra{n} values (new.x, (${e})::text); insert into ra{n} values (new.x * 10, ';'););\n` +
    `insert into rt{n} values (1); select * from ra{n} order by x;`),
);
const script = fc.array(statement, { minLength: 1, maxLength: 3 }).map((a) => a.map((st, n) => st.replace(/\{n\}/g, String(n))).join("\n"));

describe.skipIf(!clusterReady)("generated scripts in psql", () => {
  it("format without refusal and give the same rows", () => {
    const settings = "\\set tbl pg_am\n\\set val heap\n";
    fc.assert(fc.property(script, (sql) => {
      const r = formatSql(sql, null, get, quiet);
      expect(r.ok && r.keptLines).toEqual([]);
      const before = psql(settings + sql);
      expect(psql(settings + (r.ok ? r.text : ""))).toEqual(before);
    }), { numRuns: 40 });
  }, 120_000);
});
