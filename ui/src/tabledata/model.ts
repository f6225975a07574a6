// The Table Data Editor's rows, columns, filter, checks and the SQL it
// builds: pages with each row's ctid, filters, sorts, distinct values, and
// the commit batch of anonymous blocks.
import { literal, quoteIdent } from "../grid/edit/statements";

export interface TdColumn {
  name: string;
  type: string;
  category: string;
  enumLabels: string[];
  generated: boolean;
  identity: "" | "a" | "d";
  pkPosition: number;
}

export interface TdRow {
  key: string;
  rowid: string | null;
  original: Record<string, string>;
  values: Record<string, string>;
  isNew: boolean;
  markedForDelete: boolean;
}

export interface ParentRef {
  schema: string;
  table: string;
  column: string;
  constraint: string;
}

export type FilterOperator = "contains" | "startsWith" | "endsWith" | "=" | "<>" | ">" | ">=" | "<" | "<=" | "isNull" | "isNotNull";

export const OPERATOR_LABELS: Record<FilterOperator, string> = {
  contains: "contains", startsWith: "starts with", endsWith: "ends with", "=": "=", "<>": "<>", ">": ">", ">=": ">=", "<": "<", "<=": "<=",
  isNull: "is null", isNotNull: "is not null",
};
export const ALL_COLUMN_OPERATORS: FilterOperator[] = ["contains", "startsWith", "endsWith", "="];

export interface FilterCondition {
  connector: "and" | "or";
  /** "*" all columns, "" a custom WHERE text, else a column name. */
  column: string;
  operator: FilterOperator;
  value: string;
}

export interface SortItem {
  column: string;
  descending: boolean;
}

export const tableRef = (schema: string, table: string) => `${quoteIdent(schema)}.${quoteIdent(table)}`;
const col = (name: string) => `t.${quoteIdent(name)}`;

export const isDirty = (r: TdRow) => r.isNew || r.markedForDelete || Object.keys(r.values).some((k) => r.values[k] !== (r.original[k] ?? ""));

const NUMERIC = new Set(["smallint", "integer", "bigint", "real", "double precision", "numeric", "money"]);
const baseName = (type: string) => type.replace(/\(.*\)$/, "").trim();
const isTimeType = (type: string) => /^(date|time|timestamp|interval)\b/.test(baseName(type));
const isTextType = (type: string) => /^(text|character|character varying|varchar|char|bpchar|name|citext)\b/.test(baseName(type));

function likePattern(value: string, where: "contains" | "startsWith" | "endsWith"): string {
  const v = value.replace(/[\\%_]/g, (c) => "\\" + c);
  return where === "contains" ? `%${v}%` : where === "startsWith" ? `${v}%` : `%${v}`;
}

export class FilterError extends Error {}

function columnCondition(c: TdColumn, op: FilterOperator, value: string, allColumns: boolean): string {
  const name = col(c.name);
  if (op === "isNull") return `${name} is null`;
  if (op === "isNotNull") return `${name} is not null`;
  if (baseName(c.type) === "bytea") throw new FilterError(`Column ${c.name} (${c.type}) cannot be filtered by value.`);
  if (op === "contains" || op === "startsWith" || op === "endsWith")
    return `upper(${name}::text) like upper(${literal(likePattern(value, op))}) escape ${literal("\\")}`;
  const v = value.trim();
  const plainNumber = /^-?\d+(\.\d+)?$/.test(v);
  const direct = plainNumber && !isTimeType(c.type) && (NUMERIC.has(baseName(c.type)) || (!allColumns && !isTextType(c.type)));
  return direct ? `${name} ${op} ${v}` : `${name}::text ${op} ${literal(value)}`;
}

const needsValue = (op: FilterOperator) => op !== "isNull" && op !== "isNotNull";

