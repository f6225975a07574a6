// The values of a referenced table for a foreign-key column: cell labels in
// the grid and suggestions in the cell editor.
import type { GridEnv } from "../env";
import type { ForeignKeyLink } from "./links";
import { quoteIdentifier } from "../../code/identifiers";

export interface ReferenceValues {
  owner: string;
  table: string;
  column: string;
  labelColumn: string | null;
  values: Array<{ value: string; label: string | null }>;
  /** More values than were read. */
  truncated: boolean;
}

const CHARACTER_TYPES = new Set(["character varying", "character", "varchar", "char", "bpchar", "text", "citext", "name"]);
const LABEL_WORDS = new Set(["name", "desc", "descr", "description", "title", "label", "text", "caption"]);
export const REFERENCE_LIMIT = 1000;

const typeWord = (t: string) => t.toLowerCase().replace(/\(.*$/, "").replace(/\[\]$/, "").trim();

/** The referenced table's other character column that reads best as a label. */
export function labelColumnOf(columns: Array<[string, string]>, valueColumn: string): string | null {
  const chars = columns.filter(([n, t]) => n !== valueColumn && CHARACTER_TYPES.has(typeWord(t)));
  const named = chars.find(([n]) => n.toLowerCase().split("_").some((part) => LABEL_WORDS.has(part)));
  return (named ?? chars[0])?.[0] ?? null;
}

// Bare for a lower-case plain name, else double-quoted; a reserved word is
// quoted too, or a column named "order" would break the read.
const identifier = quoteIdentifier;

export function referenceSql(owner: string, table: string, column: string, labelColumn: string | null): string {
  const v = identifier(column);
  return `select ${v}${labelColumn ? ", " + identifier(labelColumn) : ""} from ${identifier(owner)}.${identifier(table)} where ${v} is not null order by ${v}`;
}

/** The single-column parent link of a result column, if it has exactly one. */
export function referenceOf(links: ForeignKeyLink[], column: string): ForeignKeyLink | null {
  const mine = links.filter((l) => l.direction === "parent" && l.localColumns.length === 1 && l.localColumns[0] === column);
  return mine.length === 1 ? mine[0] : null;
}

interface Page {
  rows: string[][];
  nulls: number[][];
  hasNextPage: boolean;
}

const cache = new Map<string, { at: number; values: ReferenceValues }>();
const TTL_MS = 300_000;

/** The referenced column's values (at most 1,000, by value) with labels; a failed read is not kept. */
export async function referenceValues(env: GridEnv, connection: unknown, link: ForeignKeyLink, now = Date.now()): Promise<ReferenceValues> {
  const column = link.remoteColumns[0];
  const labelColumn = labelColumnOf(link.remoteTableColumns ?? [], column);
  const cid = String((connection as { id?: string } | null)?.id ?? "");
  const key = [cid, link.remoteSchema, link.remoteTable, column, labelColumn ?? ""].join("\u0001");
  const hit = cache.get(key);
  if (hit && now - hit.at < TTL_MS) return hit.values;
  const page = await env.call<Page>("execute_query_page", {
    connection, sql: referenceSql(link.remoteSchema, link.remoteTable, column, labelColumn), page: 0, pageSize: REFERENCE_LIMIT,
  });
  const values: ReferenceValues = {
    owner: link.remoteSchema, table: link.remoteTable, column, labelColumn,
    values: page.rows.map((r, i) => ({ value: r[0] ?? "", label: labelColumn && !page.nulls[i]?.includes(1) ? r[1] ?? null : null })),
    truncated: page.hasNextPage,
  };
  cache.set(key, { at: now, values });
  return values;
}

/** Values ranked against typed text, ignoring case: exact, then starts with, then contains; at most 200. */
export function rankSuggestions(values: ReferenceValues["values"], typed: string, limit = 200): ReferenceValues["values"] {
  const t = typed.trim().toLowerCase();
  if (!t) return values.slice(0, limit);
  const exact: typeof values = [];
  const starts: typeof values = [];
  const contains: typeof values = [];
  for (const v of values) {
    const a = v.value.toLowerCase();
    const b = (v.label ?? "").toLowerCase();
    if (a === t) exact.push(v);
    else if (a.startsWith(t) || b.startsWith(t)) starts.push(v);
    else if (a.includes(t) || b.includes(t)) contains.push(v);
  }
  return [...exact, ...starts, ...contains].slice(0, limit);
}

/**
 * What an edit stores: a text that is empty or one of the values as it is;
 * else the value whose label is the text (trimmed, any case) when exactly one
 * is; else the text as typed.
 */
export function chosenValue(values: ReferenceValues["values"], typed: string): string {
  if (typed === "" || values.some((v) => v.value === typed)) return typed;
  const t = typed.trim().toLowerCase();
  const byLabel = values.filter((v) => v.label !== null && v.label.trim().toLowerCase() === t);
  return byLabel.length === 1 ? byLabel[0].value : typed;
}

/** The tooltip of a cell whose value has a label. */
export function labelTooltip(r: ReferenceValues, value: string): string | null {
  const hit = r.values.find((v) => v.value === value);
  if (!hit?.label || !r.labelColumn) return null;
  return `${hit.label}\n(${r.table}.${r.labelColumn} of ${value})`;
}
