import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { tokenizeSql, type Token } from "./lexer";
import { splitStatements } from "./splitter";

// A plain reference for what the fast lexer must agree on: where strings,
// quoted names, comments and dollar-quoted texts begin and end, and where
// statements end. One character at a time, no lookup tables, no bodies.
type Span = [kind: "string" | "quotedIdentifier" | "lineComment" | "blockComment", start: number, end: number, open: boolean];

const isBlank = (ch: string) => " \t\f\v\u00a0\r\n".includes(ch);
const isLetter = (ch: string) => /[A-Za-z_]/.test(ch) || (ch >= "\u0080" && ch !== "\u00a0");
// a no-break space is white space before a word but part of it after its first character
const isWordChar = (ch: string) => isLetter(ch) || /[0-9$]/.test(ch) || ch === "\u00a0";
const isTagStart = (ch: string) => /[A-Za-z_]/.test(ch) || ch >= "\u0080";
const isTagChar = (ch: string) => isTagStart(ch) || /[0-9]/.test(ch);

function quotedEnd(s: string, open: number, quote: string, backslash: boolean): [number, boolean] {
  for (let i = open + 1; i < s.length; i++) {
    if (backslash && s[i] === "\\") {
      i++;
      continue;
    }
    if (s[i] === quote) {
      if (s[i + 1] === quote) i++;
      else return [i + 1, false];
    }
  }
  return [s.length, true];
}

function dollarTag(s: string, i: number): string | null {
  let j = i + 1;
  if (j < s.length && isTagStart(s[j])) while (j < s.length && isTagChar(s[j])) j++;
  return s[j] === "$" ? s.slice(i, j + 1) : null;
}

function referenceSpans(s: string): Span[] {
  const spans: Span[] = [];
  let i = 0;
  while (i < s.length) {
    const two = s.slice(i, i + 2);
    if (two === "--") {
      let j = i + 2;
      while (j < s.length && s[j] !== "\n" && s[j] !== "\r") j++;
      spans.push(["lineComment", i, j, false]);
      i = j;
    } else if (two === "/*") {
      let depth = 1;
      let j = i + 2;
      while (j < s.length && depth > 0) {
        if (s.startsWith("/*", j)) {
          depth++;
          j += 2;
        } else if (s.startsWith("*/", j)) {
          depth--;
          j += 2;
        } else j++;
      }
      spans.push(["blockComment", i, j, depth > 0]);
      i = j;
    } else if (s[i] === "'" || s[i] === '"') {
      const [end, open] = quotedEnd(s, i, s[i], false);
      spans.push([s[i] === "'" ? "string" : "quotedIdentifier", i, end, open]);
      i = end;
    } else if (s[i] === "$" && dollarTag(s, i) !== null) {
      const tag = dollarTag(s, i)!;
      const close = s.indexOf(tag, i + tag.length);
      const end = close < 0 ? s.length : close + tag.length;
      spans.push(["string", i, end, close < 0]);
      i = end;
    } else if (s[i] === "$" && /[0-9]/.test(s[i + 1] ?? "")) {
      // a positional parameter: digits, no exponent
      i++;
      while (i < s.length && /[0-9]/.test(s[i])) i++;
    } else if (two === "::" || two === ":=") {
      i += 2;
    } else if ((s[i] === ":" || s[i] === "&") && i + 1 < s.length) {
      // a bind or substitution name is a word: no prefixed literal starts inside it
      let j = s[i] === "&" && s[i + 1] === "&" ? i + 2 : i + 1;
      if (j < s.length && isLetter(s[j])) while (j < s.length && isWordChar(s[j])) j++;
      else j = i + 1;
      i = j;
    } else if (s[i] === "0" && /[xXoObB]/.test(s[i + 1] ?? "") && /[0-9A-Fa-f]/.test(s[i + 2] ?? "")) {
      i += 2;
      while (i < s.length && /[0-9A-Fa-f_]/.test(s[i])) i++;
    } else if (/[0-9]/.test(s[i])) {
      while (i < s.length && /[0-9]/.test(s[i])) i++;
      if (/[eE]/.test(s[i] ?? "") && /[0-9+-]/.test(s[i + 1] ?? "")) {
        i += 2;
        while (i < s.length && /[0-9]/.test(s[i])) i++;
      }
    } else if (isLetter(s[i])) {
      // prefixed literals only where a word starts
      const lower = s[i].toLowerCase();
      if (lower === "e" && s[i + 1] === "'") {
        const [end, open] = quotedEnd(s, i + 1, "'", true);
        spans.push(["string", i, end, open]);
        i = end;
      } else if ("bxn".includes(lower) && s[i + 1] === "'") {
        const [end, open] = quotedEnd(s, i + 1, "'", false);
        spans.push(["string", i, end, open]);
        i = end;
      } else if (lower === "u" && s[i + 1] === "&" && (s[i + 2] === "'" || s[i + 2] === '"')) {
        const [end, open] = quotedEnd(s, i + 2, s[i + 2], false);
        spans.push([s[i + 2] === "'" ? "string" : "quotedIdentifier", i, end, open]);
        i = end;
      } else {
        i++;
        while (i < s.length && isWordChar(s[i])) i++;
      }
    } else i++;
  }
  return spans;
}

