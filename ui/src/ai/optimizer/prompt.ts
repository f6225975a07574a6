// The text side of Optimize with AI: the messages given to the model, fitted
// into its context, and the reading of its answer, with the check whether a
// rewrite drops the NULL handling of the original.
import { splitStatements } from "../../code/splitter";

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface DatabaseVersion {
  major: number;
  minor: number;
  update?: number;
  full: string;
  banner: string;
}

export interface ColumnFacts {
  name: string;
  dataType: string;
  nullable: boolean;
  numDistinct?: number | null;
  numNulls?: number | null;
  histogram?: string;
}

export interface IndexFacts {
  name: string;
  indexType: string;
  unique: boolean;
  status: string;
  columns: string[];
}

export interface TableFacts {
  owner: string;
  name: string;
  numRows?: number | null;
  blocks?: number | null;
  lastAnalyzed: string;
  partitioned: boolean;
  columns: ColumnFacts[];
  indexes: IndexFacts[];
}

export interface Answer {
  findings: string[];
  rewrite: string | null;
  indexes: string[];
  why: string;
}

export interface NullWarning {
  expression: string;
  column: string;
  table: string | null;
  nulls: number | null;
}

const FENCE = "```";

/** English thousands separators; "?" for a missing number. */
export function numberText(n: number | null | undefined): string {
  return n == null || !Number.isFinite(n) ? "?" : Math.round(n).toLocaleString("en-US");
}

const FEATURES: [number, string][] = [
  [12, "generated columns (GENERATED ALWAYS AS … STORED), WITH … AS MATERIALIZED / NOT MATERIALIZED (a CTE used once is inlined), SQL/JSON path (jsonb_path_query, @?, @@)"],
  [13, "FETCH FIRST n ROWS WITH TIES, incremental sort"],
  [14, "SEARCH / CYCLE in recursive WITH, multirange types, Memoize for nested loops, date_bin()"],
  [15, "MERGE, UNIQUE NULLS NOT DISTINCT"],
  [16, "any_value(), SQL/JSON constructors (JSON_OBJECT, JSON_ARRAY, IS JSON), parallel FULL and RIGHT joins"],
  [17, "JSON_TABLE, MERGE … RETURNING and WHEN NOT MATCHED BY SOURCE, faster B-tree scans of IN lists"],
];

export function releaseName(v: DatabaseVersion): string {
  return `PostgreSQL ${v.full ? v.full : `${v.major}.${v.minor}`}`;
}

export function releaseText(v: DatabaseVersion | null | undefined): string {
  if (!v || !v.major) return "Database: PostgreSQL (release unknown). Write SQL that PostgreSQL 12 accepts unless the statement itself uses newer syntax.";
  const bannerLine = (v.banner ?? "").split(/\r?\n/)[0].trim();
  const banner = (v.banner ?? "") !== "" ? `, ${bannerLine}` : "";
  const lines = [`Database: ${releaseName(v)}${banner}. Write SQL that this release accepts; use its newer features where they help.`];
  const have = FEATURES.filter(([since]) => since <= v.major).map(([, t]) => t);
  const lack = FEATURES.filter(([since]) => since > v.major).map(([, t]) => t);
  if (have.length) lines.push(`Available in this release: ${have.join("; ")}.`);
  if (lack.length) lines.push(`NOT available in this release (never use): ${lack.join("; ")}.`);
  return lines.join("\n");
}

