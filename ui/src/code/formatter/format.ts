// Checked formatting of SQL and PL/pgSQL text: layout and letter case, never the code.
import { tokenizeSql, type Token } from "../lexer";
import { splitStatements, type Statement } from "../splitter";
import { cased, isComment, MARKER, nextCode, toItems, type Item } from "./items";
import { inline, type Ctx } from "./inline";
import { formatSqlRange } from "./sql";
import { formatRoutine } from "./routine";
import { firstCodeDifference, firstUnterminated, lineAt } from "./check";
import { formatterOptions, type FormatterOptions, type Getter } from "./options";
import { prefs } from "../../shell/services/prefs";

export type FormatResult =
  | { ok: true; text: string; keptLines: number[] }
  | { ok: false; failure: "off" }
  | { ok: false; failure: "refused"; line?: number }
  | { ok: false; failure: "failed" };

type Log = Pick<Console, "warn" | "error">;

function makeCtx(o: FormatterOptions): Ctx {
  const ctx: Ctx = {
    o,
    sql: (items, a, b, n, forced) => formatSqlRange(items, a, b, n, ctx, forced),
  };
  return ctx;
}

/** Moves a ",", ")" or ";" that follows a line comment in front of the comment. */
export function commentPrePass(text: string, tokens: Token[] = tokenizeSql(text)): string {
  const out = tokens.map((t) => t.text);
  const isBlank = (t: Token | undefined) => !!t && (t.type === "whitespace" || t.type === "newline");
  const code = (t: Token) => !isBlank(t) && t.type !== "lineComment" && t.type !== "blockComment";
  const movable = (t: Token | undefined) => !!t && t.type === "punctuation" && (t.text === "," || t.text === ")" || t.text === ";");
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== "lineComment") continue;
    // the run of separators after the comment moves as one, so a second pass finds nothing to move
    const run: number[] = [];
    let j = i + 1;
    for (;;) {
      let x = j;
      while (x < tokens.length && isBlank(tokens[x])) x++;
      if (!movable(tokens[x])) break;
      run.push(x);
      j = x + 1;
    }
    if (run.length === 0) continue;
    let k = i - 1;
    while (k >= 0 && !code(tokens[k])) k--;
    // next to another separator the move would only trade places with it
    if (k < 0 || (tokens[k].type === "punctuation" && (tokens[k].text === "," || tokens[k].text === ";"))) continue;
    let lineStart = i - 1;
    while (lineStart >= 0 && tokens[lineStart].type === "whitespace") lineStart--;
    const ownLine = lineStart < 0 || tokens[lineStart].type === "newline";
    const last = run[run.length - 1];
    out[k] += run.map((r) => tokens[r].text).join("");
    for (let x = i + 1; x <= last; x++) out[x] = "";
    // does the punctuation end its line?
    let after = last + 1;
    while (after < tokens.length && tokens[after].type === "whitespace") after++;
    const endsLine = after >= tokens.length || tokens[after].type === "newline";
    if (ownLine) {
      if (!endsLine) out[i] += "\n";
    } else {
      if (endsLine) {
        for (let x = last + 1; x < after; x++) out[x] = "";
        if (after < tokens.length) out[after] = "";
      }
      out[i] += "\n";
    }
    i = last;
  }
  return out.join("");
}

function isRoutine(items: Item[], a: number, b: number): boolean {
  const words: string[] = [];
  for (let i = a; i < b && words.length < 4; i++) if (!isComment(items[i])) words.push(items[i].upper);
  if (words[0] === "DO") return true;
  return words[0] === "CREATE" && words.slice(1, 4).some((w) => w === "FUNCTION" || w === "PROCEDURE");
}

function formatStatement(st: Statement, ctx: Ctx): string {
  const items = toItems(st.tokens);
  const first = nextCode(items, 0);
  let lead = "";
  for (let i = 0; i < first; i++) lead += items[i].text + (items[i].type === "lineComment" ? "" : "") + "\n";
  let end = items.length;
  let semi = "";
  if (st.terminated && items[end - 1]?.text === ";" && end - 1 > first) {
    end--;
    semi = ";";
  } else if (st.terminated && end - 1 === first) return lead + ";";
  if (isRoutine(items, first, end)) {
    if (!ctx.o.formatPlsql) return lead + st.text;
    return lead + formatRoutine(items, first, end, ctx) + semi;
  }
  return lead + formatSqlRange(items, first, end, 0, ctx) + semi;
}

/** Resolves the line-comment markers and removes trailing blanks. */
export function finish(text: string): string {
  const lines = text.split("\n");
  const out: string[] = [];
  for (const line of lines) {
    if (!line.includes(MARKER)) {
      out.push(line);
      continue;
    }
    const indent = /^ */.exec(line)![0];
    const pieces = line.split(MARKER);
    let current = pieces[0];
    for (let k = 1; k < pieces.length; k++) {
      const rest = pieces[k].replace(/^[ \t]+/, "");
      if (rest === "" ) continue;
      out.push(current);
      current = indent + rest;
    }
    out.push(current);
  }
  return out.map((l) => l.replace(/[ \t]+$/, "")).join("\n");
}

