import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { endsWithCompleteStatement, isRoutineDefinition, splitStatements, type Statement } from "./splitter";
import { isSignificantToken, tokenizeSql } from "./lexer";

const texts = (sql: string) => splitStatements(sql).map((s) => s.text);

describe("splitStatements", () => {
  it.each<[string, string, string[]]>([
    ["inner semicolon of a sql body", "create function f() returns int as $$ select 1; $$ language sql;", ["create function f() returns int as $$ select 1; $$ language sql;"]],
    ["non-plpgsql body stays whole", "create function f() returns int as $$ a; b $$ language plpython3u; select 1", ["create function f() returns int as $$ a; b $$ language plpython3u;", "select 1"]],
    ["DO block", "do $$ begin null; end $$;", ["do $$ begin null; end $$;"]],
    ["named tag", "do $body$ begin null; end $body$; select 2;", ["do $body$ begin null; end $body$;", "select 2;"]],
    ["begin atomic with case", "create function f() returns int begin atomic select 1; select case when true then 1 end; end;", ["create function f() returns int begin atomic select 1; select case when true then 1 end; end;"]],
    ["lone semicolon", "select 1;;", ["select 1;", ";"]],
    ["only comments", "-- a\n/* b */  \n", []],
    ["comments before belong to the piece, not the text", "-- c\nselect 1 -- t\n", ["select 1"]],
  ])("%s", (_n, sql, expected) => {
    expect(texts(sql)).toEqual(expected);
  });

  it("gives spans, tokens and the terminated flag", () => {
    const sql = "-- c\nselect 1; select 2 ";
    const [a, b] = splitStatements(sql);
    expect(a).toMatchObject({ start: 5, end: 14, terminated: true });
    expect(a.tokens[0].text).toBe("-- c");
    expect(b).toMatchObject({ text: "select 2", start: 15, end: sql.length, terminated: false });
  });

  it("endsWithCompleteStatement", () => {
    expect(endsWithCompleteStatement("select 1; select 2")).toBe(false);
    expect(endsWithCompleteStatement("select 1; select 2; -- done")).toBe(true);
    expect(endsWithCompleteStatement("-- nothing")).toBe(false);
    expect(endsWithCompleteStatement("select 'a;")).toBe(false);
  });

  it.each<[string, boolean]>([
    ["  DO $$ begin end $$", true],
    ["do", true],
    ["done", false],
    ["create or replace function f()", true],
    ["CREATE\n\tPROCEDURE p()", true],
    ["create functions", false],
    ["create or function f()", false],
    ["select 1", false],
  ])("isRoutineDefinition(%j) is %s", (sql, expected) => {
    expect(isRoutineDefinition(sql)).toBe(expected);
  });
});

// Comparison with the core's splitter: code only, leaving aside comments, white space and the final ";".
function code(s: Statement): string {
  const sig = s.tokens.filter(isSignificantToken);
  const end = sig.length > 0 && sig[sig.length - 1].text === ";" && sig[sig.length - 1].type === "punctuation" ? sig.length - 1 : sig.length;
  if (end === 0) return "";
  const last = sig[end - 1];
  return s.text.slice(0, last.start + last.text.length - s.start);
}

interface CorpusCase {
  name: string;
  script: string;
  statements: string[];
}
const corpus: CorpusCase[] = JSON.parse(
  readFileSync(resolve(process.cwd(), "../tests/corpus/sql_statements.json"), "utf8"),
);

describe("shared statement corpus", () => {
  it.each(corpus.map((c) => [c.name, c] as const))("%s", (_n, c) => {
    expect(splitStatements(c.script).map(code)).toEqual(c.statements);
  });
});

const fragment = fc.constantFrom(
  "select 1", " ", "\n", "\r", "\r\n", "'", '"', "E'\\'", "$$", "$a$", "--", "/*", "*/", ";", "do ",
  "create function f() returns int as ", "language plpython3u ", "begin atomic ", "case ", "end", "ä", "😀",
  "[", "]", ":x", "a[1:n]", "create rule r as on insert to t do also (", ")", "\0",
);
describe("splitStatements properties", () => {
  it("statement texts are slices of the input and pieces are ordered", () => {
    fc.assert(
      fc.property(fc.array(fragment, { maxLength: 40 }).map((a) => a.join("")), (sql) => {
        let at = 0;
        for (const s of splitStatements(sql)) {
          expect(sql.slice(s.start, s.start + s.text.length)).toBe(s.text);
          expect(s.start).toBeGreaterThanOrEqual(at);
          expect(s.end).toBeGreaterThanOrEqual(s.start + s.text.length);
          at = s.end;
        }
      }),
      { numRuns: 1000 },
    );
  });

  it("split as it is lexed, each statement's tokens made when read: the same as over one lex of the whole text", () => {
    const whole = (ss: Statement[]) => ss.map(({ text, start, end, pieceStart, terminated, tokens }) => ({ text, start, end, pieceStart, terminated, tokens }));
    const check = (sql: string) => {
      expect(whole(splitStatements(sql))).toEqual(whole(splitStatements(sql, tokenizeSql(sql))));
    };
    fc.assert(fc.property(fc.array(fragment, { maxLength: 40 }).map((a) => a.join("")), check), { numRuns: 2000 });
    for (const c of corpus) check(c.script);
  });
});
