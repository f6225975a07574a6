// The AI Assistant's text logic: which tables the model is told about, how
// they and the conversation fit its context, and how its answer is read.
import { quoteIdentifier } from "../../code/identifiers";
import { estimateTokens } from "../optimizer/prompt";

export interface TableEntry {
  name: string;
  type: string;
  columns: { name: string; type: string }[];
  comment: string;
  columnComments: Record<string, string>;
  references: { columns: string[]; parent: string; parentColumns: string[] }[];
  referencedBy: string[];
  hiddenColumns?: number;
}

const STOP = new Set(
  "the a an of for in on by to and or with from all any each every per show list give get find what which who whose how many much is are was were be been this that these those me my our their its have has had do does did than then there where when as at it them into about between top first last".split(" "),
);

export function singular(w: string): string {
  if (w.length > 4 && w.endsWith("ies")) return w.slice(0, -3) + "y";
  if (w.length > 4 && /(ses|xes|zes|ches|shes)$/.test(w)) return w.slice(0, -2);
  if (w.length > 3 && w.endsWith("s") && !w.endsWith("ss")) return w.slice(0, -1);
  return w;
}

/** Letter and digit runs of any script, lower-cased, singularised, once each. */
export function wordsOf(text: string): string[] {
  const out: string[] = [];
  for (const m of text.toLowerCase().matchAll(/[\p{L}\p{N}]+/gu)) {
    const w = m[0];
    if (w.length < 2 || STOP.has(w)) continue;
    const s = singular(w);
    if (!out.includes(s)) out.push(s);
  }
  return out;
}

