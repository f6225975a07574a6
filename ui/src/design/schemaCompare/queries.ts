// The ten catalogue queries of a schema snapshot. Every backslash literal is
// written E'…' so the texts mean the same under standard_conforming_strings
// off; key and index column lists are joined by chr(31), never a comma.
import type { ObjectType } from "./types";

const lines = (...l: string[]) => l.join("\n");

/** Removes the schema's own qualifier ("app." or "\"My App\".") from the text X. */
export function strip(x: string, s = "n.nspname"): string {
  return String.raw`regexp_replace(${x}, '(^|[^a-zA-Z0-9_$"])' || regexp_replace(quote_ident(${s}), '([^a-zA-Z0-9_])', E'\\\\\\1', 'g') || E'\\.', E'\\1', 'g')`;
}

const identityArguments = String.raw`regexp_replace(${strip("pg_get_function_identity_arguments(p.oid)", "n.nspname")}, '(^|, )IN ', E'\\1', 'g')`;
const routineLabel = `p.proname || '(' || ${identityArguments} || ')'`;

const RELATIONS = lines(
  "select c.oid, c.relname, c.relkind, n.nspname",
  "from pg_class c join pg_namespace n on n.oid = c.relnamespace",
  "where n.nspname = :owner and c.relkind in ('r', 'p', 'v', 'm', 'S') and not c.relispartition",
  "and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.deptype in ('i', 'e') and d.refobjid <> c.oid)",
);

const ROUTINES = lines(
  `select p.oid, p.proname, p.prokind, n.nspname, ${routineLabel} as label`,
  "from pg_proc p join pg_namespace n on n.oid = p.pronamespace",
  "where n.nspname = :owner and p.prokind in ('f', 'p', 'w')",
  "and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype in ('e', 'i'))",
);

const TYPES = lines(
  "select t.oid, t.typname, t.typtype, t.typrelid, t.typbasetype, t.typtypmod, t.typdefault, t.typnotnull, n.nspname",
  "from pg_type t join pg_namespace n on n.oid = t.typnamespace",
  "where n.nspname = :owner and t.typtype in ('e', 'c', 'r', 'd')",
  "and (t.typtype <> 'c' or exists (select 1 from pg_class c where c.oid = t.typrelid and c.relkind = 'c'))",
  "and not exists (select 1 from pg_depend d where d.classid = 'pg_type'::regclass and d.objid = t.oid and d.deptype = 'e')",
);

const TRIGGERS = lines(
  "select g.oid, g.tgname, c.relname, n.nspname, g.tgname || ' on ' || c.relname as label",
  "from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace",
  "where n.nspname = :owner and not g.tgisinternal and not c.relispartition",
);

const TABLE_FILTER = "c.relkind in ('r', 'p') and not c.relispartition and n.nspname = :owner";

const TYPE_DEFINITION = strip(
  lines(
    "case t.typtype",
    "when 'e' then (select string_agg(quote_literal(e.enumlabel), ', ' order by e.enumsortorder) from pg_enum e where e.enumtypid = t.oid)",
    "when 'c' then (select string_agg(quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod), ', ' order by a.attnum) from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped)",
    "when 'r' then (select format_type(r.rngsubtype, null) from pg_range r where r.rngtypid = t.oid)",
    "else format_type(t.typbasetype, t.typtypmod) || coalesce(' DEFAULT ' || t.typdefault, '') || case when t.typnotnull then ' NOT NULL' else '' end",
    "|| coalesce((select string_agg(' ' || pg_get_constraintdef(k.oid), '' order by k.conname) from pg_constraint k where k.contypid = t.oid and k.contype = 'c'), '')",
    "end || coalesce(' COMMENT ' || obj_description(t.oid, 'pg_type'), '')",
  ),
  "t.nspname",
);

const columnNames = (k: string, r: string) =>
  `(select string_agg(a.attname, chr(31) order by x.ord) from unnest(${k}) with ordinality x(attnum, ord) join pg_attribute a on a.attrelid = ${r} and a.attnum = x.attnum)`;

const rule = (a: string) =>
  `case ${a} when 'c' then 'CASCADE' when 'n' then 'SET NULL' when 'd' then 'SET DEFAULT' when 'r' then 'RESTRICT' else 'NO ACTION' end`;

const AFTER_USING = "regexp_replace(pg_get_indexdef(i.indexrelid), '^.* USING ', '')";

