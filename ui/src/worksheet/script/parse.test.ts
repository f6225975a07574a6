import { describe, expect, it, vi } from "vitest";
import fc from "fast-check";
import * as code from "../../code";
import { appendNotes, notesBlank, sanitizeNotes, splitNotes } from "./notes";
import { bindNames, dateContext, parseScript, substitute, textTable, type ScriptItem } from "./parse";

// Counts the characters handed to the lexer, to see how the parser grows.
let lexed = 0;
vi.mock("../../code", async (orig) => {
  const real = await orig<typeof import("../../code")>();
  return {
    ...real,
    tokenizeSql: (text: string, o?: code.TokenizeOptions) => {
      lexed += text.length;
      return real.tokenizeSql(text, o);
    },
    scanSql: (text: string, from: number) => {
      lexed += text.length - from;
      return real.scanSql(text, from);
    },
  };
});

const brief = (items: ScriptItem[]) =>
  items.map((i) => (i.kind === "sql" ? ["sql", i.text, i.line] : [i.command, i.args, i.line]));

describe("parse script", () => {
  it.each([
    ["SET SERVEROUTPUT ON\nSET search_path TO x;", [["set", "SERVEROUTPUT ON", 1], ["sql", "SET search_path TO x;", 2]]],
    ["show errors\nSHOW work_mem;", [["show", "errors", 1], ["sql", "SHOW work_mem;", 2]]],
    ["START TRANSACTION;\nstart other.sql", [["sql", "START TRANSACTION;", 1], ["start", "other.sql", 2]]],
    ["sta x\ndef a = 1;\nacc n\nexec p(1);\nquit", [["start", "x", 1], ["define", "a = 1", 2], ["accept", "n", 3], ["execute", "p(1)", 4], ["exit", "", 5]]],
    ["PROMPT first -\nsecond\nselect 1;", [["prompt", "first second", 1], ["sql", "select 1;", 3]]],
    ["PROMPT a-\nselect 1;", [["prompt", "a-", 1], ["sql", "select 1;", 2]]],
    ["select 1; select 2;\nselect 3", [["sql", "select 1;", 1], ["sql", "select 2;", 1], ["sql", "select 3", 2]]],
    ["do $$\nbegin\n  perform 1;\n  raise notice 'x;';\nend $$;\nselect 2;", [["sql", "do $$\nbegin\n  perform 1;\n  raise notice 'x;';\nend $$;", 1], ["sql", "select 2;", 6]]],
    ["select 1,\n\\echo not a command\n 2;", [["sql", "select 1,\n\\echo not a command\n 2;", 1]]],
    ["\\echo hello there\n\\set x 1", [["psql", "echo hello there", 1], ["psql", "set x 1", 2]]],
    ["-- lead\n@@sub\n@other.sql;\n@ x;", [["@@", "sub", 2], ["@", "other.sql", 3], ["sql", "@ x;", 4]]],
    ["select 1 -- c;\n;", [["sql", "select 1 -- c;\n;", 1]]],
    ["/* only a comment */\nselect 1;", [["sql", "select 1;", 2]]],
    ["select 1; /* a\n;\n*/ select 2;", [["sql", "select 1;", 1], ["sql", "select 2;", 3]]],
    ["constructor x;", [["sql", "constructor x;", 1]]],
    ["create function f() returns int begin atomic select 1; end;\nselect 2;", [["sql", "create function f() returns int begin atomic select 1; end;", 1], ["sql", "select 2;", 2]]],
    [
      "create rule r as on insert to t do also (insert into u values (1);\ninsert into u values (2));\nselect 1;",
      [["sql", "create rule r as on insert to t do also (insert into u values (1);\ninsert into u values (2));", 1], ["sql", "select 1;", 3]],
    ],
    ["select 1;\r\n  select '😀\0';\r\n\u00a0\\echo x\r\nselect 2; -- done", [["sql", "select 1;", 1], ["sql", "select '😀\0';", 2], ["psql", "echo x", 3], ["sql", "select 2;", 4]]],
  ])("%j", (text, want) => {
    expect(brief(parseScript(text))).toEqual(want);
  });

  it("gives every line to SQL with the compatibility off, and knows routines", () => {
    expect(brief(parseScript("set serveroutput on;\nselect 1;", false))).toEqual([["sql", "set serveroutput on;", 1], ["sql", "select 1;", 2]]);
    const [a, b] = parseScript("CREATE OR REPLACE FUNCTION f() returns int language sql as $$ select 1 $$;\nselect 1;");
    expect([a.kind === "sql" && a.isPlsql, b.kind === "sql" && b.isPlsql]).toEqual([true, false]);
  });

  it("keeps statement offsets after commands with quotes the lexer cannot close", () => {
    const text = "prompt it's done\nselect 'a;b';\nprompt don't\nselect 2;";
    const items = parseScript(text);
    expect(brief(items)).toEqual([["prompt", "it's done", 1], ["sql", "select 'a;b';", 2], ["prompt", "don't", 3], ["sql", "select 2;", 4]]);
    for (const i of items) expect(text.slice(i.start, i.start + (i.kind === "sql" ? i.text.length : 0))).toBe(i.kind === "sql" ? i.text : "");
  });

  it("lexes a dollar-quoted body once, growing linearly with its length", () => {
    const body = (n: number) => `do $$\nbegin\n${"  perform 1;\n".repeat(n)}end $$;\n${"insert into t values (1);\n".repeat(n)}`;
    const cost = (n: number) => {
      lexed = 0;
      const items = parseScript(body(n));
      expect(items).toHaveLength(n + 1);
      return lexed;
    };
    const small = cost(1000);
    const large = cost(10000);
    // twice the text at most (the final flush re-reads nothing), and ten times for ten times the lines
    expect(large / small).toBeLessThan(11);
    expect(large).toBeLessThan(2 * body(10000).length);
  });

  it("reading the lex as it goes gives the statements of one whole lex", () => {
    // many lines and statements, so tokens are dropped and lexed on many times
    const line = fc.array(
      fc.constantFrom("select 1", "x", " ", ";", "'a;", "'", "$$", "$t$", "--;", "/*", "*/", "do", "as", "function", "language sql", "E'\\';", "ü"),
      { maxLength: 8 },
    );
    fc.assert(
      fc.property(fc.array(line.map((a) => a.join("")), { maxLength: 30 }), (lines) => {
        const text = lines.join("\n");
        const whole = code.splitStatements(text).map((s) => [s.text, s.start]);
        expect(parseScript(text, false).map((i) => [i.kind === "sql" ? i.text : "", i.start])).toEqual(whole);
      }),
      { numRuns: 500 },
    );
  });

  it("splits as one whole lex does on quotes, bodies, rules, CRLF and characters beyond ASCII", () => {
    // lines of tricky pieces: tagged and nested dollar quotes, nested comments,
    // E'' strings ending in backslashes, multi-action rules, client commands
    const piece = fc.constantFrom(
      "select 1", " ", "\t", "\u00a0", ";", "'", "E'\\", "E'\\\\'", "e'a\\'b;'", "$a$", "$b$;$b$", "$$", "/*", "/* /* */", "*/", "--;", "\r",
      "do", "as", "function", "language sql", "language plpython3u", "create rule r as on insert to t do also (", "(", ")", "begin atomic", "case", "end",
      "😀", "漢", "\0", ":b", "&s", "\\echo x", "prompt p -", "set echo on",
    );
    const line = fc.array(piece, { maxLength: 8 }).map((a) => a.join(""));
    fc.assert(
      fc.property(fc.array(line, { maxLength: 30 }), fc.constantFrom("\n", "\r\n"), (lines, br) => {
        const text = lines.join(br);
        const whole = code.splitStatements(text).map((s) => [s.text, s.start]);
        expect(parseScript(text, false).map((i) => [i.kind === "sql" ? i.text : "", i.start])).toEqual(whole);
        // with client commands on, every statement is still a piece of the text where it says
        for (const i of parseScript(text)) if (i.kind === "sql") expect(text.slice(i.start, i.start + i.text.length)).toBe(i.text);
      }),
      { numRuns: 1000 },
    );
  });
});

