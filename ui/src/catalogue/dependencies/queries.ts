// What an object uses and what uses it, read from pg_depend. One pair of
// queries serves tables, views, routines, types, triggers and constraints;
// the object's names always go in as binds (:owner, :name, :signature; an
// empty bind arrives as null).

/** The kinds of object whose dependencies are listed, by how they are found. */
export type DependencyKind = "relation" | "routine" | "type" | "trigger" | "constraint";

export interface DependencyTarget {
  owner: string;
  name: string;
  /** The dictionary's kind word (TABLE, VIEW, FUNCTION, …). */
  type: string;
  /** Routine arguments, or the table of a trigger or constraint. */
  signature?: string | null;
}

/** A row of either list: owner, name, type, status, and the arguments or table that open it. */
export type DependencyRow = [owner: string, name: string, type: string, status: string, extra: string];

const KINDS: Record<string, DependencyKind> = {
  TABLE: "relation", "PARTITIONED TABLE": "relation", "FOREIGN TABLE": "relation", VIEW: "relation", "MATERIALIZED VIEW": "relation",
  SEQUENCE: "relation", INDEX: "relation", FUNCTION: "routine", PROCEDURE: "routine", AGGREGATE: "routine", TYPE: "type", DOMAIN: "type",
  TRIGGER: "trigger", CONSTRAINT: "constraint",
};

export function dependencyKindOf(type: string | null | undefined): DependencyKind | null {
  return type ? KINDS[type.toUpperCase()] ?? null : null;
}

/** The binds of the queries for one object. */
export function dependencyBinds(t: DependencyTarget): Record<string, string> {
  return { owner: t.owner, name: t.name, signature: t.signature ?? "", routine: t.type.toUpperCase() === "PROCEDURE" ? "p" : t.type.toUpperCase() === "AGGREGATE" ? "a" : "f" };
}

// the catalogue row of the object: its class and oid
const TARGET: Record<DependencyKind, string> = {
  relation:
    "select 'pg_class'::regclass as cls, c.oid from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = coalesce(nullif(cast(:owner as text), ''), current_schema()) and c.relname = :name",
  routine:
    "select 'pg_proc'::regclass as cls, p.oid from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = coalesce(nullif(cast(:owner as text), ''), current_schema()) and p.proname = :name " +
    "and (case p.prokind when 'p' then 'p' when 'a' then 'a' else 'f' end) = cast(:routine as text) " +
    "and (coalesce(cast(:signature as text), '') = '' or pg_get_function_identity_arguments(p.oid) = cast(:signature as text)) order by p.oid limit 1",
  type: "select 'pg_type'::regclass as cls, t.oid from pg_type t join pg_namespace n on n.oid = t.typnamespace where n.nspname = coalesce(nullif(cast(:owner as text), ''), current_schema()) and t.typname = :name",
  trigger:
    "select 'pg_trigger'::regclass as cls, g.oid from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace " +
    "where n.nspname = coalesce(nullif(cast(:owner as text), ''), current_schema()) and g.tgname = :name and (coalesce(cast(:signature as text), '') = '' or c.relname = cast(:signature as text)) order by g.oid limit 1",
  constraint:
    "select 'pg_constraint'::regclass as cls, k.oid from pg_constraint k left join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = k.connamespace " +
    "where n.nspname = coalesce(nullif(cast(:owner as text), ''), current_schema()) and k.conname = :name and (coalesce(cast(:signature as text), '') = '' or c.relname = cast(:signature as text)) order by k.oid limit 1",
};

// a relation's parts stand on things for it: its view rule, constraints, defaults and triggers
const PARTS =
  "select t.cls, t.oid from target t " +
  "union all select 'pg_rewrite'::regclass, r.oid from pg_rewrite r join target t on t.cls = 'pg_class'::regclass and r.ev_class = t.oid " +
  "union all select 'pg_constraint'::regclass, k.oid from pg_constraint k join target t on t.cls = 'pg_class'::regclass and k.conrelid = t.oid " +
  "union all select 'pg_attrdef'::regclass, a.oid from pg_attrdef a join target t on t.cls = 'pg_class'::regclass and a.adrelid = t.oid " +
  "union all select 'pg_trigger'::regclass, g.oid from pg_trigger g join target t on t.cls = 'pg_class'::regclass and g.tgrelid = t.oid and not g.tgisinternal " +
  "union all select 'pg_constraint'::regclass, k.oid from pg_constraint k join target t on t.cls = 'pg_type'::regclass and k.contypid = t.oid";

