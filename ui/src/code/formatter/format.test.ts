import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { preferencesRegistry } from "../../preferences/registry";
import { firstCodeDifference, firstUnterminated } from "./check";
import { tokenizeSql } from "../lexer";
import { commentPrePass, formatSql, formatStatusMessage, layoutText, recaseSql, type FormatResult } from "./format";
import { defaultOptions, formatterOptions, type Getter } from "./options";

const quiet = { warn: () => {}, error: () => {} };
const getter = (values: Record<string, unknown> = {}): Getter => (key) => (key in values ? values[key] : preferencesRegistry.defaultOf(key));
const fmt = (sql: string, values: Record<string, unknown> = {}, profile?: string) => formatSql(sql, profile, getter(values), quiet);
const text = (r: FormatResult) => (r.ok ? r.text : `<${r.failure}${"line" in r ? ` ${r.line}` : ""}>`);

describe("formatSql layout", () => {
  it.each<[string, string, Record<string, unknown>, string]>([
    ["clauses, trailing commas and AND one column before the conditions", "select a,b from t where x=1 and y=2", {},
      "SELECT a,\n       b\nFROM t\nWHERE x = 1\n  AND y = 2"],
    ["a comma after a line comment moves in front of it", "select a -- note\n, b from t", {},
      "SELECT a, -- note\n       b\nFROM t"],
    ["fit keeps a short list on one line", "select a, b, c from t", { "formatter.select.listStyle": "fit" },
      "SELECT a, b, c\nFROM t"],
    ["fit falls back to one item per line", `select ${"a_long_expression_name + 1".repeat(1)}, ${"b".repeat(60)}, ${"c".repeat(30)} from t`, { "formatter.select.listStyle": "fit" },
      `SELECT a_long_expression_name + 1,\n       ${"b".repeat(60)},\n       ${"c".repeat(30)}\nFROM t`],
    ["leading commas", "select a, b from t", { "formatter.commaPosition": "leading" }, "SELECT a\n     , b\nFROM t"],
    ["first item on a new line", "select a, b from t", { "formatter.select.firstItemOnNewLine": true }, "SELECT\n    a,\n    b\nFROM\n    t"],
    ["joins with ON on the same line", "select * from a join b on a.id=b.id left join c on c.x=a.x", {},
      "SELECT *\nFROM a\nJOIN b ON a.id = b.id\nLEFT JOIN c ON c.x = a.x"],
    ["ON on a new line", "select * from a join b on a.id=b.id", { "formatter.join.onPlacement": "newLine" },
      "SELECT *\nFROM a\nJOIN b\n    ON a.id = b.id"],
    ["BETWEEN keeps its AND", "select 1 from t where a between 1 and 2 and b = 3", {},
      "SELECT 1\nFROM t\nWHERE a BETWEEN 1 AND 2\n  AND b = 3"],
    ["subquery indented", "select * from t where id in (select id from u)", {},
      "SELECT *\nFROM t\nWHERE id IN (\n          SELECT id\n          FROM u\n      )"],
    ["casts and qualified names stay tight", "select a :: int, b[1 : 2], x . y from t", {}, "SELECT a::INT,\n       b[1 : 2],\n       x.y\nFROM t"],
    ["update assignments one per line", "update t set a=1, b=2 where id=3;", {}, "UPDATE t\nSET a = 1,\n    b = 2\nWHERE id = 3;"],
    ["aligned assignments", "update t set a=1, bbb=2", { "formatter.update.alignAssignments": true }, "UPDATE t\nSET a   = 1,\n    bbb = 2"],
    ["aligned aliases", "select a x, bbb as y from t", { "formatter.select.alignAliases": true }, "SELECT a      x,\n       bbb AS y\nFROM t"],
    ["values rows", "insert into t (a, b) values (1, 'x'), (2, 'y');", {},
      "INSERT INTO t(a, b)\nVALUES (1, 'x'),\n       (2, 'y');"],
    ["insert columns one per line", "insert into t (a, b) values (1, 2)", { "formatter.insert.columnsOnePerLine": true },
      "INSERT INTO t (\n    a,\n    b\n)\nVALUES (1,\n        2)"],
    ["aligned single-row INSERT", "insert into t (id, name, active) values (1, 'Bob', true);", { "formatter.insert.align": true },
      "INSERT INTO t (id, name,  active)\nVALUES        (1,  'Bob', TRUE);"],
    ["keywords lower, identifiers upper, ASCII only", "SELECT äbc, Name FROM T", { "formatter.keywordCase": "lower", "formatter.case.identifiers": "upper" },
      "select äBC,\n       NAME\nfrom T"],
    ["CREATE TABLE one item per line", "create table t (id int primary key, name text not null);", {},
      "CREATE TABLE t (\n    id INT PRIMARY KEY,\n    name TEXT NOT NULL\n);"],
    ["CREATE VIEW … AS query", "create view v as select a, b from t;", {}, "CREATE VIEW v AS\nSELECT a,\n       b\nFROM t;"],
    ["blanks inside a comment or string that spans lines stay", "/* a \n b */ select 'x \ny' ", {}, "/* a \n b */\nSELECT 'x \ny'"],
    ["statements keep one blank line", "select 1;\n\n\nselect 2; -- end", {}, "SELECT 1;\n\nSELECT 2; -- end"],
    ["CASE one WHEN per line", "select case when a then 1 else 2 end from t", { "formatter.case.layout": "multiline" },
      "SELECT CASE\n           WHEN a THEN 1\n           ELSE 2\n       END\nFROM t"],
    ["a literal continued on the next line stays on the next line", "select 'a'\n  'b' as x from t where y = E'c'\n'd'", {},
      "SELECT 'a'\n           'b' AS x\nFROM t\nWHERE y = E'c'\n          'd'"],
    ["a multi-action rule keeps one action per line", "CREATE RULE r AS ON INSERT TO t DO ALSO (insert into a values (new.x); notify ch;);", {},
      "CREATE RULE r AS ON INSERT TO t DO ALSO (\n    INSERT INTO a\n    VALUES (NEW.x);\n    NOTIFY ch;\n);"],
    ["comments between AS and a view's query stay", "create view v as -- why\n/* how */ select a from t;", {},
      "CREATE VIEW v AS\n-- why\n/* how */ SELECT a\nFROM t;"],
    ["psql interpolations stay tight", "select * from :\"tbl\" where x = :'val' and y = :v", {},
      "SELECT *\nFROM :\"tbl\"\nWHERE x = :'val'\n  AND y = :v"],
  ])("%s", (_n, sql, values, expected) => {
    expect(text(fmt(sql, values))).toBe(expected);
  });

  it("formats a routine head, its parameters and the body between the tags", () => {
    const sql = "CREATE FUNCTION f(p_id integer, p_name text default 'x') RETURNS int LANGUAGE sql AS $$ select 1 $$;";
    expect(text(fmt(sql))).toBe(
      "CREATE FUNCTION f(\n    p_id   INTEGER,\n    p_name TEXT DEFAULT 'x'\n)\nRETURNS INT\nLANGUAGE sql\nAS $$\nSELECT 1\n$$;",
    );
  });

  it("formats PL/pgSQL blocks line by line", () => {
    const sql =
      "create function g(a int) returns int as $$ declare v int := 0; begin if a > 1 then v := 1; elsif a < 0 then v := 2; else v := 3; end if;" +
      " for i in 1..10 loop v := v + i; end loop; return query select v; exception when others then raise; end; $$ language plpgsql;";
    expect(text(fmt(sql, { "formatter.plsql.blankLineAfterDeclare": true }))).toBe(
      [
        "CREATE FUNCTION g(a INT)", "RETURNS INT", "AS $$", "DECLARE", "    v INT := 0;", "", "BEGIN", "    IF a > 1 THEN", "        v := 1;",
        "    ELSIF a < 0 THEN", "        v := 2;", "    ELSE", "        v := 3;", "    END IF;", "    FOR i IN 1..10 LOOP", "        v := v + i;",
        "    END LOOP;", "    RETURN QUERY", "        SELECT v;", "EXCEPTION", "    WHEN OTHERS THEN", "        RAISE;", "END;", "$$ LANGUAGE plpgsql;",
      ].join("\n"),
    );
  });

  it("leaves a DO block exactly as written when PL/pgSQL formatting is off", () => {
    const sql = "do $$ begin   perform 1;\n end $$;";
    expect(text(fmt(sql, { "formatter.formatPlsql": false }))).toBe(sql);
  });

  it("BEGIN ATOMIC statements one per line", () => {
    expect(text(fmt("create function f() returns int begin atomic select 1; select case when true then 1 end; end;"))).toBe(
      "CREATE FUNCTION f()\nRETURNS INT\nBEGIN ATOMIC\n    SELECT 1;\n    SELECT CASE WHEN TRUE THEN 1 END;\nEND;",
    );
  });
});