describe("substitute", () => {
  it.each([
    ["select &&tab..x from &tab", { TAB: "emp" }, "select emp.x from emp", ["TAB"], ["TAB"]],
    ["select '&v' -- &not here\n/* &nor */ from t", { V: "1", NOT: "x" }, "select '1' -- &not here\n/* &nor */ from t", ["V"], []],
    ["select &a, &b", { A: "1" }, "select 1, &b", ["A", "B"], []],
    ["select &a", null, "select &a", ["A"], []],
  ])("%s", (text, values, want, names, permanent) => {
    expect(substitute(text, values)).toEqual({ text: want, names, permanent });
  });

  it("uses another prefix, and knows date contexts", () => {
    expect(substitute("select ~x, &y", { X: "1", Y: "2" }, "~").text).toBe("select 1, &y");
    expect(dateContext("select date '&d'", "D")).toEqual({ type: "date", format: "YYYY-MM-DD" });
    expect(dateContext("select timestamp '&&t'", "T")).toEqual({ type: "timestamp", format: "YYYY-MM-DD HH24:MI:SS" });
    expect(dateContext("select to_date('&d', 'DD.MM.YYYY')", "D")).toEqual({ type: "date", format: "DD.MM.YYYY" });
    expect(dateContext("select '&d'", "D")).toEqual({ type: "text" });
  });

  it("names binds once, in order, not the casts", () => {
    expect(bindNames("select :a, :B, :a, x::int, ':c' from t where y = :b")).toEqual(["A", "B"]);
  });
});

