// A script's text as an ordered list of items (SQL statements and client
// commands), and the text services the runner needs around them.
import { isRoutineDefinition, scanSql, tokenizeSql } from "../../code";
import { keywordIndex, keywords } from "../../code/lexer";
import { BODY_CLOSE, BODY_OPEN } from "../../code/scanner";
import { StatementWalker } from "../../code/splitter";

export interface SqlItem {
  kind: "sql";
  text: string;
  isPlsql: boolean;
  start: number;
  line: number;
}

export interface CommandItem {
  kind: "command";
  command: string;
  args: string;
  raw: string;
  start: number;
  line: number;
}

export type ScriptItem = SqlItem | CommandItem;

const WORDS: Record<string, string> = {
  start: "start", sta: "start", prompt: "prompt", pro: "prompt", set: "set", define: "define", def: "define",
  undefine: "undefine", undef: "undefine", accept: "accept", acc: "accept", variable: "variable", var: "variable",
  print: "print", pri: "print", whenever: "whenever", exec: "execute", describe: "describe", desc: "describe",
  spool: "spool", spo: "spool", column: "column", col: "column", remark: "remark", rem: "remark", pause: "pause",
  host: "host", show: "show", sho: "show", connect: "connect", conn: "connect", disconnect: "disconnect",
  disc: "disconnect", exit: "exit", quit: "exit", clear: "clear", ttitle: "ttitle", btitle: "btitle",
  break: "break", compute: "compute", timing: "timing",
};

const SET_EXACT = new Set([
  "echo", "autocommit", "auto", "verify", "ver", "linesize", "lines", "pagesize", "pages", "heading", "head",
  "termout", "term", "trimspool", "trims", "sqlblanklines", "long", "numwidth", "colsep", "null", "scan", "escape",
  "autotrace", "sqlterminator",
]);
const SET_PREFIXES = ["serverout", "def", "timi", "feed"];

function isSetOption(word: string): boolean {
  const w = word.toLowerCase();
  return SET_EXACT.has(w) || SET_PREFIXES.some((p) => w.startsWith(p));
}

function stripArgs(rest: string): string {
  return rest.trim().replace(/;\s*$/, "").trim();
}

/** The command a line holds, or null when it is SQL. */
export function commandOfLine(line: string): { command: string; args: string } | null {
  const t = line.replace(/^\s+/, "");
  if (t.startsWith("@@") && t.length > 2 && !/\s/.test(t[2])) return { command: "@@", args: stripArgs(t.slice(2)) };
  if (t.startsWith("@") && !t.startsWith("@@") && t.length > 1 && !/\s/.test(t[1])) return { command: "@", args: stripArgs(t.slice(1)) };
  const m = /^([A-Za-z]+)(?![A-Za-z0-9_$])/.exec(t);
  if (!m) return null;
  const word = m[1].toLowerCase();
  // own keys only: "constructor" is no command
  const command = Object.prototype.hasOwnProperty.call(WORDS, word) ? WORDS[word] : undefined;
  if (!command) return null;
  const rest = t.slice(m[1].length);
  const next = /^\s*([A-Za-z_][A-Za-z0-9_$]*)/.exec(rest)?.[1] ?? "";
  if (command === "set" && !isSetOption(next)) return null;
  if (command === "show" && !/^\s*(user|err[A-Za-z]*)\s*;?\s*$/i.test(rest)) return null;
  if (command === "start" && next.toLowerCase() === "transaction") return null;
  return { command, args: stripArgs(rest) };
}

/**
 * False when the line can be neither a client command nor a psql command:
 * after ASCII blanks it is empty, or holds an ASCII character other than "\\"
 * and "@" that starts no run of letters naming a command. Anything else is
 * left to the full tests.
 */
function mayBeCommand(text: string, from: number, to: number): boolean {
  let i = from;
  for (; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9 && c !== 13 && c !== 11 && c !== 12) break;
  }
  if (i === to) return false;
  const first = text.charCodeAt(i);
  // from U+0080 up a character may be white space the full tests skip
  if (first === 92 || first === 64 || first >= 128) return true;
  const start = i;
  for (; i < to; i++) {
    const c = text.charCodeAt(i) | 0x20;
    if (c < 97 || c > 122) break;
  }
  return i > start && keywordIndex(text, COMMAND_WORDS, start, i) > 0;
}
const COMMAND_WORDS = keywords(Object.keys(WORDS).map((w) => w.toUpperCase()));

/**
 * The line ends with ";", then blanks and at most a line comment (one
 * without a CR in it): /;[ \t\r]*(--.*)?$/ in one pass. `at` is the ";" the
 * lexer closed a statement with, tried first.
 */
function endsWithSemicolon(text: string, from: number, to: number, at = -1): boolean {
  if (at >= from && at < to && semicolonEndsLine(text, at, to, lastBreak(text, at, to))) return true;
  const last = lastBreak(text, from, to);
  for (let p = text.indexOf(";", from); p >= 0 && p < to; p = text.indexOf(";", p + 1)) if (semicolonEndsLine(text, p, to, last)) return true;
  return false;
}

