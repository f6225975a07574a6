import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { tokenizeSql, type Token } from "./lexer";
import { DATA_TYPES, PLPGSQL_WORDS, RESERVED_WORDS } from "./keywords";

const shape = (text: string, inBody = false) =>
  tokenizeSql(text, { inBody }).filter((t) => t.type !== "whitespace").map((t) => [t.type, t.text]);

describe("tokenizeSql", () => {
  it.each<[string, string, [string, string][]]>([
    ["doubled quote", "select 'it''s'", [["word", "select"], ["string", "'it''s'"]]],
    ["E-string escape", "E'a\\'b'", [["string", "E'a\\'b'"]]],
    ["a plain string keeps a backslash", "'a\\' x", [["string", "'a\\'"], ["word", "x"]]],
    ["cast", "a::int", [["word", "a"], ["operator", "::"], ["word", "int"]]],
    ["assignment", "a:=1", [["word", "a"], ["operator", ":="], ["number", "1"]]],
    ["bind variable", "x = :name", [["word", "x"], ["operator", "="], ["bindVariable", ":name"]]],
    ["slice in brackets", "arr[1:n]", [["word", "arr"], ["punctuation", "["], ["number", "1"], ["operator", ":"], ["word", "n"], ["punctuation", "]"]]],
    ["trailing minus given back", "x>=-1", [["word", "x"], ["operator", ">="], ["operator", "-"], ["number", "1"]]],
    ["@- stays one", "a @- b", [["word", "a"], ["operator", "@-"], ["word", "b"]]],
    ["range dots", "1..5", [["number", "1"], ["operator", ".."], ["number", "5"]]],
    ["underscore digits", "1_000", [["number", "1_000"]]],
    ["hex number", "0x1F", [["number", "0x1F"]]],
    ["exponent", "1.5e-3 .5", [["number", "1.5e-3"], ["number", ".5"]]],
    ["nested comment", "/* a /* b */ c */x", [["blockComment", "/* a /* b */ c */"], ["word", "x"]]],
    ["line comment stops at CR", "a --c\rb", [["word", "a"], ["lineComment", "--c"], ["newline", "\r"], ["word", "b"]]],
    ["operator stops before comment", "a+--c", [["word", "a"], ["operator", "+"], ["lineComment", "--c"]]],
    ["prefixed strings", "B'01' X'ff' N'n' U&'d\\0061'", [["string", "B'01'"], ["string", "X'ff'"], ["string", "N'n'"], ["string", "U&'d\\0061'"]]],
    ["U& quoted name", 'U&"a""b"', [["quotedIdentifier", 'U&"a""b"']]],
    ["quoted name", '"Or""der"', [["quotedIdentifier", '"Or""der"']]],
    ["positional parameter", "$1 + $23", [["positionalParameter", "$1"], ["operator", "+"], ["positionalParameter", "$23"]]],
    ["lone dollar", "$ a", [["operator", "$"], ["word", "a"]]],
    ["substitution variables", "&x &&y", [["substitutionVariable", "&x"], ["substitutionVariable", "&&y"]]],
    ["word with multibyte and dollar", "Äbc$1 ümlaut", [["word", "Äbc$1"], ["word", "ümlaut"]]],
    ["no-break space is white space", "a\u00a0", [["word", "a\u00a0"]]],
    ["CRLF is one newline", "a\r\nb", [["word", "a"], ["newline", "\r\n"], ["word", "b"]]],
    ["unknown character", "a\\b", [["word", "a"], ["operator", "\\"], ["word", "b"]]],
    ["dollar string in a select", "select $x$ a;b $x$", [["word", "select"], ["string", "$x$ a;b $x$"]]],
  ])("%s", (_name, text, expected) => {
    expect(shape(text)).toEqual(expected);
  });

  it("no bind variables inside a body", () => {
    expect(shape(":a", true)).toEqual([["operator", ":"], ["word", "a"]]);
  });

  it.each<[string, string]>([
    ["string", "select 'abc"],
    ["quotedIdentifier", 'select "abc'],
    ["blockComment", "select /* a /* b */"],
    ["string", "select $q$ never closed"],
    ["string", "select E'a\\'"],
  ])("marks an unclosed %s", (type, text) => {
    const last = tokenizeSql(text).at(-1)!;
    expect(last.type).toBe(type);
    expect(last.unterminated).toBe(true);
  });

  it("lexes a routine body as its own tokens", () => {
    const text = "create function f() returns int as $body$ begin return 1; end $body$ language plpgsql;";
    const types = tokenizeSql(text).map((t) => t.type);
    expect(types.filter((t) => t === "bodyOpen" || t === "bodyClose")).toEqual(["bodyOpen", "bodyClose"]);
    const body = tokenizeSql(text).filter((t) => t.type === "word").map((t) => t.text);
    expect(body).toContain("begin");
  });

  it.each<[string, boolean]>([
    ["do $$ begin null; end $$;", true],
    ["do language plpgsql $$ begin null; end $$;", true],
    ["DO $$ import x $$ LANGUAGE plpython3u;", false],
    ["create function f() returns int as $$ select 1 $$ language sql;", true],
    ["create function f() returns int language sql as $$ select 1 $$;", true],
    ["create function f() returns int language 'plpgsql' as $$ select 1 $$;", true],
    ["create function f() returns int as $$ return 1 $$ language plpython3u;", false],
    ["create function f() returns int as $$ return 1 $$ language \"plv8\";", false],
    ["select 1 as $$ x $$;", false],
    ["create function f() returns int as $$ x $$ ;\n language plpython3u", true],
  ])("body test: %s", (text, isBody) => {
    const tokens = tokenizeSql(text);
    expect(tokens.some((t) => t.type === "bodyOpen")).toBe(isBody);
  });

  it("an unclosed body opener is marked and lexes to the end", () => {
    const tokens = tokenizeSql("do $$ begin 'x");
    expect(tokens.find((t) => t.type === "bodyOpen")!.unterminated).toBe(true);
    expect(tokens.at(-1)!).toMatchObject({ type: "string", unterminated: true });
  });

  it("a tag name over 64 characters forms no dollar tag", () => {
    const ok = "$" + "t".repeat(64) + "$";
    const long = "$" + "t".repeat(65) + "$";
    expect(tokenizeSql(`select ${ok}x${ok}`).at(-1)!.type).toBe("string");
    expect(tokenizeSql(`select ${long}x${long}`).some((t) => t.type === "string")).toBe(false);
  });

  it("keeps offsets of body tokens in the outer text", () => {
    const text = "do $$ select 1 $$";
    for (const t of tokenizeSql(text)) expect(text.slice(t.start, t.start + t.text.length)).toBe(t.text);
  });

  it("keyword sets have their sizes", () => {
    expect([RESERVED_WORDS.size, PLPGSQL_WORDS.size, DATA_TYPES.size]).toEqual([101, 88, 94]);
  });
});

