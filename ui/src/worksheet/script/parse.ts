// A script's text as an ordered list of items (SQL statements and client
// commands), and the text services the runner needs around them.
import { isRoutineDefinition, isSignificantToken, sqlLexer, statementSpans, tokenizeSql, type Token } from "../../code";
import { keywordIndex, keywords } from "../../code/lexer";

const BLOCK_WORDS = keywords(["BEGIN", "ATOMIC", "CASE", "END"]);
const BEGIN = 1, ATOMIC = 2, CASE = 3, END = 4;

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
 * its first character after ASCII blanks starts a run of ASCII letters that
 * names no command. Anything else is left to the full tests.
 */
function mayBeCommand(text: string, from: number, to: number): boolean {
  let i = from;
  for (; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9 && c !== 13 && c !== 11 && c !== 12) break;
  }
  const start = i;
  for (; i < to; i++) {
    const c = text.charCodeAt(i) | 0x20;
    if (c < 97 || c > 122) break;
  }
  if (i === start) return true;
  return keywordIndex(text, COMMAND_WORDS, start, i) > 0;
}
const COMMAND_WORDS = keywords(Object.keys(WORDS).map((w) => w.toUpperCase()));

/**
 * The line ends with ";", then blanks and at most a line comment (one
 * without a CR in it): /;[ \t\r]*(--.*)?$/ in one pass.
 */
function endsWithSemicolon(text: string, from: number, to: number): boolean {
  // where a line comment may start: after the last character "." does not match
  let lastBreak = from - 1;
  for (let i = to - 1; i >= from; i--) {
    const c = text.charCodeAt(i);
    if (c === 13 || c === 0x2028 || c === 0x2029) {
      lastBreak = i;
      break;
    }
  }
  for (let p = text.indexOf(";", from); p >= 0 && p < to; p = text.indexOf(";", p + 1)) {
    let q = p + 1;
    while (q < to) {
      const c = text.charCodeAt(q);
      if (c !== 32 && c !== 9 && c !== 13) break;
      q++;
    }
    if (q === to) return true;
    if (q > lastBreak && q + 1 < to && text.charCodeAt(q) === 45 && text.charCodeAt(q + 1) === 45) return true;
  }
  return false;
}

const CONTINUED = /\s-\s*$/;

/** Line starts of a text and the 1-based line of an offset. */
export class LineIndex {
  readonly starts: number[] = [0];
  constructor(text: string) {
    for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) this.starts.push(i + 1);
  }
  lineOf(offset: number): number {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo + 1;
  }
}

/**
 * Parse a script. The text is lexed once, as far as the walk over its lines
 * has come, and the tokens of finished buffers are dropped, so memory stays
 * that of one buffer. The walk reads the tokens and keeps the splitter's
 * state, so a long body is not split again at every line. A command line that
 * is not valid SQL can leave the tokens out of step; the lex then restarts at
 * the next buffer.
 */