export const SYSTEM_PROMPT = [
  "You are the query optimizer of Tazlo IDE, a PostgreSQL IDE. You review one PostgreSQL statement with its execution plan and the statistics and indexes of its tables, and make it faster.",
  "",
  "Rules:",
  "- A rewritten statement must give exactly the same result as the original: the same rows, the same columns, the same order when there is an ORDER BY. Never change what it does to make it faster. If the statement is already good, say so and do not rewrite it.",
  "- PostgreSQL SQL that the database's release accepts (its release, and the features it has and lacks, come with the statement). Use only the tables, columns and indexes shown. Keep bind variables (:name) as they are.",
  "- Look for: sequential scans of large tables where a selective condition could use an index; functions, casts or implicit conversions on indexed columns (date_trunc(…, column) = …, lower(column), column::text, a text column compared with a number); LIKE '%…' with a leading wildcard (a trigram index, pg_trgm, can help); OR conditions that prevent index use; NOT IN on nullable columns (NOT EXISTS is both correct and faster); correlated subqueries run once per row; DISTINCT hiding a missing join condition; SELECT * reading columns that are not needed; UNION where UNION ALL gives the same result; row estimates far from the actual rows (missing or stale statistics: ANALYZE).",
  "- NULL values: COALESCE, NULLIF, CASE, IS [NOT] NULL and IS [NOT] DISTINCT FROM decide what happens to rows with NULL. Never remove or change them unless the column is NOT NULL in the table facts: a nullable column can hold NULL even when the statistics count none. To let an index be used, keep the expression and suggest an expression index on it (CREATE INDEX … ON t ((coalesce(c, 0)))), or write the condition so NULL rows give the same result (c = 0 OR c IS NULL), and say whether that is actually faster (PostgreSQL's B-tree indexes do hold NULL values).",
  "- Columns with few distinct values (flags, status codes) rarely gain from an index on their own; a partial index (WHERE status = 'open') may.",
  "- PostgreSQL has no optimizer hints: never write them.",
  "- Suggest an index only when it would clearly help this statement, considering the table's size and the selectivity of its columns; name it like the table's other indexes, and create it CONCURRENTLY on a busy table.",
  "- The plan's numbers are the planner's estimates, or measurements when the plan comes from EXPLAIN ANALYZE (actual rows and time).",
  "",
  "Answer in exactly this form, in English:",
  "## Findings",
  "- one line per problem, naming the plan line (Id) or the condition",
  "## Rewritten query",
  FENCE + "sql",
  "the whole rewritten statement",
  FENCE,
  "(or the single word None when no rewrite would help)",
  "## Indexes",
  FENCE + "sql",
  "CREATE INDEX …;",
  FENCE,
  "(or the single word None)",
  "## Why",
  "two to four sentences.",
].join("\n");

/** Tokens a text costs: code units above 127 count double. */
export function estimateTokens(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 127) n++;
  return Math.ceil((text.length - n) / 3 + n / 1.5);
}

export function messagesCost(messages: ChatMessage[]): number {
  return messages.reduce((sum, m) => sum + estimateTokens(m.content) + 8, 0);
}

/** Replaces string literals, then comments, by a blank. */
function withoutLiteralsAndComments(sql: string): string {
  return sql.replace(/'(?:[^']|'')*'?/g, " ").replace(/--[^\n]*/g, " ").replace(/\/\*[\s\S]*?(?:\*\/|$)/g, " ");
}

/** The names a statement uses: double-quoted ones as written, words upper-cased. */
export function namesUsed(sql: string): Set<string> {
  const text = withoutLiteralsAndComments(sql);
  const out = new Set<string>();
  const re = /"((?:[^"]|"")*)"|[A-Za-z][A-Za-z0-9_$#]*/g;
  for (let m = re.exec(text); m; m = re.exec(text)) out.add(m[1] !== undefined ? m[1].replace(/""/g, '"') : m[0].toUpperCase());
  return out;
}

export function tableName(t: Pick<TableFacts, "owner" | "name">): string {
  return `${t.owner}.${t.name}`;
}

