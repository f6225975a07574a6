// Whether a result's rows can be traced to one table: the text checks on its
// statement, then the catalogue's table, columns and keys.
import type { ColumnMeta } from "../types";
import type { EditState } from "./types";

export type TextCheck = { reason: string } | { owner: string | null; table: string };

/** Removes comments, trims and drops one trailing ";". */
export function withoutComments(sql: string): string {
  let out = "";
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    if (c === "'" ) {
      const end = literalEnd(sql, i);
      out += sql.slice(i, end);
      i = end;
    } else if (c === '"') {
      const end = sql.indexOf('"', i + 1);
      const stop = end < 0 ? sql.length : end + 1;
      out += sql.slice(i, stop);
      i = stop;
    } else if (c === "-" && sql[i + 1] === "-") {
      const nl = sql.indexOf("\n", i);
      i = nl < 0 ? sql.length : nl;
      out += " ";
    } else if (c === "/" && sql[i + 1] === "*") {
      const end = sql.indexOf("*/", i + 2);
      i = end < 0 ? sql.length : end + 2;
      out += " ";
    } else {
      out += c;
      i++;
    }
  }
  return out.trim().replace(/;\s*$/, "").trim();
}

function literalEnd(s: string, start: number): number {
  let i = start + 1;
  while (i < s.length) {
    if (s[i] === "'") {
      if (s[i + 1] === "'") { i += 2; continue; }
      return i + 1;
    }
    i++;
  }
  return s.length;
}

/** Upper-cased, with string literals emptied (blanked, so positions stay). */
function testCopy(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (text[i] === "'") {
      const end = literalEnd(text, i);
      out += "'" + " ".repeat(Math.max(0, end - i - 2)) + (end - i >= 2 ? "'" : "");
      i = end;
    } else {
      out += text[i].toUpperCase();
      i++;
    }
  }
  return out;
}

const AGGREGATES = ["COUNT", "SUM", "AVG", "MIN", "MAX", "LISTAGG", "STRING_AGG", "ARRAY_AGG", "JSON_AGG", "JSONB_AGG", "JSON_OBJECT_AGG", "BOOL_AND", "BOOL_OR", "EVERY", "STDDEV", "VARIANCE"];

export const TEXT_REASONS = {
  notSelect: "Only SELECT results can be edited.",
  setOp: "Results of UNION / INTERSECT / MINUS cannot be edited.",
  grouped: "Grouped results cannot be edited.",
  distinct: "DISTINCT results cannot be edited.",
  hierarchical: "Hierarchical, MODEL and PIVOT results cannot be edited.",
  aggregate: "Results with aggregate functions cannot be edited.",
  noTable: "The table could not be determined.",
  subquery: "Results of inline views and subqueries cannot be edited.",
  join: "Results of joins cannot be edited (they come from more than one table).",
  remote: "Remote tables (database links) cannot be edited.",
};

