// Who may do what in one schema: the queries, the cell states and the
// statements that turn pending changes into grants and revokes.

export type State = "none" | "granted" | "withOption";

export const PRIVILEGES: Record<string, string[]> = {
  schema: ["USAGE", "CREATE"],
  table: ["SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"],
  sequence: ["USAGE", "SELECT", "UPDATE"],
  function: ["EXECUTE"],
};

export const SECTIONS = [
  { id: "schema", caption: "Schema", kinds: ["schema"] },
  { id: "table", caption: "Tables and views", kinds: ["table", "foreign table", "view", "materialized view"] },
  { id: "sequence", caption: "Sequences", kinds: ["sequence"] },
  { id: "function", caption: "Functions and procedures", kinds: ["function", "procedure"] },
] as const;

export const sectionOf = (kind: string) => SECTIONS.find((s) => (s.kinds as readonly string[]).includes(kind))?.id ?? null;
export const privilegesOf = (kind: string) => PRIVILEGES[sectionOf(kind) ?? ""] ?? [];

export interface MatrixRow {
  kind: string;
  name: string;
  signature: string;
  owner: string;
  granted: Record<string, State>;
  publicHas: Set<string>;
  /** Effective privileges of a role; null for PUBLIC. */
  effective: Set<string> | null;
}

export const LISTS_QUERY =
  "select 'schema' as list, n.nspname as name from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' union all select 'role', r.rolname from pg_roles r where r.rolname !~ '^pg_' union all select 'user', current_user order by 1, 2";

export const MATRIX_QUERY = `-- the schema, its relations and its routines, with what :grantee holds on each
with g as (select case when :grantee = 'PUBLIC' then 0::oid else (select oid from pg_roles where rolname = :grantee) end as oid),
objs as (
  select 0 as ord, 'schema' as kind, n.nspname::text as name, ''::text as signature, pg_get_userbyid(n.nspowner)::text as owner,
         coalesce(n.nspacl, acldefault('n'::"char", n.nspowner)) as acl, n.oid as oid
  from pg_namespace n where n.nspname = :schema
  union all
  select case c.relkind when 'r' then 1 when 'p' then 1 when 'f' then 1 when 'v' then 2 when 'm' then 3 else 4 end,
         case c.relkind when 'S' then 'sequence' when 'v' then 'view' when 'm' then 'materialized view' when 'f' then 'foreign table' else 'table' end,
         c.relname::text, '', pg_get_userbyid(c.relowner)::text,
         coalesce(c.relacl, acldefault((case when c.relkind = 'S' then 's' else 'r' end)::"char", c.relowner)), c.oid
  from pg_class c join pg_namespace n on n.oid = c.relnamespace
  where n.nspname = :schema and c.relkind in ('r', 'p', 'v', 'm', 'f', 'S') and not c.relispartition
    and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass and d.objid = c.oid and d.deptype = 'e')
  union all
  select case p.prokind when 'p' then 6 else 5 end, case p.prokind when 'p' then 'procedure' else 'function' end,
         p.proname::text, pg_get_function_identity_arguments(p.oid), pg_get_userbyid(p.proowner)::text,
         coalesce(p.proacl, acldefault('f'::"char", p.proowner)), p.oid
  from pg_proc p join pg_namespace n on n.oid = p.pronamespace
  where n.nspname = :schema and p.prokind in ('f', 'p', 'w')
    and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')
)
select o.kind, o.name, o.signature, o.owner,
  (select string_agg(a.privilege_type || case when a.is_grantable then '*' else '' end, ',' order by a.privilege_type)
     from aclexplode(o.acl) a where a.grantee = (select oid from g)) as granted,
  (select string_agg(a.privilege_type, ',' order by a.privilege_type) from aclexplode(o.acl) a where a.grantee = 0) as public_granted,
  case when :grantee = 'PUBLIC' or (select oid from g) is null then null else (
    select string_agg(x.p, ',') from unnest(case o.kind when 'schema' then array['USAGE', 'CREATE']
      when 'sequence' then array['USAGE', 'SELECT', 'UPDATE'] when 'function' then array['EXECUTE'] when 'procedure' then array['EXECUTE']
      else array['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER'] end) x(p)
    where case o.kind when 'schema' then has_schema_privilege((select oid from g), o.oid, x.p)
      when 'sequence' then has_sequence_privilege((select oid from g), o.oid, x.p)
      when 'function' then has_function_privilege((select oid from g), o.oid, x.p)
      when 'procedure' then has_function_privilege((select oid from g), o.oid, x.p)
      else has_table_privilege((select oid from g), o.oid, x.p) end) end as effective
from objs o
order by o.ord, o.name, o.signature`;