/** The WHERE text of the conditions, or "" when none applies. */
export function filterSql(conditions: FilterCondition[], columns: TdColumn[]): string {
  const parts: string[] = [];
  for (const f of conditions) {
    let c: string;
    if (f.column === "") {
      c = f.value.trim();
      if (!c) continue;
    } else {
      if (needsValue(f.operator) && f.value === "") continue;
      if (f.column === "*") {
        const each = columns.filter((x) => baseName(x.type) !== "bytea").map((x) => columnCondition(x, f.operator, f.value, true));
        c = each.length ? each.join(" or ") : "1 = 0";
      } else {
        const meta = columns.find((x) => x.name === f.column);
        if (!meta) continue;
        c = columnCondition(meta, f.operator, f.value, false);
      }
    }
    parts.push(parts.length ? `  ${f.connector} (${c})` : `(${c})`);
  }
  return parts.join("\n");
}

const UNSORTABLE = ["json", "xml", "point", "line", "lseg", "box", "path", "polygon", "circle", "tsvector", "tsquery"];
export const isSortable = (type: string) => !UNSORTABLE.includes(baseName(type).replace(/\[\]$/, ""));
export const isGroupable = (type: string) => !["json", "xml", "point", "line", "lseg", "box", "path", "polygon", "circle", "bytea"].includes(baseName(type).replace(/\[\]$/, ""));

export function orderSql(sort: SortItem[], columns: TdColumn[]): string {
  return sort
    .filter((s) => { const c = columns.find((x) => x.name === s.column); return c && isSortable(c.type); })
    .map((s) => col(s.column) + (s.descending ? " desc" : ""))
    .join(", ");
}

export function pageSql(schema: string, table: string, readCtid: boolean, where: string, order: string): string {
  let sql = `select ${readCtid ? "t.ctid::text" : "null::text"} as "TAZLO_ROWID", t.* from ${tableRef(schema, table)} t`;
  if (where) sql += `\nwhere ${where}`;
  if (order) sql += `\norder by ${order}`;
  return sql;
}

export function countSql(schema: string, table: string, where: string): string {
  return `select count(*) from ${tableRef(schema, table)} t${where ? `\nwhere ${where}` : ""}`;
}

export const DISTINCT_PAGE = 500;

export function distinctSql(schema: string, table: string, column: string, where: string, byValue: boolean, page: number): string {
  const c = col(column);
  return `select ${c}::text as value, count(*) as rows,
       pg_catalog.to_char(100.0 * count(*) / pg_catalog.sum(count(*)) over (), 'FM990.00') as percent
  from ${tableRef(schema, table)} t${where ? `\n where ${where}` : ""}
 group by ${c}
 order by ${byValue ? `${c} nulls last` : `count(*) desc, ${c} nulls last`}
 limit ${DISTINCT_PAGE} offset ${page * DISTINCT_PAGE}`;
}

export function distinctTotalsSql(schema: string, table: string, column: string, where: string): string {
  return `select count(*), coalesce(sum(g.n), 0) from (select count(*) as n from ${tableRef(schema, table)} t${where ? ` where ${where}` : ""} group by ${col(column)}) g`;
}

// ---- checks ------------------------------------------------------------------------

