// Data Value Search: the columns whose names match are looked up first,
// then each candidate column (or table, for several conditions) is asked
// only for its matching rows, with a predicate fitting its type class.
// first: the store (through objectSearch) builds a blank state from it
import { IDLE, type Failure, type Progress, type SearchInfo } from "./progress";
import { quoteIdentifier } from "../code/identifiers";
import type { Connection } from "../connection/model";
import { stringLiteral } from "../grid/serverSql";
import { Binds, likeEscape, likeTest, type LikeKind } from "./matching";
import { connectionDisplayName, scopeOf, type ObjectSearchDeps } from "./objectSearch";
import { Cancelled, failureText, numberPref, type SearchRunner } from "./runner";
import { schemaCondition } from "./sql";

export type Operator = "eq" | "ne" | "contains" | "notContains" | "starts" | "ends" | "gt" | "lt" | "null" | "notNull";
export type DataType = "auto" | "number" | "text" | "date";
export type TypeClass = "number" | "text" | "date" | "other";

export const OPERATORS: [Operator, string][] = [
  ["eq", "Equals"], ["ne", "Not equals"], ["contains", "Contains"], ["notContains", "Not contains"], ["starts", "Starts with"],
  ["ends", "Ends with"], ["gt", "Greater than (>)"], ["lt", "Less than (<)"], ["null", "Is null"], ["notNull", "Is not null"],
];

export interface Condition {
  column: string;
  columnMatch: LikeKind;
  operator: Operator;
  value: string;
  dataType: DataType;
  matchCase: boolean;
}

export interface ValueCriteria extends Condition {
  schema: string;
  more: Condition[];
  countRows: boolean;
}

export interface ValueHit {
  key: string;
  owner: string;
  table: string;
  column: string;
  dataType: string;
  condition: string;
  rows: number;
  capped: boolean;
  existsOnly: boolean;
  sql: string;
}

export interface ValueState {
  criteria: ValueCriteria;
  hits: ValueHit[];
  progress: Progress;
  info: SearchInfo | null;
  failures: Failure[];
  skipped: number;
  selectedKey: string | null;
}

export const blankCondition = (): Condition => ({ column: "", columnMatch: "exact", operator: "eq", value: "", dataType: "auto", matchCase: true });

export function blankValueState(schema = ""): ValueState {
  return {
    criteria: { schema, column: "", columnMatch: "contains", operator: "eq", value: "", dataType: "auto", matchCase: true, more: [], countRows: true },
    hits: [], progress: IDLE, info: null, failures: [], skipped: 0, selectedKey: null,
  };
}

const PATTERN_OPS = new Set<Operator>(["contains", "notContains", "starts", "ends"]);
const needsValue = (op: Operator) => op !== "null" && op !== "notNull";

export function conditionsOf(c: ValueCriteria): Condition[] {
  return [c, ...c.more].filter((x) => x.column.trim() !== "");
}

export function ready(c: ValueCriteria): boolean {
  return c.column.trim() !== "" && conditionsOf(c).every((x) => !needsValue(x.operator) || x.value !== "");
}

export function typeClass(formatType: string): TypeClass {
  const t = formatType.toLowerCase().replace(/\([^)]*\)/g, "").trim();
  if (t.endsWith("[]")) return "other";
  if (["smallint", "integer", "bigint", "numeric", "decimal", "real", "double precision"].includes(t)) return "number";
  if (["character varying", "varchar", "character", "char", "bpchar", "text", "name", "citext"].includes(t)) return "text";
  if (t === "date" || t.startsWith("timestamp")) return "date";
  return "other";
}

export const isNumber = (v: string) => /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(v.trim());
const DATE = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2})(:\d{2})?)?$/;
export const isDate = (v: string) => DATE.test(v.trim());

export function allowedClasses(c: Condition): TypeClass[] {
  if (!needsValue(c.operator)) return c.dataType === "auto" ? ["number", "text", "date", "other"] : [c.dataType];
  if (c.dataType !== "auto") return [c.dataType];
  const out: TypeClass[] = ["text"];
  const pattern = PATTERN_OPS.has(c.operator);
  if (pattern || isNumber(c.value)) out.push("number");
  if (pattern || isDate(c.value)) out.push("date");
  return out;
}

/** Writes a value into SQL: a bind for the search's own queries, a literal for a SQL window. */
export type ValueWriter = (value: string) => string;

export const bindWriter = (b: Binds): ValueWriter => (v) => b.add(v);
export const literalWriter: ValueWriter = (v) => stringLiteral(v);