export const DEFAULTS_QUERY = `-- default privileges for all schemas and for :schema
select pg_get_userbyid(d.defaclrole)::text as role, coalesce(n.nspname, '')::text as schema, d.defaclobjtype::text as type,
  case when a.grantee = 0 then 'PUBLIC' else pg_get_userbyid(a.grantee)::text end as grantee,
  string_agg(a.privilege_type || case when a.is_grantable then '*' else '' end, ',' order by a.privilege_type) as privileges
from pg_default_acl d left join pg_namespace n on n.oid = d.defaclnamespace cross join lateral aclexplode(d.defaclacl) a
where d.defaclnamespace = 0 or n.nspname = :schema
group by 1, 2, 3, 4
order by 1, 2 desc, 3, 4`;

const set = (text: string | null | undefined) => new Set((text ?? "").split(",").map((s) => s.trim()).filter(Boolean));

/** Rows of the matrix query; rows of other kinds are dropped. PUBLIC has no effective set. */
export function matrixRows(rows: (string | null)[][], grantee = ""): MatrixRow[] {
  const out: MatrixRow[] = [];
  for (const [kind, name, signature, owner, granted, publicGranted, effective] of rows) {
    if (!kind || !sectionOf(kind)) continue;
    const g: Record<string, State> = {};
    for (const p of set(granted)) g[p.replace(/\*$/, "")] = p.endsWith("*") ? "withOption" : "granted";
    out.push({ kind, name: name ?? "", signature: signature ?? "", owner: owner ?? "", granted: g, publicHas: set(publicGranted), effective: grantee === "PUBLIC" || effective === null || effective === undefined ? null : set(effective) });
  }
  return out;
}

export type Pending = Map<string, State>;

export const keyOf = (row: Pick<MatrixRow, "kind" | "name" | "signature">, privilege: string) => `${row.kind}\u0000${row.name}\u0000${row.signature}\u0000${privilege}`;

export const currentState = (row: MatrixRow, privilege: string): State => row.granted[privilege] ?? "none";

export function stateOf(row: MatrixRow, privilege: string, pending: Pending): State {
  return pending.get(keyOf(row, privilege)) ?? currentState(row, privilege);
}

/** Sets a wanted state; one equal to the current state is no change. */
export function setPending(pending: Pending, row: MatrixRow, privilege: string, state: State): Pending {
  const next = new Map(pending);
  const key = keyOf(row, privilege);
  if (state === currentState(row, privilege)) next.delete(key);
  else next.set(key, state);
  return next;
}

/** What a click does: not held becomes granted, held becomes none. */
export const toggled = (s: State): State => (s === "none" ? "granted" : "none");

/** How a grantee that lacks the grant still has the privilege, or null. */
export function heldThrough(row: MatrixRow, privilege: string, grantee: string): string | null {
  if (grantee === "PUBLIC" || !row.effective) return null;
  if (row.owner === grantee) return "the owner";
  if (row.publicHas.has(privilege)) return "PUBLIC";
  if (row.effective.has(privilege)) return "a role it is a member of (or as superuser)";
  return null;
}

export function tooltipOf(row: MatrixRow, privilege: string, pending: Pending, grantee: string): string {
  const s = stateOf(row, privilege, pending);
  const via = s === "none" ? heldThrough(row, privilege, grantee) : null;
  const what = s === "withOption" ? "granted with grant option" : s === "granted" ? "granted" : "not granted";
  const changed = pending.has(keyOf(row, privilege)) ? " (changed, not applied yet)" : "";
  return `${privilege} on ${row.name}: ${what}${via ? ` (via ${via})` : ""}${changed}`;
}

const q = (name: string) => `"${name.replace(/"/g, '""')}"`;
export const granteeText = (grantee: string) => (grantee === "PUBLIC" ? "PUBLIC" : q(grantee));

export function objectText(schema: string, row: Pick<MatrixRow, "kind" | "name" | "signature">): string {
  switch (row.kind) {
    case "schema":
      return `SCHEMA ${q(schema)}`;
    case "sequence":
      return `SEQUENCE ${q(schema)}.${q(row.name)}`;
    case "function":
      return `FUNCTION ${q(schema)}.${q(row.name)}(${row.signature})`;
    case "procedure":
      return `PROCEDURE ${q(schema)}.${q(row.name)}(${row.signature})`;
    default:
      return `TABLE ${q(schema)}.${q(row.name)}`;
  }
}

/** The statements of the pending changes, object by object in row order. */
export function statementsOf(rows: MatrixRow[], pending: Pending, schema: string, grantee: string): string[] {
  const out: string[] = [];
  const who = granteeText(grantee);
  for (const row of rows) {
    const grant: string[] = [];
    const grantOption: string[] = [];
    const dropOption: string[] = [];
    const revoke: string[] = [];
    for (const p of privilegesOf(row.kind)) {
      const want = pending.get(keyOf(row, p));
      if (!want) continue;
      const now = currentState(row, p);
      if (want === "granted" && now === "none") grant.push(p);
      else if (want === "withOption") grantOption.push(p);
      else if (want === "granted" && now === "withOption") dropOption.push(p);
      else if (want === "none") revoke.push(p);
    }
    const obj = objectText(schema, row);
    if (grant.length) out.push(`GRANT ${grant.join(", ")} ON ${obj} TO ${who}`);
    if (grantOption.length) out.push(`GRANT ${grantOption.join(", ")} ON ${obj} TO ${who} WITH GRANT OPTION`);
    if (dropOption.length) out.push(`REVOKE GRANT OPTION FOR ${dropOption.join(", ")} ON ${obj} FROM ${who}`);
    if (revoke.length) out.push(`REVOKE ${revoke.join(", ")} ON ${obj} FROM ${who}`);
  }
  return out;
}

