import { describe, expect, it } from "vitest";
import { preferencesRegistry } from "../../preferences/registry";
import { analyseDocument, inspectCode, type Problem } from "./inspections";
import { buildDocumentStructure } from "./structure";
import { checkEmbeddedBody, embeddedBodies, languageFamily } from "./embedded";
import { tokenizeSql } from "../lexer";

const defaults = (k: string) => preferencesRegistry.defaultOf(k);
const getter = (values: Record<string, unknown> = {}) => (k: string) => (k in values ? values[k] : defaults(k));
const analyse = (sql: string, values: Record<string, unknown> = {}) => analyseDocument(buildDocumentStructure(sql), [], getter(values));
const messages = (ps: Problem[]) => ps.map((p) => p.message);
const has = (sql: string, fragment: string, values: Record<string, unknown> = {}) => messages(analyse(sql, values)).some((m) => m.includes(fragment));

describe("statement inspections", () => {
  it.each<[string, string, boolean]>([
    ["delete from t;", "DELETE without a WHERE clause changes every row of the table.", true],
    ["delete from t where id in (select id from u where x);", "without a WHERE clause", false],
    ["update t set a = (select 1 where true);", "UPDATE without a WHERE clause", true],
    ["select * from t;", "SELECT * returns every column", true],
    ["select a, * from t;", "SELECT * returns every column", true],
    ["select a * b from t;", "SELECT * returns every column", false],
    ["select count(*) from t;", "SELECT * returns every column", false],
    ["select 1 from t where x = NULL;", '"= NULL" is never true; use IS NULL.', true],
    ["select 1 from t where x <> null;", '"<> NULL" is never true; use IS NOT NULL.', true],
  ])("%s → %s: %s", (sql, fragment, expected) => {
    expect(has(sql, fragment)).toBe(expected);
  });

  it("x = NULL in a WHERE gives the error and the deprecated-syntax info, marked from the operator to NULL", () => {
    const ps = analyse("select 1 from t where x = NULL;");
    expect(ps.filter((p) => p.message.includes("NULL")).map((p) => [p.severity, p.message, p.column, p.endColumn])).toEqual([
      ["error", '"= NULL" is never true; use IS NULL.', 25, 31],
      ["info", '"= NULL" is never true: use IS NULL.', 25, 31],
    ]);
  });

  it.each([
    "update t set c = NULL where id = 1;",
    "do $$ declare v int = NULL; begin v = NULL; v := NULL; end $$;",
    "create function f(p int = NULL) returns int language sql as $$ select p $$;",
    "create function s.f(p int = null, q text default null) returns int language sql as $$ select p $$;",
  ])("assignments and defaults are no NULL comparisons: %s", (sql) => {
    expect(messages(analyse(sql)).filter((m) => m.includes("is never true"))).toEqual([]);
  });

  it("COMMIT in a loop and WHEN OTHERS without RAISE", () => {
    const sql = "do $$\nbegin\n  for i in 1..3 loop\n    insert into t values (i);\n    commit;\n  end loop;\nexception\n  when others then\n    null;\nend $$;";
    const ps = analyse(sql);
    expect(ps.find((p) => p.message.startsWith("COMMIT inside a loop"))?.line).toBe(5);
    expect(ps.find((p) => p.message === "WHEN OTHERS without RAISE hides errors from the caller.")?.line).toBe(8);
    expect(has(sql.replace("null;", "raise;"), "WHEN OTHERS without RAISE")).toBe(false);
  });

  it("a severity of off silences a rule, and the order is structure, statements, code", () => {
    expect(has("delete from t;", "without a WHERE", { "codeQuality.inspection.unsafeDml": "off" })).toBe(false);
    const ps = analyse("select * from a, b; select 'open");
    expect(ps.map((p) => p.source)).toEqual(["Tazlo IDE", "Inspection", "Inspection"]);
    expect(ps[0]).toMatchObject({ id: "local-1", severity: "error", message: "The string is not closed.", line: 1, column: 28 });
  });

  it("directive problems when their check is on", () => {
    const doc = buildDocumentStructure("--@format nope\nselect 1;");
    const dp = [{ severity: "warning" as const, message: "Unknown profile", line: 1, startColumn: 11, endColumn: 15 }];
    expect(analyseDocument(doc, dp, getter())[0]).toMatchObject({ source: "Directive", line: 1, column: 11, endColumn: 15 });
    expect(analyseDocument(doc, dp, getter({ "sqlwindow.directives.validate": false }))).toEqual([]);
  });
});