// The last character of text[from, to) that "." does not match, or from - 1.
function lastBreak(text: string, from: number, to: number): number {
  for (let i = to - 1; i >= from; i--) {
    const c = text.charCodeAt(i);
    if (c === 13 || c === 0x2028 || c === 0x2029) return i;
  }
  return from - 1;
}

// Only blanks follow the ";" at p, then at most a line comment that starts after `last`.
function semicolonEndsLine(text: string, p: number, to: number, last: number): boolean {
  let q = p + 1;
  while (q < to) {
    const c = text.charCodeAt(q);
    if (c !== 32 && c !== 9 && c !== 13) break;
    q++;
  }
  if (q === to) return true;
  return q > last && q + 1 < to && text.charCodeAt(q) === 45 && text.charCodeAt(q + 1) === 45;
}

const CONTINUED = /\s-\s*$/;

/**
 * Parse a script. The text is lexed once, as far as the walk over its lines
 * has come and without token objects; the walk feeds the tokens to the
 * splitter as it reads them, so a long body is not split again at every line.
 * A command line that is not valid SQL can leave the lex out of step; it then
 * restarts at the next buffer.
 */
export function parseScript(text: string, compatibility = true): ScriptItem[] {
  const items: ScriptItem[] = [];
  // the end of the line starting at `from`: its "\n", or the end of the text
  const lineEnd = (from: number) => {
    const nl = text.indexOf("\n", from);
    return nl < 0 ? text.length : nl;
  };

  // Tokens lie end to end, so the next one starts at the scanner's pos.
  let scanner = scanSql(text, 0);

  // buffer and the splitter over it
  const walker = new StatementWalker();
  let bufStart = -1;
  let sqlState = false;
  let lastClosed = false; // the last significant token was a statement's ";"
  let closedAt = -1; // where that ";" is
  let groundDepth = 0; // body depth of the lex at the next token, to know whether it can be reused
  // statements come in text order: their lines are counted on
  let lineOfItem = 1;
  let nextBreak = text.indexOf("\n");

  const emit = () => {
    const { start } = walker;
    const sql = text.slice(start, walker.stop);
    while (nextBreak >= 0 && nextBreak < start) {
      lineOfItem++;
      nextBreak = text.indexOf("\n", nextBreak + 1);
    }
    items.push({ kind: "sql", text: sql, isPlsql: isRoutineDefinition(sql), start, line: lineOfItem });
  };

  const startBuffer = (offset: number) => {
    // The lex can be reused when a token begins here outside any body.
    while (!scanner.done && scanner.pos < offset) {
      const k = scanner.next();
      if (k === BODY_OPEN) groundDepth++;
      else if (k === BODY_CLOSE && groundDepth > 0) groundDepth--;
    }
    if (!(!scanner.done && scanner.pos === offset && groundDepth === 0) && !(scanner.done && offset >= text.length)) {
      scanner = scanSql(text, offset);
      groundDepth = 0;
    }
    bufStart = offset;
    walker.reset();
    sqlState = false;
    lastClosed = false;
  };

  const consumeTo = (end: number): boolean => {
    // Consumes the tokens that start before `end`; true when the last one, of
    // this line or an earlier one (a comment over several lines), ends there or before.
    const s = scanner;
    for (;;) {
      const k = s.nextSignificant(end);
      if (k < 0) break;
      const start = s.start, stop = s.pos;
      const closed = walker.feed(k, start, stop, text, start);
      sqlState = true;
      lastClosed = closed;
      if (closed) {
        closedAt = start;
        emit();
      }
    }
    groundDepth = walker.bodyDepth;
    return s.pos <= end;
  };

  const flush = () => {
    if (bufStart < 0) return;
    if (sqlState && walker.finish(text.length)) emit();
    bufStart = -1;
    sqlState = false;
  };

  // line by line: `from` starts line `no` (1-based), `end` is its end
  for (let from = 0, no = 1; from <= text.length; no++) {
    let end = lineEnd(from);
    const next = end + 1; // where the next line starts, past the end of the text after the last
    if (!sqlState && compatibility && mayBeCommand(text, from, end)) {
      const line = text.slice(from, end);
      // a CRLF line keeps its CR: "." stops before it
      const psql = /^\s*\\([A-Za-z]+|[!?])(.*)\r?$/.exec(line);
      if (psql) {
        bufStart = -1;
        items.push({ kind: "command", command: "psql", args: `${psql[1]} ${psql[2].trim()}`.trim(), raw: line.trim(), start: from, line: no });
        from = next;
        continue;
      }
      if (commandOfLine(line)) {
        bufStart = -1;
        let joined = line;
        const first = no;
        while (CONTINUED.test(joined) && end < text.length) {
          const start = end + 1;
          end = lineEnd(start);
          no++;
          joined = joined.replace(/\s-\s*$/, " ") + text.slice(start, end);
        }
        const c = commandOfLine(joined) ?? { command: "remark", args: "" };
        items.push({ kind: "command", command: c.command, args: c.args, raw: joined.trim(), start: from, line: first });
        from = end + 1;
        continue;
      }
    }
    if (bufStart < 0) startBuffer(from);
    const clean = consumeTo(next <= text.length ? next : end);
    if (sqlState && clean && lastClosed && walker.bodyDepth === 0 && endsWithSemicolon(text, from, end, closedAt)) flush();
    from = next;
  }
  flush();
  return items;
}

