// The Vacuum and bloat and Replication pages' texts and what they compute:
// table records, marks, vacuum statements and the replication flags.
import { reader, type QueryRows } from "./model";

const lines = (list: string[]) => list.map((l) => `${l}\n`).join("");

export const SERVER_SQL = lines([
  "-- The database's settings and state the Vacuum and bloat page shows above its tables.",
  "select current_database() as database_name,",
  "       pg_database_size(d.oid) as database_bytes,",
  "       age(d.datfrozenxid) as xid_age,",
  "       current_setting('autovacuum_freeze_max_age') as freeze_max_age,",
  "       current_setting('autovacuum') as autovacuum,",
  "       current_setting('track_counts') as track_counts",
  "  from pg_database d",
  " where d.datname = current_database()",
]);

export const TABLES_SQL = lines([
  "-- Vacuum and bloat: each table's live and dead rows (dead rows are the bloat vacuum reclaims), its size, when",
  "-- autovacuum will vacuum it (its own thresholds or the server's), its last vacuum and analyze, and how old its",
  "-- oldest unfrozen transaction is (autovacuum must freeze it before autovacuum_freeze_max_age).",
  "select n.nspname as schema_name,",
  "       c.relname as table_name,",
  "       s.n_live_tup as live_rows,",
  "       s.n_dead_tup as dead_rows,",
  "       pg_total_relation_size(c.oid) as total_bytes,",
  "       floor(coalesce(o.threshold, current_setting('autovacuum_vacuum_threshold')::numeric)",
  "             + coalesce(o.scale_factor, current_setting('autovacuum_vacuum_scale_factor')::numeric) * greatest(c.reltuples, 0)::numeric) as autovacuum_at,",
  "       coalesce(o.enabled, 'on') as autovacuum_enabled,",
  "       s.n_mod_since_analyze as changed_since_analyze,",
  "       to_char(s.last_vacuum, 'YYYY-MM-DD HH24:MI:SS') as last_vacuum,",
  "       to_char(s.last_autovacuum, 'YYYY-MM-DD HH24:MI:SS') as last_autovacuum,",
  "       to_char(s.last_analyze, 'YYYY-MM-DD HH24:MI:SS') as last_analyze,",
  "       to_char(s.last_autoanalyze, 'YYYY-MM-DD HH24:MI:SS') as last_autoanalyze,",
  "       s.vacuum_count + s.autovacuum_count as vacuum_count,",
  "       age(c.relfrozenxid) as xid_age",
  "  from pg_stat_user_tables s",
  "  join pg_class c on c.oid = s.relid",
  "  join pg_namespace n on n.oid = c.relnamespace",
  "  left join lateral (",
  "       select max(case when x.option_name = 'autovacuum_vacuum_threshold' then x.option_value end)::numeric as threshold,",
  "              max(case when x.option_name = 'autovacuum_vacuum_scale_factor' then x.option_value end)::numeric as scale_factor,",
  "              max(case when x.option_name = 'autovacuum_enabled' then x.option_value end) as enabled",
  "         from pg_options_to_table(c.reloptions) x) o on true",
  " order by s.n_dead_tup desc, n.nspname, c.relname",
]);

