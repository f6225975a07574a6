// The editor text made into the statement that replaces the routine, and
// the server's error position mapped back onto the editor text through
// every change made on the way (leading blanks, the prefix, the owner).

export interface Definition {
  sql: string;
  /** Editor code points dropped at the start (leading blanks). */
  dropped: number;
  /** Code points put in front of the kept text. */
  prefix: number;
  /** Where the owner and its dot went in (code point index in `sql`) and how many. */
  insertAt: number;
  inserted: number;
}

const cps = (s: string) => Array.from(s);

/** A schema name as it is written: bare when it needs no quotes. */
export function writtenName(name: string): string {
  return /^[a-z_][a-z0-9_$]*$/.test(name) ? name : `"${name.replace(/"/g, '""')}"`;
}

/** The index after leading blanks and comments. */
function skipComments(t: string, i = 0): number {
  for (;;) {
    while (i < t.length && /\s/.test(t[i])) i++;
    if (t.startsWith("--", i)) {
      const nl = t.indexOf("\n", i);
      i = nl < 0 ? t.length : nl + 1;
    } else if (t.startsWith("/*", i)) {
      let depth = 1;
      i += 2;
      while (i < t.length && depth > 0) {
        if (t.startsWith("/*", i)) { depth++; i += 2; }
        else if (t.startsWith("*/", i)) { depth--; i += 2; }
        else i++;
      }
    } else return i;
  }
}

export function makeDefinition(editorText: string, owner: string): Definition {
  let text = editorText.replace(/\s+$/u, "");
  let dropped = 0;
  let prefix = 0;
  const start = skipComments(text);
  if (!/^create\b/i.test(text.slice(start))) {
    const kept = text.replace(/^\s+/u, "");
    dropped = cps(text).length - cps(kept).length;
    text = `CREATE OR REPLACE ${kept}`;
    prefix = cps("CREATE OR REPLACE ").length;
  }
  let insertAt = 0;
  let inserted = 0;
  if (owner) {
    const at = skipComments(text);
    const head = /^create\s+(?:or\s+replace\s+)?(?:procedure|function)\s+/i.exec(text.slice(at));
    if (head) {
      const nameAt = at + head[0].length;
      const rest = text.slice(nameAt);
      const name = /^("(?:[^"]|"")*"|[^\s.("]+)\s*/.exec(rest);
      if (name && !rest.slice(name[0].length).startsWith(".") && !rest.slice(name[1].length).startsWith(".")) {
        const add = `${writtenName(owner)}.`;
        insertAt = cps(text.slice(0, nameAt)).length;
        inserted = cps(add).length;
        text = text.slice(0, nameAt) + add + rest;
      }
    }
  }
  return { sql: text, dropped, prefix, insertAt, inserted };
}

/** The editor's code point index of an error offset (code points from 0) in the sent text. */
export function editorIndex(def: Definition, offset: number): number {
  let i = Math.max(0, offset);
  if (def.inserted) {
    if (i >= def.insertAt + def.inserted) i -= def.inserted;
    else if (i >= def.insertAt) i = def.insertAt;
  }
  i = i < def.prefix ? 0 : i - def.prefix;
  return i + def.dropped;
}

/** Line and column (1-based, the editor's UTF-16 columns) of a code point index. */
export function lineColumnAt(text: string, index: number): { line: number; column: number } {
  const points = cps(text);
  const before = points.slice(0, Math.min(index, points.length)).join("");
  const lines = before.split("\n");
  return { line: lines.length, column: lines[lines.length - 1].length + 1 };
}

export interface CompileProblem {
  id: string;
  part: "routine";
  line: number;
  column: number;
  severity: "error" | "warning" | "info";
  code: string;
  message: string;
}

/** One problem from a statement error, placed on the editor text. */
export function problemOf(
  error: { message: string; offset: number; line: number | null },
  def: Definition,
  editorText: string,
): CompileProblem {
  const code = /SQLSTATE: (\w{5})/.exec(error.message)?.[1] ?? "";
  const message = (error.message.split("\n")[0] ?? "").replace(/^(ERROR|FATAL):\s*/, "");
  let pos = { line: 1, column: 1 };
  if (error.offset > 0) pos = lineColumnAt(editorText, editorIndex(def, error.offset));
  else if (error.line) pos = { line: error.line, column: 1 };
  return { id: "routine-statement", part: "routine", ...pos, severity: "error", code, message };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function countsText(errors: number, warnings: number): string {
  if (errors) return warnings ? `${plural(errors, "error")}, ${plural(warnings, "warning")}` : plural(errors, "error");
  if (warnings) return plural(warnings, "warning");
  return "";
}
