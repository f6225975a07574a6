// The Session Manager window: its pages and the Sessions page with the
// process table (or lock tree), its toolbar and the selected process.
import { useEffect } from "react";
import { CircleHelp, RefreshCw } from "lucide-react";
import type { Connection } from "../connection/model";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { confirm } from "../shell/services/dialogs";
import { copyText } from "../shell/services/desktop";
import { openContextMenu } from "../shell/services/contextMenu";
import { shellExtensions } from "../shell/services/extensions";
import { openHelpTopic } from "../shell/services/helpTopics";
import { notify, setStatus, showError } from "../shell/services/messages";
import { Details } from "./Details";
import { ReplicationPage } from "./ReplicationPage";
import { VacuumPage } from "./VacuumPage";
import {
  clientText,
  duration,
  filterSessions,
  lockTree,
  sessionKey,
  sortSessions,
  userText,
  waitText,
  type SessionRecord,
  type SortKey,
} from "./model";
import { signalProcess } from "./signals";
import type { Signal } from "./sql";
import { readSessions, runQuery, showConnection, useSessions } from "./store";
import "./sessions.css";

const COLUMNS: [SortKey | null, string][] = [
  ["pid", "PID"],
  ["username", "User"],
  ["database", "Database"],
  ["state", "State"],
  ["applicationName", "Application"],
  ["client", "Client"],
  ["xactSeconds", "Transaction"],
  ["querySeconds", "Statement"],
  ["wait", "Waiting for"],
  ["query", "SQL"],
  [null, "Blocked by"],
];

const REFRESH = [
  [0, "Auto refresh off"],
  [5, "Every 5 s"],
  [10, "Every 10 s"],
  [30, "Every 30 s"],
  [60, "Every minute"],
] as const;

export function signal(c: Connection, s: SessionRecord, kind: Signal): Promise<void> {
  return signalProcess(
    {
      confirm,
      guard: (conn, sql, o) => (shellExtensions().guard ? shellExtensions().guard!(conn, sql, o) : Promise.resolve(true)),
      query: (conn, sql, binds) => runQuery(conn, sql, binds),
      info: (t) => {
        notify.info(t);
        setStatus(t);
      },
      warn: (t) => notify.warning(t),
      error: (t) => showError(new Error(t)),
      log: (t) => console.error(t),
      refresh: () => void readSessions(c),
    },
    c,
    s,
    kind,
  );
}

