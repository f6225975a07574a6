// Report runs: the window registry, the run of the main query and each
// dataset on the window's own session, and the data the layout receives.
import type { QueryResult } from "../grid/types";
import { tokenizeSql } from "../code/lexer";
import type { Kind, ReportData } from "./layout";
import { fitLayout, datasetDefinition, type ReportDefinition } from "./model";
import { dropUnused, expandBinds, parameterProblem, parametersInUse, runValues, trimQuery, type RunValues } from "./params";
import { runProcedureSource, type CallCache } from "./procedure";
import type { ChoiceState } from "./choices";

export const MAX_ROWS = 200_000;

export interface WindowState {
  def: ReportDefinition;
  saved: string;
  data: ReportData | null;
  error: string | null;
  datasetData: Record<string, ReportData>;
  datasetErrors: Record<string, string>;
  activeDataset: string | null;
  running: boolean;
  stopping: boolean;
  filePath: string | null;
  modified: boolean;
  designerOpen: boolean;
  runId: number;
  sessions: string[];
  /** Choice lists of list parameters, by parameter name. */
  choices?: Record<string, ChoiceState>;
  /** The parameters in use at the last run. */
  inUse?: string[];
  /** The parameter values of the run whose rows the window holds. */
  ranValues?: RunValues;
}

export class ReportStore {
  private states = new Map<string, WindowState>();
  private listeners = new Set<() => void>();
  get = (id: string) => this.states.get(id);
  set(id: string, s: WindowState): void {
    this.states.set(id, s);
    this.tell();
  }
  patch(id: string, p: Partial<WindowState>): void {
    const s = this.states.get(id);
    if (!s) return;
    this.states.set(id, { ...s, ...p });
    this.tell();
  }
  drop(id: string): void {
    this.states.delete(id);
    this.tell();
  }
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private tell() {
    for (const l of this.listeners) l();
  }
}

export interface RunEnv {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  connection: { id: string } & Record<string, unknown>;
  now?: () => number;
}

export const sessionIdOf = (connectionId: string, windowId: string) => `${connectionId}:report:${windowId}`;

export function kindOf(baseType: string): Kind {
  const b = (baseType || "").toUpperCase();
  if (/^(NUMBER|FLOAT|BINARY_FLOAT|BINARY_DOUBLE|INTEGER)/.test(b)) return "number";
  if (b === "DATE" || b.startsWith("TIMESTAMP")) return "date";
  return "text";
}

/** Whether a text starts, after comments and blanks, as a reading query. */
export function startsAsQuery(sql: string): boolean {
  const first = tokenizeSql(sql).find((t) => !["whitespace", "newline", "lineComment", "blockComment"].includes(t.type));
  if (!first) return false;
  if (first.text === "(") return true;
  return first.type === "word" && ["SELECT", "WITH", "VALUES", "TABLE"].includes(first.text.toUpperCase());
}

export const NOT_A_QUERY = "The report's query must be a SELECT (or WITH) statement.";

export function toReportData(r: QueryResult, elapsedMs: number, fetchedAt: number, kind: (baseType: string) => Kind = kindOf): ReportData {
  const kinds = r.columns.map((_, i) => kind(r.columnMeta?.[i]?.baseType ?? ""));
  const rows = r.rows.map((row, i) => {
    const nulls = new Set(r.nulls?.[i] ?? []);
    return row.map((v, c) => (nulls.has(c) ? null : v));
  });
  const iso = r.iso ?? [];
  const dateOnly = new Set<string>();
  r.columns.forEach((c, ci) => {
    if (kinds[ci] !== "date") return;
    const values = iso.map((x) => x?.[ci]).filter((v): v is string => !!v);
    if (values.length && values.every((v) => !/[T ]/.test(v) || /[T ]00:00(:00)?$/.test(v))) dateOnly.add(c);
  });
  return { columns: [...r.columns], kinds, rows, iso, dateOnly, truncated: !!r.hasNextPage, elapsedMs, fetchedAt };
}