describe("text table", () => {
  it("pads, cuts at 60 with an ellipsis, uses headings and the null text", () => {
    const long = "x".repeat(70);
    const lines = textTable({ columns: ["id", "name"], rows: [["1", null], ["22", long]] }, { NAME: "Who" }, "(null)");
    expect(lines[0]).toBe(`id ${"Who".padEnd(60)}`);
    expect(lines[1]).toBe(`-- ${"-".repeat(60)}`);
    expect(lines[2]).toBe(`1  ${"(null)".padEnd(60)}`);
    expect(lines[3]).toBe(`22 ${"x".repeat(59)}…`);
  });
});

describe("notes", () => {
  it("splits only a trailer at the very end, and appends ASCII-safe notes", () => {
    const file = "select 1;\n/* @tazlo:notes\n<b>hi</b>\n*/\n";
    expect(splitNotes(file)).toEqual({ sql: "select 1;", notes: "<b>hi</b>" });
    const inside = "/* @tazlo:notes\n<b>hi</b>\n*/\nselect 1;";
    expect(splitNotes(inside)).toEqual({ sql: inside, notes: "" });
    const written = appendNotes("select 1;", "<p>é */ done</p>");
    expect(written).toBe("select 1;\n/* @tazlo:notes\n<p>&#233; *&#47; done</p>\n*/\n");
    expect(splitNotes(written).sql).toBe("select 1;");
    expect(appendNotes("select 1;", "<p>&nbsp; </p>")).toBe("select 1;");
    expect(notesBlank("<br>")).toBe(true);
  });

  it.each([
    ["<script>alert(1)</script><b>ok</b>", "<b>ok</b>"],
    ['<iframe src="x">inner</iframe>text', "text"],
    ['<img src=x onerror="alert(1)">after', "after"],
    ['<a href="javascript:alert(1)">link</a>', "link"],
    ['<span style="color: red; background-image: url(x); font-weight: bold">s</span>', '<span style="color: red; font-weight: bold">s</span>'],
    ['<p style="background: url(javascript:x)" onclick="x">p</p>', "<p>p</p>"],
    ['<font color="#ff0000" size="9" face="x">f</font>', '<font color="#ff0000">f</font>'],
    ['<font color="red;x:y" size="3">f</font>', '<font size="3">f</font>'],
    ["<div><custom>kept <i>text</i></custom><!-- gone --></div>", "<div>kept <i>text</i></div>"],
    ['<svg><script>x</script></svg><object data="x">o</object><style>p{}</style>z', "z"],
  ])("sanitises %s", (html, want) => {
    expect(sanitizeNotes(html)).toBe(want);
  });
});