export const OBJECTS_QUERY = lines(
  "-- Schema Compare: the objects of a schema.",
  "select o.object_type, o.object_name",
  `from (select case r.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' when 'S' then 'SEQUENCE' else 'TABLE' end as object_type, r.relname as object_name from (${RELATIONS}) r`,
  "union all",
  `select case r.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, r.label from (${ROUTINES}) r`,
  "union all",
  `select case t.typtype when 'd' then 'DOMAIN' else 'TYPE' end, t.typname from (${TYPES}) t`,
  "union all",
  `select 'TRIGGER', g.label from (${TRIGGERS}) g) o`,
  "order by 1, 2",
);

export const COLUMNS_QUERY = lines(
  "-- Schema Compare: the columns of the tables, with their types, defaults (or generation expressions) and identity.",
  "select c.relname as table_name, a.attnum as column_id, a.attname as column_name,",
  `${strip("format_type(a.atttypid, a.atttypmod)")} as data_type,`,
  "case when a.attnotnull then 'N' else 'Y' end as nullable,",
  "case when a.attgenerated = 's' then 'YES' else 'NO' end as virtual_column,",
  "a.attidentity as identity,",
  `${strip("pg_get_expr(ad.adbin, ad.adrelid)")} as data_default`,
  "from pg_attribute a",
  "join pg_class c on c.oid = a.attrelid",
  "join pg_namespace n on n.oid = c.relnamespace",
  "left join pg_attrdef ad on ad.adrelid = a.attrelid and ad.adnum = a.attnum",
  `where ${TABLE_FILTER} and a.attnum > 0 and not a.attisdropped`,
  "order by 1, 2",
);

export const KEYS_QUERY = lines(
  "-- Schema Compare: primary keys (P), unique constraints (U) and foreign keys (R) of the tables.",
  "select c.relname as table_name, k.conname as constraint_name,",
  "case k.contype when 'p' then 'P' when 'u' then 'U' else 'R' end as constraint_type,",
  `${columnNames("k.conkey", "k.conrelid")} as columns,`,
  "rn.nspname as r_owner, rc.relname as r_table_name,",
  `${columnNames("k.confkey", "k.confrelid")} as r_columns,`,
  `${rule("k.confdeltype")} as delete_rule,`,
  `${rule("k.confupdtype")} as update_rule`,
  "from pg_constraint k",
  "join pg_class c on c.oid = k.conrelid",
  "join pg_namespace n on n.oid = c.relnamespace",
  "left join pg_class rc on rc.oid = k.confrelid",
  "left join pg_namespace rn on rn.oid = rc.relnamespace",
  `where ${TABLE_FILTER} and k.contype in ('p', 'u', 'f')`,
  "order by 1, 2",
);

export const INDEXES_QUERY = lines(
  "-- Schema Compare: indexes of the tables that are not a key's (those come with the key). The definition is what",
  "-- follows USING: method, columns or expressions with their order, INCLUDE and WHERE.",
  "select c.relname as table_name, ic.relname as index_name,",
  "case when i.indisunique then 'UNIQUE' else 'NONUNIQUE' end as uniqueness,",
  `${strip(AFTER_USING)} as definition,`,
  "(select string_agg(pg_get_indexdef(i.indexrelid, k, true), chr(31) order by k) from generate_series(1, i.indnkeyatts) k) as columns",
  "from pg_index i",
  "join pg_class ic on ic.oid = i.indexrelid",
  "join pg_class c on c.oid = i.indrelid",
  "join pg_namespace n on n.oid = c.relnamespace",
  `where ${TABLE_FILTER}`,
  "and not exists (select 1 from pg_constraint k where k.conindid = i.indexrelid and k.conrelid = c.oid and k.contype in ('p', 'u', 'x'))",
  "order by 1, 2",
);