/** Layout of a whole text (no check). */
export function layoutText(text: string, o: FormatterOptions): string {
  const tokens = tokenizeSql(text);
  const statements = splitStatements(text, tokens);
  const ctx = makeCtx(o);
  let out = "";
  statements.forEach((st, idx) => {
    const formatted = formatStatement(st, ctx);
    if (idx > 0) {
      const items = toItems(st.tokens);
      const blank = o.preserveBlankLines && items.length > 0 && items[0].breaks >= 2;
      out += blank ? "\n\n" : "\n";
    }
    out += formatted;
  });
  // comments after the last statement
  const lastEnd = statements.length ? statements[statements.length - 1].end : 0;
  const rest = tokens.filter((t) => t.start >= lastEnd);
  const trailing = toItems(rest);
  trailing.forEach((it, k) => {
    if (out === "") out = it.text;
    else out += (it.breaks > 0 || (k > 0 && trailing[k - 1].type === "lineComment") ? "\n" : " ") + it.text;
  });
  return finish(out);
}

/**
 * Formats a text and checks it: answers the text only when it holds the same code.
 * A blank text comes back as it is.
 */
export function formatChecked(text: string, o: FormatterOptions, log: Log = console): { text: string } | { refusedLine: number } {
  if (text.trim() === "") return { text };
  const opts = o.commaPosition === "leading" ? o : { ...o, commaPosition: "trailing" as const };
  const tokens = tokenizeSql(text);
  const pre = commentPrePass(text, tokens);
  const result = layoutText(pre, opts);
  const line = firstCodeDifference(text, result, opts, tokens);
  if (line !== null) {
    log.warn("Formatting was skipped: the result would have changed the code.");
    return { refusedLine: line };
  }
  return { text: result };
}

/** Changes only the letter case of words. */
export function recaseSql(text: string, o: FormatterOptions): string {
  const tokens = tokenizeSql(text);
  const items = toItems(tokens);
  const byStart = new Map<number, string>();
  items.forEach((it, i) => {
    if (it.type === "word") byStart.set(it.tok.start, cased(items, i, o));
  });
  return tokens.map((t) => (t.type === "word" ? byStart.get(t.start) ?? t.text : t.text)).join("");
}

function currentGetter(): Getter {
  return (key) => prefs().get(key, null);
}

/** The checked entry of the editor commands. */
export function formatSql(text: string, profileId?: string | null, get: Getter = currentGetter(), log: Log = console): FormatResult {
  try {
    if (get("formatter.enabled") === false) return { ok: false, failure: "off" };
    const o = formatterOptions(profileId, get);
    const tokens = tokenizeSql(text);
    const open = firstUnterminated(tokens);
    if (open) return { ok: false, failure: "refused", line: lineAt(text, open.start) };
    const whole = formatChecked(text, o, log);
    if ("text" in whole) return { ok: true, text: whole.text, keptLines: [] };
    // statement by statement: one that would change its code is only re-cased
    const statements = splitStatements(text, tokens);
    const kept: number[] = [];
    const pieces: string[] = [];
    let changed = false;
    let at = 0;
    for (const st of statements) {
      const pieceStart = at;
      const piece = text.slice(pieceStart, st.end);
      at = st.end;
      const lead = /^\s*/.exec(piece)![0];
      const body = piece.slice(lead.length);
      const one = formatChecked(body, o, { warn: () => {}, error: log.error });
      if ("text" in one) {
        pieces.push(lead + one.text);
        if (one.text !== body) changed = true;
      } else {
        const recased = recaseSql(body, o);
        pieces.push(lead + recased);
        if (recased !== body) changed = true;
        kept.push(lineAt(text, st.start));
      }
    }
    pieces.push(text.slice(at));
    let joined = pieces.join("");
    if (firstCodeDifference(text, joined, o, tokens) !== null) {
      const line = firstCodeDifference(text, joined, o, tokens)!;
      joined = text;
      changed = false;
      if (!kept.includes(line)) kept.push(line);
    }
    if (!changed && kept.length === 0) return { ok: false, failure: "refused", line: whole.refusedLine };
    kept.sort((x, y) => x - y);
    return { ok: true, text: joined, keptLines: kept };
  } catch (e) {
    log.error("Formatting failed; the text is left unchanged.", e);
    return { ok: false, failure: "failed" };
  }
}

export interface FormatStatusInput {
  result: FormatResult;
  original: string;
  /** Editor line of the formatted range's first line, to turn result lines into editor lines. */
  firstLine?: number;
}

/** The status message of a format command. */
export function formatStatusMessage({ result, original, firstLine = 1 }: FormatStatusInput): string {
  const editorLine = (l: number) => l + firstLine - 1;
  if (!result.ok) {
    switch (result.failure) {
      case "off":
        return "Not formatted: the formatter is turned off (Preferences › SQL Formatter › General)";
      case "failed":
        return "Not formatted: there is an error in the text";
      case "refused":
        return result.line !== undefined ? `Not formatted: there is an error in line ${editorLine(result.line)}` : "Not formatted: there is an error in the text";
    }
  }
  if (result.keptLines.length > 0) {
    const line = editorLine(Math.min(...result.keptLines));
    return result.text !== original ? `Formatted, but there is an error in line ${line}: that part keeps its layout` : `Not formatted: there is an error in line ${line}`;
  }
  return result.text !== original ? "Formatted successfully" : "Already formatted: nothing to change";
}

export const FORMAT_STATUS = {
  noEditor: "Not formatted: there is no editor with text in this window yet",
  readOnly: (message?: string) => `Not formatted: the text is read-only. ${message ?? "Switch the window to edit mode first."}`,
  noSelection: "Select the text to format",
  noStatement: "There is no statement at the caret",
} as const;

export { inline };
