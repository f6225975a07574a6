// The one place a run is recorded: the window's executed list and the SQL
// history. A statement matching the exclude patterns goes to neither.
import type { WindowDeps } from "../session/deps";
import type { HistoryEntry, HistoryStore, RunMode, RunRecord, RunStatus } from "./historyStore";
import { databaseKey } from "./historyStore";
import { excluded } from "./secrets";

export interface RunToRecord {
  sql: string;
  status: RunStatus;
  mode: RunMode;
  durationMs: number;
  rows?: number | null;
  error?: string | null;
  name?: string;
  description?: string;
  tags?: string[];
  binds?: Record<string, string>;
}

/** True when the statement must stay out of the executed list and the history. */
export function excludedFromRecords(deps: WindowDeps, id: string, sql: string): boolean {
  const cid = deps.connectionOf(id)?.id ?? null;
  const text = sql.trim();
  return !text || excluded(text, deps.pref("sql.history.excludePatterns", cid));
}

/** The history part alone, for callers that keep the executed list themselves. */
export function recordHistory(deps: WindowDeps, history: HistoryStore | null, id: string, run: RunToRecord): HistoryEntry | null {
  const r = history ? historyRecord(deps, id, run) : null;
  return r && history ? history.record(r) : null;
}

/** What the history takes of a run of window `id`, or null when the window keeps no history or the statement is excluded. */
export function historyRecord(deps: WindowDeps, id: string, run: RunToRecord): RunRecord | null {
  const conn = deps.connectionOf(id);
  const sql = run.sql.trim();
  const rec = deps.store.get(id);
  if (rec?.historyEnabled === false || excludedFromRecords(deps, id, sql)) return null;
  return {
    sql,
    connectionId: conn?.id ?? "",
    connectionName: conn?.name ?? "",
    database: databaseKey(conn),
    schema: rec?.schema || rec?.user || conn?.username || "",
    windowTitle: deps.windowTitle(id),
    mode: run.mode,
    durationMs: run.durationMs,
    status: run.status,
    ...(run.rows != null ? { rows: run.rows } : {}),
    ...(run.error ? { error: run.error } : {}),
    ...(run.name ? { name: run.name } : {}),
    ...(run.description ? { description: run.description } : {}),
    ...(run.tags?.length ? { tags: run.tags } : {}),
    ...(run.binds && Object.keys(run.binds).length ? { binds: run.binds } : {}),
  };
}

/** Records one executed statement of window `id`; answers the history entry, if one was made. */
export function recordRun(deps: WindowDeps, history: HistoryStore | null, id: string, run: RunToRecord): HistoryEntry | null {
  if (excludedFromRecords(deps, id, run.sql)) return null;
  deps.store.recordExecuted(id, run.sql.trim(), run.status);
  return recordHistory(deps, history, id, run);
}