describe("formatSql refusals and status", () => {
  it.each([
    ["select 1;\nselect 'open", 2],
    ["select 1;\n\nselect \"open", 3],
    ["/* open\nselect 1", 1],
    ["select 1;\ndo $$ begin", 2],
  ])("refuses a text with an unterminated token as a whole: %j", (sql, line) => {
    expect(fmt(sql)).toEqual({ ok: false, failure: "refused", line });
  });

  it("answers off when the formatter is disabled, and the status texts", () => {
    const off = fmt("select 1", { "formatter.enabled": false });
    expect(off).toEqual({ ok: false, failure: "off" });
    expect(formatStatusMessage({ result: off, original: "" })).toBe("Not formatted: the formatter is turned off (Preferences › SQL Formatter › General)");
    expect(formatStatusMessage({ result: { ok: false, failure: "refused", line: 2 }, original: "", firstLine: 10 })).toBe("Not formatted: there is an error in line 11");
    expect(formatStatusMessage({ result: { ok: false, failure: "failed" }, original: "" })).toBe("Not formatted: there is an error in the text");
    expect(formatStatusMessage({ result: { ok: true, text: "a", keptLines: [] }, original: "a" })).toBe("Already formatted: nothing to change");
    expect(formatStatusMessage({ result: { ok: true, text: "b", keptLines: [] }, original: "a" })).toBe("Formatted successfully");
    expect(formatStatusMessage({ result: { ok: true, text: "b", keptLines: [4, 2] }, original: "a" })).toBe(
      "Formatted, but there is an error in line 2: that part keeps its layout",
    );
    expect(formatStatusMessage({ result: { ok: true, text: "a", keptLines: [3] }, original: "a" })).toBe("Not formatted: there is an error in line 3");
  });

  it("a statement the layout would change keeps its layout, is re-cased only, and is listed by its line", () => {
    // U+FDD0 is the layout's own line-comment marker: inside a string it would be turned into a line break
    const sql = "select a,b from t;\nselect 'x\uFDD0y' from u;\nselect c from v;";
    const r = fmt(sql);
    expect(r).toEqual({ ok: true, keptLines: [2], text: "SELECT a,\n       b\nFROM t;\nSELECT 'x\uFDD0y' FROM u;\nSELECT c\nFROM v;" });
    expect(formatStatusMessage({ result: r, original: sql })).toBe("Formatted, but there is an error in line 2: that part keeps its layout");
  });

  it("a blank text comes back unchanged", () => {
    expect(fmt("  \n")).toEqual({ ok: true, text: "  \n", keptLines: [] });
  });
});