const UUID = /^\{?[0-9a-f]{8}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{12}\}?$/i;
const BOOL = /^(t|f|true|false|y|n|yes|no|on|off|1|0)$/i;
const WHOLE = /^[+-]?\d+$/;
const DECIMAL = /^([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?|nan|[+-]?infinity)$/i;
const MAC = /^[0-9a-f]{2}([:-]?[0-9a-f]{2}){5,7}$/i;

function checkAddress(v: string): string | null {
  const [addr, bits, ...rest] = v.split("/");
  const v4 = /^\d{1,3}(\.\d{1,3}){3}$/.test(addr) && addr.split(".").every((p) => Number(p) <= 255);
  const v6 = !v4 && /^[0-9a-f:.]+$/i.test(addr) && addr.includes(":");
  if (rest.length || (!v4 && !v6)) return "An IPv4 or IPv6 address (192.168.0.1, 2001:db8::1), with /bits for a network.";
  if (bits !== undefined) {
    const max = v4 ? 32 : 128;
    if (!/^\d+$/.test(bits) || Number(bits) > max) return `/bits is 0 to ${max}.`;
  }
  return null;
}

/** The problem of a typed value, or null; an empty value is NULL and always valid. */
export function checkValue(c: TdColumn, v: string): string | null {
  if (v === "") return null;
  const t = baseName(c.type);
  if (c.enumLabels.length && !c.type.endsWith("[]")) return c.enumLabels.includes(v) ? null : `One of: ${c.enumLabels.join(", ")}.`;
  if (t === "json" || t === "jsonb") {
    try { JSON.parse(v); return null; } catch (e) { return `Not valid JSON: ${e instanceof Error ? e.message : String(e)}`; }
  }
  if (t === "uuid") return UUID.test(v) ? null : "Not a UUID (8-4-4-4-12 hexadecimal digits).";
  if (t === "boolean") return BOOL.test(v) ? null : "true or false.";
  if (t === "smallint" || t === "integer" || t === "bigint") return WHOLE.test(v) ? null : "A whole number.";
  if (t === "numeric" || t === "real" || t === "double precision") return DECIMAL.test(v) ? null : "A number.";
  if (t === "inet" || t === "cidr") return checkAddress(v);
  if (t === "macaddr" || t === "macaddr8") return MAC.test(v) ? null : "A MAC address (08:00:2b:01:02:03).";
  return null;
}

export function checkRows(rows: TdRow[], columns: TdColumn[]): string[] {
  const out: string[] = [];
  rows.forEach((r, i) => {
    if (r.markedForDelete) return;
    for (const c of columns) {
      const v = r.values[c.name] ?? "";
      if (v === (r.original[c.name] ?? "") && !r.isNew) continue;
      const p = checkValue(c, v);
      if (p) out.push(`Row ${i + 1}, ${c.name}: ${p}`);
    }
  });
  return out;
}

export function checkMessage(problems: string[]): string {
  return `Fix these values first:\n${problems.slice(0, 10).join("\n")}${problems.length > 10 ? `\n… and ${problems.length - 10} more` : ""}`;
}

// ---- commit ------------------------------------------------------------------------

export const ROW_GONE = "A row was changed or deleted by another session since it was read: nothing was saved. Refresh, then edit it again.";
export const NO_KEY = "The row cannot be found again: the table has no primary key and its ctid was not read.";

const value = (v: string | undefined) => (v === undefined || v === "" ? "NULL" : literal(v));
const writable = (c: TdColumn) => !c.generated && c.identity !== "a";

export function dollarTag(text: string): string {
  if (!text.includes("$tazlo$")) return "$tazlo$";
  for (let n = 1; ; n++) if (!text.includes(`$tazlo${n}$`)) return `$tazlo${n}$`;
}

/** Runs one statement that must change exactly one row. */
export function guarded(statement: string): string {
  const tag = dollarTag(statement);
  return `DO ${tag}
DECLARE n bigint;
BEGIN
  ${statement};
  GET DIAGNOSTICS n = ROW_COUNT;
  IF n = 0 THEN RAISE EXCEPTION ${literal(ROW_GONE)}; END IF;
  IF n > 1 THEN RAISE EXCEPTION '% rows matched one edited row: nothing was saved.', n; END IF;
END
${tag}`;
}

function rowCondition(r: TdRow, columns: TdColumn[]): string {
  const keys = columns.filter((c) => c.pkPosition > 0).sort((a, b) => a.pkPosition - b.pkPosition);
  if (keys.length) return keys.map((k) => (r.original[k.name] ? `${col(k.name)} = ${literal(r.original[k.name])}` : `${col(k.name)} is null`)).join(" AND ");
  if (!r.rowid) throw new Error(NO_KEY);
  return `t.ctid = ${literal(r.rowid)}::tid`;
}

/** The statements Commit runs, in row order. */
export function commitStatements(rows: TdRow[], columns: TdColumn[], schema: string, table: string): string[] {
  const ref = tableRef(schema, table);
  const out: string[] = [];
  for (const r of rows) {
    if (r.isNew) {
      if (r.markedForDelete) continue;
      const cols = columns.filter((c) => !c.generated && (r.values[c.name] ?? "") !== "");
      if (!cols.length) continue;
      const overriding = cols.some((c) => c.identity === "a") ? " OVERRIDING SYSTEM VALUE" : "";
      out.push(`INSERT INTO ${ref} (${cols.map((c) => quoteIdent(c.name)).join(", ")})${overriding} VALUES (${cols.map((c) => value(r.values[c.name])).join(", ")})`);
      continue;
    }
    if (r.markedForDelete) {
      out.push(guarded(`DELETE FROM ${ref} t WHERE ${rowCondition(r, columns)}`));
      continue;
    }
    const changed = columns.filter((c) => writable(c) && (r.values[c.name] ?? "") !== (r.original[c.name] ?? ""));
    if (!changed.length) continue;
    // The changed columns' values as read: another session's change to them stops the commit.
    const before = changed.map((c) => (r.original[c.name] ? `${col(c.name)}::text = ${literal(r.original[c.name])}` : `${col(c.name)} is null`));
    const sets = changed.map((c) => `${quoteIdent(c.name)} = ${value(r.values[c.name])}`).join(", ");
    out.push(guarded(`UPDATE ${ref} t SET ${sets} WHERE ${[rowCondition(r, columns), ...before].join(" AND ")}`));
  }
  return out;
}

export function commitBatch(statements: string[]): string {
  return `BEGIN;\n${statements.join(";\n")};\nCOMMIT;`;
}

export const CHANGES_NOTE = "The statements Commit runs, in this order, in one transaction; rows are found by their primary key (or, without one, by their ctid). A row another session changed or deleted since it was read stops the commit, and nothing is saved.";

// ---- catalogue ---------------------------------------------------------------------

/** Schema, name and whether rows can be changed here (a table has a ctid to find them by; views and the like are read). */
export const RELATION_SQL = `select n.nspname, c.relname, case when c.relkind in ('r', 'p') then 'table' else 'read' end
  from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace
 where c.relkind in ('r', 'p', 'v', 'm', 'f') and c.relname = :tbl
   and case when :sch is null then n.nspname = any (pg_catalog.current_schemas(false)) else n.nspname = :sch end
 order by pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname::text) nulls last
 limit 1`;

const REL = "(pg_catalog.quote_ident(:sch) || '.' || pg_catalog.quote_ident(:tbl))::regclass";

export const COLUMN_INFO_SQL = `select a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), ty.typcategory::text,
       (select pg_catalog.json_agg(e.enumlabel order by e.enumsortorder) from pg_catalog.pg_enum e
         where e.enumtypid = case when ty.typtype = 'd' then ty.typbasetype else ty.oid end)::text,
       case when a.attgenerated <> '' then 't' else 'f' end, a.attidentity::text,
       coalesce((select pg_catalog.array_position(con.conkey, a.attnum) from pg_catalog.pg_constraint con
                  where con.conrelid = a.attrelid and con.contype = 'p'), 0)
  from pg_catalog.pg_attribute a join pg_catalog.pg_type ty on ty.oid = a.atttypid
 where a.attrelid = ${REL} and a.attnum > 0 and not a.attisdropped
 order by a.attnum`;

export const FOREIGN_KEYS_SQL = `select a.attname, pn.nspname, pc.relname, pa.attname, con.conname
  from pg_catalog.pg_constraint con
  cross join lateral pg_catalog.unnest(con.conkey, con.confkey) with ordinality k(child, parent, ord)
  join pg_catalog.pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.child
  join pg_catalog.pg_class pc on pc.oid = con.confrelid
  join pg_catalog.pg_namespace pn on pn.oid = pc.relnamespace
  join pg_catalog.pg_attribute pa on pa.attrelid = con.confrelid and pa.attnum = k.parent
 where con.conrelid = ${REL} and con.contype = 'f'
 order by con.conname, k.ord`;

export function columnsOf(rows: (string | null)[][]): TdColumn[] {
  return rows.map((r) => ({
    name: r[0] ?? "", type: r[1] ?? "", category: r[2] ?? "", enumLabels: r[3] ? JSON.parse(r[3]) : [],
    generated: r[4] === "t", identity: (r[5] ?? "") as TdColumn["identity"], pkPosition: Number(r[6] ?? 0),
  }));
}

/** Tab-separated lines with CR LF; cells with a tab, CR, LF or quote are quoted. */
export function copyLines(lines: string[][]): string {
  const cell = (v: string) => (/[\t\r\n"]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
  return lines.map((l) => l.map(cell).join("\t")).join("\r\n");
}