// a rule, default or table constraint is shown as its relation, a domain constraint as its domain
const OWNING =
  "select case when f.cls in ('pg_rewrite'::regclass, 'pg_attrdef'::regclass) then 'pg_class'::regclass " +
  "when f.cls = 'pg_constraint'::regclass then (select case when k.conrelid <> 0 then 'pg_class'::regclass when k.contypid <> 0 then 'pg_type'::regclass else 'pg_constraint'::regclass end from pg_constraint k where k.oid = f.oid) " +
  "else f.cls end as cls, " +
  "case when f.cls = 'pg_rewrite'::regclass then (select r.ev_class from pg_rewrite r where r.oid = f.oid) " +
  "when f.cls = 'pg_attrdef'::regclass then (select a.adrelid from pg_attrdef a where a.oid = f.oid) " +
  "when f.cls = 'pg_constraint'::regclass then (select coalesce(nullif(k.conrelid, 0), nullif(k.contypid, 0), k.oid) from pg_constraint k where k.oid = f.oid) " +
  "else f.oid end as oid from found f";

const RELKIND =
  "case c.relkind when 'r' then 'TABLE' when 'p' then 'TABLE' when 'f' then 'FOREIGN TABLE' when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' " +
  "when 'S' then 'SEQUENCE' when 'i' then 'INDEX' when 'I' then 'INDEX' when 'c' then 'TYPE' else 'TABLE' end";

// owner, name, type and what opens it, for the usual classes by their catalogues, else as the server names it
const DESCRIBED =
  `select n.nspname::text as owner, c.relname::text as name, ${RELKIND} as type, ''::text as extra from pg_class c join pg_namespace n on n.oid = c.relnamespace where x.cls = 'pg_class'::regclass and c.oid = x.oid ` +
  "union all select n.nspname::text, (p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')')::text, case p.prokind when 'p' then 'PROCEDURE' when 'a' then 'AGGREGATE' else 'FUNCTION' end, pg_get_function_identity_arguments(p.oid)::text " +
  "from pg_proc p join pg_namespace n on n.oid = p.pronamespace where x.cls = 'pg_proc'::regclass and p.oid = x.oid " +
  "union all select n.nspname::text, t.typname::text, case t.typtype when 'd' then 'DOMAIN' else 'TYPE' end, ''::text from pg_type t join pg_namespace n on n.oid = t.typnamespace where x.cls = 'pg_type'::regclass and t.oid = x.oid " +
  "union all select n.nspname::text, g.tgname::text, 'TRIGGER', c.relname::text from pg_trigger g join pg_class c on c.oid = g.tgrelid join pg_namespace n on n.oid = c.relnamespace where x.cls = 'pg_trigger'::regclass and g.oid = x.oid " +
  "union all select coalesce(i.schema, '')::text, coalesce(i.name, i.identity)::text, upper(i.type)::text, ''::text from pg_identify_object(x.cls, x.oid, 0) i " +
  "where x.cls not in ('pg_class'::regclass, 'pg_proc'::regclass, 'pg_type'::regclass, 'pg_trigger'::regclass)";

function listSql(kind: DependencyKind, found: string): string {
  return (
    `with target as (${TARGET[kind]}), parts as (${PARTS}), found as (${found}), owning as (${OWNING}) ` +
    `select distinct o.owner, o.name, o.type, 'VALID', o.extra from owning x cross join target t cross join lateral (${DESCRIBED}) o ` +
    "where not (x.cls = t.cls and x.oid = t.oid) and x.cls <> 'pg_namespace'::regclass " +
    "and o.owner not in ('pg_catalog', 'information_schema') and o.owner !~ '^pg_toast' order by 3, 1, 2"
  );
}

/** "Objects {name} references": what the object (or a part of it) stands on. */
export function usesQuery(kind: DependencyKind): string {
  return listSql(kind, "select d.refclassid as cls, d.refobjid as oid from pg_depend d join parts s on d.classid = s.cls and d.objid = s.oid where d.deptype in ('n', 'a')");
}

/** "Objects that reference {name}": what stands on the object. */
export function usedByQuery(kind: DependencyKind): string {
  return listSql(kind, "select d.classid as cls, d.objid as oid from pg_depend d join target t on d.refclassid = t.cls and d.refobjid = t.oid where d.deptype in ('n', 'a')");
}

/** The rows of an answer as the lists show them. */
export function dependencyRows(rows: (string | null)[][]): DependencyRow[] {
  return rows.map((r) => [r[0] ?? "", r[1] ?? "", r[2] ?? "", r[3] ?? "VALID", r[4] ?? ""]);
}

/** What a double-click on a row opens: a routine's window, else the object's properties. */
export type DependencyOpen =
  | { kind: "routine"; owner: string; name: string; type: "FUNCTION" | "PROCEDURE"; signature: string | null }
  | { kind: "properties"; type: string; name: string; schema: string | null; signature: string | null };

export function openOfRow(r: DependencyRow): DependencyOpen {
  const [owner, name, type, , extra] = r;
  const t = type.toUpperCase();
  const m = /^([^(]*)\((.*)\)$/s.exec(name);
  if (t === "FUNCTION" || t === "PROCEDURE") return { kind: "routine", owner, name: m ? m[1] : name, type: t, signature: m ? m[2] : extra || null };
  if (t === "AGGREGATE") return { kind: "properties", type: t, name: m ? m[1] : name, schema: owner || null, signature: m ? m[2] : extra || null };
  return { kind: "properties", type: t, name, schema: owner || null, signature: extra || null };
}
