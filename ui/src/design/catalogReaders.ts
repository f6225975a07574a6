// Catalogue readers of the ER diagram and the Query Builder: the tables to
// pick from, the keys of a schema and the columns of some tables. Name lists
// travel joined by chr(31), never by commas: a name may hold a comma.
import type { Connection } from "../connection/model";
import { firstResult, type CoreCall } from "./schemaList";

export interface ColumnRecord {
  name: string;
  type: string;
  nullable: boolean;
  pk: boolean;
  fk: boolean;
  unique: boolean;
  state?: "new" | "changed";
}

export interface KeyRecord {
  name: string;
  type: "P" | "U" | "R";
  table: string;
  columns: string[];
  refOwner: string;
  refTable: string;
  refColumns: string[];
}

export interface PickerEntry {
  name: string;
  comment: string;
}

const SEP = "\u001f";
const MAX_ROWS = 100000;

export const PICKER_SQL = [
  "-- ER Diagram: the tables of a schema to pick from, with their comments (partitions left out: their table stands for them).",
  "select c.relname as table_name,",
  "       obj_description(c.oid, 'pg_class') as comments",
  "  from pg_class c",
  "  join pg_namespace n on n.oid = c.relnamespace",
  " where n.nspname = :owner",
  "   and c.relkind in ('r', 'p', 'f')",
  "   and not c.relispartition",
  " order by c.relname",
].map((l) => l + "\n").join("");

export const QB_PICKER_SQL = [
  "-- Query Builder: the tables and views of a schema to pick from, with their comments.",
  "select c.relname as table_name,",
  "       case when c.relkind in ('v', 'm') then 'VIEW' else 'TABLE' end as table_type,",
  "       obj_description(c.oid, 'pg_class') as comments",
  "  from pg_class c",
  "  join pg_namespace n on n.oid = c.relnamespace",
  " where n.nspname = :owner",
  "   and c.relkind in ('r', 'p', 'v', 'm', 'f')",
  "   and not c.relispartition",
  " order by c.relname",
].map((l) => l + "\n").join("");

export const KEYS_SQL = [
  "-- ER Diagram and Query Builder: primary, unique and foreign keys of the tables of a schema, with their columns in key",
  "-- order and, for foreign keys, the referenced table and columns. Types as P, U and R (referential).",
  "-- Column names are joined by chr(31): a name may hold a comma.",
  "select c.relname as table_name,",
  "       k.conname as constraint_name,",
  "       case k.contype when 'p' then 'P' when 'u' then 'U' else 'R' end as constraint_type,",
  "       (select string_agg(a.attname, chr(31) order by x.ord)",
  "          from unnest(k.conkey) with ordinality as x(attnum, ord)",
  "          join pg_attribute a on a.attrelid = k.conrelid and a.attnum = x.attnum) as columns,",
  "       rn.nspname as r_owner,",
  "       rc.relname as r_table_name,",
  "       (select string_agg(a.attname, chr(31) order by x.ord)",
  "          from unnest(k.confkey) with ordinality as x(attnum, ord)",
  "          join pg_attribute a on a.attrelid = k.confrelid and a.attnum = x.attnum) as r_columns",
  "  from pg_constraint k",
  "  join pg_class c on c.oid = k.conrelid",
  "  join pg_namespace n on n.oid = c.relnamespace",
  "  left join pg_class rc on rc.oid = k.confrelid",
  "  left join pg_namespace rn on rn.oid = rc.relnamespace",
  " where n.nspname = :owner",
  "   and k.contype in ('p', 'u', 'f')",
  " order by c.relname, 3, k.conname",
].map((l) => l + "\n").join("");

export const COLUMNS_SQL = [
  "-- ER Diagram and Query Builder: the columns of some tables or views of a schema (:tables is a list of their names",
  "-- joined by chr(31)), in their order, with their types as PostgreSQL writes them.",
  "select c.relname as table_name,",
  "       a.attname as column_name,",
  "       format_type(a.atttypid, a.atttypmod) as data_type,",
  "       case when a.attnotnull then 'N' else 'Y' end as nullable",
  "  from pg_attribute a",
  "  join pg_class c on c.oid = a.attrelid",
  "  join pg_namespace n on n.oid = c.relnamespace",
  " where n.nspname = :owner",
  "   and c.relname = any(string_to_array(:tables, chr(31)))",
  "   and a.attnum > 0",
  "   and not a.attisdropped",
  " order by c.relname, a.attnum",
].map((l) => l + "\n").join("");