describe("code inspections", () => {
  const code = (sql: string, values: Record<string, unknown> = {}) => messages(inspectCode(buildDocumentStructure(sql), getter(values)));

  it("unused variables and parameters", () => {
    const fn = "create function f(p_a int, p_b int) returns int as $$\ndeclare\n  v int := 1;\n  w int;\nbegin\n  w := p_a;\n  return w;\nend $$ language plpgsql;";
    const ms = code(fn);
    expect(ms).toContain('Variable "v" is never used.');
    expect(ms).toContain('Parameter "p_b" is never used.');
    expect(ms.filter((m) => m.includes("never used"))).toHaveLength(2);
    // no BEGIN: an SQL body is not checked
    expect(code("create function g(p int) returns int language sql as $$ select 1 $$;").filter((m) => m.includes("never used"))).toEqual([]);
  });

  it.each<[string, string | null]>([
    ["do $$ begin return; end $$;", null],
    ["do $$ begin return; x := 1; end $$;", "This statement never runs: it follows RETURN."],
    ["do $$ begin loop exit when true; x := 1; end loop; end $$;", null],
    ["do $$ begin raise notice 'a'; x := 1; end $$;", null],
    ["do $$ begin raise exception 'a'; x := 1; end $$;", "This statement never runs: it follows RAISE."],
  ])("unreachable code: %s", (sql, expected) => {
    const found = code(sql).filter((m) => m.startsWith("This statement never runs"));
    expect(found).toEqual(expected ? [expected] : []);
  });

  it("duplicate conditions, missing exception handler", () => {
    const sql = "create function f(a int) returns int as $$ begin if a > 1 then return 1; elsif a > 1 then return 2; end if; return a; end $$ language plpgsql;";
    const ms = code(sql);
    expect(ms).toContain("The same condition was already tested in this IF: this branch never runs.");
    expect(ms).toContain('Function "f" has no EXCEPTION section.');
  });

  it.each<[string, boolean]>([
    ["EXECUTE 'select ' || col USING v;", false],
    ["EXECUTE 'delete from ' || t;", true],
    ["EXECUTE format('delete from %I', t) || '';", false],
  ])("dynamic SQL: %s", (stmt, flagged) => {
    expect(code(`do $$ begin ${stmt} end $$;`).some((m) => m.startsWith("Dynamic SQL built by concatenation"))).toBe(flagged);
  });

  it.each<[string, boolean]>([
    ["select * from a, b;", true],
    ["select * from a, b where a.id = b.id;", false],
    ["select * from a, lateral f(a.x);", false],
    ["select * from a join b on true, c;", false],
    ["select * from (select 1 from x, y) s where true;", true],
  ])("cartesian join: %s", (sql, flagged) => {
    expect(code(sql).some((m) => m.startsWith("Tables listed with commas"))).toBe(flagged);
  });

  it.each<[string, string]>([
    ["select 1 from dual;", "PostgreSQL needs no DUAL"],
    ["select nvl(a, 0) from t;", "NVL is Oracle's"],
    ["select decode(a, 1, 'x') from t;", "DECODE(value, search, result…) is Oracle's"],
    ["select sysdate from t;", "SYSDATE is Oracle's"],
    ["select a from t where rownum < 5;", "ROWNUM is Oracle's"],
    ["select a from t minus select a from u;", "MINUS is Oracle's"],
    ["select a from t connect by prior a = b;", "CONNECT BY is Oracle's"],
    ["create table t (a varchar2(10), b number);", "VARCHAR2 is Oracle's"],
    ["create table t (b number);", "NUMBER is Oracle's"],
    ["select /*+ index(t) */ a from t;", "PostgreSQL ignores optimizer hints"],
    ["select a from t, u where t.id = u.id(+);", "(+) is Oracle's outer join syntax"],
  ])("habits from other systems: %s", (sql, fragment) => {
    expect(code(sql).some((m) => m.includes(fragment))).toBe(true);
  });

  it("decode with two arguments and t.number stay quiet", () => {
    expect(code("select decode(a, 'hex'), t.number from t;").filter((m) => m.includes("Oracle"))).toEqual([]);
  });

  it("naming rules, when enabled", () => {
    const sql = "create function f(a int) returns int as $$ declare x int := a; c_ok constant int := 1; begin return x + c_ok; end $$ language plpgsql;";
    const on = { "codeQuality.naming.parameter.enabled": true, "codeQuality.naming.localVariable.enabled": true, "codeQuality.naming.constant.enabled": true };
    const ms = code(sql, on);
    expect(ms).toContain('Parameter "a" should start with p_ (Preferences › Code Quality › Naming).');
    expect(ms).toContain('Local variable "x" should start with l_ (Preferences › Code Quality › Naming).');
    expect(ms.some((m) => m.includes('"c_ok"'))).toBe(false);
    expect(code(sql).some((m) => m.includes("Naming"))).toBe(false);
    const regex = { "codeQuality.naming.parameter.enabled": true, "codeQuality.naming.parameter.prefix": "", "codeQuality.naming.parameter.regex": "[a-z]{2,}" };
    expect(code(sql, regex)).toContain('Parameter "a" should match [a-z]{2,} (Preferences › Code Quality › Naming).');
    expect(code(sql, { ...regex, "codeQuality.naming.parameter.regex": "(" }).some((m) => m.includes("should match"))).toBe(false);
  });
});

