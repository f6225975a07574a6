// The SQL that moves sort and filters into the database: the user's query
// wrapped as a subquery, conditions and keys added around it. Literals read
// the same whatever standard_conforming_strings says.
import { isNumberText } from "./decimal";
import { normaliseDate } from "./filter";
import type { ColumnKind, Condition, ConditionNode, Operator, SortKey } from "./types";
import { NULL_MARKER } from "./types";

export class GridSqlError extends Error {}

export function quoteIdent(name: string): string {
  return '"' + name.replace(/"/g, '""') + '"';
}

/** A string literal: quotes doubled; with a backslash the escape form, backslashes doubled too. */
export function stringLiteral(value: string): string {
  if (value.includes("\u0000")) throw new GridSqlError("A filter value cannot hold a NUL character.");
  const body = value.replace(/'/g, "''");
  return value.includes("\\") ? "E'" + body.replace(/\\/g, "\\\\") + "'" : "'" + body + "'";
}

const LIKE_ESCAPE = " ESCAPE E'\\\\'";

/** The query without white space around it and without trailing semicolons. */
export function bareSql(sql: string): string {
  return sql.trim().replace(/[;\s]+$/, "");
}

export function literalOf(value: string, kind: ColumnKind): string {
  if (value === NULL_MARKER) return "NULL";
  if (kind === "number" && isNumberText(value)) return value.trim();
  if (kind === "date") {
    const d = normaliseDate(value);
    if (d) {
      if (d.length === 10) return `DATE '${d}'`;
      const [day, time] = d.split("T");
      return `TIMESTAMP '${day} ${time.length === 5 ? time + ":00" : time}'`;
    }
  }
  return stringLiteral(value);
}

function likeBody(value: string): string {
  return value.replace(/[\\%_]/g, (c) => "\\" + c);
}

export function conditionSql(c: Condition, names: string[], kinds: ColumnKind[]): string {
  const kind = kinds[c.column] ?? "text";
  const name = names[c.column];
  if (name === undefined) throw new GridSqlError(`The filter names a column that is not in the result (#${c.column + 1}).`);
  const col = quoteIdent(name);
  const cs = c.caseSensitive ?? true;
  const upper = !cs && (kind === "text" || kind === "lob");
  const side = (s: string) => (upper ? `UPPER(${s})` : s);
  const lit = (v: string) => literalOf(v, kind);
  const op: Operator = c.operator;
  switch (op) {
    case "isNull": return `${col} IS NULL`;
    case "isNotNull": return `${col} IS NOT NULL`;
    case "contains":
    case "startsWith":
    case "endsWith": {
      const body = likeBody(c.value ?? "");
      const pattern = (op === "startsWith" ? "" : "%") + body + (op === "endsWith" ? "" : "%");
      return `${side(col)} LIKE ${side(stringLiteral(pattern))}${LIKE_ESCAPE}`;
    }
    case "like":
    case "notLike":
      return `${side(col)} ${op === "like" ? "LIKE" : "NOT LIKE"} ${side(stringLiteral(c.value ?? ""))}`;
    case "between":
      return `${side(col)} BETWEEN ${side(lit(c.value ?? ""))} AND ${side(lit(c.value2 ?? ""))}`;
    case "in":
    case "notIn": {
      const values = c.values ?? [];
      const hasNull = values.includes(NULL_MARKER);
      const rest = values.filter((v) => v !== NULL_MARKER);
      const list = rest.map((v) => side(lit(v))).join(", ");
      if (op === "in") {
        if (rest.length === 0) return hasNull ? `${col} IS NULL` : "1 = 0";
        return hasNull ? `(${side(col)} IN (${list}) OR ${col} IS NULL)` : `${side(col)} IN (${list})`;
      }
      if (rest.length === 0) return hasNull ? `${col} IS NOT NULL` : "1 = 1";
      return hasNull ? `(${side(col)} NOT IN (${list}) AND ${col} IS NOT NULL)` : `(${side(col)} NOT IN (${list}) OR ${col} IS NULL)`;
    }
    default:
      return `${side(col)} ${op} ${side(lit(c.value ?? ""))}`;
  }
}

export function treeSql(node: ConditionNode, names: string[], kinds: ColumnKind[]): string {
  if (node.kind === "condition") return conditionSql(node, names, kinds);
  if (node.items.length === 0) return "1 = 1";
  const parts = node.items.map((n) => treeSql(n, names, kinds));
  return parts.length === 1 ? parts[0] : "(" + parts.join(node.join === "and" ? " AND " : " OR ") + ")";
}

function unquote(v: string): string {
  const t = v.trim();
  if (t.length >= 2 && t.startsWith("'") && t.endsWith("'")) return t.slice(1, -1).replace(/''/g, "'");
  return t;
}

/** One column's query-by-example text as a condition (case-sensitive). */
export function parseQbe(column: number, text: string): Condition | null {
  const t = text.trim();
  if (!t) return null;
  const c = (operator: Operator, extra: Partial<Condition> = {}): Condition => ({
    kind: "condition", column, operator, caseSensitive: true, ...extra,
  });
  if (/^is\s+null$/i.test(t)) return c("isNull");
  if (/^is\s+not\s+null$/i.test(t)) return c("isNotNull");
  let m = /^between\s+([\s\S]+?)\s+and\s+([\s\S]+)$/i.exec(t);
  if (m) return c("between", { value: unquote(m[1]), value2: unquote(m[2]) });
  m = /^(not\s+)?in\s*\(([\s\S]*)\)$/i.exec(t);
  if (m) {
    const values = m[2].split(",").map((s) => s.trim()).filter((s) => s !== "").map(unquote);
    return c(m[1] ? "notIn" : "in", { values });
  }
  m = /^(not\s+)?like\s+([\s\S]+)$/i.exec(t);
  if (m) return c(m[1] ? "notLike" : "like", { value: unquote(m[2]) });
  m = /^(<>|!=|>=|<=|=|>|<)\s*([\s\S]*)$/.exec(t);
  if (m) return c((m[1] === "!=" ? "<>" : m[1]) as Operator, { value: unquote(m[2]) });
  const value = unquote(t);
  return c(/[%_]/.test(value) ? "like" : "=", { value });
}

export interface ServerShape {
  serverFilter: ConditionNode | null;
  qbe: Record<number, string>;
  sort: SortKey[];
  sortMode: "local" | "server";
}

export function needsWrapper(v: ServerShape): boolean {
  const qbe = Object.values(v.qbe).some((t) => t.trim() !== "");
  return !!v.serverFilter || qbe || (v.sortMode === "server" && v.sort.length > 0);
}

function checkUnique(names: string[]): void {
  const seen = new Map<string, number>();
  for (const n of names) seen.set(n, (seen.get(n) ?? 0) + 1);
  const dup = [...seen].filter(([, k]) => k > 1).map(([n]) => n);
  if (dup.length)
    throw new GridSqlError(
      `A database-side sort or filter needs unique column names; ${dup.join(", ")} appear more than once. Give them aliases in the query, or sort / filter locally.`,
    );
}

/** The wrapped query, or the original one when nothing goes to the database. */
export function serverSql(sql: string, names: string[], kinds: ColumnKind[], v: ServerShape): string {
  const base = bareSql(sql);
  if (!needsWrapper(v)) return base;
  checkUnique(names);
  const where: string[] = [];
  if (v.serverFilter) where.push(treeSql(v.serverFilter, names, kinds));
  for (const [col, text] of Object.entries(v.qbe)) {
    const cond = parseQbe(Number(col), text);
    if (cond) where.push(conditionSql(cond, names, kinds));
  }
  let out = `select * from (\n${base}\n) tazlo_result`;
  if (where.length) out += "\nwhere " + where.join("\n  and ");
  if (v.sortMode === "server" && v.sort.length) {
    const keys = v.sort.map((k) => {
      let s = `${quoteIdent(names[k.column])} ${k.direction === "desc" ? "DESC" : "ASC"}`;
      if (k.nulls !== "default") s += k.nulls === "first" ? " NULLS FIRST" : " NULLS LAST";
      return s;
    });
    out += "\norder by " + keys.join(", ");
  }
  return out;
}

/** A condition tree without the conditions on one column (empty groups dropped). */
export function withoutColumn(node: ConditionNode | null, column: number): ConditionNode | null {
  if (!node) return null;
  if (node.kind === "condition") return node.column === column ? null : node;
  const items = node.items.map((n) => withoutColumn(n, column)).filter((n): n is ConditionNode => n !== null);
  return items.length ? { ...node, items } : null;
}

/** The query of a column's distinct values with their counts. */
export function distinctValuesSql(sql: string, names: string[], kinds: ColumnKind[], v: ServerShape, column: number): string {
  checkUnique(names);
  const base = serverSql(sql, names, kinds, { ...v, serverFilter: withoutColumn(v.serverFilter, column), sort: [], sortMode: "local" });
  const col = quoteIdent(names[column]);
  return `select ${col}, count(*) from (\n${base}\n) tazlo_values group by ${col} order by 1 nulls first`;
}
