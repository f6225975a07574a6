// The catalogue texts of the Session Manager. Everything is read with
// plain queries; only the signals (and vacuum) change anything.

const lines = (list: string[]) => list.map((l) => `${l}\n`).join("");

export const SESSIONS_SQL = lines([
  "-- Session Manager: every process of the server (pg_stat_activity) and the processes in the way of each one.",
  "-- Another role's statement reads <insufficient privilege> without pg_read_all_stats (or superuser).",
  "select a.pid as pid,",
  "       a.usename as username,",
  "       a.datname as database_name,",
  "       a.state as state,",
  "       a.backend_type as backend_type,",
  "       a.application_name as application_name,",
  "       host(a.client_addr) as client_addr,",
  "       a.client_hostname as client_hostname,",
  "       a.client_port as client_port,",
  "       to_char(a.backend_start, 'YYYY-MM-DD HH24:MI:SS') as backend_start,",
  "       floor(extract(epoch from now() - a.xact_start)) as xact_seconds,",
  "       floor(extract(epoch from now() - a.query_start)) as query_seconds,",
  "       floor(extract(epoch from now() - a.state_change)) as state_seconds,",
  "       a.wait_event_type as wait_event_type,",
  "       a.wait_event as wait_event,",
  "       a.query as query,",
  "       a.backend_xmin::text as backend_xmin,",
  "       array_to_string(pg_blocking_pids(a.pid), ',') as blocked_by,",
  "       case when a.pid = pg_backend_pid() then 'Y' end as is_current",
  "  from pg_stat_activity a",
  " order by case a.state when 'active' then 0 when 'idle in transaction' then 1 when 'idle in transaction (aborted)' then 1 else 2 end,",
  "          a.usename nulls last, a.pid",
]);

export const LOCKS_SQL = lines([
  "-- Locks a process holds or waits for (pg_locks), waits first, with the locked table.",
  "select case when l.granted then 'Held' else 'Waiting' end as status,",
  "       l.locktype as lock_type,",
  "       l.mode as mode,",
  "       case when l.relation is not null then l.relation::regclass::text end as relation,",
  "       l.page as page,",
  "       l.tuple as tuple,",
  "       l.transactionid::text as transaction_id,",
  "       l.virtualxid as virtual_transaction,",
  "       case when l.locktype = 'advisory' then l.classid::text || ':' || l.objid::text end as advisory_key",
  "  from pg_locks l",
  " where l.pid = :pid",
  " order by l.granted, l.locktype, l.relation",
]);

export const PROGRESS_SQL = lines([
  "-- What a process is doing that PostgreSQL reports progress for: one query per view, each run on its own (a view",
  "-- missing from an older server is skipped). Columns: operation, phase, relation, done, total, unit.",
  "select 'VACUUM' as operation, p.phase as phase, p.relid::regclass::text as relation, p.heap_blks_scanned as done, p.heap_blks_total as total, 'blocks' as unit from pg_stat_progress_vacuum p where p.pid = :pid;",
  "select p.command as operation, p.phase as phase, p.relid::regclass::text as relation, p.blocks_done as done, p.blocks_total as total, 'blocks' as unit from pg_stat_progress_create_index p where p.pid = :pid;",
  "select p.command as operation, p.phase as phase, p.relid::regclass::text as relation, p.heap_blks_scanned as done, p.heap_blks_total as total, 'blocks' as unit from pg_stat_progress_cluster p where p.pid = :pid;",
  "select 'ANALYZE' as operation, p.phase as phase, p.relid::regclass::text as relation, p.sample_blks_scanned as done, p.sample_blks_total as total, 'blocks' as unit from pg_stat_progress_analyze p where p.pid = :pid;",
  "select 'BASE BACKUP' as operation, p.phase as phase, null::text as relation, p.backup_streamed as done, p.backup_total as total, 'bytes' as unit from pg_stat_progress_basebackup p where p.pid = :pid;",
  "select p.command || ' (' || p.type || ')' as operation, '' as phase, p.relid::regclass::text as relation, p.bytes_processed as done, nullif(p.bytes_total, 0) as total, 'bytes' as unit from pg_stat_progress_copy p where p.pid = :pid;",
]);

/** Cut after each ";" ending a line; comment lines dropped; empty pieces dropped. */
export function splitStatements(text: string): string[] {
  return text
    .split(/;[ \t]*(?:\r?\n|$)/)
    .map((piece) =>
      piece
        .split(/\r?\n/)
        .filter((l) => !/^\s*--/.test(l))
        .join("\n")
        .trim(),
    )
    .filter((p) => p !== "");
}

export type Signal = "cancel" | "terminate";

/**
 * The signal statement. It reaches only the process the user confirmed: the
 * same pid with the same start time, so a pid reused meanwhile is left alone.
 */
export function signalSql(kind: Signal, pid: unknown): string {
  if (typeof pid !== "number" || !Number.isInteger(pid) || pid <= 0) throw new Error(`Invalid process id: ${String(pid)}`);
  const fn = kind === "cancel" ? "pg_cancel_backend" : "pg_terminate_backend";
  return `select ${fn}(a.pid) from pg_stat_activity a where a.pid = ${pid} and to_char(a.backend_start, 'YYYY-MM-DD HH24:MI:SS') = :started`;
}