describe("document structure", () => {
  it("statements, declarations with scopes, blocks and structural problems", () => {
    const sql = "create function f(p int) returns int as $$\ndeclare\n  v int;\nbegin\n  loop\n    exit;\n  end loop;\n  return p;\nend $$ language plpgsql;\nselect (1;";
    const doc = buildDocumentStructure(sql, 3);
    expect(doc.version).toBe(3);
    expect(doc.statements.map((s) => [s.firstWord, s.procedural])).toEqual([["CREATE", true], ["SELECT", false]]);
    expect(doc.declarations.map((d) => [d.kind, d.name, d.detail])).toEqual([["function", "f", ""], ["parameter", "p", "int"], ["variable", "v", "int"]]);
    const v = doc.declarations[2];
    expect(sql.slice(v.scope.start, v.scope.end)).toMatch(/^v int;[\s\S]*end$/);
    expect(doc.blocks.map((b) => [b.kind, b.open.startLine, b.close?.startLine])).toEqual([["loop", 5, 7], ["block", 4, 9]]);
    expect(doc.problems.map((p) => p.message)).toEqual(['A "(" is not closed.']);
    expect(doc.lineStarts).toHaveLength(10);
  });
});

describe("embedded language checks", () => {
  const body = (sql: string) => embeddedBodies(tokenizeSql(sql));
  const problems = (sql: string) => body(sql).flatMap((b) => checkEmbeddedBody(b));

  it.each([
    ["plpython3u", "python"], ["PLV8", "javascript"], ["pljs", "javascript"], ["plperlu", "perl"], ["pltcl", "tcl"], ["plr", "r"], ["plpgsql", null], ["sql", null],
  ])("language %s is family %s", (name, family) => {
    expect(languageFamily(name)).toBe(family);
  });

  it("a Python block opener without a colon, placed in the SQL text", () => {
    const sql = "create function f() returns int language plpython3u as $$\nif x\n  return 1\n$$;";
    const ps = problems(sql);
    expect(ps[0].message).toBe('Python: "if" opens a block: the line must end with ":".');
    expect(sql.slice(ps[0].offset, ps[0].offset + ps[0].length)).toBe("if x");
  });

  it.each<[string, string[]]>([
    ["if x:\n    a = 1\n  b = 2\n", ["Python: this dedent matches no outer indentation level."]],
    ["a = 1\n    b = 2\n", ["Python: unexpected indent (the line before opens no block)."]],
    ["def f():\nreturn 1\n", ['Python: an indented block is expected here (after the line ending with ":").']],
    ["for i in x:\n", ["Python: the code ends where an indented block is expected."]],
    ["if a:\n\tb = 1\nif c:\n    d = 2\n", ["Python: tabs and spaces are mixed in the indentation: use one or the other."]],
    ['s = """a\nb"""\nt = (1,\n  2)\n', []],
    ["x = (1, 2]\n", ['"]" closes the "(" opened before: expected ")".']],
    ["x = 'open\n", ["A string that is not closed."]],
    ["x = 1)  # (\n", ['A ")" with no "(" before it.']],
  ])("Python %j", (code, expected) => {
    expect(problems(`do $$${code}$$ language plpython3u;`).map((p) => p.message)).toEqual(expected);
  });

  it("JavaScript goes through the parser: one problem at the error position", () => {
    const sql = "create function f() returns int language plv8 as $$ if (x) { return 1; $$;";
    const ps = problems(sql);
    expect(ps).toHaveLength(1);
    expect(ps[0].message).toMatch(/^JavaScript: Unexpected token\.$/);
    expect(problems("create function f() returns int language plv8 as $$ return 1 $$;")).toEqual([]);
  });

  it("Perl strings end at the line; plpgsql and unclosed bodies are not checked", () => {
    expect(problems("create function f() returns int language plperl as $$ my $x = 'a;\nreturn 1; $$;").map((p) => p.message)).toEqual(["A string that is not closed."]);
    expect(body("create function f() returns int language plpgsql as $$ if x $$;")).toEqual([]);
    expect(body("create function f() returns int language plpython3u as $$ if x")).toEqual([]);
  });

  it("reports embedded problems through the analysis", () => {
    const ps = analyse("create function f() returns int language plpython3u as $$\nif x\n  return 1\n$$;");
    expect(ps.find((p) => p.message.startsWith("Python:"))).toMatchObject({ line: 2, column: 1, severity: "warning", source: "Inspection" });
  });
});
