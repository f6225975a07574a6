// The search's SQL tests on the fixture server: the binds written the way
// the core writes them, under both settings of standard_conforming_strings.
// Runs when the fixture servers are up.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { Binds, likeTest, sqlTest } from "./matching";
import { SOURCE_LINES } from "./sql";
import { blankCondition, literalWriter, predicate, type Operator } from "./valueSearch";

const pg = process.env.TAZLO_TEST_PG_SOCKET;

function psql(sql: string): string {
  return execFileSync("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD, PGOPTIONS: "-c escape_string_warning=off" }, encoding: "utf8",
  });
}

// The literal the core's bind substitution writes: quotes doubled, and with
// a backslash the E form with backslashes doubled.
const literal = (v: string) => (v.includes("\\") ? `E'${v.replace(/\\/g, "\\\\").replace(/'/g, "''")}'` : `'${v.replace(/'/g, "''")}'`);
const bound = (sql: string, b: Binds) => sql.replace(/:(T\d+)\b/g, (_, n: string) => literal(b.values[n]));

const VALUES = ["O'Brien", "50%", "50x", "a_b", "axb", "back\\slash", "Straße"];

describe.skipIf(!pg)("search tests on the fixture server", () => {
  const rows = `(values (${VALUES.map((v) => literal(v)).join("), (")})) as t(v)`;
  it.each(["on", "off"])("LIKE and substring tests find exactly the literal rows (standard_conforming_strings %s)", (scs) => {
    const cases: [string, (b: Binds) => string, string[]][] = [
      ["equals O'Brien", (b) => likeTest("v", "O'Brien", "exact", true, b), ["O'Brien"]],
      ["contains 50%", (b) => likeTest("v", "50%", "contains", true, b), ["50%"]],
      ["contains a_b", (b) => likeTest("v", "a_b", "contains", false, b), ["a_b"]],
      ["ends with back\\slash", (b) => likeTest("v", "back\\slash", "ends", true, b), ["back\\slash"]],
      ["upper on the server", (b) => likeTest("v", "strasse", "exact", false, b), []],
      ["upper on the server, ß", (b) => likeTest("v", "straße", "exact", false, b), ["Straße"]],
      ["an injected quote", (b) => likeTest("v", "x' or 'a'='a", "contains", false, b), []],
      ["an injected backslash", (b) => likeTest("v", "\\' or true --", "contains", false, b), []],
      ["substring with a quote", (b) => sqlTest("v", { text: "o'b", exact: false, matchCase: false, ignoreSpaces: false }, b), ["O'Brien"]],
      ["whole word", (b) => sqlTest("v", { text: "50x", exact: true, matchCase: false, ignoreSpaces: true }, b), ["50x"]],
    ];
    const script = [`set standard_conforming_strings = ${scs};`];
    for (const [, test] of cases) {
      const b = new Binds();
      const where = test(b);
      script.push(`select coalesce(string_agg(v, '|' order by v), '') from ${rows} where ${bound(where, b)};`);
    }
    const got = psql(script.join("\n")).split("\n").slice(0, cases.length);
    expect(got.map((l) => (l === "" ? [] : l.split("|")))).toEqual(cases.map((c) => [...c[2]].sort()));
  });

  it.each(["on", "off"])("value predicates find exactly the literal rows, bound or written for a SQL window (standard_conforming_strings %s)", (scs) => {
    const cases: [Operator, string, string[]][] = [
      ["eq", "O'Brien", ["O'Brien"]],
      ["eq", "back\\slash", ["back\\slash"]],
      ["contains", "50%", ["50%"]],
      ["contains", "a_b", ["a_b"]],
      ["contains", "x' or 'a'='a", []],
      ["eq", "\\' or true --", []],
    ];
    const script = [`set standard_conforming_strings = ${scs};`];
    for (const [operator, value] of cases) {
      const c = { ...blankCondition(), column: "v", operator, value };
      const b = new Binds();
      const bound1 = bound(predicate("v", c, "text", (x) => b.add(x))!, b);
      for (const where of [bound1, predicate("v", c, "text", literalWriter)!])
        script.push(`select coalesce(string_agg(v, '|' order by v), '') from ${rows} where ${where};`);
    }
    const got = psql(script.join("\n")).split("\n").slice(0, cases.length * 2);
    expect(got.map((l) => (l === "" ? [] : l.split("|")))).toEqual(cases.flatMap((c) => [[...c[2]].sort(), [...c[2]].sort()]));
  });

  it("the source lines read a routine's lines numbered as its definition", () => {
    psql("create schema if not exists e2e_src; create or replace function e2e_src.f() returns int language plpgsql as $$\nbegin\n  return 42; -- src_marker\nend;\n$$;");
    try {
      const b = new Binds();
      const test = sqlTest("text", { text: "src_marker", exact: false, matchCase: false, ignoreSpaces: true }, b);
      const out = psql(`select owner, name, type, line, text from ${SOURCE_LINES} where owner = 'e2e_src' and ${bound(test, b)};`).trim();
      expect(out).toBe("e2e_src|f()|FUNCTION|6|  return 42; -- src_marker");
    } finally {
      psql("drop schema e2e_src cascade;");
    }
  });
});