/** Steps 3 and 4 of the editability check: the statement's text. */
export function checkText(sql: string): TextCheck {
  const text = withoutComments(sql);
  if (!/^select\b/i.test(text)) return { reason: TEXT_REASONS.notSelect };
  const up = testCopy(text);
  if (/\b(UNION|INTERSECT|MINUS|EXCEPT)\b/.test(up)) return { reason: TEXT_REASONS.setOp };
  if (/\bGROUP\s+BY\b|\bHAVING\b/.test(up)) return { reason: TEXT_REASONS.grouped };
  if (/^SELECT\s+(DISTINCT|UNIQUE)\b/.test(up)) return { reason: TEXT_REASONS.distinct };
  if (/\bCONNECT\s+BY\b|\bMODEL\b|\bPIVOT\b|\bMATCH_RECOGNIZE\b/.test(up)) return { reason: TEXT_REASONS.hierarchical };
  const noWindows = up.replace(/\bOVER\s*\([^()]*\)/g, " ");
  if (new RegExp(`\\b(${AGGREGATES.join("|")})\\s*\\(`).test(noWindows)) return { reason: TEXT_REASONS.aggregate };
  // The first FROM at depth 0, outside literals and quoted names.
  let depth = 0;
  let from = -1;
  for (let i = 0; i < up.length; i++) {
    const c = up[i];
    if (c === "'") { i = literalEnd(up, i) - 1; continue; }
    if (c === '"') { const e = up.indexOf('"', i + 1); i = e < 0 ? up.length : e; continue; }
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (depth === 0 && up.startsWith("FROM", i) && !/[A-Z0-9_$#]/.test(up[i - 1] ?? " ") && !/[A-Z0-9_$#]/.test(up[i + 4] ?? " ")) { from = i; break; }
  }
  if (from < 0) return { reason: TEXT_REASONS.noTable };
  const rest = up.slice(from + 4);
  const endM = /\b(WHERE|ORDER\s+BY|FOR\s+UPDATE|FETCH|OFFSET)\b/.exec(rest);
  const clauseUp = (endM ? rest.slice(0, endM.index) : rest).trim();
  const clause = text.slice(from + 4, from + 4 + (endM ? endM.index : rest.length)).trim();
  if (clauseUp.startsWith("(")) return { reason: TEXT_REASONS.subquery };
  if (/,|\bJOIN\b|\bAPPLY\b/.test(clauseUp.replace(/"(?:[^"]|"")*"/g, '""'))) return { reason: TEXT_REASONS.join };
  if (clauseUp.replace(/"(?:[^"]|"")*"/g, '""').includes("@")) return { reason: TEXT_REASONS.remote };
  const part = String.raw`("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$#]*)`;
  const m = new RegExp(`^${part}(?:\\s*\\.\\s*${part})?`).exec(clause);
  if (!m) return { reason: TEXT_REASONS.noTable };
  const name = (p: string) => (p.startsWith('"') ? p.slice(1, -1).replace(/""/g, '"') : p.toLowerCase());
  return m[2] ? { owner: name(m[1]), table: name(m[2]) } : { owner: null, table: name(m[1]) };
}

export interface CatalogueColumn {
  name: string;
  nullable: boolean;
  virtual: boolean;
}

export interface CatalogueKey {
  name: string;
  primary: boolean;
  columns: string[];
}

/** Steps 6 and 7: writable, required and key columns from the catalogue's answer. */
export function editStateOf(owner: string, table: string, columns: string[], meta: ColumnMeta[] | undefined, cat: CatalogueColumn[], keys: CatalogueKey[]): EditState {
  const byName = new Map(cat.map((c) => [c.name, c]));
  const writable: Record<number, string> = {};
  const required: number[] = [];
  const firstOf = new Map<string, number>();
  columns.forEach((name, i) => { if (!firstOf.has(name)) firstOf.set(name, i); });
  columns.forEach((name, i) => {
    const c = byName.get(name);
    if (!c || c.virtual || firstOf.get(name) !== i) return;
    writable[i] = name;
    if (!c.nullable) required.push(i);
  });
  const ordered = [...keys.filter((k) => k.primary), ...keys.filter((k) => !k.primary).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))];
  for (const k of ordered) {
    if (!k.columns.every((c) => firstOf.has(c))) continue;
    if (!k.primary && k.columns.some((c) => byName.get(c)?.nullable !== false)) continue;
    return { owner, table, keyColumns: k.columns.map((c) => firstOf.get(c)!), writable, required };
  }
  const locator = columns.findIndex((name, i) => meta?.[i]?.baseType?.toUpperCase() === "ROWID" || name === "ctid");
  if (locator >= 0) return { owner, table, keyColumns: [locator], locators: [locator], writable, required };
  return {
    owner, table, keyColumns: [], writable, required,
    readOnlyReason: `${table} rows cannot be identified safely: it has no primary key in the result: add its key columns, or its row locator ctid (SELECT t.ctid, t.* FROM ${table} t).`,
  };
}

// The catalogue queries; :tbl and :sch are bound, an empty schema means the search path.
export const TABLE_SQL = `select n.nspname, c.relname
  from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace
 where c.relkind in ('r', 'p') and c.relname = :tbl
   and case when :sch is null then n.nspname = any (pg_catalog.current_schemas(false)) else n.nspname = :sch end
 order by pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname::text) nulls last
 limit 1`;

export const COLUMNS_SQL = `select a.attname,
       case when a.attnotnull and not a.atthasdef and a.attidentity = '' then 'f' else 't' end,
       case when a.attgenerated <> '' or a.attidentity = 'a' then 't' else 'f' end
  from pg_catalog.pg_attribute a
 where a.attrelid = (pg_catalog.quote_ident(:sch) || '.' || pg_catalog.quote_ident(:tbl))::regclass
   and a.attnum > 0 and not a.attisdropped
 order by a.attnum`;

export const KEYS_SQL = `select con.conname, con.contype::text,
       (select pg_catalog.json_agg(a.attname order by k.ord)
          from pg_catalog.unnest(con.conkey) with ordinality k(attnum, ord)
          join pg_catalog.pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum)::text
  from pg_catalog.pg_constraint con
 where con.conrelid = (pg_catalog.quote_ident(:sch) || '.' || pg_catalog.quote_ident(:tbl))::regclass
   and con.contype in ('p', 'u')
 order by con.contype = 'p' desc, con.conname`;