/** One table's facts; with `names`, only the columns the statement or an index names. */
export function factsText(t: TableFacts, names: Set<string> | null): string {
  const stats = t.lastAnalyzed ? `statistics of ${t.lastAnalyzed}` : "NO STATISTICS";
  const lines = [`TABLE ${tableName(t)}: ${numberText(t.numRows)} rows, ${numberText(t.blocks)} blocks, ${stats}${t.partitioned ? ", partitioned" : ""}`, "  Columns:"];
  let shown = t.columns;
  if (names) {
    const wanted = new Set([...names].map((n) => n.toUpperCase()));
    for (const ix of t.indexes) for (const c of ix.columns) wanted.add(c.toUpperCase());
    shown = t.columns.filter((c) => wanted.has(c.name.toUpperCase()));
  }
  for (const c of shown) {
    const notes: string[] = [];
    if (!c.nullable) notes.push("NOT NULL");
    if (c.numDistinct != null) notes.push(`${numberText(c.numDistinct)} distinct`);
    if (c.numNulls != null && c.numNulls !== 0) notes.push(`${numberText(c.numNulls)} nulls`);
    if (c.histogram && c.histogram !== "NONE") notes.push(`histogram ${c.histogram}`);
    lines.push(`    ${c.name} ${c.dataType}${notes.length ? ` (${notes.join(", ")})` : ""}`);
  }
  const left = t.columns.length - shown.length;
  if (left > 0) lines.push(`    … and ${left} more columns the statement does not use`);
  lines.push(t.indexes.length ? "  Indexes:" : "  Indexes: none");
  for (const ix of t.indexes) {
    const kind = [ix.unique ? "UNIQUE" : "", ix.indexType].filter((k) => k).join(" ");
    const status = ix.status && ix.status !== "VALID" ? ` — ${ix.status}` : "";
    lines.push(`    ${ix.name}${kind ? ` ${kind}` : ""} (${ix.columns.join(", ")})${status}`);
  }
  return lines.join("\n");
}

export function userMessage(version: DatabaseVersion | null | undefined, sql: string, planLines: string[], tableTexts: string[]): string {
  return [
    releaseText(version),
    "",
    "Statement:",
    FENCE + "sql",
    sql.trim(),
    FENCE,
    "",
    "Execution plan (EXPLAIN):",
    FENCE,
    planLines.join("\n").trimEnd(),
    FENCE,
    "",
    "Tables:",
    tableTexts.length ? tableTexts.join("\n\n") : "(no table facts)",
  ].join("\n");
}

export interface PromptInput {
  sql: string;
  planLines: string[];
  tables: TableFacts[];
  version: DatabaseVersion | null | undefined;
  budget: number;
}

/** The system prompt and the user message, taking the first choice of tables, columns and plan lines that fits. */
export function fitPrompt(p: PromptInput): ChatMessage[] {
  const names = namesUsed(p.sql);
  const build = (tables: string[], plan: string[]): ChatMessage[] => [
    { role: "system", content: SYSTEM_PROMPT },
    { role: "user", content: userMessage(p.version, p.sql, plan, tables) },
  ];
  const fits = (m: ChatMessage[]) => messagesCost(m) <= p.budget;
  const all = build(p.tables.map((t) => factsText(t, null)), p.planLines);
  if (fits(all)) return all;
  const used = p.tables.map((t) => factsText(t, names));
  for (let k = used.length; k >= 0; k--) {
    const m = build(used.slice(0, k), p.planLines);
    if (fits(m)) return m;
  }
  const L = p.planLines.length;
  for (let k = L - 1; k > 10; k -= 10) {
    const m = build([], [...p.planLines.slice(0, k), `… ${L - k} more lines`]);
    if (fits(m)) return m;
  }
  return build([], p.planLines.slice(0, 10));
}

/** The fenced blocks of a text, trimmed, empty ones dropped. */
export function codeBlocks(text: string): string[] {
  const out: string[] = [];
  const re = /```[^\n]*\n([\s\S]*?)```/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const c = m[1].trim();
    if (c) out.push(c);
  }
  return out;
}

export function sameStatement(a: string, b: string): boolean {
  const norm = (s: string) => s.replace(/\s+/g, " ").replace(/[\s;/]+$/, "").trim().toUpperCase();
  return norm(a) === norm(b);
}

const HEADING = /^#{1,4}[ \t]*(findings|rewritten query|rewrite|indexes|index|why)\b.*$/gim;

/** Statements an index entry may hold: CREATE [UNIQUE] INDEX only. */
function onlyIndexStatements(entry: string): boolean {
  const stmts = splitStatements(entry);
  return stmts.length > 0 && stmts.every((s) => /^create\s+(unique\s+)?index\b/i.test(s.text));
}