export function nameParts(name: string): string[] {
  return name.toLowerCase().split(/[_$#]+/).filter((p) => p).map(singular);
}

export function score(t: TableEntry, words: string[]): number {
  const parts = nameParts(t.name);
  const whole = singular(t.name.toLowerCase());
  const columnParts = new Set(t.columns.flatMap((c) => nameParts(c.name)));
  const comments = [t.comment, ...Object.values(t.columnComments)].join(" ").toLowerCase();
  let s = 0;
  for (const w of words) {
    if (parts.includes(w) || w === whole) s += 6;
    else if (w.length >= 4 && parts.some((p) => p.length >= 4 && (p.startsWith(w) || w.startsWith(p)))) s += 3;
    if (columnParts.has(w)) s += 2;
    if (w.length >= 3 && comments.includes(w)) s += 1;
  }
  return s;
}

/** The tables for a text: the best by score, the ones they join to, then the rest of the scored. */
export function pick(tables: TableEntry[], text: string, n: number): TableEntry[] {
  const words = wordsOf(text);
  const scored = tables
    .map((t) => ({ t, s: score(t, words) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.t.name.localeCompare(b.t.name))
    .map((x) => x.t);
  const byName = new Map(tables.map((t) => [t.name, t]));
  const out: TableEntry[] = [];
  const take = (t: TableEntry | undefined) => {
    if (t && out.length < n && !out.includes(t)) out.push(t);
  };
  scored.slice(0, Math.max(1, Math.ceil(n / 2))).forEach(take);
  for (const t of scored.slice(0, 3)) {
    for (const r of t.references) take(byName.get(r.parent));
    for (const r of t.referencedBy) take(byName.get(r));
  }
  scored.forEach(take);
  return out;
}

/** At most m columns: keys and ids first, then the question's, in their own order. */
export function cutColumns(t: TableEntry, m: number, words: string[]): TableEntry {
  if (t.columns.length <= m) return { ...t, hiddenColumns: 0 };
  const fk = new Set(t.references.flatMap((r) => r.columns));
  const cls = (name: string) => (fk.has(name) || /^id$|_id$/i.test(name) ? 0 : nameParts(name).some((p) => words.includes(p)) ? 1 : 2);
  const kept = new Set(
    t.columns
      .map((c, i) => ({ c, i, k: cls(c.name) }))
      .sort((a, b) => a.k - b.k || a.i - b.i)
      .slice(0, m)
      .map((x) => x.c.name),
  );
  return {
    ...t,
    columns: t.columns.filter((c) => kept.has(c.name)),
    references: t.references.filter((r) => r.columns.every((c) => kept.has(c))),
    hiddenColumns: t.columns.length - kept.size,
  };
}

export interface HistoryMessage {
  role: "user" | "assistant";
  text: string;
}

/** The history that leaves the answer and a third of the context free: oldest pairs go first. */
export function trimHistory(history: HistoryMessage[], question: string, context: number, answer: number): { history: HistoryMessage[]; cost: number } {
  let h = history.slice();
  const costOf = () => h.reduce((s, m) => s + estimateTokens(m.text) + 8, 0) + estimateTokens(question);
  let cost = costOf();
  while (h.length && context - answer - cost < context / 3) {
    h = h.slice(2);
    cost = costOf();
  }
  return { history: h, cost };
}

const oneLine = (s: string) => s.replace(/\s+/g, " ").trim();

export function tableText(t: TableEntry): string {
  const head: string[] = [];
  if (t.comment) head.push(`-- ${oneLine(t.comment)}`);
  const name = quoteIdentifier(t.name);
  head.push(t.type === "TABLE" ? `CREATE TABLE ${name} (` : `CREATE ${t.type} -- columns of the ${t.type.toLowerCase()}:\n-- ${name} (`);
  const lines: string[] = [];
  t.columns.forEach((c, i) => {
    const last = i === t.columns.length - 1 && t.references.length === 0;
    const comment = t.columnComments[c.name];
    lines.push(`  ${quoteIdentifier(c.name)} ${c.type || "text"}${last ? "" : ","}${comment ? ` -- ${oneLine(comment)}` : ""}`);
  });
  if (t.hiddenColumns) lines.push(`  -- … and ${t.hiddenColumns} more column${t.hiddenColumns === 1 ? "" : "s"}, not listed`);
  t.references.forEach((r, i) => {
    const ids = (l: string[]) => l.map(quoteIdentifier).join(", ");
    lines.push(`  FOREIGN KEY (${ids(r.columns)}) REFERENCES ${quoteIdentifier(r.parent)} (${ids(r.parentColumns)})${i < t.references.length - 1 ? "," : ""}`);
  });
  return `${head.join("\n")}\n${lines.join("\n")}\n);`;
}

export function systemPrompt(today: string, schema: string, tables: TableEntry[], others: string[]): string {
  const described = tables.length ? tables.map(tableText).join("\n\n") : "(no table matches the question)";
  const rest = others.length
    ? `\n\nOther tables and views of the schema (names only; ask the user to name them in the question to see their columns):\n${others.join(", ")}`
    : "";
  return `You are the AI Assistant of Tazlo IDE, a PostgreSQL IDE. You answer questions about a PostgreSQL database by writing PostgreSQL SQL for it.\n\nRules:\n- Write PostgreSQL SQL (PostgreSQL 12 or later): LIMIT n, date_trunc / to_char / ::date and interval '1 day' for dates, coalesce, now() and current_date, || for text, ILIKE for a search that ignores case. Never Oracle's DUAL, NVL, SYSDATE, ROWNUM or DECODE.\n- Names are written as PostgreSQL keeps them: lower case as below; a name with capitals or spaces in double quotes.\n- Use only the tables and columns below. If they cannot answer the question, say so and say which data is missing; do not invent tables or columns.\n- Put the query in one \`\`\`sql block, then explain it in one or two short sentences. Answer in the language of the question.\n- Write SELECT statements. Only when the user asks to change data, write the INSERT / UPDATE / DELETE, and say that it changes data.\n- Today is ${today}. The connected schema is ${schema}.\n\nTables (CREATE TABLE statements; comments after --):\n${described}${rest}`;
}

/** The prompt with as many chosen tables and columns as fit the budget. */
export function fitAssistantPrompt(schema: string, today: string, tables: TableEntry[], others: string[], question: string, budget: number): { prompt: string; tables: TableEntry[] } {
  const names: string[] = [];
  let count = 0;
  for (const n of others) {
    if (count + n.length + 2 > Math.floor((budget * 3) / 6)) break;
    count += n.length + 2;
    names.push(n);
  }
  const words = wordsOf(question);
  for (let r = tables.length; r >= 1; r--) {
    for (const m of [60, 40, 25, 15]) {
      const cut = tables.slice(0, r).map((t) => cutColumns(t, m, words));
      const prompt = systemPrompt(today, schema, cut, names);
      if (estimateTokens(prompt) <= budget) return { prompt, tables: cut };
    }
  }
  const cut = tables.slice(0, 1).map((t) => cutColumns(t, 10, words));
  return { prompt: systemPrompt(today, schema, cut, names), tables: cut };
}

export function sqlBlocks(answer: string): string[] {
  const out: string[] = [];
  for (const m of answer.matchAll(/```[^\n]*\n([\s\S]*?)```/g)) {
    const c = m[1].trim();
    if (c) out.push(c);
  }
  return out;
}

/** A block changes data unless, after its leading comments, it starts with select or with. */
export function changesData(sql: string): boolean {
  let s = sql;
  for (;;) {
    s = s.replace(/^\s+/, "");
    if (s.startsWith("--")) s = s.includes("\n") ? s.slice(s.indexOf("\n") + 1) : "";
    else if (s.startsWith("/*")) s = s.includes("*/") ? s.slice(s.indexOf("*/") + 2) : "";
    else break;
  }
  return !/^(select|with)\b/i.test(s);
}

export function explanationOf(answer: string): string {
  return answer.replace(/```[\s\S]*?(?:```|$)/g, "").trim();
}

export function correctionQuestion(error: string, sql: string): string {
  const lines = error.split(/\r?\n/).filter((l) => l.trim() !== "").slice(0, 3);
  return `The query failed in the database with:\n${lines.join("\n")}\n\nThe query was:\n${sql}\n\nCorrect the query.`;
}

export function todayUtc(now: Date): string {
  return now.toISOString().slice(0, 10);
}
