// The one place a run is recorded: the window's executed list and the SQL
// history. A statement matching the exclude patterns goes to neither.
import type { WindowDeps } from "../session/deps";
import type { HistoryEntry, HistoryStore, RunMode, RunStatus } from "./historyStore";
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

/** Records one executed statement of window `id`; answers the history entry, if one was made. */
export function recordRun(deps: WindowDeps, history: HistoryStore | null, id: string, run: RunToRecord): HistoryEntry | null {
  const conn = deps.connectionOf(id);
  const cid = conn?.id ?? null;
  const sql = run.sql.trim();
  if (!sql || excluded(sql, deps.pref("sql.history.excludePatterns", cid))) return null;
  deps.store.recordExecuted(id, sql, run.status);
  const rec = deps.store.get(id);
  if (!history || rec?.historyEnabled === false) return null;
  return history.record({
    sql,
    connectionId: cid ?? "",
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
  });
}
