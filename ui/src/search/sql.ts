// The catalogue texts of Advanced Search and the pieces its queries are
// built from. Names and texts go as binds (see matching.ts's Binds).
import { SOURCE_LINES } from "../programUnit/sql";
import type { Binds } from "./matching";

export { SOURCE_LINES };

export const OBJECT_SOURCE = [
  "(",
  "select n.nspname as owner, c.relname as object_name, c.relname as label,",
  "case c.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' when 'S' then 'SEQUENCE' when 'i' then 'INDEX' when 'I' then 'INDEX' else 'TABLE' end as object_type",
  "from pg_class c join pg_namespace n on n.oid = c.relnamespace",
  "where c.relkind in ('r', 'p', 'v', 'm', 'S', 'f', 'i', 'I') and not c.relispartition",
  "union all",
  "select n.nspname, p.proname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')', case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end",
  "from pg_proc p join pg_namespace n on n.oid = p.pronamespace",
  "where p.prokind in ('f', 'p', 'w')",
  "union all",
  "select n.nspname, t.typname, t.typname, 'TYPE'",
  "from pg_type t join pg_namespace n on n.oid = t.typnamespace",
  "where t.typtype in ('e', 'r', 'd') or (t.typtype = 'c' and exists (select 1 from pg_class c where c.oid = t.typrelid and c.relkind = 'c'))",
  "union all",
  "select n.nspname, g.tgname, g.tgname || ' on ' || c.relname, 'TRIGGER'",
  "from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace",
  "where not g.tgisinternal",
  ") as objects",
].join("\n");

export const SCHEMAS_SQL =
  "select n.nspname, current_schema() from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1";

export const SYSTEM_SCHEMAS_SQL = "select n.nspname from pg_namespace n where n.nspname ~ '^pg_' or n.nspname = 'information_schema'";

export const FALLBACK_SYSTEM_SCHEMAS = ["pg_catalog", "information_schema", "pg_toast"];

/** What a search covers: one schema, or all but the excluded ones. */
export interface Scope {
  schema: string | null;
  excluded: string[];
}

const GROUP = 900;

export function schemaCondition(column: string, scope: Scope, binds: Binds): string {
  if (scope.schema) return `${column} = ${binds.add(scope.schema)}`;
  if (scope.excluded.length === 0) return "1 = 1";
  const groups: string[] = [];
  for (let i = 0; i < scope.excluded.length; i += GROUP) {
    const names = scope.excluded.slice(i, i + GROUP).map((n) => binds.add(n));
    groups.push(`${column} not in (${names.join(", ")})`);
  }
  return groups.join(" and ");
}

export function limited(query: string, n: number): string {
  return `select * from (${query}) as limited limit ${Math.max(1, Math.floor(n))}`;
}

/** Types and their labels in the chip list. */
export const OBJECT_TYPES = ["TABLE", "VIEW", "MATERIALIZED VIEW", "FUNCTION", "PROCEDURE", "TRIGGER", "TYPE", "SEQUENCE", "INDEX"] as const;
export const SEARCHABLE_TYPES = ["FUNCTION", "PROCEDURE", "TRIGGER", "VIEW", "MATERIALIZED VIEW", "TABLE"];
export const SOURCE_TYPES = ["FUNCTION", "PROCEDURE", "TRIGGER"];

export function typeLabel(type: string): string {
  return type
    .toLowerCase()
    .split(" ")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");
}

export function viewSourceSql(): string {
  return "select pg_get_viewdef(c.oid) from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = :o and c.relname = :n";
}

export function triggerSourceSql(): string {
  return "select pg_get_triggerdef(g.oid, true) from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace where n.nspname = :o and g.tgname = :n and c.relname = :t";
}
