// Replacing the statement with the rewrite and comparing both queries' rows.
import { tokenizeSql, isSignificantToken } from "../../code/lexer";
import { splitStatements } from "../../code/splitter";
import { blankStatement, numberText } from "./prompt";

/** ":name" or ":1" outside literals and comments, not a "::" cast. */
export function hasBindVariables(sql: string): boolean {
  return /(?:^|[^:A-Za-z0-9_$#"]):(?:[A-Za-z]\w*|\d+)/.test(blankStatement(sql));
}

const WRITING_WORDS = new Set(["INTO", "INSERT", "UPDATE", "DELETE", "MERGE"]);

/**
 * One query that only reads: one statement, balanced parentheses, beginning
 * with SELECT, WITH, VALUES or TABLE, and no word that writes or creates.
 */
export function isSingleQuery(sql: string): boolean {
  const tokens = tokenizeSql(sql);
  if (splitStatements(sql, tokens).length !== 1) return false;
  const sig = tokens.filter(isSignificantToken);
  const first = sig[0];
  if (!first || first.type !== "word" || !/^(select|with|values|table)$/i.test(first.text)) return false;
  let depth = 0;
  for (const t of sig) {
    if (t.unterminated) return false;
    if (t.type === "punctuation" || t.type === "operator") {
      for (const ch of t.text) {
        if (ch === "(") depth++;
        else if (ch === ")" && --depth < 0) return false;
      }
    } else if (t.type === "word" && WRITING_WORDS.has(t.text.toUpperCase())) return false;
    else if (t.type === "bodyOpen" || t.type === "bodyClose") return false;
  }
  return depth === 0;
}

const bare = (s: string) => s.trim().replace(/[\s;/]+$/, "");

/** Counts both sides and the rows only one of them has, duplicates counted. */
export function comparisonSql(original: string, rewrite: string): string {
  return [
    "with tazlo_original as (select * from (",
    bare(original),
    ") as original),",
    "tazlo_rewrite as (select * from (",
    bare(rewrite),
    ") as rewrite)",
    "select (select count(*) from tazlo_original) as original_rows,",
    "       (select count(*) from tazlo_rewrite) as rewrite_rows,",
    "       (select count(*) from (select * from tazlo_original except all select * from tazlo_rewrite) as o) as only_original,",
    "       (select count(*) from (select * from tazlo_rewrite except all select * from tazlo_original) as r) as only_rewrite",
  ].join("\n");
}

/** Where the original stands in the editor's text now, or null when it cannot be told. */
export function originalRange(text: string, original: string, start: number): { start: number; end: number } | null {
  if (start >= 0 && text.slice(start, start + original.length) === original) return { start, end: start + original.length };
  const first = text.indexOf(original);
  if (first < 0 || text.indexOf(original, first + 1) >= 0) return null;
  return { start: first, end: first + original.length };
}

/** The rewrite as it replaces the original: the original's final ";" stays. */
export function replacementText(original: string, rewrite: string): string {
  return /;\s*$/.test(original) && !/;\s*$/.test(rewrite) ? `${rewrite};` : rewrite;
}

export interface Comparison {
  state: "running" | "done" | "cancelled" | "failed";
  startedAt: number;
  error?: string;
  originalRows?: number;
  rewriteRows?: number;
  onlyOriginal?: number;
  onlyRewrite?: number;
  ms?: number;
}

export function comparisonLine(c: Comparison, sql: string): { text: string; bad: boolean } {
  if (c.state === "running") return { text: "Running both queries to compare their rows…", bad: false };
  if (c.state === "cancelled") return { text: "Compare results was cancelled", bad: false };
  if (c.state === "failed") return { text: `Compare results failed: ${(c.error ?? "").split(/\r?\n/)[0]}`, bad: true };
  const t = ((c.ms ?? 0) / 1000).toFixed(1);
  const n = c.originalRows ?? 0;
  if (n === c.rewriteRows && !c.onlyOriginal && !c.onlyRewrite) {
    const order = /\border\s+by\b/i.test(sql) ? " The order was not compared." : "";
    return { text: `Same rows: both return ${numberText(n)} row${n === 1 ? "" : "s"}, and no row is in one only (${t} s).${order}`, bad: false };
  }
  return {
    text: `Different results: the original returns ${numberText(n)} rows and the rewrite ${numberText(c.rewriteRows)}; ${numberText(c.onlyOriginal)} rows are only in the original and ${numberText(c.onlyRewrite)} only in the rewrite (${t} s). Do not use the rewrite as it is.`,
    bad: true,
  };
}

/** The line comparing the two plans' costs; null when there is nothing to say. */
export function costLine(original: number | null | undefined, rewrite: number | null | undefined, rewriteError: string | null | undefined): { text: string; mark: "good" | "bad" | "" } | null {
  if (rewriteError) return { text: `PostgreSQL does not accept the rewritten query: ${rewriteError.split(/\r?\n/)[0]}`, mark: "bad" };
  if (original == null || rewrite == null) return null;
  const p = original === 0 ? 0 : Math.round(((rewrite - original) / original) * 100);
  let text = `Estimated cost ${numberText(original)} → ${numberText(rewrite)}${p === 0 ? " (same)" : ` (${p > 0 ? "+" : ""}${p}%)`}`;
  const mark = rewrite < original ? "good" : rewrite > original ? "bad" : "";
  if (mark === "bad") text += ": the rewrite is not cheaper by the optimizer's estimate.";
  return { text, mark };
}