/** Runs one query source on the window's session. */
export async function runQuerySource(env: RunEnv, sessionId: string, sql: string, values: RunValues): Promise<ReportData> {
  const text = trimQuery(sql);
  if (!text) throw new Error("Enter the query first.");
  // only reading statements are sent; the core keeps the fetch read-only as well
  if (!startsAsQuery(text)) throw new Error(NOT_A_QUERY);
  const ex = expandBinds(text, values);
  const now = env.now ?? Date.now;
  const t0 = now();
  const r = await env.call<QueryResult>("fetch_result_rows", {
    connection: env.connection, sql: ex.sql, offset: 0, count: MAX_ROWS, binds: ex.binds, sessionId, lobMode: "preview",
  });
  if (!r || !Array.isArray(r.columns) || !r.columns.length) throw new Error(NOT_A_QUERY);
  return toReportData(r, now() - t0, now());
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Runs the report of a window; answers false when it did not start. */
export async function runReport(store: ReportStore, windowId: string, env: RunEnv): Promise<boolean> {
  const s = store.get(windowId);
  if (!s || s.running) return false;
  const pruned = dropUnused(s.def, s.inUse ?? []);
  const def = pruned.def;
  if (pruned.changed) store.patch(windowId, { def, modified: true });
  if (def.source === "procedure" ? !def.procedure.name.trim() : !def.sql.trim()) {
    store.patch(windowId, { error: def.source === "procedure" ? "Choose the report's procedure first." : "Enter the report's query first." });
    return false;
  }
  const values = runValues(def);
  const problem = parameterProblem(def, values);
  if (problem) {
    store.patch(windowId, { error: problem });
    return false;
  }
  const runId = s.runId + 1;
  const sessionId = sessionIdOf(env.connection.id, windowId);
  store.patch(windowId, { running: true, stopping: false, error: null, datasetErrors: {}, runId, inUse: parametersInUse(def), sessions: s.sessions.includes(sessionId) ? s.sessions : [...s.sessions, sessionId] });
  const current = () => store.get(windowId)?.runId === runId && !store.get(windowId)?.stopping;
  // a routine shown by several sources is called once per run
  const calls: CallCache = new Map();
  const runSource = (x: { source: string; sql: string; procedure: ReportDefinition["procedure"] }) =>
    x.source === "procedure" ? runProcedureSource(env, sessionId, x.procedure, values, calls) : runQuerySource(env, sessionId, x.sql, values);
  let main: ReportData | null = null;
  let error: string | null = null;
  try {
    main = await runSource(def);
  } catch (e) {
    error = message(e);
  }
  const datasetData: Record<string, ReportData> = {};
  const datasetErrors: Record<string, string> = {};
  for (const ds of def.datasets) {
    if (!current()) break;
    try {
      datasetData[ds.id] = await runSource(ds);
    } catch (e) {
      datasetErrors[ds.id] = `${ds.name}: ${message(e)}`;
    }
  }
  const now = store.get(windowId);
  if (!now || now.runId !== runId) return true;
  if (now.stopping) {
    store.patch(windowId, { running: false, stopping: false, error: "Stopped: the report was not run to the end." });
    return true;
  }
  // each layout follows the columns its run returned
  let next = now.def;
  let changed = false;
  if (main) {
    const f = fitLayout(next, main.columns, main.kinds);
    next = { ...next, ...f.def };
    changed ||= f.changed;
  }
  next = {
    ...next,
    datasets: next.datasets.map((ds) => {
      const d = datasetData[ds.id];
      if (!d) return ds;
      const f = fitLayout(ds, d.columns, d.kinds);
      changed ||= f.changed;
      return f.def;
    }),
  };
  // a failed query leaves no rows behind: the old ones would pass for this run's
  const kept = { ...now.datasetData, ...datasetData };
  for (const id of Object.keys(datasetErrors)) delete kept[id];
  store.patch(windowId, {
    running: false, def: next, modified: now.modified || changed, error,
    data: main, datasetData: kept, datasetErrors, ranValues: values,
  });
  return true;
}

/** The status line after a run, for the dataset shown. */
export function runStatus(s: WindowState): string {
  const errors = [s.error, ...Object.values(s.datasetErrors)].filter(Boolean) as string[];
  if (errors.length) return errors[0].split("\n")[0];
  const ds = s.activeDataset ? s.def.datasets.find((d) => d.id === s.activeDataset) : undefined;
  const data = ds ? s.datasetData[ds.id] : s.data;
  if (!data) return "";
  const name = s.def.datasets.length ? `${ds ? ds.name : s.def.mainName}: ` : "";
  return `${name}${data.rows.length.toLocaleString("en-US")} rows${data.truncated ? " (first 200,000 only)" : ""} · ${data.columns.length} columns · ${(data.elapsedMs / 1000).toFixed(1)} s`;
}

export { datasetDefinition };
