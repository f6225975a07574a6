// Foreign-key links of a result's table, both ways, and the statements that
// open the rows at the other end of one. Pure: the catalogue answers come in.
import { quoteIdent } from "../edit/statements";

export interface ForeignKeyLink {
  direction: "parent" | "child";
  constraint: string;
  localColumns: string[];
  remoteSchema: string;
  remoteTable: string;
  remoteColumns: string[];
  /** The remote table's columns with their types (parent links), for value labels. */
  remoteTableColumns?: Array<[string, string]>;
}

/** What a linked result remembers of where it came from. */
export interface ResultLink {
  parentResultId: number;
  /** Positions in the parent result of the local columns, in key order. */
  parentColumns: number[];
  childColumns: string[];
  childSchema: string;
  childTable: string;
  follow: boolean;
  direction: "parent" | "child";
  description: string;
}

// The table as given or in lower case, in the given schema or else the
// earliest schema of the search path; the exact name first.
export const RELATED_TABLE_SQL = `select n.nspname, c.relname
  from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace
 where c.relkind in ('r', 'p', 'v', 'm', 'f')
   and (c.relname = :tbl or c.relname = pg_catalog.lower(:tbl::text))
   and case when coalesce(:sch::text, '') = '' then n.nspname = any (pg_catalog.current_schemas(false))
            else n.nspname = :sch or n.nspname = pg_catalog.lower(:sch::text) end
 order by c.relname = :tbl desc, n.nspname = coalesce(:sch::text, '') desc,
          pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname::text) nulls last
 limit 1`;

// Every foreign key of the table, both ways: a self reference is both.
export const RELATED_LINKS_SQL = `with t as (select (pg_catalog.quote_ident(:sch) || '.' || pg_catalog.quote_ident(:tbl))::regclass::oid as oid)
select 'parent', con.conname,
       (select pg_catalog.json_agg(a.attname order by k.ord) from pg_catalog.unnest(con.conkey) with ordinality k(attnum, ord)
          join pg_catalog.pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum)::text,
       rn.nspname, rc.relname,
       (select pg_catalog.json_agg(a.attname order by k.ord) from pg_catalog.unnest(con.confkey) with ordinality k(attnum, ord)
          join pg_catalog.pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum)::text,
       (select pg_catalog.json_agg(pg_catalog.json_build_array(a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod)) order by a.attnum)
          from pg_catalog.pg_attribute a where a.attrelid = con.confrelid and a.attnum > 0 and not a.attisdropped)::text
  from t join pg_catalog.pg_constraint con on con.contype = 'f' and con.conrelid = t.oid
  join pg_catalog.pg_class rc on rc.oid = con.confrelid join pg_catalog.pg_namespace rn on rn.oid = rc.relnamespace
union all
select 'child', con.conname,
       (select pg_catalog.json_agg(a.attname order by k.ord) from pg_catalog.unnest(con.confkey) with ordinality k(attnum, ord)
          join pg_catalog.pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum)::text,
       rn.nspname, rc.relname,
       (select pg_catalog.json_agg(a.attname order by k.ord) from pg_catalog.unnest(con.conkey) with ordinality k(attnum, ord)
          join pg_catalog.pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum)::text,
       null
  from t join pg_catalog.pg_constraint con on con.contype = 'f' and con.confrelid = t.oid
  join pg_catalog.pg_class rc on rc.oid = con.conrelid join pg_catalog.pg_namespace rn on rn.oid = rc.relnamespace
 order by 1 desc, 5, 2`;

const list = (text: string | null): string[] => {
  try {
    const v = JSON.parse(text ?? "[]");
    return Array.isArray(v) ? v.map(String) : [];
  } catch {
    return [];
  }
};

/** The links query's rows as links. */
export function linksOfRows(rows: (string | null)[][]): ForeignKeyLink[] {
  return rows.map((r) => {
    const link: ForeignKeyLink = {
      direction: r[0] === "child" ? "child" : "parent",
      constraint: r[1] ?? "",
      localColumns: list(r[2]),
      remoteSchema: r[3] ?? "",
      remoteTable: r[4] ?? "",
      remoteColumns: list(r[5]),
    };
    if (r[6]) {
      try {
        link.remoteTableColumns = (JSON.parse(r[6]) as unknown[]).filter(Array.isArray).map((p) => [String((p as unknown[])[0]), String((p as unknown[])[1])]);
      } catch { /* no labels then */ }
    }
    return link;
  });
}

/** Links whose local columns are all columns of the result. */
export function offeredLinks(links: ForeignKeyLink[], resultColumns: string[]): ForeignKeyLink[] {
  return links.filter((l) => l.localColumns.length > 0 && l.localColumns.every((c) => resultColumns.includes(c)));
}

export function linkLabel(link: ForeignKeyLink): string {
  return `${link.direction === "parent" ? "Parent" : "Children"}: ${link.remoteTable} (${link.localColumns.join(", ")})`;
}

export function linkDescription(link: ForeignKeyLink): string {
  return `${link.constraint}: ${link.localColumns.join(", ")} → ${link.remoteTable}(${link.remoteColumns.join(", ")})`;
}

export function linkedTitle(link: Pick<ForeignKeyLink, "direction" | "remoteTable">, parentTitle: string): string {
  return `${link.remoteTable} (${link.direction === "parent" ? "parent" : "children"} of ${parentTitle})`;
}

export function openingStatus(link: Pick<ForeignKeyLink, "direction" | "remoteTable">): string {
  return `Opening ${link.direction} records in ${link.remoteTable}…`;
}

/** A cell of the parent row: its ISO copy when it has one, else its text; null for NULL. */
export type RowValue = string | null;

/**
 * The statement of a link for one row: every column of the remote table where
 * each remote column equals a bind of the row's value, one condition a line.
 */
export function linkStatement(link: Pick<ForeignKeyLink, "remoteSchema" | "remoteTable" | "remoteColumns">, values: RowValue[]): { sql: string; binds: Record<string, string> } {
  const binds: Record<string, string> = {};
  const conditions = link.remoteColumns.map((col, i) => {
    const v = values[i];
    if (v === null || v === undefined) return `${quoteIdent(col)} IS NULL`;
    const name = `P${i + 1}`;
    binds[name] = v;
    return `${quoteIdent(col)} = :${name}`;
  });
  const sql = `SELECT *\n  FROM ${quoteIdent(link.remoteSchema)}.${quoteIdent(link.remoteTable)}\n WHERE ${conditions.join("\n   AND ")}`;
  return { sql, binds };
}
