// Data compare of one table: the columns compared, the query texts and the summaries.
import { quoted } from "../../catalogue/quoting";
import type { SchemaModel } from "./types";

export type DataMode = "off" | "counts" | "contents";
export const DATA_MODES: [DataMode, string][] = [
  ["off", "Structure only"],
  ["counts", "Structure, columns and rows"],
  ["contents", "Structure, columns, rows and contents"],
];

export interface DataResult {
  sourceColumns?: number;
  targetColumns?: number;
  sourceRows?: number;
  targetRows?: number;
  comparedColumns?: number;
  skippedColumns?: string[];
  onlyInSource?: number;
  onlyInTarget?: number;
  contentsSame?: boolean;
  error?: string;
}

const SKIPPED_TYPE = /^(json|xml|point|line|lseg|box|path|polygon|circle)(\[\])*$/;

/** Shared columns in the source's order, split into compared and skipped ones. */
export function dataColumns(source: SchemaModel, target: SchemaModel, table: string): { compared: string[]; skipped: string[] } {
  const s = source.tables.get(table);
  const t = target.tables.get(table);
  const compared: string[] = [];
  const skipped: string[] = [];
  if (!s || !t) return { compared, skipped };
  for (const c of s.columns.values()) {
    const other = t.columns.get(c.name);
    if (!other) continue;
    if (SKIPPED_TYPE.test(c.dataType) || SKIPPED_TYPE.test(other.dataType)) skipped.push(c.name);
    else compared.push(c.name);
  }
  return { compared, skipped };
}

export const tableName = (schema: string, table: string) => `${quoted(schema)}.${quoted(table)}`;
export const rowCountQuery = (schema: string, table: string) => `select count(*) from ${tableName(schema, table)}`;

export function exceptQuery(sourceSchema: string, targetSchema: string, table: string, columns: string[]): string {
  const list = columns.map(quoted).join(", ");
  const s = `select ${list} from ${tableName(sourceSchema, table)}`;
  const t = `select ${list} from ${tableName(targetSchema, table)}`;
  return [
    `select (select count(*) from (${s} except ${t}) as only_source) as only_in_source,`,
    `       (select count(*) from (${t} except ${s}) as only_target) as only_in_target`,
  ].join("\n");
}

// Each side hashes under the same settings, over UTF-8 bytes, so two
// sessions with other time zones or encodings give one verdict.
export const DIGEST_SETTINGS: [string, string][] = [
  ["TimeZone", "UTC"],
  ["DateStyle", "ISO, YMD"],
  ["IntervalStyle", "postgres"],
  ["extra_float_digits", "1"],
  ["bytea_output", "hex"],
  ["lc_monetary", "C"],
];

export function digestQuery(schema: string, table: string, columns: string[]): string {
  const list = columns.map(quoted).join(", ");
  return `select count(*), coalesce(sum(('x' || substr(md5(convert_to(row(${list})::text, 'UTF8')), 1, 8))::bit(32)::int), 0) from ${tableName(schema, table)}`;
}

/** The digest query framed in a read-only transaction with the settings set locally. */
export function digestScript(schema: string, table: string, columns: string[]): string {
  return [
    "begin transaction read only",
    ...DIGEST_SETTINGS.map(([k, v]) => `set local ${k} = '${v}'`),
    digestQuery(schema, table, columns),
    "commit",
  ].join(";\n");
}

const fmt = (n: number) => n.toLocaleString();
const rows = (n: number) => `${fmt(n)} ${n === 1 ? "row" : "rows"}`;

export function dataSummary(d: DataResult): string {
  if (d.error) return "Could not be read";
  const out: string[] = [];
  const { sourceRows: a, targetRows: b } = d;
  if (a !== undefined && b !== undefined) out.push(a === b ? `${rows(a)} each` : `${fmt(a)} / ${fmt(b)} rows`);
  else if (a !== undefined) out.push(`${rows(a)} (source)`);
  else if (b !== undefined) out.push(`${rows(b)} (target)`);
  if (d.sourceColumns !== undefined && d.targetColumns !== undefined && d.sourceColumns !== d.targetColumns)
    out.push(`${fmt(d.sourceColumns)} / ${fmt(d.targetColumns)} columns`);
  if (d.onlyInSource !== undefined && d.onlyInTarget !== undefined) {
    if (d.onlyInSource === 0 && d.onlyInTarget === 0) out.push("contents identical");
    else {
      if (d.onlyInSource) out.push(`${rows(d.onlyInSource)} only in source`);
      if (d.onlyInTarget) out.push(`${rows(d.onlyInTarget)} only in target`);
    }
  } else if (d.contentsSame !== undefined) out.push(d.contentsSame ? "contents identical" : "contents differ");
  return out.join(", ");
}

export function dataDiffers(d: DataResult | undefined): boolean {
  if (!d || d.error) return false;
  if (d.sourceRows !== undefined && d.targetRows !== undefined && d.sourceRows !== d.targetRows) return true;
  if (d.sourceColumns !== undefined && d.targetColumns !== undefined && d.sourceColumns !== d.targetColumns) return true;
  return (d.onlyInSource ?? 0) > 0 || (d.onlyInTarget ?? 0) > 0 || d.contentsSame === false;
}
