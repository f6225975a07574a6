// The Query Builder's query: tables with aliases, joins (some taken from
// foreign keys), fields, and the SELECT generated from them.
import { quoteIdentifier } from "../../code/identifiers";
import type { ColumnRecord, KeyRecord } from "../catalogReaders";

export interface QueryTable {
  alias: string;
  owner: string;
  name: string;
  columns: ColumnRecord[];
}

export type JoinType = "INNER" | "LEFT" | "RIGHT" | "FULL";

export interface JoinPair {
  left: string;
  right: string;
  /** Taken from a foreign key: the key vouches for the columns, whatever their types. */
  fromKey?: boolean;
}

export interface Join {
  id: string;
  left: string;
  right: string;
  type: JoinType;
  pairs: JoinPair[];
}

export type Aggregate = "" | "COUNT" | "COUNT DISTINCT" | "SUM" | "AVG" | "MIN" | "MAX";

export interface Field {
  id: string;
  table: string;
  column: string;
  output: boolean;
  alias: string;
  sort: "" | "ASC" | "DESC";
  aggregate: Aggregate;
  criteria: string;
}

export interface Query {
  tables: QueryTable[];
  joins: Join[];
  fields: Field[];
  distinct: boolean;
  limit: number | null;
}

export const JOIN_LABELS: Record<JoinType, string> = {
  INNER: "Inner join", LEFT: "Left outer join", RIGHT: "Right outer join", FULL: "Full outer join",
};
export const AGGREGATES: Aggregate[] = ["COUNT", "COUNT DISTINCT", "SUM", "AVG", "MIN", "MAX"];

/** The first free alias: the name, else name_2, name_3, … */
export function freeAlias(name: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(name)) return name;
  for (let i = 2; ; i++) if (!used.has(`${name}_${i}`)) return `${name}_${i}`;
}

export type TypeClass = "number" | "text" | "date" | "raw" | "uuid" | "boolean" | "other";

const CLASSES: [TypeClass, string[]][] = [
  ["number", ["smallint", "integer", "bigint", "numeric", "decimal", "real", "double precision", "int", "int2", "int4", "int8", "float4", "float8", "oid"]],
  ["text", ["text", "character varying", "varchar", "character", "char", "bpchar", "name", "citext"]],
  ["raw", ["bytea"]],
  ["uuid", ["uuid"]],
  ["boolean", ["boolean"]],
];

export function typeClass(type: string): TypeClass {
  const t = type.toLowerCase().replace(/\([^)]*\)/g, "").replace(/\s+/g, " ").trim();
  if (t.endsWith("[]")) return "other";
  for (const [cls, names] of CLASSES) if (names.includes(t)) return cls;
  if (t === "date" || t === "time" || t.startsWith("timestamp") || t.startsWith("time ")) return "date";
  return "other";
}

/** Null when the two columns can be joined, else the reason. */
export function joinProblem(left: { label: string; type: string }, right: { label: string; type: string }): string | null {
  const a = typeClass(left.type);
  const b = typeClass(right.type);
  if (a === "other") return `${left.label} (${left.type}) cannot be used in a join.`;
  if (b === "other") return `${right.label} (${right.type}) cannot be used in a join.`;
  if (a !== b)
    return `${left.label} is ${left.type} and ${right.label} is ${right.type}: they hold different kinds of values and cannot be joined.`;
  return null;
}

function columnOf(t: QueryTable | undefined, name: string) {
  return t?.columns.find((c) => c.name === name);
}

/** The reasons the joins cannot run, one per bad pair. */
export function joinProblems(q: Query): string[] {
  const out: string[] = [];
  for (const j of q.joins) {
    const l = q.tables.find((t) => t.alias === j.left);
    const r = q.tables.find((t) => t.alias === j.right);
    for (const p of j.pairs) {
      if (p.fromKey) continue;
      const lc = columnOf(l, p.left);
      const rc = columnOf(r, p.right);
      const problem = joinProblem({ label: `${j.left}.${p.left}`, type: lc?.type ?? "" }, { label: `${j.right}.${p.right}`, type: rc?.type ?? "" });
      if (problem) out.push(problem);
    }
  }
  return out;
}