export const REPLICATION_SQL = lines([
  "-- Replication: this server's role, the standbys it streams to (lag in bytes and in time), and its replication slots",
  "-- (an inactive slot keeps WAL on the server until it is used or dropped). One query per result, run in turn.",
  "select case when pg_is_in_recovery() then 'standby' else 'primary' end as role,",
  "       case when pg_is_in_recovery() then floor(extract(epoch from now() - pg_last_xact_replay_timestamp())) end as replay_delay_seconds,",
  "       (select w.sender_host from pg_stat_wal_receiver w limit 1) as primary_host,",
  "       (select w.status from pg_stat_wal_receiver w limit 1) as receiver_status;",
  "select r.pid as pid,",
  "       r.usename as username,",
  "       r.application_name as application_name,",
  "       host(r.client_addr) as client_addr,",
  "       r.state as state,",
  "       r.sync_state as sync_state,",
  "       pg_wal_lsn_diff(case when pg_is_in_recovery() then pg_last_wal_receive_lsn() else pg_current_wal_lsn() end, r.sent_lsn) as send_lag_bytes,",
  "       pg_wal_lsn_diff(case when pg_is_in_recovery() then pg_last_wal_receive_lsn() else pg_current_wal_lsn() end, r.replay_lsn) as replay_lag_bytes,",
  "       extract(epoch from r.write_lag) as write_lag_seconds,",
  "       extract(epoch from r.flush_lag) as flush_lag_seconds,",
  "       extract(epoch from r.replay_lag) as replay_lag_seconds,",
  "       to_char(r.reply_time, 'YYYY-MM-DD HH24:MI:SS') as reply_time",
  "  from pg_stat_replication r",
  " order by r.application_name, r.pid;",
  "select s.slot_name as slot_name,",
  "       s.slot_type as slot_type,",
  "       coalesce(s.plugin, '') as plugin,",
  "       s.database as database_name,",
  "       case when s.active then 'Y' end as active,",
  "       s.active_pid as active_pid,",
  "       pg_wal_lsn_diff(case when pg_is_in_recovery() then pg_last_wal_receive_lsn() else pg_current_wal_lsn() end, s.restart_lsn) as retained_bytes",
  "  from pg_replication_slots s",
  " order by s.slot_name;",
]);

export interface ServerRecord {
  database: string;
  databaseBytes: number;
  xidAge: number;
  freezeMaxAge: number;
  autovacuum: boolean;
  trackCounts: boolean;
}

export interface TableRecord {
  schema: string;
  table: string;
  liveRows: number;
  deadRows: number;
  deadPercent: number | null;
  totalBytes: number;
  autovacuumAt: number;
  autovacuumEnabled: boolean;
  changedSinceAnalyze: number;
  lastVacuum: string;
  lastVacuumBy: "manual" | "auto" | "";
  lastAnalyze: string;
  lastAnalyzeBy: "manual" | "auto" | "";
  vacuumCount: number;
  xidAge: number;
}

const n0 = (t: string) => {
  const n = Number(t);
  return t.trim() !== "" && Number.isFinite(n) ? n : 0;
};

export function serverOf(r: QueryRows): ServerRecord | null {
  if (!r.rows.length) return null;
  const g = reader(r);
  return {
    database: g(0, "database_name"),
    databaseBytes: n0(g(0, "database_bytes")),
    xidAge: n0(g(0, "xid_age")),
    freezeMaxAge: n0(g(0, "freeze_max_age")),
    autovacuum: g(0, "autovacuum") === "on",
    trackCounts: g(0, "track_counts") === "on",
  };
}

/** The later of a manual and an automatic time, and which it was. */
export function lastOf(manual: string, auto: string): [string, "manual" | "auto" | ""] {
  if (!manual && !auto) return ["", ""];
  return auto >= manual ? [auto, "auto"] : [manual, "manual"];
}

const OFF = new Set(["off", "false", "no", "0", "f"]);

export function tablesOf(r: QueryRows): TableRecord[] {
  const g = reader(r);
  return r.rows.map((_, i) => {
    const live = n0(g(i, "live_rows"));
    const dead = n0(g(i, "dead_rows"));
    const [lastVacuum, lastVacuumBy] = lastOf(g(i, "last_vacuum"), g(i, "last_autovacuum"));
    const [lastAnalyze, lastAnalyzeBy] = lastOf(g(i, "last_analyze"), g(i, "last_autoanalyze"));
    return {
      schema: g(i, "schema_name"),
      table: g(i, "table_name"),
      liveRows: live,
      deadRows: dead,
      deadPercent: live + dead === 0 ? null : Math.round((1000 * dead) / (live + dead)) / 10,
      totalBytes: n0(g(i, "total_bytes")),
      autovacuumAt: n0(g(i, "autovacuum_at")),
      autovacuumEnabled: !OFF.has(g(i, "autovacuum_enabled").trim().toLowerCase()),
      changedSinceAnalyze: n0(g(i, "changed_since_analyze")),
      lastVacuum,
      lastVacuumBy,
      lastAnalyze,
      lastAnalyzeBy,
      vacuumCount: n0(g(i, "vacuum_count")),
      xidAge: n0(g(i, "xid_age")),
    };
  });
}