const OPS: Partial<Record<Operator, string>> = { eq: "=", ne: "<>", gt: ">", lt: "<" };

export function predicate(column: string, c: Condition, cls: TypeClass, write: ValueWriter): string | null {
  const C = quoteIdentifier(column);
  if (c.operator === "null") return `${C} is null`;
  if (c.operator === "notNull") return `${C} is not null`;
  if (PATTERN_OPS.has(c.operator)) {
    const e = likeEscape(c.value);
    const pattern = c.operator === "starts" ? `${e}%` : c.operator === "ends" ? `%${e}` : `%${e}%`;
    const expr = cls === "number" ? `${C}::text` : cls === "date" ? `to_char(${C}, 'YYYY-MM-DD HH24:MI:SS')` : cls === "text" ? C : null;
    if (!expr) return null;
    const not = c.operator === "notContains" ? "not like" : "like";
    if (cls === "text" && !c.matchCase) return `upper(${expr}) ${not} upper(${write(pattern)}) escape E'\\\\'`;
    return `${expr} ${not} ${write(pattern)} escape E'\\\\'`;
  }
  const op = OPS[c.operator]!;
  if (cls === "number") return isNumber(c.value) ? `${C} ${op} ${write(c.value.trim())}` : null;
  if (cls === "date") {
    const m = DATE.exec(c.value.trim());
    if (!m) return null;
    if (!m[2]) {
      const lit = `cast(${write(m[1])} as date)`;
      if (c.operator === "eq") return `${C} >= ${lit} and ${C} < ${lit} + 1`;
      if (c.operator === "ne") return `(${C} < ${lit} or ${C} >= ${lit} + 1)`;
      if (c.operator === "gt") return `${C} >= ${lit} + 1`;
      return `${C} < ${lit}`;
    }
    return `${C} ${op} cast(${write(`${m[1]} ${m[2]}${m[3] ?? ":00"}`)} as timestamp)`;
  }
  if (cls === "text") return c.matchCase ? `${C} ${op} ${write(c.value)}` : `upper(${C}) ${op} upper(${write(c.value)})`;
  return null;
}

const nameMatches = (name: string, c: Condition) => {
  const n = name.toUpperCase();
  const x = c.column.trim().toUpperCase();
  return c.columnMatch === "exact" ? n === x : c.columnMatch === "starts" ? n.startsWith(x) : c.columnMatch === "ends" ? n.endsWith(x) : n.includes(x);
};

const wrap = (p: string) => (/ (and|or) /i.test(p) ? `(${p})` : p);

interface Column {
  owner: string;
  table: string;
  name: string;
  type: string;
}

export interface WorkItem {
  owner: string;
  table: string;
  column: string;
  dataType: string;
  /** The condition with the given value writer. */
  condition(write: ValueWriter): string | null;
}

export function workItems(conds: Condition[], columns: Column[]): { items: WorkItem[]; skipped: number } {
  const items: WorkItem[] = [];
  let skipped = 0;
  const predicatesOf = (col: Column, c: Condition, write: ValueWriter) => {
    const cls = typeClass(col.type);
    return allowedClasses(c).includes(cls) ? predicate(col.name, c, cls, write) : null;
  };
  if (conds.length === 1) {
    for (const col of columns) {
      if (predicatesOf(col, conds[0], literalWriter) === null) {
        skipped++;
        continue;
      }
      items.push({ owner: col.owner, table: col.table, column: col.name, dataType: col.type, condition: (w) => predicatesOf(col, conds[0], w) });
    }
    return { items, skipped };
  }
  const tables = new Map<string, Column[]>();
  for (const col of columns) {
    const k = `${col.owner}\u001f${col.table}`;
    tables.set(k, [...(tables.get(k) ?? []), col]);
  }
  for (const cols of tables.values()) {
    const per = conds.map((c) => cols.filter((col) => nameMatches(col.name, c)));
    if (per.some((p) => p.length === 0)) continue;
    if (per.some((p, i) => !p.some((col) => predicatesOf(col, conds[i], literalWriter) !== null))) {
      skipped++;
      continue;
    }
    const used = [...new Set(per.flat())];
    items.push({
      owner: cols[0].owner,
      table: cols[0].table,
      column: [...new Set(used.map((c) => c.name))].join(", "),
      dataType: [...new Set(used.map((c) => c.type))].join(", "),
      condition: (w) =>
        per
          .map((p, i) => {
            const preds = p.map((col) => predicatesOf(col, conds[i], w)).filter((x): x is string => x !== null);
            return preds.length === 1 ? wrap(preds[0]) : `(${preds.map(wrap).join(" or ")})`;
          })
          .join("\n  and "),
    });
  }
  return { items, skipped };
}