function SessionsPage({ c, visible }: { c: Connection; visible: boolean }) {
  const st = useSessions();
  const refreshSeconds = st.refreshSeconds;
  useEffect(() => {
    if (!visible || refreshSeconds <= 0) return;
    const t = setInterval(() => void readSessions(c), refreshSeconds * 1000);
    return () => clearInterval(t);
  }, [c, visible, refreshSeconds]);
  const filtered = filterSessions(st.sessions, { text: st.filterText, activeOnly: st.activeOnly, background: st.background });
  const rows = st.treeView ? lockTree(filtered) : sortSessions(filtered, st.sort.key, st.sort.descending).map((session) => ({ session, depth: 0 }));
  const selected = st.sessions.find((s) => sessionKey(s) === st.selectedKey) ?? null;
  const waiting = st.sessions.filter((s) => s.blockedBy.length > 0).length;
  const blockingCount = (pid: number) => st.sessions.filter((s) => s.blockedBy.includes(pid)).length;
  const select = (s: SessionRecord) => useSessions.setState({ selectedKey: sessionKey(s) });
  const index = rows.findIndex((r) => sessionKey(r.session) === st.selectedKey);
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const next = rows[Math.max(0, Math.min(rows.length - 1, index + (e.key === "ArrowDown" ? 1 : -1)))];
    if (next) select(next.session);
  };
  const menu = (e: React.MouseEvent, s: SessionRecord) => {
    e.preventDefault();
    select(s);
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: "Cancel Statement…", disabled: s.isCurrent, action: () => void signal(c, s, "cancel") },
      { kind: "item", label: "Terminate…", danger: true, disabled: s.isCurrent, action: () => void signal(c, s, "terminate") },
      { kind: "separator" },
      { kind: "item", label: "Copy PID", action: () => void copyText(String(s.pid)) },
      ...(s.query ? [{ kind: "item" as const, label: "Copy SQL", action: () => void copyText(s.query) }] : []),
    ]);
  };
  const sortBy = (key: SortKey) =>
    useSessions.setState((x) => ({ sort: { key, descending: x.sort.key === key ? !x.sort.descending : false } }));
  const status = `${filtered.length} of ${st.sessions.length} processes${waiting ? ` · ${waiting} waiting for a lock` : ""}${st.updatedAt ? ` · updated ${new Date(st.updatedAt).toLocaleTimeString()}` : ""}`;
  const terminateBlocker = (pid: number) => {
    const s = st.sessions.find((x) => x.pid === pid);
    if (s) void signal(c, s, "terminate");
  };
  return (
    <div className="tazlo-sm-page">
      <div className="tazlo-sm-toolbar">
        <button type="button" className="tazlo-button" data-action="refresh" title="Refresh (reads the sessions again)" disabled={st.loading} onClick={() => void readSessions(c)}>
          <RefreshCw size={14} className={st.loading ? "tazlo-spin" : ""} /> Refresh
        </button>
        <select aria-label="Auto refresh" value={st.refreshSeconds} onChange={(e) => useSessions.setState({ refreshSeconds: Number(e.target.value) })}>
          {REFRESH.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
        <input type="text" className="tazlo-sm-filter" aria-label="Filter" placeholder="Filter: user, database, application, client, state, wait, SQL, PID" value={st.filterText} onChange={(e) => useSessions.setState({ filterText: e.target.value })} />
        <label title="Hide idle sessions (sessions idle in a transaction stay)">
          <input type="checkbox" checked={st.activeOnly} onChange={(e) => useSessions.setState({ activeOnly: e.target.checked })} /> Active only
        </label>
        <label title="Show the server's own processes too (autovacuum, WAL writer, checkpointer…)">
          <input type="checkbox" checked={st.background} onChange={(e) => useSessions.setState({ background: e.target.checked })} /> Background processes
        </label>
        <button type="button" data-action="lock-tree" className={`tazlo-button${st.treeView ? " active" : ""}`} aria-pressed={st.treeView}
          title="Lock tree (on when highlighted): only the processes that block others or wait, each waiting one beneath the one in its way"
          onClick={() => useSessions.setState({ treeView: !st.treeView })}>
          Lock tree
        </button>
        <button type="button" className="tazlo-button" data-action="cancel" title="Cancel the selected process's statement (pg_cancel_backend)" disabled={!selected || selected.isCurrent} onClick={() => selected && void signal(c, selected, "cancel")}>
          Cancel
        </button>
        <button type="button" className="tazlo-button" data-action="terminate" title="End the selected process and roll back its transaction (pg_terminate_backend)" disabled={!selected || selected.isCurrent} onClick={() => selected && void signal(c, selected, "terminate")}>
          Terminate
        </button>
        <span className="tazlo-sm-status" role="status">{status}</span>
      </div>
      {st.error ? (
        <div className="tazlo-sm-error" role="alert">{st.error}</div>
      ) : (
        <div className="tazlo-sm-body">
          <div className="tazlo-sm-table" tabIndex={0} onKeyDown={onKey}>
            <table aria-label="Sessions">
              <thead>
                <tr>
                  {COLUMNS.map(([key, label]) => (
                    <th key={label} onClick={key && !st.treeView ? () => sortBy(key) : undefined} className={key && !st.treeView ? "sortable" : ""}>
                      {label}
                      {!st.treeView && key === st.sort.key ? (st.sort.descending ? " ▾" : " ▴") : ""}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map(({ session: s, depth }) => {
                  const blocks = blockingCount(s.pid);
                  const cls = [
                    sessionKey(s) === st.selectedKey ? "selected" : "",
                    s.state === "active" ? "active" : "",
                    s.blockedBy.length ? "waiting" : "",
                    blocks ? "blocking" : "",
                    s.state.startsWith("idle in transaction") ? "idle-in-transaction" : "",
                  ].filter(Boolean).join(" ");
                  const sql = s.query.replace(/\s+/g, " ").trim();
                  return (
                    <tr key={sessionKey(s)} className={cls} data-pid={s.pid} data-depth={depth} onClick={() => select(s)} onContextMenu={(e) => menu(e, s)}>
                      <td style={{ paddingLeft: 6 + depth * 14 }} title={String(s.pid)}>
                        {depth > 0 ? "└ " : ""}
                        {s.pid}
                        {blocks ? <span className="tazlo-sm-badge blocks" title={`Blocking ${blocks} ${blocks === 1 ? "process" : "processes"}`}>{`blocks ${blocks}`}</span> : null}
                      </td>
                      <td title={userText(s)}>
                        {userText(s)}
                        {s.isCurrent ? <span className="tazlo-sm-badge">Tazlo IDE</span> : null}
                      </td>
                      <td title={s.database}>{s.database}</td>
                      <td title={s.state}>{s.state}</td>
                      <td title={s.applicationName}>{s.applicationName}</td>
                      <td title={clientText(s)}>{clientText(s)}</td>
                      <td className="num">{duration(s.xactSeconds)}</td>
                      <td className="num">{duration(s.querySeconds)}</td>
                      <td title={waitText(s)}>{waitText(s)}</td>
                      <td className="sql" title={s.query}>{sql}</td>
                      <td>{s.blockedBy.join(", ")}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            {rows.length === 0 ? (
              <div className="tazlo-sm-note">
                {st.treeView ? "No process waits for a lock another holds." : st.sessions.length ? "No session matches the filter." : "No sessions."}
              </div>
            ) : null}
          </div>
          <div className="tazlo-sm-side">
            {selected ? (
              <Details c={c} s={selected} all={st.sessions} onTerminate={terminateBlocker} key={sessionKey(selected)} />
            ) : (
              <div className="tazlo-sm-note">Select a process to see its statement, what it waits for, its locks and its progress.</div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

const PAGES = [
  ["sessions", "Sessions"],
  ["vacuum", "Vacuum and bloat"],
  ["replication", "Replication"],
] as const;

export function SessionManagerWindow({ connection, visible }: WindowViewProps) {
  const page = useSessions((s) => s.page);
  useEffect(() => {
    if (!connection || !visible || page !== "sessions") return;
    showConnection(connection);
    void readSessions(connection);
  }, [connection, visible, page]);
  return (
    <div className="tazlo-sm-window" data-help="session-manager">
      <div className="tazlo-sm-pages">
        <div role="tablist" aria-label="Session Manager pages">
          {PAGES.map(([id, label]) => (
            <button key={id} type="button" role="tab" data-page={id} aria-selected={page === id} className={page === id ? "active" : ""} onClick={() => useSessions.setState({ page: id })}>
              {label}
            </button>
          ))}
        </div>
        <span className="tazlo-sm-spacer" />
        <button type="button" className="tazlo-icon-button" title="Help (F1)" aria-label="Help" onClick={() => { if (!openHelpTopic("session-manager")) setStatus("The user manual is not available yet."); }}>
          <CircleHelp size={14} />
        </button>
      </div>
      {!connection ? (
        <div className="tazlo-sm-note">Connect to a database to see its sessions.</div>
      ) : page === "sessions" ? (
        <SessionsPage c={connection} visible={visible} />
      ) : page === "vacuum" ? (
        visible ? <VacuumPage c={connection} /> : null
      ) : visible ? (
        <ReplicationPage c={connection} />
      ) : null}
    </div>
  );
}
