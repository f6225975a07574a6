// Resolving an object request: a type word maps to its group; a name alone
// is looked up, ranked by the search path; the current schema is dropped.
import type { Connection } from "../../connection/model";
import { literal } from "../quoting";
import type { PageRef } from "./model";
import { groupOfType, pageOf, PAGES } from "./pages";
import type { WindowServices } from "./store";

export interface ObjectRequest {
  group?: string | null;
  type?: string | null;
  name: string;
  schema?: string | null;
  signature?: string | null;
}

const kindsSql = (name: string, schema: string | null) => {
  const n = literal(name);
  const where = schema ? `n.nspname = ${literal(schema)}` : "array_position(current_schemas(true), n.nspname) is not null";
  const rank = schema ? "0" : "array_position(current_schemas(true), n.nspname)";
  return (
    "select x.kind, x.schema_name, x.signature from (" +
    `select case c.relkind when 'r' then 'TABLE' when 'p' then 'PARTITIONED TABLE' when 'f' then 'FOREIGN TABLE' when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' when 'S' then 'SEQUENCE' when 'i' then 'INDEX' when 'I' then 'INDEX' end as kind, n.nspname as schema_name, null::text as signature, ${rank} as rank, 1 as sort, c.oid as o from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relname = ${n} and c.relkind in ('r', 'p', 'f', 'v', 'm', 'S', 'i', 'I') and ${where} ` +
    `union all select case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, n.nspname, pg_get_function_identity_arguments(p.oid), ${rank}, 2, p.oid from pg_proc p join pg_namespace n on n.oid = p.pronamespace where p.proname = ${n} and ${where} ` +
    `union all select case t.typtype when 'd' then 'DOMAIN' else 'TYPE' end, n.nspname, null, ${rank}, 3, t.oid from pg_type t join pg_namespace n on n.oid = t.typnamespace where t.typname = ${n} and ${where} ` +
    `union all select 'CONSTRAINT', n.nspname, c.relname, ${rank}, 4, k.oid from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace where k.conname = ${n} and ${where} ` +
    `union all select 'TRIGGER', n.nspname, c.relname, ${rank}, 5, t.oid from pg_trigger t join pg_class c on c.oid = t.tgrelid join pg_namespace n on n.oid = c.relnamespace where not t.tgisinternal and t.tgname = ${n} and ${where} ` +
    (schema ? "" : `union all select case when r.rolcanlogin then 'USER' else 'ROLE' end, null, null, 0, 6, r.oid from pg_roles r where r.rolname = ${n} `) +
    (schema ? "" : `union all select 'TABLESPACE', null, null, 0, 7, s.oid from pg_tablespace s where s.spcname = ${n} `) +
    ") x order by x.rank nulls last, x.sort, x.o limit 1"
  );
};

/** The lookup query: the first object of a name, by search path, then kind. */
export const lookupQuery = kindsSql;

interface Answer {
  results: { rows?: (string | null)[][] }[];
}

const currentSchemas = new Map<string, Promise<string>>();
export function currentSchema(services: Pick<WindowServices, "call">, c: Connection): Promise<string> {
  let hit = currentSchemas.get(c.id);
  if (!hit) {
    hit = services.call<Answer>("execute_query", { connection: c, sql: "select current_schema()", binds: {}, maxRows: 1 }).then((a) => a.results[0]?.rows?.[0]?.[0] ?? "");
    hit.catch(() => currentSchemas.delete(c.id)); // handled: a failed read is forgotten so the next one tries again
    currentSchemas.set(c.id, hit);
  }
  return hit;
}
export const forgetCurrentSchema = (connectionId: string) => void currentSchemas.delete(connectionId);

/** The reference a request opens, or null when nothing of that name is found. */
export async function resolve(services: Pick<WindowServices, "call">, c: Connection, request: ObjectRequest): Promise<PageRef | null> {
  let group = request.group && PAGES[request.group] ? request.group : request.group ?? null;
  if (!group && request.type) group = groupOfType(request.type);
  const global = !!group && !!pageOf(group).global;
  let schema = request.schema ?? null;
  let signature = request.signature ?? null;
  if (!global && (!group || !schema)) {
    const answer = await services.call<Answer>("execute_query", { connection: c, sql: lookupQuery(request.name, schema), binds: {}, maxRows: 1 });
    const row = answer.results[answer.results.length - 1]?.rows?.[0];
    const found = row ? groupOfType(row[0] ?? "") : null;
    if (row && found && (!group || found === group)) {
      group = found;
      schema = row[1] && row[1] !== "NULL" ? row[1] : schema;
      signature = signature ?? (row[2] && row[2] !== "NULL" ? row[2] : null);
    } else if (!group) return null;
  }
  if (!group) return null;
  if (!global && schema && schema === (await currentSchema(services, c))) schema = null;
  return { group, name: request.name, schema: global ? null : schema, signature };
}