export const WRAPAROUND = 2_000_000_000;
export const NEAR_WRAPAROUND = 1_500_000_000;
export const grouped = (n: number) => n.toLocaleString("en-US");

export interface Mark {
  label: string;
  level: "info" | "warning" | "danger";
  tooltip: string;
}

export function marksOf(t: TableRecord, freezeAge = 200_000_000): Mark[] {
  const out: Mark[] = [];
  if (!t.autovacuumEnabled)
    out.push({ label: "autovacuum off", level: "warning", tooltip: "autovacuum_enabled is off for this table: only a manual VACUUM removes its dead rows (an anti-wraparound vacuum still runs)." });
  if (t.deadRows > 0 && t.deadRows > t.autovacuumAt)
    out.push({
      label: "vacuum due",
      level: "info",
      tooltip: `${grouped(t.deadRows)} dead rows, more than the ${grouped(t.autovacuumAt)} at which autovacuum vacuums this table. It comes soon, unless autovacuum is off or busy; dead rows a long transaction may still see stay after it.`,
    });
  if (t.xidAge >= NEAR_WRAPAROUND)
    out.push({ label: "wraparound near", level: "danger", tooltip: `Its oldest transaction id is ${grouped(t.xidAge)} transactions old: VACUUM (FREEZE) it now. At about 2 billion the server refuses new transactions.` });
  else if (freezeAge > 0 && t.xidAge >= freezeAge)
    out.push({ label: "freeze due", level: "warning", tooltip: `Older than autovacuum_freeze_max_age (${grouped(freezeAge)}): autovacuum must freeze it, with a vacuum that is not cancelled for other work.` });
  return out;
}

export type VacuumAction = "vacuum" | "vacuumAnalyze" | "analyze" | "vacuumFreeze" | "vacuumFull";

export const VACUUM_LABELS: Record<VacuumAction, string> = {
  vacuum: "VACUUM",
  vacuumAnalyze: "VACUUM ANALYZE",
  analyze: "ANALYZE",
  vacuumFreeze: "VACUUM FREEZE",
  vacuumFull: "VACUUM FULL",
};

const dq = (s: string) => `"${s.replace(/"/g, '""')}"`;

export function vacuumSql(action: VacuumAction, schema: string, table: string): string {
  const t = `${dq(schema)}.${dq(table)}`;
  switch (action) {
    case "vacuum":
      return `VACUUM ${t}`;
    case "vacuumAnalyze":
      return `VACUUM (ANALYZE) ${t}`;
    case "analyze":
      return `ANALYZE ${t}`;
    case "vacuumFreeze":
      return `VACUUM (FREEZE) ${t}`;
    case "vacuumFull":
      return `VACUUM (FULL, ANALYZE) ${t}`;
  }
}

export const GIB = 1024 ** 3;

/** Inactive slots keeping more than 1 GiB of WAL. */
export function largeInactiveSlots(r: QueryRows): number[] {
  const g = reader(r);
  return r.rows.map((_, i) => i).filter((i) => g(i, "active") !== "Y" && n0(g(i, "retained_bytes")) > GIB);
}

/** A result head: underscores as spaces, a final " seconds" or " bytes" removed, first letter capital. */
export function resultHead(name: string): string {
  const t = name.replace(/_/g, " ").replace(/ (seconds|bytes)$/, "");
  return t.charAt(0).toUpperCase() + t.slice(1);
}
