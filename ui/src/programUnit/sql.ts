// The catalogue reads of a Program Unit window. Every name the window puts
// into SQL goes in as a literal that reads the same whether
// standard_conforming_strings is on or off.

export interface UnitRef {
  owner: string;
  name: string;
  type: "FUNCTION" | "PROCEDURE";
  signature?: string | null;
}

/** '…' with quotes doubled; E'…' with backslashes doubled too when there is one. */
export function sqlLiteral(text: string): string {
  const q = text.replace(/'/g, "''");
  return text.includes("\\") ? `E'${q.replace(/\\/g, "\\\\")}'` : `'${q}'`;
}

export function unitKey(ref: UnitRef): string {
  return `${ref.owner}.${ref.name}.${ref.type}${ref.signature ? `(${ref.signature})` : ""}`;
}

export function oidOf(ref: UnitRef): string {
  const owner = ref.owner ? sqlLiteral(ref.owner) : "current_schema()";
  const kinds = ref.type === "PROCEDURE" ? "'p'" : "'f', 'w'";
  const sig = ref.signature ? ` and pg_get_function_identity_arguments(p.oid) = ${sqlLiteral(ref.signature)}` : "";
  return `(select p.oid from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = ${owner} and p.proname = ${sqlLiteral(ref.name)} and p.prokind in (${kinds})${sig} order by p.oid limit 1)`;
}

export const unitSql = (ref: UnitRef) =>
  `select n.nspname, pg_get_function_identity_arguments(p.oid), pg_get_functiondef(p.oid), case when pg_has_role(p.proowner, 'USAGE') or (select r.rolsuper from pg_roles r where r.rolname = current_user) then 'Y' else 'N' end, case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end from pg_proc p join pg_namespace n on n.oid = p.pronamespace where p.oid = ${oidOf(ref)}`;

export const existsSql = (ref: UnitRef) => `select count(*) from pg_proc p where p.oid = ${oidOf(ref)}`;

export const propertiesSql = (ref: UnitRef) =>
  `select p.oid::text, pg_get_userbyid(p.proowner), l.lanname, case p.prokind when 'p' then 'Procedure' when 'w' then 'Window function' else 'Function' end, coalesce(pg_get_function_result(p.oid), ''), case p.provolatile when 'i' then 'IMMUTABLE' when 's' then 'STABLE' else 'VOLATILE' end, case when p.proisstrict then 'Yes' else 'No' end, case when p.prosecdef then 'DEFINER' else 'INVOKER' end, case when p.proleakproof then 'Yes' else 'No' end, case p.proparallel when 's' then 'SAFE' when 'r' then 'RESTRICTED' else 'UNSAFE' end, p.procost::text, p.prorows::text, coalesce(array_to_string(p.proconfig, ', '), ''), coalesce(obj_description(p.oid, 'pg_proc'), '') from pg_proc p join pg_language l on l.oid = p.prolang where p.oid = ${oidOf(ref)}`;

export const grantsSql = (ref: UnitRef) =>
  `select coalesce(g.rolname, 'PUBLIC'), a.privilege_type, case when a.is_grantable then 'YES' else 'NO' end, pg_get_userbyid(a.grantor) from pg_proc p cross join lateral aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a left join pg_roles g on g.oid = a.grantee where p.oid = ${oidOf(ref)} order by 1, 2`;

/** Each line of stored routine and trigger source: owner, name, type, line, text. */
export const SOURCE_LINES = [
  "(",
  "select n.nspname as owner, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' as name,",
  "case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end as type, l.line, l.text",
  "from pg_proc p",
  "join pg_namespace n on n.oid = p.pronamespace",
  "join pg_language g on g.oid = p.prolang",
  "cross join lateral regexp_split_to_table(pg_get_functiondef(p.oid), E'\\n') with ordinality as l(text, line)",
  "where p.prokind in ('f', 'p', 'w') and g.lanname not in ('c', 'internal')",
  "union all",
  "select n.nspname, g.tgname || ' on ' || c.relname, 'TRIGGER', 1, pg_get_triggerdef(g.oid, true)",
  "from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace",
  "where not g.tgisinternal",
  ") as src",
].join("\n");

export const usagesSql = () =>
  `select owner, name, type, line::text, text from ${SOURCE_LINES} where strpos(upper(text), :w) > 0 and not (owner = :o and split_part(name, '(', 1) = :n and type = :t) limit 200`;

/** The user's own routines, for the opener's pick list. */
export const ROUTINES_SQL =
  "select n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_language l on l.oid = p.prolang where p.prokind in ('f', 'p') and n.nspname not in ('pg_catalog', 'information_schema') and left(n.nspname, 3) <> 'pg_' and l.lanname in ('plpgsql', 'sql') order by 1, 2, 3";