/** The join a new table gets with an existing one from their foreign keys, if any. */
export function automaticJoin(added: QueryTable, existing: QueryTable, keys: KeyRecord[], newId: () => string): Join | null {
  if (added.owner !== existing.owner) return null;
  const candidates: Join[] = [];
  const pairsOf = (k: KeyRecord) => k.columns.map((c, i) => ({ left: c, right: k.refColumns[i] ?? "", fromKey: true as const }));
  for (const k of keys) {
    if (k.type !== "R" || k.refOwner !== added.owner) continue;
    if (k.table === added.name && k.refTable === existing.name)
      candidates.push({ id: "", left: added.alias, right: existing.alias, type: "INNER", pairs: pairsOf(k) });
    else if (k.table === existing.name && k.refTable === added.name)
      candidates.push({ id: "", left: existing.alias, right: added.alias, type: "INNER", pairs: pairsOf(k) });
  }
  const pick = candidates.find((c) => c.pairs.every((p) => p.left === p.right)) ?? candidates[0];
  return pick ? { ...pick, id: newId() } : null;
}

const q = quoteIdentifier;

export function columnRef(alias: string, column: string): string {
  return `${q(alias)}.${q(column)}`;
}

function aggregated(f: Field): string {
  const ref = columnRef(f.table, f.column);
  if (!f.aggregate) return ref;
  return f.aggregate === "COUNT DISTINCT" ? `COUNT(DISTINCT ${ref})` : `${f.aggregate}(${ref})`;
}

const OPERATOR = /^(=|<>|!=|<=|>=|<|>)|^(not\s+)?(like|in|between)\b|^is\b/i;

export function condition(ref: string, criteria: string): string {
  const text = criteria.trim();
  return OPERATOR.test(text) ? `${ref} ${text}` : `${ref} = ${text}`;
}

function tableText(t: QueryTable, currentSchema: string): string {
  const schema = t.owner !== currentSchema ? `${q(t.owner)}.` : "";
  return schema + q(t.name) + (t.alias !== t.name ? ` ${q(t.alias)}` : "");
}

const KEYWORD: Record<JoinType, string> = { INNER: "JOIN", LEFT: "LEFT JOIN", RIGHT: "RIGHT JOIN", FULL: "FULL JOIN" };
const SWAPPED: Record<JoinType, JoinType> = { INNER: "INNER", LEFT: "RIGHT", RIGHT: "LEFT", FULL: "FULL" };

/** The SELECT of the query, without a final semicolon; empty with no table. */
export function generateSql(query: Query, currentSchema: string): string {
  if (!query.tables.length) return "";
  const lines: string[] = [];
  const out = query.fields.filter((f) => f.output);
  const items = out.map((f) => aggregated(f) + (f.alias.trim() ? ` AS ${q(f.alias.trim())}` : ""));
  lines.push(`SELECT ${query.distinct ? "DISTINCT " : ""}${items.length ? items.join(",\n       ") : "*"}`);
  const [first, ...rest] = query.tables;
  lines.push(`  FROM ${tableText(first, currentSchema)}`);
  const placed = new Set([first.alias]);
  const used = new Set<string>();
  const remaining = [...rest];
  const between = (alias: string) =>
    query.joins.filter((j) => !used.has(j.id) && ((j.left === alias && placed.has(j.right)) || (j.right === alias && placed.has(j.left))));
  while (remaining.length) {
    const at = remaining.findIndex((t) => between(t.alias).length > 0);
    if (at < 0) {
      const [t] = remaining.splice(0, 1);
      lines.push(`  CROSS JOIN ${tableText(t, currentSchema)}`);
      placed.add(t.alias);
      continue;
    }
    const [t] = remaining.splice(at, 1);
    const joins = between(t.alias);
    const type = joins[0].left === t.alias ? SWAPPED[joins[0].type] : joins[0].type;
    lines.push(`  ${KEYWORD[type]} ${tableText(t, currentSchema)}`);
    const conds = joins.flatMap((j) => j.pairs.map((p) => `${columnRef(j.left, p.left)} = ${columnRef(j.right, p.right)}`));
    lines.push(`    ON ${conds.join("\n   AND ")}`);
    for (const j of joins) used.add(j.id);
    placed.add(t.alias);
  }
  const where = query.fields.filter((f) => f.criteria.trim() && !f.aggregate).map((f) => condition(aggregated(f), f.criteria));
  if (where.length) lines.push(` WHERE ${where.join("\n   AND ")}`);
  if (out.some((f) => f.aggregate)) {
    const group = out.filter((f) => !f.aggregate).map((f) => aggregated(f));
    if (group.length) lines.push(` GROUP BY ${group.join(", ")}`);
    const having = query.fields.filter((f) => f.criteria.trim() && f.aggregate).map((f) => condition(aggregated(f), f.criteria));
    if (having.length) lines.push(`HAVING ${having.join("\n   AND ")}`);
  }
  const order = query.fields.filter((f) => f.sort).map((f) => aggregated(f) + (f.sort === "DESC" ? " DESC" : ""));
  if (order.length) lines.push(` ORDER BY ${order.join(", ")}`);
  if (query.limit != null) lines.push(` FETCH FIRST ${Math.floor(query.limit)} ROWS ONLY`);
  return lines.join("\n");
}