export function parseScript(text: string, compatibility = true): ScriptItem[] {
  const items: ScriptItem[] = [];
  const index = new LineIndex(text);
  const starts = index.starts;
  const lineCount = starts.length;
  const lineEnd = (i: number) => (i + 1 < lineCount ? starts[i + 1] - 1 : text.length);
  const lineText = (i: number) => text.slice(starts[i], lineEnd(i));

  let tokens: Token[] = [];
  let lexer = sqlLexer(text, 0, tokens);
  let ti = 0; // next token to consume
  const relex = (from: number) => {
    tokens = [];
    lexer = sqlLexer(text, from, tokens);
    ti = 0;
  };
  // Lexes until every token that starts before `offset` is there.
  const lexTo = (offset: number) => {
    while (!lexer.done && lexer.pos < offset) lexer.step();
  };

  // buffer and the splitter's state over it
  let bufStart = -1;
  let bufFirstToken = 0;
  let sqlState = false;
  let bodyDepth = 0;
  let atomicDepth = 0;
  let prevWord = 0;
  let lastClosed = false; // the last significant token was a statement's ";"
  let groundDepth = 0; // body depth of the lex at the next token, to know whether it can be reused
  let tokenReach = 0; // end of the last token consumed

  const startBuffer = (offset: number) => {
    // The lex can be reused when a token begins here outside any body.
    lexTo(offset + 1);
    while (ti < tokens.length && tokens[ti].start < offset) {
      const t = tokens[ti++];
      if (t.type === "bodyOpen") groundDepth++;
      else if (t.type === "bodyClose" && groundDepth > 0) groundDepth--;
    }
    if (!(ti < tokens.length && tokens[ti].start === offset && groundDepth === 0) && !(ti >= tokens.length && offset >= text.length)) {
      relex(offset);
      groundDepth = 0;
    }
    // what lies before the buffer is read: dropped now and then, so memory stays that of a buffer
    if (ti > 1024) {
      tokens.splice(0, ti);
      ti = 0;
    }
    bufStart = offset;
    bufFirstToken = ti;
    sqlState = false;
    bodyDepth = atomicDepth = 0;
    prevWord = 0;
    lastClosed = false;
  };

  const consumeTo = (end: number): boolean => {
    // Consumes the tokens that start before `end`; true when the last one, of
    // this line or an earlier one (a comment over several lines), ends there or before.
    lexTo(end);
    while (ti < tokens.length && tokens[ti].start < end) {
      const t = tokens[ti++];
      if (t.type === "bodyOpen") bodyDepth++;
      else if (t.type === "bodyClose" && bodyDepth > 0) bodyDepth--;
      groundDepth = bodyDepth;
      tokenReach = t.start + t.text.length;
      if (!isSignificantToken(t)) continue;
      sqlState = true;
      lastClosed = false;
      if (bodyDepth > 0 || t.type === "bodyOpen") continue;
      const word = t.type === "word" ? keywordIndex(t.text, BLOCK_WORDS) : 0;
      if (word === ATOMIC && prevWord === BEGIN) atomicDepth = 1;
      else if (atomicDepth > 0 && word === CASE) atomicDepth++;
      else if (atomicDepth > 0 && word === END) atomicDepth--;
      prevWord = word;
      if (t.type === "punctuation" && t.text === ";" && atomicDepth === 0) {
        lastClosed = true;
        prevWord = 0;
      }
    }
    return tokenReach <= end;
  };

  const flush = () => {
    if (bufStart < 0) return;
    if (sqlState) {
      for (const s of statementSpans(text, tokens, bufFirstToken, ti)) {
        items.push({ kind: "sql", text: s.text, isPlsql: isRoutineDefinition(s.text), start: s.start, line: index.lineOf(s.start) });
      }
    }
    bufStart = -1;
    sqlState = false;
  };

  for (let i = 0; i < lineCount; i++) {
    if (!sqlState && compatibility && mayBeCommand(text, starts[i], lineEnd(i))) {
      const line = lineText(i);
      const psql = /^\s*\\([A-Za-z]+|[!?])(.*)$/.exec(line);
      if (psql) {
        bufStart = -1;
        items.push({ kind: "command", command: "psql", args: `${psql[1]} ${psql[2].trim()}`.trim(), raw: line.trim(), start: starts[i], line: i + 1 });
        continue;
      }
      if (commandOfLine(line)) {
        bufStart = -1;
        let joined = line;
        let j = i;
        while (CONTINUED.test(joined) && j + 1 < lineCount) {
          j++;
          joined = joined.replace(/\s-\s*$/, " ") + lineText(j);
        }
        const c = commandOfLine(joined) ?? { command: "remark", args: "" };
        items.push({ kind: "command", command: c.command, args: c.args, raw: joined.trim(), start: starts[i], line: i + 1 });
        i = j;
        continue;
      }
    }
    if (bufStart < 0) startBuffer(starts[i]);
    const end = lineEnd(i);
    const clean = consumeTo(i + 1 < lineCount ? end + 1 : end);
    if (sqlState && clean && lastClosed && bodyDepth === 0 && endsWithSemicolon(text, starts[i], end)) flush();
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