export interface ValueDeps extends Omit<ObjectSearchDeps, "get" | "patch"> {
  get(): ValueState;
  patch(p: Partial<ValueState>): void;
}

export const qualified = (owner: string, table: string) => `${quoteIdentifier(owner)}.${quoteIdentifier(table)}`;

export async function runValueSearch(deps: ValueDeps, runner: SearchRunner, c: Connection): Promise<void> {
  const criteria = deps.get().criteria;
  if (!ready(criteria) || deps.busy()) return;
  runner.begin(c);
  const started = deps.now();
  const limit = criteria.countRows ? Math.max(1, Math.floor(numberPref(deps.pref("search.database.countLimit", c.id), 1000))) : 1;
  deps.patch({ hits: [], failures: [], info: null, skipped: 0, selectedKey: null, progress: { ...IDLE, running: true, current: "Finding matching columns…" } });
  const conds = conditionsOf(criteria);
  const hits: ValueHit[] = [];
  const failures: Failure[] = [];
  let skipped = 0;
  let cancelled = false;
  let items: WorkItem[] = [];
  try {
    const scope = await scopeOf(deps as unknown as ObjectSearchDeps, c, criteria.schema);
    const b = new Binds();
    const tests = conds.map((x) => likeTest("a.attname", x.column.trim(), x.columnMatch, false, b));
    const sql =
      "select n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod) from pg_attribute a\n" +
      "join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace\n" +
      "where c.relkind in ('r', 'p', 'f') and not c.relispartition and a.attnum > 0 and not a.attisdropped\n" +
      `  and ${schemaCondition("n.nspname", scope, b)} and ${tests.length === 1 ? tests[0] : `(${tests.join(" or ")})`}\norder by 1, 2, a.attnum`;
    let columns: Column[] = [];
    try {
      const r = await runner.query(c, sql, b.values, 100000);
      columns = (r?.rows ?? []).map((x) => ({ owner: x[0], table: x[1], name: x[2], type: x[3] }));
    } catch (e) {
      if (e instanceof Cancelled) throw e;
      failures.push({ key: "metadata", target: "Column lookup", message: failureText(e) });
    }
    ({ items, skipped } = workItems(conds, columns));
    let shownAt = 0;
    for (let i = 0; i < items.length; i++) {
      const it = items[i];
      const label = conds.length > 1 ? qualified(it.owner, it.table) : `${qualified(it.owner, it.table)}.${quoteIdentifier(it.column)}`;
      if (i === 0 || deps.now() - shownAt >= 120) {
        shownAt = deps.now();
        deps.patch({ hits: [...hits], failures: [...failures], skipped, progress: { ...IDLE, running: true, done: i, total: items.length, current: label } });
      }
      const qb = new Binds();
      const where = it.condition(bindWriter(qb))!;
      try {
        const r = await runner.query(c, `select count(*) from (select 1 from ${qualified(it.owner, it.table)} where ${where} limit ${limit}) as found`, qb.values, 1);
        const n = Number(r?.rows?.[0]?.[0] ?? 0);
        if (n > 0) {
          const shownWhere = it.condition(literalWriter)!;
          hits.push({
            key: `${it.owner}\u001f${it.table}\u001f${it.column}`, owner: it.owner, table: it.table, column: it.column, dataType: it.dataType,
            condition: shownWhere, rows: n, capped: limit > 1 && n >= limit, existsOnly: limit === 1,
            sql: `SELECT *\nFROM ${qualified(it.owner, it.table)}\nWHERE ${shownWhere};`,
          });
        }
      } catch (e) {
        if (e instanceof Cancelled) throw e;
        failures.push({ key: label, target: label, message: failureText(e) });
      }
    }
  } catch (e) {
    if (!(e instanceof Cancelled)) failures.push({ key: "search", target: "Data Value Search", message: failureText(e) });
    else cancelled = true;
  } finally {
    runner.end();
    const n = items.length;
    const message = conds.length > 1 ? `${n} ${n === 1 ? "table" : "tables"} searched` : `${n} ${n === 1 ? "column" : "columns"} searched`;
    deps.patch({
      hits, failures, skipped, progress: IDLE,
      info: { connectionName: connectionDisplayName(c), durationMs: deps.now() - started, cancelled: cancelled || runner.cancelFlag, truncated: false, message },
    });
  }
}