export const SEQUENCES_QUERY = lines(
  "-- Schema Compare: the properties of the sequences.",
  "select c.relname as sequence_name, format_type(s.seqtypid, null) as data_type, s.seqstart as start_value, s.seqincrement as increment_by,",
  "s.seqmin as min_value, s.seqmax as max_value, case when s.seqcycle then 'Y' else 'N' end as cycle_flag, s.seqcache as cache_size,",
  "coalesce((select case when tn.nspname = n.nspname then '' else quote_ident(tn.nspname) || '.' end || quote_ident(tc.relname) || '.' || quote_ident(a.attname)",
  "from pg_depend d join pg_class tc on tc.oid = d.refobjid join pg_namespace tn on tn.oid = tc.relnamespace join pg_attribute a on a.attrelid = d.refobjid and a.attnum = d.refobjsubid",
  "where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.refclassid = 'pg_class'::regclass and d.deptype = 'a' limit 1), '') as owned_by",
  "from pg_sequence s join pg_class c on c.oid = s.seqrelid join pg_namespace n on n.oid = c.relnamespace",
  "where n.nspname = :owner",
  "order by 1",
);

const VIEW_DEFINITION = lines(
  "pg_get_viewdef(r.oid)",
  "|| coalesce(' WITH ' || array_to_string((select c.reloptions from pg_class c where c.oid = r.oid), ', '), '')",
  "|| coalesce(' COMMENT ' || obj_description(r.oid, 'pg_class'), '')",
  "|| coalesce((select string_agg(' COLUMN ' || a.attname || ' ' || col_description(r.oid, a.attnum), '' order by a.attnum) from pg_attribute a where a.attrelid = r.oid and a.attnum > 0 and col_description(r.oid, a.attnum) is not null), '')",
  `|| coalesce((select string_agg(' ' || ${AFTER_USING}, '' order by ${AFTER_USING}) from pg_index i where i.indrelid = r.oid), '')`,
);

export const DEFINITIONS_QUERY = lines(
  "-- Schema Compare: what defines each object that is compared as a whole.",
  "select d.object_type, d.object_name, length(d.definition) as text_length, md5(d.definition) as text_hash",
  "from (select case r.relkind when 'v' then 'VIEW' else 'MATERIALIZED VIEW' end as object_type, r.relname as object_name,",
  `${strip(VIEW_DEFINITION, "r.nspname")} as definition`,
  `from (${RELATIONS}) r where r.relkind in ('v', 'm')`,
  "union all",
  // a body is the routine's own text: compared as it is, never with a schema taken out
  `select case r.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, r.label, ${strip("replace(pg_get_functiondef(r.oid), pp.prosrc, '')", "r.nspname")}`,
  "|| ' BODY ' || pp.prosrc || coalesce(' COMMENT ' || obj_description(r.oid, 'pg_proc'), '')",
  `from (${ROUTINES}) r join pg_proc pp on pp.oid = r.oid`,
  "union all",
  `select 'TRIGGER', g.label, ${strip("pg_get_triggerdef(g.oid, true)", "g.nspname")} from (${TRIGGERS}) g`,
  "union all",
  `select case t.typtype when 'd' then 'DOMAIN' else 'TYPE' end, t.typname, ${TYPE_DEFINITION}`,
  `from (${TYPES}) t) d`,
  "order by 1, 2",
);

export const GRANTS_QUERY = lines(
  "-- Schema Compare: object privileges.",
  "select o.object_name, coalesce(r.rolname, 'PUBLIC') as grantee, x.privilege_type as privilege, case when x.is_grantable then 'YES' else 'NO' end as grantable",
  `from (select r.relname as object_name, coalesce(c.relacl, acldefault((case when r.relkind = 'S' then 's' else 'r' end)::"char", c.relowner)) as acl, c.relowner as owner`,
  `from (${RELATIONS}) r join pg_class c on c.oid = r.oid`,
  "union all",
  `select r.label, coalesce(p.proacl, acldefault('f', p.proowner)), p.proowner from (${ROUTINES}) r join pg_proc p on p.oid = r.oid`,
  "union all",
  `select t.typname, coalesce(ty.typacl, acldefault('T', ty.typowner)), ty.typowner from (${TYPES}) t join pg_type ty on ty.oid = t.oid) o`,
  "cross join lateral aclexplode(o.acl) x",
  "left join pg_roles r on r.oid = x.grantee",
  "where x.grantee <> o.owner",
  "order by 1, 2, 3",
);