async function query(call: CoreCall, connection: Connection, sql: string, binds: Record<string, string>, what: string) {
  const r = firstResult(await call("execute_query", { connection, sql, binds, maxRows: MAX_ROWS }));
  // part of a schema would draw a wrong picture
  if (r.more) throw `${what} came to more than 100,000 rows: the schema is too large to read whole.`;
  return r;
}

function columnIndex(columns: string[], name: string): number {
  return columns.findIndex((c) => c.toLowerCase() === name);
}

function splitNames(text: string): string[] {
  return text ? text.split(SEP) : [];
}

/** Tables to pick from; `views` for the Query Builder's list with views. */
export async function readPickerTables(call: CoreCall, connection: Connection, owner: string, views = false): Promise<PickerEntry[]> {
  const r = await query(call, connection, views ? QB_PICKER_SQL : PICKER_SQL, { OWNER: owner }, `The tables of ${owner}`);
  const n = columnIndex(r.columns, "table_name");
  const t = columnIndex(r.columns, "table_type");
  const c = columnIndex(r.columns, "comments");
  return r.rows.map((row) => {
    const comment = c >= 0 ? row[c] ?? "" : "";
    if (views && t >= 0 && row[t] === "VIEW") return { name: row[n], comment: comment ? `View · ${comment}` : "View" };
    return { name: row[n], comment };
  });
}

export async function readKeys(call: CoreCall, connection: Connection, owner: string): Promise<KeyRecord[]> {
  const r = await query(call, connection, KEYS_SQL, { OWNER: owner }, `The keys of ${owner}`);
  const at = (name: string) => columnIndex(r.columns, name);
  const [tn, cn, ct, cols, ro, rt, rc] = ["table_name", "constraint_name", "constraint_type", "columns", "r_owner", "r_table_name", "r_columns"].map(at);
  return r.rows.map((row) => ({
    name: row[cn],
    type: row[ct] as KeyRecord["type"],
    table: row[tn],
    columns: splitNames(row[cols] ?? ""),
    refOwner: row[ro] ?? "",
    refTable: row[rt] ?? "",
    refColumns: splitNames(row[rc] ?? ""),
  }));
}

/** Names packed into chunks of at most 3000 characters (a longer name forms its own). */
export function chunkNames(names: string[], limit = 3000): string[] {
  const chunks: string[] = [];
  let chunk = "";
  for (const name of names) {
    if (chunk && chunk.length + name.length + 1 > limit) {
      chunks.push(chunk);
      chunk = "";
    }
    chunk = chunk ? chunk + SEP + name : name;
  }
  if (chunk) chunks.push(chunk);
  return chunks;
}

/** Column records of the tables, in column order, keyed by table name. */
export async function readColumns(
  call: CoreCall, connection: Connection, owner: string, tables: string[], keys: KeyRecord[],
): Promise<Map<string, ColumnRecord[]>> {
  const chunks = chunkNames(tables);
  const answers = await Promise.all(chunks.map((chunk) => query(call, connection, COLUMNS_SQL, { OWNER: owner, TABLES: chunk }, `The columns of ${owner}`)));
  const out = new Map<string, ColumnRecord[]>();
  const inKey = (table: string, type: string, column: string) =>
    keys.some((k) => k.table === table && k.type === type && k.columns.includes(column));
  for (const r of answers) {
    const [tn, cn, dt, nl] = ["table_name", "column_name", "data_type", "nullable"].map((n) => columnIndex(r.columns, n));
    for (const row of r.rows) {
      const table = row[tn];
      const name = row[cn];
      const list = out.get(table) ?? [];
      if (!out.has(table)) out.set(table, list);
      list.push({ name, type: row[dt], nullable: row[nl] !== "N", pk: inKey(table, "P", name), fk: inKey(table, "R", name), unique: inKey(table, "U", name) });
    }
  }
  return out;
}

/** Tables linked to `table` by a foreign key within the schema, by name, itself left out. */
export function relatedTables(table: string, keys: KeyRecord[], owner: string): string[] {
  const out = new Set<string>();
  for (const k of keys) {
    if (k.type !== "R" || k.refOwner !== owner) continue;
    if (k.table === table) out.add(k.refTable);
    if (k.refTable === table) out.add(k.table);
  }
  out.delete(table);
  return [...out].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
