// Choice lists of report parameters: the query that lists them (typed in,
// or built from a table), reading it outside the window's session, the key
// that tells when a list must be read again, and how values are shown.
import { dependencies, expandBinds, MAX_VALUES, reportParameters, runValues, trimQuery } from "./params";
import type { Parameter, ReportDefinition } from "./model";

export const MAX_CHOICE_ROWS = 5000;

export interface Choice { value: string; label: string }
export interface ChoiceState {
  key: string;
  status: "loading" | "ready" | "error";
  choices: Choice[];
  error: string | null;
  truncated: boolean;
}

const titleOf = (p: Parameter) => p.title.trim() || p.name;
const PART = /^("([^"]|"")+"|[A-Za-z][A-Za-z0-9_$#]*)$/;
const isPart = (t: string) => PART.test(t);

/** The query that lists a parameter's choices, or the message why there is none. */
export function listQuery(p: Parameter): { sql: string } | { error: string } {
  if (p.source === "text") return { error: `${titleOf(p)} is typed in: it has no list.` };
  if (p.source === "query") {
    const sql = trimQuery(p.query);
    return sql ? { sql } : { error: `Enter the query that lists the choices of ${titleOf(p)}.` };
  }
  const table = p.table.trim();
  const parts = splitName(table);
  if (!parts || parts.length > 2 || !parts.every(isPart)) return { error: `Enter the table of ${titleOf(p)} (TABLE or OWNER.TABLE).` };
  const value = p.valueColumn.trim();
  if (!isPart(value)) return { error: `Enter the value column of ${titleOf(p)}.` };
  const label = p.labelColumn.trim();
  if (label && !isPart(label)) return { error: `The label column of ${titleOf(p)} is not a column name.` };
  const lines = [`select distinct ${value}, ${label || value}`, `  from ${table}`];
  const parent = p.parent.trim().toUpperCase();
  if (parent) {
    // the parent is written into the text as a bind: only a bind name may stand there
    if (!/^[A-Z_][A-Z0-9_$#]*$/.test(parent)) return { error: `The parameter that filters ${titleOf(p)} is not a parameter name.` };
    const column = p.parentColumn.trim();
    if (!isPart(column)) return { error: `Enter the column of ${table} that ${parent} filters.` };
    lines.push(` where (:${parent} is null or ${column} in (:${parent}))`);
  }
  lines.push(" order by 2");
  return { sql: lines.join("\n") };
}

/** NAME or OWNER.NAME split at the dot outside double quotes; null when a quote is left open. */
function splitName(text: string): string[] | null {
  const out: string[] = [];
  let cur = "";
  let quoted = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    if (ch === "." && !quoted) {
      out.push(cur);
      cur = "";
    } else cur += ch;
  }
  if (quoted) return null;
  out.push(cur);
  return out;
}

/** What a list depends on: its query (or error), the values of the parameters it uses, the connection. */
export function choiceKey(r: ReportDefinition, p: Parameter, connectionId: string): string {
  const all = reportParameters(r);
  const values = runValues(r);
  const q = listQuery(p);
  const deps = dependencies(p, all).map((d) => [d, values[d] ?? ""]);
  return JSON.stringify(["sql" in q ? q.sql : `!${q.error}`, deps, connectionId]);
}

/** Choices from a list's rows: first values each once, nulls skipped, in row order. */
export function choicesOf(rows: (string | null)[][]): Choice[] {
  const seen = new Set<string>();
  const out: Choice[] = [];
  for (const row of rows) {
    const v = row[0];
    if (v == null || seen.has(v)) continue;
    seen.add(v);
    const label = row.length > 1 && row[1] != null ? row[1] : v;
    out.push({ value: v, label });
  }
  return out;
}

interface Page { columns: string[]; rows: string[][]; nulls?: number[][]; hasNextPage?: boolean }
export interface ChoiceEnv {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  connection: { id: string } & Record<string, unknown>;
}

/** Reads a list like a report query, without the window's session and with a cap of 5,000 rows. */
export async function readChoices(env: ChoiceEnv, r: ReportDefinition, p: Parameter): Promise<{ choices: Choice[]; truncated: boolean }> {
  const q = listQuery(p);
  if ("error" in q) throw new Error(q.error);
  const ex = expandBinds(q.sql, runValues(r));
  const page = await env.call<Page>("fetch_result_rows", {
    connection: env.connection, sql: ex.sql, offset: 0, count: MAX_CHOICE_ROWS, binds: ex.binds, lobMode: "preview",
  });
  const rows = (page?.rows ?? []).map((row, i) => {
    const nulls = new Set(page.nulls?.[i] ?? []);
    return row.map((v, c) => (nulls.has(c) ? null : v));
  });
  return { choices: choicesOf(rows), truncated: !!page?.hasNextPage };
}

/** Whether a list must be read when its chooser opens. */
export const needsRead = (st: ChoiceState | undefined, key: string) => !st || st.key !== key || st.status === "error";

/** The values of a parameter as a list. */
export const valueList = (v: string | string[] | undefined): string[] => (Array.isArray(v) ? v : v ? [v] : []);

const labelOf = (v: string, st: ChoiceState | undefined) => st?.choices.find((c) => c.value === v)?.label ?? v;

/** A value as shown in the header and the window: by its label when the list is known. */
export function shownValue(v: string | string[] | undefined, st: ChoiceState | undefined): string {
  return valueList(v).map((x) => labelOf(x, st)).join(", ");
}

/** The text of a list parameter's button in the parameter bar. */
export function chooserText(p: Parameter, v: string | string[] | undefined, st: ChoiceState | undefined): string {
  const list = valueList(v);
  if (list.length > 2) return `${list.length} chosen`;
  if (list.length) return list.map((x) => labelOf(x, st)).join(", ");
  if (!p.allowNull) return "Choose…";
  return p.multiple ? "All (none chosen)" : "(none)";
}

/** Choices whose label or value holds the search, ignoring case. */
export function filterChoices(choices: Choice[], search: string): Choice[] {
  const s = search.trim().toLowerCase();
  if (!s) return choices;
  return choices.filter((c) => c.label.toLowerCase().includes(s) || c.value.toLowerCase().includes(s));
}

/** "Choose all" (or those shown): the chosen values plus the shown ones, at most 1,000. */
export function chooseAll(chosen: string[], shown: Choice[]): string[] {
  const out = [...chosen];
  for (const c of shown) {
    if (out.length >= MAX_VALUES) break;
    if (!out.includes(c.value)) out.push(c.value);
  }
  return out;
}

/** Toggles one value of a multi-value parameter. */
export const toggleValue = (chosen: string[], value: string) => (chosen.includes(value) ? chosen.filter((x) => x !== value) : [...chosen, value]);

/** The count line under the list. */
export function countLine(chosen: number, shown: number, all: number, truncated: boolean): string {
  return `${chosen} chosen · ${shown} of ${all}${truncated ? " · only the first ones are listed" : ""}`;
}

interface ChoiceStore {
  get(id: string): { def: ReportDefinition; choices?: Record<string, ChoiceState> } | undefined;
  patch(id: string, p: { choices: Record<string, ChoiceState> }): void;
}

/**
 * Reads a parameter's list when its key changed or the last read failed
 * (always with `again`). The previous choices stay shown while reading, and
 * an answer whose key is no longer current is dropped.
 */
export async function loadChoices(store: ChoiceStore, windowId: string, name: string, env: ChoiceEnv | null, again = false): Promise<void> {
  const s = store.get(windowId);
  const p = s && reportParameters(s.def).find((x) => x.name === name);
  if (!s || !p || p.source === "text") return;
  const setState = (st: ChoiceState) => store.patch(windowId, { choices: { ...(store.get(windowId)?.choices ?? {}), [name]: st } });
  const old = s.choices?.[name];
  if (!env) {
    setState({ key: "", status: "error", choices: old?.choices ?? [], error: "Connect to a database to read the choices.", truncated: false });
    return;
  }
  const key = choiceKey(s.def, p, env.connection.id);
  if (!again && !needsRead(old, key)) return;
  setState({ key, status: "loading", choices: old?.choices ?? [], error: null, truncated: old?.truncated ?? false });
  let next: ChoiceState;
  try {
    const got = await readChoices(env, s.def, p);
    next = { key, status: "ready", choices: got.choices, error: null, truncated: got.truncated };
  } catch (e) {
    next = { key, status: "error", choices: [], error: e instanceof Error ? e.message : String(e), truncated: false };
  }
  const cur = store.get(windowId);
  const curP = cur && reportParameters(cur.def).find((x) => x.name === name);
  if (!cur || !curP || choiceKey(cur.def, curP, env.connection.id) !== key || cur.choices?.[name]?.key !== key) return;
  setState(next);
}
