// The Vacuum and bloat page: tables with their dead rows and marks, and the
// vacuum commands, each through the production guard.
import { useEffect, useState } from "react";
import { RefreshCw } from "lucide-react";
import type { Connection } from "../connection/model";
import { openContextMenu } from "../shell/services/contextMenu";
import { copyText } from "../shell/services/desktop";
import { confirm } from "../shell/services/dialogs";
import { shellExtensions } from "../shell/services/extensions";
import { notify, showError } from "../shell/services/messages";
import { bytes, compareValues } from "./model";
import { runQuery } from "./store";
import {
  grouped,
  marksOf,
  NEAR_WRAPAROUND,
  SERVER_SQL,
  serverOf,
  TABLES_SQL,
  tablesOf,
  VACUUM_LABELS,
  vacuumSql,
  WRAPAROUND,
  type ServerRecord,
  type TableRecord,
  type VacuumAction,
} from "./vacuum";
import { create } from "zustand";

interface VacuumState {
  vacuum: { server: ServerRecord | null; tables: TableRecord[] } | null;
  vacuumError: string | null;
  vacuumFilter: string;
  vacuumAttention: boolean;
  vacuumSort: { key: keyof TableRecord | "name"; descending: boolean };
  vacuumSelected: string | null;
  loading: boolean;
  running: string | null;
}

export const useVacuum = create<VacuumState>(() => ({
  vacuum: null,
  vacuumError: null,
  vacuumFilter: "",
  vacuumAttention: false,
  vacuumSort: { key: "deadRows", descending: true },
  vacuumSelected: null,
  loading: false,
  running: null,
}));

const nameOf = (t: TableRecord) => `${t.schema}.${t.table}`;

export async function readVacuum(c: Connection): Promise<void> {
  if (useVacuum.getState().loading) return;
  useVacuum.setState({ loading: true });
  try {
    const [server, tables] = await Promise.all([runQuery(c, SERVER_SQL), runQuery(c, TABLES_SQL, {}, 20000)]);
    useVacuum.setState({ vacuum: { server: serverOf(server), tables: tablesOf(tables) }, vacuumError: null, loading: false });
  } catch (e) {
    useVacuum.setState({ vacuumError: e instanceof Error ? e.message : String(e), loading: false });
  }
}

export async function runVacuum(c: Connection, t: TableRecord, action: VacuumAction): Promise<void> {
  const label = VACUUM_LABELS[action];
  if (action === "vacuumFull") {
    const ok = await confirm({
      message: `VACUUM FULL ${nameOf(t)}?\n\nIt writes the table and its indexes anew, giving the space of dead rows back to the operating system. Meanwhile the table is locked: no one can read or change it. It needs free disk space for a full copy (${bytes(t.totalBytes)} now).`,
      confirmText: "VACUUM FULL",
      cancelText: "Cancel",
      messageType: "warning",
    });
    if (!ok) return;
  }
  const sql = vacuumSql(action, t.schema, t.table);
  const guard = shellExtensions().guard;
  if (guard && !(await guard(c, sql, { windowTitle: "Session Manager" }))) return;
  useVacuum.setState({ running: `${label} ${nameOf(t)}…` });
  try {
    await runQuery(c, sql);
    notify.info(`${label} of ${nameOf(t)} done.`);
    useVacuum.setState({ running: null });
    await readVacuum(c);
  } catch (e) {
    useVacuum.setState({ running: null });
    showError(e);
  }
}

const NUMERIC = new Set(["liveRows", "deadRows", "deadPercent", "totalBytes", "changedSinceAnalyze", "xidAge"]);

const COLUMNS: [VacuumState["vacuumSort"]["key"], string, string?][] = [
  ["name", "Table"],
  ["liveRows", "Live rows"],
  ["deadRows", "Dead rows", "Row versions deleted or updated that VACUUM has not removed yet"],
  ["deadPercent", "Dead %"],
  ["totalBytes", "Size", "Table, indexes and TOAST"],
  ["lastVacuum", "Last vacuum"],
  ["lastAnalyze", "Last analyze"],
  ["changedSinceAnalyze", "Changed since analyze"],
  ["xidAge", "Transaction age", "Age of the table's oldest unfrozen transaction id"],
];

