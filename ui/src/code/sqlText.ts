// What the SQL window needs of the interface's SQL text model: statements
// with their lines, the statement at the caret, the comparison form, the
// guard's text and statement kinds. The lexer and splitter are the model's.
import { splitStatements, tokenizeSql } from ".";

export interface Span {
  text: string;
  start: number;
  end: number;
  /** 1-based line of the statement's first character. */
  line: number;
  /** 1-based line of its last character. */
  endLine: number;
  /** Where its piece begins: the comments in front of it belong to it. */
  pieceStart: number;
}

const NON_SIGNIFICANT = new Set(["whitespace", "newline", "lineComment", "blockComment"]);

/** 1-based lines of offsets asked in rising order: each call counts on from the last. */
function lineCounter(text: string): (offset: number) => number {
  let at = 0;
  let line = 1;
  return (offset) => {
    const stop = Math.min(offset, text.length);
    if (stop < at) {
      at = 0;
      line = 1;
    }
    for (let i = at; i < stop; i++) if (text.charCodeAt(i) === 10) line++;
    at = stop;
    return line;
  };
}

/** The statements of a text with their lines. */
export function statementsOf(text: string): Span[] {
  const lineAt = lineCounter(text);
  return splitStatements(text).map((s) => {
    const last = s.start + s.text.length;
    return {
      text: s.text,
      start: s.start,
      end: last,
      line: lineAt(s.start),
      endLine: lineAt(Math.max(s.start, last - 1)),
      pieceStart: s.pieceStart,
    };
  });
}

/** The one whose span holds the caret (ends included), else the last one before it, else the first. */
export function statementAt(spans: Span[], caret: number): Span | null {
  const inside = spans.find((s) => caret >= s.start && caret <= s.end);
  if (inside) return inside;
  const before = spans.filter((s) => s.start < caret);
  if (before.length) return before[before.length - 1];
  return spans[0] ?? null;
}

/** Comments become blanks, white space one blank, no trailing ";", upper case. */
export function normalizeSql(text: string): string {
  const parts = tokenizeSql(text).map((t: { type: string; text: string }) =>
    t.type === "lineComment" || t.type === "blockComment" ? " " : t.text,
  );
  return parts.join("").replace(/\s+/g, " ").trim().replace(/;$/, "").trim().toUpperCase();
}

/** The text the destructive patterns see: comments, literals and quoted names blanked. */
export function guardText(text: string): string {
  return tokenizeSql(text)
    .map((t: { type: string; text: string }) =>
      t.type === "lineComment" || t.type === "blockComment" || t.type === "string" || t.type === "quotedIdentifier" ? " " : t.text,
    )
    .join("");
}

/** Upper-case words outside comments, literals and quoted names. */
export function wordsOf(text: string): string[] {
  return tokenizeSql(text)
    .filter((t: { type: string }) => t.type === "word")
    .map((t: { text: string }) => t.text.toUpperCase());
}

export function hasStatementText(text: string): boolean {
  return tokenizeSql(text).some((t: { type: string }) => !NON_SIGNIFICANT.has(t.type));
}

export type StatementKind = "query" | "ddl" | "transaction" | "other";

const DDL = new Set(["CREATE", "ALTER", "DROP", "COMMENT", "GRANT", "REVOKE", "TRUNCATE", "REINDEX"]);
const TRANSACTION = new Set(["BEGIN", "START", "COMMIT", "END", "ABORT", "ROLLBACK", "SAVEPOINT", "RELEASE", "PREPARE"]);
const WRITES = new Set(["INTO", "MERGE", "INSERT", "UPDATE", "DELETE", "SETVAL", "NEXTVAL"]);

/**
 * A statement's kind. `query` is exactly what the core runs as read-only
 * (no implicit transaction when auto-commit is off).
 */
export function statementKind(text: string): StatementKind {
  const words = wordsOf(text);
  const first = words[0];
  if (!first) return "other";
  if (TRANSACTION.has(first) && !(first === "PREPARE" && words[1] !== "TRANSACTION")) return "transaction";
  if (DDL.has(first)) return "ddl";
  if (first === "EXPLAIN") return words.some((w) => w === "ANALYZE" || w === "ANALYSE") ? "other" : "query";
  if (first === "SHOW") return "query";
  if (first === "SELECT" || first === "WITH" || first === "TABLE" || first === "VALUES") {
    const locks = words.some((w, i) => w === "SHARE" && (words[i - 1] === "FOR" || words[i - 1] === "KEY"));
    return words.some((w) => WRITES.has(w)) || locks ? "other" : "query";
  }
  return "other";
}

export function allQueries(text: string): boolean {
  const spans = statementsOf(text);
  return spans.length > 0 && spans.every((s) => statementKind(s.text) === "query");
}

export function anyDdl(text: string): boolean {
  return statementsOf(text).some((s) => statementKind(s.text) === "ddl");
}