export function readAnswer(text: string, original: string): Answer {
  const heads: { name: string; start: number; end: number }[] = [];
  HEADING.lastIndex = 0;
  for (let m = HEADING.exec(text); m; m = HEADING.exec(text)) {
    const w = m[1].toLowerCase();
    heads.push({ name: w.startsWith("rewrit") ? "rewrite" : w.startsWith("index") ? "indexes" : w, start: m.index, end: m.index + m[0].length });
  }
  const rewriteOf = (src: string): string | null => {
    const first = codeBlocks(src)[0];
    return first && !sameStatement(first, original) ? first : null;
  };
  if (!heads.length) {
    return { findings: [], indexes: [], rewrite: rewriteOf(text), why: text.replace(/```[\s\S]*?(?:```|$)/g, "").trim() };
  }
  const sections: Record<string, string> = {};
  heads.forEach((h, i) => {
    sections[h.name] = text.slice(h.end, i + 1 < heads.length ? heads[i + 1].start : text.length).trim();
  });
  const findings = (sections.findings ?? "")
    .split(/\r?\n/)
    .map((l) => l.replace(/^\s*(?:[-*•]|\d+[.)])/, "").trim())
    .filter((l) => l && !/^none\.?$/i.test(l));
  const indexes: string[] = [];
  for (const block of codeBlocks(sections.indexes ?? "")) {
    for (const piece of block.split(/(?<=;)[ \t]*(?=\r?\n|$)/)) {
      const p = piece.trim().replace(/;$/, "").trim();
      if (/^create\s+((unique|bitmap)\s+)?index\b/i.test(p) && onlyIndexStatements(p)) indexes.push(`${p};`);
    }
  }
  return { findings, rewrite: sections.rewrite ? rewriteOf(sections.rewrite) : null, indexes, why: sections.why ?? "" };
}

