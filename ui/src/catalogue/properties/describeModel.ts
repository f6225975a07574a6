// The Describe window's data: its two queries, its rows and the copy forms.
import { literal, schemaExpression } from "../quoting";

export interface DescribeColumn {
  name: string;
  type: string;
  nullable: boolean;
  identity: string;
  generated: string;
  defaultText: string;
  comment: string;
}
export interface DescribeKey {
  type: "P" | "R";
  name: string;
  status: string;
  column: string;
  rSchema: string;
  rTable: string;
  rColumn: string;
}
export interface DescribeRow {
  column: DescribeColumn;
  pk: string | null;
  fks: { name: string; ref: string; schema: string; table: string }[];
}

export function columnQuery(schema: string | null, name: string): string {
  return (
    "select a.attname as column_name, format_type(a.atttypid, a.atttypmod) as data_type, " +
    "case when a.attnotnull then 'N' else 'Y' end as nullable, " +
    "case a.attidentity when 'a' then 'ALWAYS' when 'd' then 'BY DEFAULT' else '' end as identity, " +
    "case when a.attgenerated = 's' then 'YES' else 'NO' end as generated, " +
    "pg_get_expr(d.adbin, d.adrelid) as data_default, col_description(c.oid, a.attnum) as comments " +
    "from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace " +
    "left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum " +
    `where n.nspname = ${schemaExpression(schema)} and c.relname = ${literal(name)} and a.attnum > 0 and not a.attisdropped order by a.attnum`
  );
}

export function keyQuery(schema: string | null, name: string): string {
  return (
    "select case k.contype when 'p' then 'P' else 'R' end as constraint_type, k.conname as constraint_name, case when k.convalidated then 'ENABLED' else 'NOT VALIDATED' end as status, a.attname as column_name, rn.nspname as r_owner, rc.relname as r_table, ra.attname as r_column " +
    "from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace cross join lateral unnest(k.conkey, coalesce(k.confkey, k.conkey)) with ordinality u(attnum, refnum, ord) join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.attnum left join pg_class rc on rc.oid = k.confrelid left join pg_namespace rn on rn.oid = rc.relnamespace left join pg_attribute ra on ra.attrelid = k.confrelid and ra.attnum = u.refnum " +
    `where n.nspname = ${schemaExpression(schema)} and c.relname = ${literal(name)} and k.contype in ('p', 'f') order by k.conname, u.ord`
  );
}

export function columnsOf(rows: (string | null)[][]): DescribeColumn[] {
  return rows.map((r) => ({
    name: r[0] ?? "", type: r[1] ?? "", nullable: r[2] === "Y", identity: r[3] ?? "", generated: r[4] ?? "",
    defaultText: r[5] ?? "", comment: r[6] ?? "",
  }));
}

export function keysOf(rows: (string | null)[][]): DescribeKey[] {
  return rows.map((r) => ({
    type: r[0] === "P" ? "P" : "R", name: r[1] ?? "", status: r[2] ?? "", column: r[3] ?? "",
    rSchema: r[4] ?? "", rTable: r[5] ?? "", rColumn: r[6] ?? "",
  }));
}

export function describeRows(columns: DescribeColumn[], keys: DescribeKey[]): DescribeRow[] {
  return columns.map((column) => ({
    column,
    pk: keys.find((k) => k.type === "P" && k.column === column.name)?.name ?? null,
    fks: keys
      .filter((k) => k.type === "R" && k.column === column.name)
      .map((k) => ({ name: k.name, ref: `${k.rSchema}.${k.rTable}.${k.rColumn}`, schema: k.rSchema, table: k.rTable })),
  }));
}

export function defaultCell(c: DescribeColumn): string {
  if (c.identity) return `Identity (generated ${c.identity.toLowerCase()})`;
  if (c.generated === "YES") return `Generated: ${c.defaultText}`;
  return c.defaultText;
}

export const HEADERS = ["Key", "Column", "Type", "Null?", "Default", "References"] as const;

export function cells(r: DescribeRow): string[] {
  const key = [r.pk ? "PK" : "", r.fks.length ? "FK" : ""].filter(Boolean).join(",");
  return [key, r.column.name, r.column.type, r.column.nullable ? "Yes" : "No", defaultCell(r.column), r.fks.map((f) => f.ref).join(", ")];
}

export type Order = "defined" | "name";

export function shownRows(rows: DescribeRow[], filter: string, order: Order): DescribeRow[] {
  const f = filter.trim().toLowerCase();
  const kept = f ? rows.filter((r) => r.column.name.toLowerCase().includes(f)) : rows;
  return order === "name" ? [...kept].sort((a, b) => a.column.name.localeCompare(b.column.name)) : kept;
}

const withCommas = (lines: string[], commas: boolean) => (commas ? lines.map((l, i) => (i < lines.length - 1 ? `${l},` : l)) : lines).join("\n");

export function copyNames(rows: DescribeRow[], commas: boolean): string {
  return withCommas(rows.map((r) => r.column.name), commas);
}

/** Selected cells as "row:col" keys over the shown rows. */
export function copyCells(rows: DescribeRow[], selected: Set<string>, commas: boolean): string {
  const picked = [...selected].map((k) => k.split(":").map(Number) as [number, number]).filter(([r]) => r < rows.length);
  const cols = [...new Set(picked.map(([, c]) => c))].sort((a, b) => a - b);
  const rowIds = [...new Set(picked.map(([r]) => r))].sort((a, b) => a - b);
  if (cols.length === 1) return withCommas(rowIds.map((r) => cells(rows[r])[cols[0]]), commas);
  return rowIds.map((r) => cols.map((c) => (selected.has(`${r}:${c}`) ? cells(rows[r])[c] : "")).join("\t")).join("\n");
}

export function copyTable(rows: DescribeRow[]): string {
  return [HEADERS.join("\t"), ...rows.map((r) => cells(r).join("\t"))].join("\n");
}


