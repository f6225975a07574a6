// Local filters and colour rules over fetched rows.
import { compareText, isNull } from "./columns";
import { parseDecimal } from "./decimal";
import type { ColorRule, ColumnKind, Condition, ConditionNode, ResultTab, RuleColor } from "./types";
import { NULL_MARKER } from "./types";

type Rows = Pick<ResultTab, "rows" | "nulls" | "iso">;

const DATE_VALUE = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2})(:\d{2})?)?$/;

/** A user's date as YYYY-MM-DD[THH:MM[:SS]], or null when it is no date. */
export function normaliseDate(value: string): string | null {
  const m = DATE_VALUE.exec(value.trim());
  if (!m) return null;
  return m[1] + (m[2] ? "T" + m[2] + (m[3] ?? "") : "");
}

function textCompare(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Typed comparison of a cell with a value; null when they cannot be compared. */
function typedCompare(r: Rows, kind: ColumnKind, row: number, col: number, value: string, cs = true): number | null {
  const raw = r.rows.cell(row, col);
  if (kind === "number") {
    const a = parseDecimal(raw);
    const b = parseDecimal(value);
    if (a && b) return a.comparedTo(b);
  }
  if (kind === "date") {
    const v = normaliseDate(value);
    if (v) return textCompare(compareText(r, row, col).slice(0, v.length), v);
  }
  return cs ? textCompare(raw, value) : textCompare(raw.toLowerCase(), value.toLowerCase());
}

function likeToRegExp(pattern: string, caseSensitive: boolean): RegExp {
  let src = "";
  for (const ch of pattern) {
    if (ch === "%") src += "[\\s\\S]*";
    else if (ch === "_") src += "[\\s\\S]";
    else src += ch.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
  }
  return new RegExp("^" + src + "$", caseSensitive ? "u" : "iu");
}

export function matchesCondition(r: Rows, kinds: ColumnKind[], c: Condition, row: number): boolean {
  const col = c.column;
  const nul = isNull(r, row, col);
  if (c.operator === "isNull") return nul;
  if (c.operator === "isNotNull") return !nul;
  const raw = r.rows.cell(row, col);
  if (c.operator === "in" || c.operator === "notIn") {
    const text = nul ? NULL_MARKER : raw;
    const cs = c.caseSensitive ?? false;
    const values = c.values ?? [];
    const has = cs ? values.includes(text) : values.some((v) => (v === NULL_MARKER ? text === v : v.toLowerCase() === text.toLowerCase()));
    return c.operator === "in" ? has : !has;
  }
  if (nul) return false;
  const cs = c.caseSensitive ?? false;
  const low = (s: string) => (cs ? s : s.toLowerCase());
  const kind = kinds[col] ?? "text";
  const value = c.value ?? "";
  switch (c.operator) {
    case "=":
    case "<>": {
      const eq = kind === "text" || kind === "lob" ? low(raw) === low(value) : typedCompare(r, kind, row, col, value, cs) === 0;
      return c.operator === "=" ? eq : !eq;
    }
    case ">": return (typedCompare(r, kind, row, col, value, cs) ?? 0) > 0;
    case ">=": return (typedCompare(r, kind, row, col, value, cs) ?? -1) >= 0;
    case "<": return (typedCompare(r, kind, row, col, value, cs) ?? 0) < 0;
    case "<=": return (typedCompare(r, kind, row, col, value, cs) ?? 1) <= 0;
    case "between":
      return (typedCompare(r, kind, row, col, value, cs) ?? -1) >= 0 && (typedCompare(r, kind, row, col, c.value2 ?? "", cs) ?? 1) <= 0;
    case "like": return likeToRegExp(value, cs).test(raw);
    case "notLike": return !likeToRegExp(value, cs).test(raw);
    case "contains": return low(raw).includes(low(value));
    case "startsWith": return low(raw).startsWith(low(value));
    case "endsWith": return low(raw).endsWith(low(value));
  }
  return false;
}

export function matchesTree(r: Rows, kinds: ColumnKind[], node: ConditionNode, row: number): boolean {
  if (node.kind === "condition") return matchesCondition(r, kinds, node, row);
  if (node.items.length === 0) return true;
  return node.join === "and"
    ? node.items.every((n) => matchesTree(r, kinds, n, row))
    : node.items.some((n) => matchesTree(r, kinds, n, row));
}

/** Colour of a row and of its cells: the first rule that applies per target. */
export function ruleColors(
  r: Rows, kinds: ColumnKind[], rules: ColorRule[], row: number, columnCount: number,
): { row?: RuleColor; cells: Map<number, RuleColor> } {
  const out: { row?: RuleColor; cells: Map<number, RuleColor> } = { cells: new Map() };
  for (const rule of rules) {
    if (!rule.enabled) continue;
    const col = rule.condition.column;
    if (col < 0 || col >= columnCount) continue;
    if (rule.scope === "row") {
      if (out.row === undefined && matchesCondition(r, kinds, rule.condition, row)) out.row = rule.color;
    } else if (!out.cells.has(col) && matchesCondition(r, kinds, rule.condition, row)) out.cells.set(col, rule.color);
  }
  return out;
}

const OP_TEXT: Partial<Record<Condition["operator"], string>> = {
  contains: "contains", startsWith: "starts with", endsWith: "ends with", like: "LIKE", notLike: "NOT LIKE",
  isNull: "IS NULL", isNotNull: "IS NOT NULL", in: "IN", notIn: "NOT IN",
};

function shownValue(v: string): string {
  return v === NULL_MARKER ? "NULL" : `'${v}'`;
}

/** A condition tree as the filter summaries show it. */
export function conditionText(node: ConditionNode, columns: string[]): string {
  if (node.kind === "group") {
    const parts = node.items.map((n) => conditionText(n, columns));
    return "(" + parts.join(node.join === "and" ? " AND " : " OR ") + ")";
  }
  const name = columns[node.column] ?? `#${node.column + 1}`;
  const op = node.operator;
  if (op === "isNull" || op === "isNotNull") return `${name} ${OP_TEXT[op]}`;
  if (op === "between") return `${name} BETWEEN ${shownValue(node.value ?? "")} AND ${shownValue(node.value2 ?? "")}`;
  if (op === "in" || op === "notIn") {
    const vs = node.values ?? [];
    let list = vs.slice(0, 5).map(shownValue).join(", ");
    if (vs.length > 5) list += `, … (${vs.length})`;
    return `${name} ${OP_TEXT[op]} (${list})`;
  }
  return `${name} ${OP_TEXT[op] ?? op} ${shownValue(node.value ?? "")}`;
}