/** Literal insides and comments turned into blanks, keeping every position. */
export function blankStatement(sql: string): string {
  let out = "";
  let i = 0;
  const blanks = (s: string) => s.replace(/[^\n]/g, " ");
  while (i < sql.length) {
    const c = sql[i];
    if (c === "'") {
      let j = i + 1;
      while (j < sql.length) {
        if (sql[j] === "'" && sql[j + 1] === "'") j += 2;
        else if (sql[j] === "'") break;
        else j++;
      }
      out += "'" + blanks(sql.slice(i + 1, j)) + (j < sql.length ? "'" : "");
      i = j + 1;
    } else if (c === '"') {
      const j = sql.indexOf('"', i + 1);
      const end = j < 0 ? sql.length : j + 1;
      out += sql.slice(i, end);
      i = end;
    } else if (c === "-" && sql[i + 1] === "-") {
      const j = sql.indexOf("\n", i);
      const end = j < 0 ? sql.length : j;
      out += blanks(sql.slice(i, end));
      i = end;
    } else if (c === "/" && sql[i + 1] === "*") {
      const j = sql.indexOf("*/", i + 2);
      const end = j < 0 ? sql.length : j + 2;
      out += blanks(sql.slice(i, end));
      i = end;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

const NAME = String.raw`(?:"[^"]+"|[A-Za-z_][A-Za-z0-9_$#]*)`;
const COLUMN_REF = new RegExp(String.raw`^(?:${NAME}\.)?(${NAME})$`);
const unquote = (n: string) => (n.startsWith('"') ? n.slice(1, -1) : n).toUpperCase();
const squash = (s: string) => s.replace(/\s+/g, " ");

interface NullCall {
  text: string;
  column: string | null;
}

export function nullCalls(sql: string): NullCall[] {
  const blank = blankStatement(sql);
  const out: NullCall[] = [];
  const re = /(?<![A-Za-z0-9_$#"])(coalesce|nullif)\s*\(/gi;
  for (let m = re.exec(blank); m; m = re.exec(blank)) {
    const open = m.index + m[0].length - 1;
    let depth = 0;
    let comma = -1;
    let close = -1;
    for (let i = open; i < blank.length; i++) {
      const c = blank[i];
      if (c === "(") depth++;
      else if (c === ")" && --depth === 0) {
        close = i;
        break;
      } else if (c === "," && depth === 1 && comma < 0) comma = i;
    }
    if (close < 0) continue;
    const first = blank.slice(open + 1, comma < 0 ? close : comma).trim();
    const ref = COLUMN_REF.exec(first);
    out.push({ text: sql.slice(m.index, close + 1), column: ref ? unquote(ref[1]) : null });
  }
  return out;
}

function handlesNulls(rewrite: string, rewriteCalls: NullCall[], column: string): boolean {
  if (rewriteCalls.some((c) => c.column === column)) return true;
  const esc = column.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(String.raw`(?<![A-Za-z0-9_$#"])"?${esc}"?\s+IS\s+(?:NOT\s+)?NULL(?![A-Za-z0-9_$#])`, "i").test(blankStatement(rewrite));
}

function columnWarning(tables: TableFacts[], column: string): Omit<NullWarning, "expression"> | null {
  for (const t of tables) {
    const c = t.columns.find((x) => x.name.toUpperCase() === column);
    if (c) return c.nullable ? { column, table: tableName(t), nulls: c.numNulls ?? null } : null;
  }
  return { column, table: null, nulls: null };
}

/** Where the rewrite drops a COALESCE, NULLIF or IS [NOT] NULL of a column that can be NULL. */
export function nullWarnings(original: string, rewrite: string | null, tables: TableFacts[]): NullWarning[] {
  if (!rewrite) return [];
  const out: NullWarning[] = [];
  const has = (col: string) => out.some((w) => w.column === col);
  const rewriteCalls = nullCalls(rewrite);
  const key = (s: string) => s.replace(/\s+/g, "").toUpperCase();
  const rewriteKeys = new Set(rewriteCalls.map((c) => key(c.text)));
  for (const call of nullCalls(original)) {
    if (!call.column || rewriteKeys.has(key(call.text)) || handlesNulls(rewrite, rewriteCalls, call.column)) continue;
    const w = columnWarning(tables, call.column);
    if (w && !has(call.column)) out.push({ ...w, expression: squash(call.text) });
  }
  const blank = blankStatement(original);
  const re = new RegExp(String.raw`(?<![A-Za-z0-9_$#".])(?:${NAME}\.)?(${NAME})\s+IS\s+(?:NOT\s+)?NULL(?![A-Za-z0-9_$#])`, "gi");
  for (let m = re.exec(blank); m; m = re.exec(blank)) {
    const col = unquote(m[1]);
    if (handlesNulls(rewrite, rewriteCalls, col) || has(col)) continue;
    const w = columnWarning(tables, col);
    if (w) out.push({ ...w, expression: squash(original.slice(m.index, m.index + m[0].length)) });
  }
  return out;
}

export function warningText(w: NullWarning): string {
  const reason = w.nulls == null ? "it can be NULL" : w.nulls > 0 ? `${numberText(w.nulls)} rows have NULL in it` : "it is nullable (the statistics count no NULL now, but it may hold some)";
  return `The rewrite drops ${w.expression}, but ${w.column}${w.table ? ` (${w.table})` : ""} can be NULL: ${reason}. Rows with NULL would be lost or added.`;
}

export function firstLines(text: string, n: number): string[] {
  return text.split(/\r?\n/).filter((l) => l.trim() !== "").slice(0, n);
}

/** The user message of the one correction round. */
export function correctionMessage(error: string | null, warnings: NullWarning[]): string {
  const parts: string[] = [];
  if (error) parts.push(`PostgreSQL rejected the rewritten query:\n${firstLines(error, 3).join("\n")}`);
  if (warnings.length)
    parts.push(
      `The rewritten query changes the result for NULL values:\n${warnings.map((w) => `- ${warningText(w)}`).join("\n")}\nKeep the NULL handling: keep the expression (and suggest an expression index on it if that helps), or write the condition so NULL rows give the same result (for example column = 0 OR column IS NULL), and say whether it is actually faster.`,
    );
  parts.push("Correct it. Answer in the same form.");
  return parts.join("\n\n");
}