export function newField(table: string, column: string): Field {
  return { id: `${table}.${column}`, table, column, output: true, alias: "", sort: "", aggregate: "", criteria: "" };
}

/** The query with the tables added (aliases made free) and their automatic joins. */
export function addTables(query: Query, owner: string, names: string[], columns: Map<string, ColumnRecord[]>, keys: KeyRecord[], newId: () => string): { query: Query; added: QueryTable[] } {
  const tables = [...query.tables];
  const joins = [...query.joins];
  const added: QueryTable[] = [];
  for (const name of names) {
    const t: QueryTable = { alias: freeAlias(name, tables.map((x) => x.alias)), owner, name, columns: columns.get(name) ?? [] };
    for (const e of tables) {
      const j = automaticJoin(t, e, keys, newId);
      if (j) joins.push(j);
    }
    tables.push(t);
    added.push(t);
  }
  return { query: { ...query, tables, joins }, added };
}

/** The query without the table of that alias, its joins and its fields. */
export function removeTable(query: Query, alias: string): Query {
  return {
    ...query,
    tables: query.tables.filter((t) => t.alias !== alias),
    joins: query.joins.filter((j) => j.left !== alias && j.right !== alias),
    fields: query.fields.filter((f) => f.table !== alias),
  };
}

/** A dragged pair: a new INNER join, or one more pair of the join linking the two. */
export function addPair(query: Query, from: { alias: string; column: string }, to: { alias: string; column: string }, newId: () => string): Query {
  const j = query.joins.find((x) => (x.left === from.alias && x.right === to.alias) || (x.left === to.alias && x.right === from.alias));
  if (!j) return { ...query, joins: [...query.joins, { id: newId(), left: from.alias, right: to.alias, type: "INNER", pairs: [{ left: from.column, right: to.column }] }] };
  const pair = j.left === from.alias ? { left: from.column, right: to.column } : { left: to.column, right: from.column };
  if (j.pairs.some((p) => p.left === pair.left && p.right === pair.right)) return query;
  return { ...query, joins: query.joins.map((x) => (x === j ? { ...x, pairs: [...x.pairs, pair] } : x)) };
}

/** An alias change follows in the table, its joins and its fields; a problem text when it cannot. */
export function renameAlias(query: Query, from: string, to: string): Query | string | null {
  const name = to.trim();
  if (!name || name === from) return null;
  if (query.tables.some((t) => t.alias === name)) return `Another table of the query is already called ${name}.`;
  const a = (x: string) => (x === from ? name : x);
  return {
    ...query,
    tables: query.tables.map((t) => (t.alias === from ? { ...t, alias: name } : t)),
    joins: query.joins.map((j) => ({ ...j, left: a(j.left), right: a(j.right) })),
    fields: query.fields.map((f) => (f.table === from ? { ...f, table: name, id: `${name}.${f.column}` } : f)),
  };
}