const fragment = fc.constantFrom(
  "select", " ", "\t", "\n", "\r", "\r\n", "'", "''", '"', "E'", "e'\\", "U&'", "u&\"", "$$", "$a$", "$1",
  "--", "/*", "*/", ";", ":", "::", ":=", ":x", "[", "]", "&", "&&v", "..", "1", "0x", "1e", ".5", "+-",
  "@-", "do ", "as ", "function ", "language plpython3u", "begin atomic ", "case ", "end", "ä", "😀", "\u00a0", "\\",
);
const sqlish = fc.array(fragment, { maxLength: 60 }).map((a) => a.join(""));

function checkCover(text: string, tokens: Token[]) {
  expect(tokens.map((t) => t.text).join("")).toBe(text);
  let at = 0;
  for (const t of tokens) {
    expect(t.start).toBe(at);
    expect(t.text.length).toBeGreaterThan(0);
    at += t.text.length;
  }
}

describe("tokenizeSql properties", () => {
  it("gives the text back exactly, with contiguous offsets, for any text", () => {
    fc.assert(fc.property(fc.string({ unit: "binary", maxLength: 200 }), (s) => checkCover(s, tokenizeSql(s))), { numRuns: 400 });
  });
  it("gives SQL fragments back exactly, inside bodies or not", () => {
    fc.assert(
      fc.property(sqlish, fc.boolean(), (s, inBody) => checkCover(s, tokenizeSql(s, { inBody }))),
      { numRuns: 1000 },
    );
  });
});
