// Formatted SQL reads the same to psql and the server as the text it came from.
import { describe, expect, it } from "vitest";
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