describe("code check", () => {
  const o = defaultOptions();
  it.each<[string, string, number | null]>([
    ["select a b", "select ab", 1],
    ["select a\n, b", "SELECT a, b", null],
    ["select 'x'", "select 'X'", 1],
    ["select \"A\"", "select \"a\"", 1],
    ["select 1 -- c", "select 1 -- c  ", null],
    ["select 1 -- c", "select 1 -- d", 1],
    ["select 1;\nselect 2", "select 1;\nselect 3", 2],
    // literals parted by a line break are one literal; on one line they are a syntax error
    ["select 'a' -- c\n'b'", "select 'a' -- c\n      'b'", null],
    ["select 'a'\n'b'", "select 'a' 'b'", 1],
    ["select 'a' /* c */\n'b'", "select 'a' /* c */ 'b'", null],
    // a psql interpolation is one token; spaced out it is a colon and a literal
    ["select :'v', :\"n\"", "select :'v', :\"n\"", null],
    ["select :'v'", "select : 'v'", 1],
    ["select x from :\"n\"", "select x from : \"n\"", 1],
    ["select a[1 : 'x']", "select a[1 :'x']", 1],
  ])("%j against %j", (a, b, line) => {
    expect(firstCodeDifference(a, b, o)).toBe(line);
  });

  it("compares words with case only where no case option applies", () => {
    const keep = { ...o, identifierCase: "preserve" as const };
    expect(firstCodeDifference("select Name", "SELECT name", keep)).toBe(1);
    expect(firstCodeDifference("select Name", "SELECT name", { ...o, identifierCase: "lower" })).toBeNull();
  });

  it("recaseSql changes only the case of words, ASCII letters only", () => {
    const lower = { ...o, keywordCase: "lower" as const, identifierCase: "lower" as const };
    expect(recaseSql("SELECT ÄBC, 'KEEP' FROM T -- COMMENT", lower)).toBe("select Äbc, 'KEEP' from t -- COMMENT");
  });

  it("the comment pre-pass moves punctuation before line comments", () => {
    expect(commentPrePass("select a -- x\n, b")).toBe("select a, -- x\n b");
    expect(commentPrePass("select a\n  -- x\n, b")).toBe("select a,\n  -- x\n b");
    expect(commentPrePass("f(a -- x\n)")).toBe("f(a) -- x\n");
  });
});