export function VacuumPage({ c }: { c: Connection }) {
  const st = useVacuum();
  const [, redraw] = useState(0);
  useEffect(() => {
    void readVacuum(c).then(() => redraw((n) => n + 1));
  }, [c]);
  const freeze = st.vacuum?.server?.freezeMaxAge || 200_000_000;
  const tables = st.vacuum?.tables ?? [];
  const attention = tables.filter((t) => marksOf(t, freeze).length > 0).length;
  const words = st.vacuumFilter.toLowerCase().split(/\s+/).filter(Boolean);
  const shown = tables
    .filter((t) => words.every((w) => nameOf(t).toLowerCase().includes(w)))
    .filter((t) => !st.vacuumAttention || marksOf(t, freeze).length > 0)
    .sort((a, b) => {
      const k = st.vacuumSort.key;
      const va = k === "name" ? nameOf(a) : (a[k] as string | number | null);
      const vb = k === "name" ? nameOf(b) : (b[k] as string | number | null);
      return compareValues(va, vb, st.vacuumSort.descending) || compareValues(a.schema, b.schema, false) || compareValues(a.table, b.table, false);
    });
  const selected = tables.find((t) => nameOf(t) === st.vacuumSelected) ?? null;
  const server = st.vacuum?.server;
  const act = (t: TableRecord | null, a: VacuumAction) => t && void runVacuum(c, t, a);
  const menu = (e: React.MouseEvent, t: TableRecord) => {
    e.preventDefault();
    useVacuum.setState({ vacuumSelected: nameOf(t) });
    openContextMenu(e.clientX, e.clientY, [
      ...(["vacuum", "vacuumAnalyze", "analyze", "vacuumFreeze"] as VacuumAction[]).map((a) => ({ kind: "item" as const, label: VACUUM_LABELS[a], disabled: !!st.running, action: () => act(t, a) })),
      { kind: "item", label: "VACUUM FULL…", danger: true, disabled: !!st.running, action: () => act(t, "vacuumFull") },
      { kind: "separator" },
      { kind: "item", label: "Copy Name", action: () => void copyText(nameOf(t)) },
    ]);
  };
  return (
    <div className="tazlo-sm-page" data-page-body="vacuum">
      <div className="tazlo-sm-toolbar">
        <button type="button" className="tazlo-button" data-action="refresh" title="Refresh (reads the tables' statistics again)" disabled={st.loading} onClick={() => void readVacuum(c)}>
          <RefreshCw size={14} className={st.loading ? "tazlo-spin" : ""} /> Refresh
        </button>
        <input type="text" className="tazlo-sm-filter" aria-label="Filter" placeholder="Filter: schema or table name" value={st.vacuumFilter} onChange={(e) => useVacuum.setState({ vacuumFilter: e.target.value })} />
        <button type="button" className={`tazlo-button${st.vacuumAttention ? " active" : ""}`} aria-pressed={st.vacuumAttention} data-action="attention"
          title="Only tables with a vacuum due, autovacuum off or an old transaction id" onClick={() => useVacuum.setState({ vacuumAttention: !st.vacuumAttention })}>
          {`Needs attention (${attention})`}
        </button>
        {(["vacuum", "vacuumAnalyze", "analyze"] as VacuumAction[]).map((a) => (
          <button key={a} type="button" className="tazlo-button" data-vacuum={a} title={selected ? vacuumSql(a, selected.schema, selected.table) : "Select a table"} disabled={!selected || !!st.running} onClick={() => act(selected, a)}>
            {VACUUM_LABELS[a]}
          </button>
        ))}
        <span className="tazlo-sm-status" role="status">{st.running ?? `${shown.length} of ${tables.length} tables`}</span>
      </div>
      {server ? (
        <div className="tazlo-sm-summary">
          <span>{`Database ${server.database}, ${bytes(server.databaseBytes)}`}</span>
          <span
            className={server.xidAge >= NEAR_WRAPAROUND ? "danger" : server.xidAge >= freeze ? "warning" : ""}
            title="Age of the database's oldest unfrozen transaction id. Autovacuum freezes tables past autovacuum_freeze_max_age; at about 2 billion the server refuses new transactions."
          >{`Transaction age ${grouped(server.xidAge)} (${Math.round((100 * server.xidAge) / WRAPAROUND)} % of wraparound; freezing from ${grouped(server.freezeMaxAge)})`}</span>
          <span>Autovacuum {server.autovacuum ? "on" : <span className="danger">OFF for the server</span>}</span>
          {!server.trackCounts ? <span className="danger">track_counts is off: no row statistics, and autovacuum cannot run</span> : null}
        </div>
      ) : null}
      {st.vacuumError ? (
        <div className="tazlo-sm-error" role="alert">{st.vacuumError}</div>
      ) : (
        <div className="tazlo-sm-table">
          <table aria-label="Tables">
            <thead>
              <tr>
                {COLUMNS.map(([key, label, title]) => (
                  <th key={label} className="sortable" title={title ?? `Sort by ${label}`}
                    onClick={() => useVacuum.setState((x) => ({ vacuumSort: { key, descending: x.vacuumSort.key === key ? !x.vacuumSort.descending : NUMERIC.has(key) } }))}>
                    {label}
                    {st.vacuumSort.key === key ? (st.vacuumSort.descending ? " ▾" : " ▴") : ""}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {shown.map((t) => (
                <tr key={nameOf(t)} data-table={nameOf(t)} className={nameOf(t) === st.vacuumSelected ? "selected" : ""} onClick={() => useVacuum.setState({ vacuumSelected: nameOf(t) })} onContextMenu={(e) => menu(e, t)}>
                  <td>
                    {nameOf(t)}
                    {marksOf(t, freeze).map((m) => <span key={m.label} className={`tazlo-sm-mark ${m.level}`} title={m.tooltip}>{m.label}</span>)}
                  </td>
                  <td className="num">{grouped(t.liveRows)}</td>
                  <td className="num" data-col="dead" title={`Autovacuum vacuums this table at ${grouped(t.autovacuumAt)} dead rows`}>{grouped(t.deadRows)}</td>
                  <td>{t.deadPercent === null ? "" : <><span className="tazlo-sm-dead-bar" style={{ width: `${Math.min(100, t.deadPercent)}%` }} />{`${t.deadPercent} %`}</>}</td>
                  <td className="num">{bytes(t.totalBytes)}</td>
                  <td title={`${t.vacuumCount} vacuums since the statistics were reset`}>{t.lastVacuum ? `${t.lastVacuum} (${t.lastVacuumBy})` : "never"}</td>
                  <td>{t.lastAnalyze ? `${t.lastAnalyze} (${t.lastAnalyzeBy})` : "never"}</td>
                  <td className="num">{grouped(t.changedSinceAnalyze)}</td>
                  <td className="num">{grouped(t.xidAge)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {!st.loading && shown.length === 0 ? <div className="tazlo-sm-note">{tables.length ? "No table matches." : "No tables."}</div> : null}
        </div>
      )}
    </div>
  );
}
