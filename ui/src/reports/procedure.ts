// Procedure sources: finding a routine by name, reading its overloads with
// the test window's reader, its outputs and input arguments, and one call
// per run on the window's session inside a read-only transaction that is
// always rolled back; each returned cursor is read with FETCH ALL.
import type { QueryResult } from "../grid/types";
import { generate, targetsOf, type Parameter as Argument, type Target, type Values } from "../testWindow/script";
import type { Kind, ReportData } from "./layout";
import type { ProcedureSource } from "./model";
import type { RunValues } from "./params";
import { toReportData } from "./runs";

export const MAX_CALL_ROWS = 100_000;

export interface Overload { identity: string; target: Target }
export interface Routine { schema: string; name: string; kind: "FUNCTION" | "PROCEDURE"; overloads: Overload[] }
export interface Output { key: string; label: string }

export interface ProcEnv {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  connection: { id: string } & Record<string, unknown>;
}

const unquote = (part: string) => (part.startsWith('"') ? part.slice(1, -1).replace(/""/g, '"') : part.toLowerCase());
const NAME_PART = /("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*)/.source;
const NAME = new RegExp(`^${NAME_PART}(?:\\.${NAME_PART})?$`);

/** NAME or SCHEMA.NAME as the catalogue spells them; null when the text is neither. */
export function parseRoutineName(text: string): { schema: string | null; name: string } | null {
  const m = NAME.exec(text.trim());
  if (!m) return null;
  return m[2] === undefined ? { schema: null, name: unquote(m[1]) } : { schema: unquote(m[1]), name: unquote(m[2]) };
}

/** The catalogue query that finds a routine; the names travel as binds. */
export function lookupSql(schema: string | null): string {
  return [
    "select n.nspname, p.proname, case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, pg_get_function_identity_arguments(p.oid), p.oid::text",
    "  from pg_proc p join pg_namespace n on n.oid = p.pronamespace",
    ` where p.proname = :routine_name and p.prokind in ('f', 'p', 'w') and ${schema === null ? "n.nspname = any (current_schemas(true))" : "n.nspname = :routine_schema"}`,
    " order by array_position(current_schemas(true), n.nspname::name), p.oid",
  ].join("\n");
}

const HEAD_SQL = "select p.pronargs::text, p.pronargdefaults::text, coalesce(pg_get_function_result(p.oid), ''), format_type(p.prorettype, null), case when p.proretset then 'Y' else 'N' end, case p.prokind when 'p' then 'P' else 'F' end from pg_proc p where p.oid = cast(:routine_oid as oid)";
const ARGS_SQL = "select a.ord::text, coalesce(p.proargnames[a.ord], ''), coalesce(p.proargmodes[a.ord]::text, 'i'), format_type(a.t, null) from pg_proc p cross join lateral unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality a(t, ord) where p.oid = cast(:routine_oid as oid) order by a.ord";

interface Page { columns: string[]; rows: string[][]; nulls?: number[][] }
async function rowsOf(env: ProcEnv, sql: string, binds: Record<string, string>, count: number): Promise<(string | null)[][]> {
  const page = await env.call<Page>("fetch_result_rows", { connection: env.connection, sql, offset: 0, count, binds, lobMode: "preview" });
  return (page?.rows ?? []).map((row, i) => {
    const nulls = new Set(page.nulls?.[i] ?? []);
    return row.map((v, c) => (nulls.has(c) ? null : v));
  });
}

/** Finds a routine and reads each overload of it in the first schema that has it. */
export async function findRoutine(env: ProcEnv, text: string): Promise<Routine> {
  const given = text.trim();
  const parsed = parseRoutineName(given);
  if (!parsed) throw new Error(`"${given}" is not a function or procedure name. Write NAME or SCHEMA.NAME.`);
  const binds: Record<string, string> = { routine_name: parsed.name };
  if (parsed.schema !== null) binds.routine_schema = parsed.schema;
  const rows = await rowsOf(env, lookupSql(parsed.schema), binds, 100);
  if (!rows.length) throw new Error(`No function or procedure ${given} was found that you can run.`);
  const schema = rows[0][0] ?? "";
  const overloads: Overload[] = [];
  for (const row of rows.filter((r) => r[0] === schema)) {
    try {
      const oid = row[4] ?? "";
      const head = await rowsOf(env, HEAD_SQL, { routine_oid: oid }, 10);
      const args = await rowsOf(env, ARGS_SQL, { routine_oid: oid }, 1000);
      const target = targetsOf(head[0], args)[0];
      if (target) overloads.push({ identity: row[3] ?? "", target });
    } catch {
      // an overload that cannot be read is left out
    }
  }
  if (!overloads.length) throw new Error(`${given} could not be read.`);
  return { schema, name: rows[0][1] ?? parsed.name, kind: rows[0][2] === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", overloads };
}

export const routineLabel = (r: Routine) => `${r.schema}.${r.name}`;

export const chooseOverload = (r: Routine, overload: string) => r.overloads.find((o) => o.identity === overload) ?? r.overloads[0];

/** A mode as PostgreSQL writes it. */
export const modeText = (mode: string) => (mode === "IN OUT" ? "INOUT" : mode);

const isSet = (t: Target) => !!t.returnType && (t.returnType.startsWith("SETOF") || t.returnType.startsWith("TABLE"));

/** What a routine can show: its non-IN cursor arguments, then its rows or returned cursor. */
export function outputsOf(t: Target): Output[] {
  const out: Output[] = t.parameters.filter((p) => p.cursor && p.mode !== "IN").map((p) => ({ key: p.name, label: `${p.name} (${modeText(p.mode)})` }));
  if (t.kind === "FUNCTION" && isSet(t)) out.push({ key: "@result", label: "The rows it returns" });
  else if (t.kind === "FUNCTION" && t.returnCursor) out.push({ key: "@result", label: "Return value" });
  return out;
}

export const noOutputMessage = (r: Routine) =>
  `${routineLabel(r)} returns no rows (no RETURNS TABLE or SETOF, no refcursor result or OUT refcursor argument).`;

const isComplex = (p: Argument) => !p.cursor && /^(record|any\w*|internal|cstring|trigger|event_trigger)$|\[\]$/i.test(p.dataType.trim());

/** The arguments the report fills in: inputs that are neither cursors nor records. */
export const inputArguments = (t: Target) => t.parameters.filter((p) => p.mode !== "OUT" && !p.cursor && !isComplex(p));
export const otherArguments = (t: Target) => t.parameters.filter((p) => !inputArguments(t).includes(p));

/** The call's argument values: ":NAME" takes a parameter, '…' is unquoted, empty is NULL. */
export function argumentValues(t: Target, args: Record<string, string>, values: RunValues): Values {
  const out: Values = {};
  for (const p of inputArguments(t)) {
    const text = (args[p.name] ?? "").trim();
    let v = text;
    const bind = /^:([A-Za-z_][A-Za-z0-9_$#]*)$/.exec(text);
    if (bind) {
      const x = values[bind[1].toUpperCase()];
      v = Array.isArray(x) ? x.join(",") : x ?? "";
    } else if (/^'[\s\S]*'$/.test(text) && text.length >= 2) v = text.slice(1, -1).replace(/''/g, "'");
    out[p.name] = v === "" ? { value: "", isNull: true } : { value: v, isNull: false };
  }
  return out;
}

export function procedureKind(baseType: string): Kind {
  const b = (baseType || "").toUpperCase();
  if (b.startsWith("NUMBER") || b.startsWith("INTEGER")) return "number";
  if (b === "DATE" || b.startsWith("TIMESTAMP")) return "date";
  return "text";
}

interface Outcome { result: QueryResult | null; error: { message: string } | null }

/** What one call gave: each output's rows or error, and the outputs it returned. */
export interface CallResult { outputs: Record<string, { data?: ReportData; error?: string }>; returned: string[] }

const quoted = (name: string) => `"${name.replace(/"/g, '""')}"`;
const withoutHead = (block: string) => block.split("\n").filter((l, i, all) => !(l.startsWith("--") && all.slice(0, i).every((x) => x.startsWith("--")))).join("\n");

/** Calls the routine once on the session, reads every returned cursor, and rolls back. */
export async function callRoutine(env: ProcEnv, sessionId: string, r: Routine, o: Overload, values: Values, now: () => number = Date.now): Promise<CallResult> {
  const exec = (sql: string, binds: Record<string, string> = {}) =>
    env.call<Outcome>("execute_worksheet_statement", { connection: env.connection, sessionId, sql, binds, options: { lobMode: "preview", pageSize: MAX_CALL_ROWS } });
  const begin = await exec("begin transaction read only");
  if (begin?.error) throw new Error(begin.error.message);
  try {
    const g = generate({ owner: r.schema, name: r.name }, o.target, values);
    const t0 = now();
    const ran = await exec(withoutHead(g.block), g.binds);
    if (ran?.error) throw new Error(ran.error.message);
    const result: CallResult = { outputs: {}, returned: [] };
    const res = ran?.result;
    const cell = (column: string): string | null => {
      if (!res || !res.rows.length) return null;
      const i = res.columns.findIndex((c) => c.toLowerCase() === column.toLowerCase());
      if (i < 0 || res.nulls?.[0]?.includes(i)) return null;
      return res.rows[0][i] ?? null;
    };
    for (const out of outputsOf(o.target)) {
      if (out.key === "@result" && isSet(o.target)) {
        if (res) {
          result.outputs["@result"] = { data: toReportData(res, now() - t0, now(), procedureKind) };
          result.returned.push("@result");
        }
        continue;
      }
      const cursor = cell(out.key === "@result" ? "result" : out.key);
      if (cursor == null) continue;
      result.returned.push(out.key);
      const f0 = now();
      try {
        const fetched = await exec(`fetch all from ${quoted(cursor)}`);
        if (fetched?.error) result.outputs[out.key] = { error: fetched.error.message };
        else if (!fetched?.result) result.outputs[out.key] = { error: "No rows came back." };
        else result.outputs[out.key] = { data: toReportData(fetched.result, now() - f0, now(), procedureKind) };
      } catch (e) {
        result.outputs[out.key] = { error: e instanceof Error ? e.message : String(e) };
      }
    }
    return result;
  } finally {
    await exec("rollback").catch(() => undefined); // the first failure is the one reported; a failed rollback ends the transaction too
  }
}

/** The data of the output a source shows, or the message why there is none. */
export function shownOutput(r: Routine, o: Overload, call: CallResult, cursor: string): ReportData {
  const outputs = outputsOf(o.target);
  const out = outputs.find((x) => x.key === cursor) ?? outputs[0];
  if (!out) throw new Error(noOutputMessage(r));
  const got = call.outputs[out.key];
  if (!call.returned.includes(out.key) || !got) {
    const others = call.returned.map((k) => (k === "@result" ? "its return value" : outputs.find((x) => x.key === k)?.label ?? k));
    throw new Error(`${routineLabel(r)} did not return ${out.label} open${others.length ? ` (it returned ${others.join(", ")})` : ""}.`);
  }
  if (got.error) throw new Error(got.error);
  return got.data!;
}

/**
 * One lookup per connection and name while the program runs; failures are
 * tried again. Names are keyed as the catalogue spells them, so sales.F and
 * SALES.f share a lookup while "F" and "f" (two routines) do not.
 */
const routines = new Map<string, Promise<Routine>>();
export function lookupRoutine(env: ProcEnv, name: string, again = false): Promise<Routine> {
  const parsed = parseRoutineName(name);
  const key = `${env.connection.id}|${parsed ? JSON.stringify([parsed.schema, parsed.name]) : name.trim()}`;
  if (again) routines.delete(key);
  let p = routines.get(key);
  if (!p) {
    p = findRoutine(env, name);
    routines.set(key, p);
    p.catch(() => routines.delete(key)); // handled: a failed read is forgotten so the next one tries again
  }
  return p;
}

/** Calls shared inside one run: the same routine, overload and argument values are called once. */
export type CallCache = Map<string, Promise<CallResult>>;

/** Runs a procedure source on the window's session. */
export async function runProcedureSource(env: ProcEnv, sessionId: string, proc: ProcedureSource, values: RunValues, calls: CallCache): Promise<ReportData> {
  if (!proc.name.trim()) throw new Error("Choose the report's procedure first.");
  const r = await lookupRoutine(env, proc.name);
  const o = chooseOverload(r, proc.overload);
  if (!outputsOf(o.target).length) throw new Error(noOutputMessage(r));
  const args = argumentValues(o.target, proc.args, values);
  const key = JSON.stringify([r.schema, r.name, o.identity, args]);
  let call = calls.get(key);
  if (!call) {
    call = callRoutine(env, sessionId, r, o, args);
    calls.set(key, call);
  }
  return shownOutput(r, o, await call, proc.cursor);
}