export const SCHEMA_PRIVILEGES_QUERY = lines(
  "-- Schema Compare: privileges on the schema and its default privileges.",
  "select 'SCHEMA' as kind, x.privilege_type as privilege, coalesce(r.rolname, 'PUBLIC') as grantee, '' as object_kind, '' as for_role,",
  "case when x.is_grantable then 'YES' else 'NO' end as admin_option",
  "from pg_namespace n",
  "cross join lateral aclexplode(coalesce(n.nspacl, acldefault('n', n.nspowner))) x",
  "left join pg_roles r on r.oid = x.grantee",
  "where n.nspname = :owner and x.grantee <> n.nspowner",
  "union all",
  "select 'DEFAULT', x.privilege_type, coalesce(r.rolname, 'PUBLIC'),",
  "case d.defaclobjtype when 'r' then 'TABLES' when 'S' then 'SEQUENCES' when 'f' then 'FUNCTIONS' when 'T' then 'TYPES' else 'SCHEMAS' end,",
  "case when d.defaclrole = n.nspowner then '' else pg_get_userbyid(d.defaclrole) end,",
  "case when x.is_grantable then 'YES' else 'NO' end",
  "from pg_default_acl d",
  "join pg_namespace n on n.oid = d.defaclnamespace",
  "cross join lateral aclexplode(d.defaclacl) x",
  "left join pg_roles r on r.oid = x.grantee",
  "where n.nspname = :owner and x.grantee <> d.defaclrole",
  "order by 1, 4, 3, 2",
);

const CHECK_BY_CONDITION = "case when left(k.conname, length(c.relname) + 1) = c.relname || '_' and k.conname ~ 'check[0-9]*$'";

export const PARTS_QUERY = lines(
  "-- Schema Compare: comments and check constraints of the tables.",
  "select 'TABLE' as object_type, c.relname as object_name, 'Comment' as part_kind, coalesce(a.attname, '') as part_name, d.description as detail, '' as part_ref",
  "from pg_description d",
  "join pg_class c on c.oid = d.objoid and d.classoid = 'pg_class'::regclass",
  "join pg_namespace n on n.oid = c.relnamespace",
  "left join pg_attribute a on a.attrelid = c.oid and a.attnum = d.objsubid and d.objsubid > 0",
  `where ${TABLE_FILTER} and (d.objsubid = 0 or a.attname is not null)`,
  "union all",
  "select 'TABLE', c.relname, 'Check',",
  CHECK_BY_CONDITION,
  `then ${strip("pg_get_constraintdef(k.oid)")} else k.conname end,`,
  `${strip("pg_get_constraintdef(k.oid)")}, k.conname`,
  "from pg_constraint k",
  "join pg_class c on c.oid = k.conrelid",
  "join pg_namespace n on n.oid = c.relnamespace",
  `where ${TABLE_FILTER} and k.contype = 'c' and k.conislocal`,
  "order by 2, 3, 4",
);

export const OWNER_QUERY = "select pg_get_userbyid(n.nspowner) as schema_owner from pg_namespace n where n.nspname = :owner";

export type QueryName =
  | "objects" | "columns" | "constraints" | "indexes" | "sequences" | "definitions" | "grants" | "schemaPrivileges" | "parts" | "schemaOwner";

export const QUERY_TEXTS: Record<QueryName, string> = {
  objects: OBJECTS_QUERY,
  columns: COLUMNS_QUERY,
  constraints: KEYS_QUERY,
  indexes: INDEXES_QUERY,
  sequences: SEQUENCES_QUERY,
  definitions: DEFINITIONS_QUERY,
  grants: GRANTS_QUERY,
  schemaPrivileges: SCHEMA_PRIVILEGES_QUERY,
  parts: PARTS_QUERY,
  schemaOwner: OWNER_QUERY,
};

const WHOLE: ObjectType[] = ["TYPE", "DOMAIN", "FUNCTION", "PROCEDURE", "VIEW", "MATERIALIZED VIEW", "TRIGGER"];

/** The queries a snapshot runs for the chosen types, in a fixed order. */
export function queriesFor(types: Iterable<string>): QueryName[] {
  const chosen = new Set(types);
  const out: QueryName[] = ["objects"];
  if (chosen.has("TABLE")) out.push("columns", "constraints", "indexes");
  if (chosen.has("SEQUENCE")) out.push("sequences");
  if (WHOLE.some((t) => chosen.has(t))) out.push("definitions");
  if ([...chosen].some((t) => t !== "PRIVILEGES")) out.push("grants");
  if (chosen.has("PRIVILEGES")) out.push("schemaPrivileges");
  if (chosen.has("TABLE")) out.push("parts");
  out.push("schemaOwner");
  return out;
}