// ---- substitution ---------------------------------------------------------

export interface Substitution {
  text: string;
  names: string[];
  permanent: string[];
}

function escapeRe(c: string): string {
  return c.replace(/[.*+?^${}()|[\]\\\-]/g, "\\$&");
}

function variablePattern(prefix: string): RegExp {
  const p = escapeRe(prefix);
  return new RegExp(`(${p})(${p})?([\\p{L}_][\\p{L}\\p{N}_$#]*)(\\.)?`, "gu");
}

/** Replace `&name` / `&&name` (and a trailing "."), comments left as written. */
export function substitute(text: string, values?: Record<string, string> | null, prefix = "&"): Substitution {
  const names: string[] = [];
  const permanent: string[] = [];
  const re = variablePattern(prefix);
  const sub = (chunk: string) =>
    chunk.replace(re, (all, _p, twice: string | undefined, name: string) => {
      const upper = name.toUpperCase();
      if (!names.includes(upper)) names.push(upper);
      if (twice && !permanent.includes(upper)) permanent.push(upper);
      if (values && Object.prototype.hasOwnProperty.call(values, upper)) return values[upper];
      return all;
    });
  let out = "";
  let pending = "";
  for (const t of tokenizeSql(text)) {
    if (t.type === "lineComment" || t.type === "blockComment") {
      out += sub(pending) + t.text;
      pending = "";
    } else pending += t.text;
  }
  out += sub(pending);
  return { text: out, names, permanent };
}

export type VariableType = { type: "text" } | { type: "date" | "timestamp"; format: string };

/** Where a variable stands: inside a date or timestamp literal, or a TO_DATE/TO_TIMESTAMP argument. */
export function dateContext(text: string, name: string, prefix = "&"): VariableType {
  const p = escapeRe(prefix);
  const v = `${p}${p}?${escapeRe(name)}(?![\\p{L}\\p{N}_$#])`;
  if (new RegExp(`\\bDATE\\s*'[^']*${v}`, "iu").test(text)) return { type: "date", format: "YYYY-MM-DD" };
  if (new RegExp(`\\bTIMESTAMP\\s*'[^']*${v}`, "iu").test(text)) return { type: "timestamp", format: "YYYY-MM-DD HH24:MI:SS" };
  const fn = new RegExp(`\\b(TO_DATE|TO_TIMESTAMP)\\s*\\(\\s*'[^']*${v}[^']*'(?:\\s*,\\s*'([^']*)')?`, "iu").exec(text);
  if (fn) {
    const ts = fn[1].toUpperCase() === "TO_TIMESTAMP";
    return { type: ts ? "timestamp" : "date", format: fn[2] ?? (ts ? "YYYY-MM-DD HH24:MI:SS" : "YYYY-MM-DD") };
  }
  return { type: "text" };
}

/** Bind names of a text: `:name` tokens, upper case, first occurrence order. */
export function bindNames(text: string): string[] {
  const out: string[] = [];
  for (const t of tokenizeSql(text)) {
    if (t.type !== "bindVariable") continue;
    const n = t.text.slice(1).toUpperCase();
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

// ---- text table -----------------------------------------------------------

export interface TextTableInput {
  columns: string[];
  rows: (string | null)[][];
  nulls?: number[][];
}

/** A result as plain-text lines: headings, dashes, one line per row. */
export function textTable(result: TextTableInput, headings: Record<string, string>, nullText: string): string[] {
  const heads = result.columns.map((c) => headings[c.toUpperCase()] ?? c);
  const isNull = (r: number, c: number) => result.rows[r][c] === null || !!result.nulls?.[r]?.includes(c);
  const cells = result.rows.map((row, r) => heads.map((_, c) => (isNull(r, c) ? nullText : String(row[c]))));
  const widths = heads.map((h, c) => Math.min(60, Math.max([...h].length, ...cells.map((row) => [...row[c]].length))));
  const fit = (s: string, w: number) => {
    const chars = [...s];
    return chars.length > w ? chars.slice(0, w - 1).join("") + "…" : s + " ".repeat(w - chars.length);
  };
  return [
    heads.map((h, c) => fit(h, widths[c])).join(" "),
    widths.map((w) => "-".repeat(w)).join(" "),
    ...cells.map((row) => row.map((s, c) => fit(s, widths[c])).join(" ")),
  ];
}