// Properties over the shared corpus and fuzzed SQL, for every built-in profile.
const corpus: { script: string }[] = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/corpus/sql_statements.json"), "utf8"));
const PROFILES = ["tazlo", "oracle", "compact", "expanded"];
const fragments = fc.constantFrom(
  "select", "a", "b.c", ",", " ", "\n", "(", ")", "from t", "where", "x = 1", "and", "or", "join u on", "group by", "order by",
  "insert into t", "values", "update t set", "delete from t", "with w as", "case when", "then", "else", "end", ";", "-- c\n",
  "/* b */", "'s'", "$$ x $$", "'it''s'", "1..2", "::int", "- 1", "@-", "not", "between 1 and 2", "limit 5", "create table t",
  "create function f(a int) returns int as $$ begin return a; end $$ language plpgsql", "do $$ begin null; end $$", "begin atomic",
  "union all", "distinct on (a)", "'a'\n'b'", "'a' \n  E'b'", "create rule r as on insert to t do also (", "do instead (select 1;",
  "create view v as -- c\n", "create view v as /* c */", ":'v'", ":\"n\"", ": 'v'", "/* a \n b */", "'x \n y'", "is distinct from", "\r\n", "ä", "E'\\''", "[1:2]", ":v", "$1",
);
const sql = fc.array(fragments, { maxLength: 30 }).map((a) => a.join(" "));

// Every alignment and layout switch the built-in profiles leave off.
const ALL_SWITCHES = {
  "formatter.select.alignAliases": true, "formatter.select.alignAs": true, "formatter.join.alignAliases": true,
  "formatter.where.alignOperators": true, "formatter.insert.align": true, "formatter.update.alignAssignments": true,
  "formatter.case.layout": "multiline", "formatter.params.alignDefaults": true, "formatter.plsql.blankLineAfterDeclare": true,
  "formatter.where.logicalPosition": "after", "formatter.join.newLine": false, "formatter.case.identifiers": "initcap",
  "formatter.maxLineWidth": 40,
};

function checkProperties(input: string, profile: string | null, get: Getter = getter()) {
  const first = formatSql(input, profile, get, quiet);
  if (!first.ok) return;
  expect(firstCodeDifference(input, first.text, formatterOptions(profile, get))).toBeNull();
  const second = formatSql(first.text, profile, get, quiet);
  expect(second.ok && second.text).toBe(first.text);
}