/** The lexer's spans, a routine body taken whole as the dollar-quoted text it is. */
function lexerSpans(tokens: Token[], length: number): Span[] {
  const spans: Span[] = [];
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.type === "bodyOpen") {
      let depth = 1;
      let j = k + 1;
      while (j < tokens.length && depth > 0) {
        if (tokens[j].type === "bodyOpen") depth++;
        else if (tokens[j].type === "bodyClose") depth--;
        j++;
      }
      const closed = depth === 0;
      spans.push(["string", t.start, closed ? tokens[j - 1].start + tokens[j - 1].text.length : length, !closed]);
      k = j - 1;
    } else if (t.type === "string" || t.type === "quotedIdentifier" || t.type === "lineComment" || t.type === "blockComment") {
      spans.push([t.type, t.start, t.start + t.text.length, t.unterminated === true]);
    }
  }
  return spans;
}

/** Statements end at each ";" outside spans; each is trimmed of blanks and comments at both ends. */
function referenceStatements(s: string): [string, number, boolean][] {
  const spans = referenceSpans(s);
  const out: [string, number, boolean][] = [];
  let first = -1;
  let last = -1;
  const close = (terminated: boolean) => {
    if (first >= 0) out.push([s.slice(first, last), first, terminated]);
    first = last = -1;
  };
  let k = 0;
  for (let i = 0; i < s.length; ) {
    const span = spans[k]?.[1] === i ? spans[k++] : null;
    const end = span ? span[2] : i + 1;
    const comment = span !== null && (span[0] === "lineComment" || span[0] === "blockComment");
    if (!comment && !(span === null && isBlank(s[i]))) {
      if (first < 0) first = i;
      last = end;
      if (span === null && s[i] === ";") close(true);
    }
    i = end;
  }
  close(false);
  return out;
}

// Quotes, dollar quotes, nested comments, E'' strings with backslashes,
// prefixed literals, routine bodies and characters beyond ASCII; no words
// that change where a statement ends (BEGIN ATOMIC, CREATE RULE) and no
// brackets (a bind name inside them is no word of its own).
const fragment = fc.constantFrom(
  "select", "x", "e", "E", "b", "U", "u&", "n", "_e", "1", "0x", "ü", "漢", "😀", " ", "\n", "\r\n", "\r", "\t",
  ";", "'", "''", '"', '""', "E'", "e'a\\'b;'", "'a\\'", "\\", "\\\\", "$$", "$a$", "$a1$", "$1", "$", "--", "-", "/*", "*/", "/", "*",
  "(", ")", ":", ":x", "::", ":=", "&v", "do", "as", "function", "language", "plpgsql", "plpython3u", "sql", "begin", "end",
);
const sqlish = fc.array(fragment, { maxLength: 80 }).map((a) => a.join(""));

describe("the lexer against a plain reference", () => {
  it("agrees on every string, quoted name, comment and dollar-quoted text", () => {
    fc.assert(
      fc.property(sqlish, (s) => {
        expect(lexerSpans(tokenizeSql(s), s.length)).toEqual(referenceSpans(s));
      }),
      { numRuns: 3000 },
    );
  });

  it("agrees on where statements begin and end", () => {
    fc.assert(
      fc.property(sqlish, (s) => {
        // an unclosed routine body is lexed as code to the end, so its trailing comments are no part of the statement
        fc.pre(referenceSpans(s).every(([, start, , open]) => !(open && s[start] === "$")));
        expect(splitStatements(s).map((st) => [st.text, st.start, st.terminated])).toEqual(referenceStatements(s));
      }),
      { numRuns: 3000 },
    );
  });
});