/** The statements as a script for a SQL window. */
export const scriptOf = (statements: string[]) => statements.map((s) => `${s};`).join("\n");

/** All of an object's privileges granted, or all revoked when all are held already. */
export function allOnObject(pending: Pending, row: MatrixRow): Pending {
  const privs = privilegesOf(row.kind);
  const all = privs.every((p) => stateOf(row, p, pending) !== "none");
  let next = pending;
  for (const p of privs) {
    const s = stateOf(row, p, next);
    if (all) next = setPending(next, row, p, "none");
    else if (s === "none") next = setPending(next, row, p, "granted");
  }
  return next;
}

/** A column header: the privilege on all shown objects of the section, or off all when all have it. */
export function allInColumn(pending: Pending, rows: MatrixRow[], privilege: string): Pending {
  const all = rows.every((r) => stateOf(r, privilege, pending) !== "none");
  let next = pending;
  for (const r of rows) {
    if (all) next = setPending(next, r, privilege, "none");
    else if (stateOf(r, privilege, next) === "none") next = setPending(next, r, privilege, "granted");
  }
  return next;
}

/** Blank-separated words, each in "{name} {kind}"; the schema row always stays. */
export function filtered(rows: MatrixRow[], text: string): MatrixRow[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  return rows.filter((r) => r.kind === "schema" || words.every((w) => `${r.name} ${r.kind}`.toLowerCase().includes(w)));
}

// ---- default privileges ----

export const DEFAULT_TYPES: Record<string, { label: string; keyword: string; privileges: string[] }> = {
  r: { label: "Tables and views", keyword: "TABLES", privileges: PRIVILEGES.table },
  S: { label: "Sequences", keyword: "SEQUENCES", privileges: PRIVILEGES.sequence },
  f: { label: "Functions and procedures", keyword: "FUNCTIONS", privileges: ["EXECUTE"] },
  T: { label: "Types and domains", keyword: "TYPES", privileges: ["USAGE"] },
  n: { label: "Schemas", keyword: "SCHEMAS", privileges: ["USAGE", "CREATE"] },
};

export interface DefaultEntry {
  role: string;
  schema: string;
  type: string;
  grantee: string;
  privileges: { name: string; withOption: boolean }[];
}

export function defaultEntries(rows: (string | null)[][]): DefaultEntry[] {
  return rows.map(([role, schema, type, grantee, privileges]) => {
    const order = DEFAULT_TYPES[type ?? ""]?.privileges ?? [];
    const list = [...set(privileges)].map((p) => ({ name: p.replace(/\*$/, ""), withOption: p.endsWith("*") }));
    list.sort((a, b) => order.indexOf(a.name) - order.indexOf(b.name));
    return { role: role ?? "", schema: schema ?? "", type: type ?? "", grantee: grantee || "PUBLIC", privileges: list };
  });
}

export const privilegesText = (e: DefaultEntry) => e.privileges.map((p) => (p.withOption ? `${p.name} (with grant option)` : p.name)).join(", ");

export function removeDefaultStatement(e: DefaultEntry): string {
  const keyword = DEFAULT_TYPES[e.type]?.keyword ?? "TABLES";
  return `ALTER DEFAULT PRIVILEGES FOR ROLE ${q(e.role)}${e.schema ? ` IN SCHEMA ${q(e.schema)}` : ""} REVOKE ${e.privileges.map((p) => p.name).join(", ")} ON ${keyword} FROM ${granteeText(e.grantee)}`;
}

export interface DefaultForm {
  role: string;
  /** Empty: all schemas. */
  schema: string;
  type: string;
  grantee: string;
  privileges: string[];
  withOption: boolean;
}

export function defaultFormProblem(f: DefaultForm): string | null {
  if (f.type === "n" && f.schema) return `Default privileges on ${DEFAULT_TYPES.n.label.toLowerCase()} apply to all schemas only.`;
  if (!f.privileges.length) return "Choose at least one privilege.";
  if (!f.role.trim()) return "Choose the role whose new objects get the privileges.";
  return null;
}

export function addDefaultStatement(f: DefaultForm): string {
  const t = DEFAULT_TYPES[f.type];
  const privs = t.privileges.filter((p) => f.privileges.includes(p));
  const option = f.withOption && f.grantee !== "PUBLIC" ? " WITH GRANT OPTION" : "";
  return `ALTER DEFAULT PRIVILEGES FOR ROLE ${q(f.role)}${f.schema && f.type !== "n" ? ` IN SCHEMA ${q(f.schema)}` : ""} GRANT ${privs.join(", ")} ON ${t.keyword} TO ${granteeText(f.grantee)}${option}`;
}