describe("formatter properties", () => {
  it.each(PROFILES)("corpus with profile %s: same code, and formatting again changes nothing", (profile) => {
    for (const c of corpus) checkProperties(c.script, profile);
  });
  it.each(PROFILES)("fuzzed SQL with profile %s", (profile) => {
    fc.assert(fc.property(sql, (s) => checkProperties(s, profile)), { numRuns: 300 });
  });
  it("fuzzed SQL with every alignment switch on", () => {
    const get = getter(ALL_SWITCHES);
    // found by the fuzzer: a condition without code before a block comment
    checkProperties("select where and /* a \n b */ select", null, get);
    for (const c of corpus) checkProperties(c.script, null, get);
    fc.assert(fc.property(sql, (s) => checkProperties(s, null, get)), { numRuns: 400 });
  });
  // the layout alone, before its check, should already keep the code: a refusal is a fault
  const rough = fc.array(fc.constantFrom(
    "select", "a", ",", " ", "\n", "(", ")", "[", "]", "from t", "where", "x = 1", "and", "-- c\n", "/* b */", "'s'", "$$ x $$", "::int",
    "- 1", "@", "-", "+", "*", "/", "|", "&", "=", "<", ">", ".", "..", "1", "e", ":", "$1", "U&", '"q"', "E", ";", "%", "^", "~", "!",
    "begin atomic", "end", "case", "when", "then", "insert into t", "values", "update t set", "join u on", "create table t", "do $$ begin",
    "create function f(a int) returns int as $$ begin", "\n'c'", "'a'\n 'b'", "create rule r as on update to t do also (", "create view v as",
    " :'v'", " :\"n\"", "from :\"n\"",
  ), { maxLength: 14 }).map((a) => a.join(""));
  it.each([...PROFILES, "all switches"])("the unchecked layout keeps the code with %s", (profile) => {
    const o = profile === "all switches" ? formatterOptions(null, getter(ALL_SWITCHES)) : formatterOptions(profile, getter());
    // found by the fuzzer: a number ending in "." before a "." on the next line
    for (const s of ["1.\n.", "1. .", "x.\n1"]) expect(firstCodeDifference(s, layoutText(commentPrePass(s), o), o)).toBeNull();
    fc.assert(fc.property(rough, (s) => {
      // a text with an unterminated token never reaches the layout: it is refused whole
      fc.pre(!firstUnterminated(tokenizeSql(s)));
      expect(firstCodeDifference(s, layoutText(commentPrePass(s), o), o)).toBeNull();
    }), { numRuns: 1500 });
  });
  it("never throws on arbitrary text", () => {
    fc.assert(fc.property(fc.string({ maxLength: 120 }), (s) => {
      expect(() => formatSql(s, null, getter(), quiet)).not.toThrow();
    }), { numRuns: 300 });
  });
});

describe("formatter edge layouts", () => {
  it("a long FOR … IN query LOOP breaks the query out of the FOR line", () => {
    const sql = `do $$ begin for r in select a, b from some_rather_long_table_name t where t.flag = true and t.other_column = 42 loop perform 1; end loop; end $$;`;
    expect(text(fmt(sql))).toBe(
      [
        "DO $$", "BEGIN", "    FOR r IN", "        SELECT a,", "               b", "        FROM some_rather_long_table_name t",
        "        WHERE t.flag = TRUE", "          AND t.other_column = 42", "    LOOP", "        PERFORM 1;", "    END LOOP;", "END", "$$;",
      ].join("\n"),
    );
  });

  it("a block label keeps the identifier case", () => {
    expect(text(fmt("do $$ begin <<outer>> begin null; end; end $$;"))).toBe("DO $$\nBEGIN\n    <<outer>>\n    BEGIN\n        NULL;\n    END;\nEND\n$$;");
  });

  it("a / line after a statement stays on its own line", () => {
    expect(text(fmt("select 1;\n/\nselect 2;"))).toBe("SELECT 1;\n/\nSELECT 2;");
  });

  it("deep nesting neither throws nor hangs", () => {
    const deep = "select " + "(".repeat(3000) + "1" + ")".repeat(3000) + ";";
    const r = fmt(deep);
    expect(r.ok || r.failure === "failed").toBe(true);
    const nul = fmt("select 'a\u0000b', \u0000 from t;");
    expect(nul.ok).toBe(true);
  });
});
