// The History tab: the SQL history of this connection or all, filtered,
// with insert, open, pin and delete.
import { useState, useSyncExternalStore } from "react";
import { sqlHistory } from "../history/appHistory";
import { insertRecalled } from "../history/recall";
import type { EditorPort } from "../editor/port";
import { confirm } from "../../shell/services/dialogs";
import { openSqlWindow } from "../../shell/services/windowManager";
import { runCommand } from "../../shell/services/commands";
import { sqlWindows, useSqlField } from "../store";
import { DEFAULT_FILTER, filterHistory, historyDuration, sqlPreview, type HistoryFilter } from "./historyFilter";

const STATUS_WORDS = { success: "OK", failed: "Failed", cancelled: "Cancelled" } as const;

export function HistoryPane({ id, connectionId, port }: { id: string; connectionId: string | null; port: () => EditorPort | null }) {
  const store = sqlHistory();
  const version = useSyncExternalStore(
    (fn) => store.subscribe(fn),
    () => store.count() + ":" + (store.all()[store.count() - 1]?.id ?? ""),
  );
  void version;
  const enabled = useSqlField(id, "historyEnabled") ?? true;
  const [f, setF] = useState<HistoryFilter>(DEFAULT_FILTER);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [, bump] = useState(0);
  const entries = filterHistory(store.all(), f, connectionId, Date.now());
  const set = (p: Partial<HistoryFilter>) => setF((x) => ({ ...x, ...p }));
  const insert = (sql: string) => {
    const p = port();
    if (p) {
      insertRecalled(p, sql);
      p.focus();
    }
  };
  return (
    <div className="tazlo-history-pane">
      <div className="tazlo-output-caption tazlo-history-filters">
        <input type="search" aria-label="Search SQL, names, tags, schema" placeholder="Search SQL, names, tags, schema" value={f.text} onChange={(e) => set({ text: e.target.value })} />
        <select aria-label="Connections" value={f.allConnections ? "all" : "this"} onChange={(e) => set({ allConnections: e.target.value === "all" })}>
          <option value="this">This connection</option>
          <option value="all">All connections</option>
        </select>
        <select aria-label="Status" value={f.status} onChange={(e) => set({ status: e.target.value as HistoryFilter["status"] })}>
          <option value="any">Any status</option>
          <option value="success">Succeeded</option>
          <option value="failed">Failed</option>
          <option value="cancelled">Cancelled</option>
        </select>
        <select aria-label="Date" value={f.date} onChange={(e) => set({ date: e.target.value as HistoryFilter["date"] })}>
          <option value="any">Any time</option>
          <option value="today">Today</option>
          <option value="7">Last 7 days</option>
          <option value="30">Last 30 days</option>
        </select>
        <label>
          <input type="checkbox" checked={f.pinned} onChange={(e) => set({ pinned: e.target.checked })} /> Pinned
        </label>
        <label title="Record the SQL run in this SQL Window">
          <input type="checkbox" checked={enabled} onChange={(e) => sqlWindows.patch(id, { historyEnabled: e.target.checked })} /> Record this window
        </label>
        <button className="tazlo-link" onClick={() => void runCommand("edit.recallStatements")}>
          Recall Statements… (search, preview and recall)
        </button>
        <button
          className="tazlo-link"
          onClick={async () => {
            const ok = await confirm({ message: "Clear the SQL history? Favorites (pinned statements) are kept.", confirmText: "Clear", cancelText: "Cancel", messageType: "warning" });
            if (ok) store.clear(true);
          }}
        >
          Clear history (favorites are kept)
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="tazlo-empty">No matching SQL in the history.</div>
      ) : (
        <ul className="tazlo-history-list" aria-label="SQL history">
          {entries.map((e) => {
            const all = open.has(e.id);
            const p = sqlPreview(e.sql);
            const lines = e.sql.split("\n").length;
            return (
              <li key={e.id} className={`tazlo-history-entry ${e.status}`}>
                <div className="tazlo-history-meta">
                  <b>{STATUS_WORDS[e.status] ?? e.status}</b>
                  <span>{new Date(e.at).toLocaleString()}</span>
                  <span>{e.connectionName}</span>
                  {e.schema ? <span>{e.schema}</span> : null}
                  <span>{e.mode}</span>
                  <span>{historyDuration(e.durationMs)}</span>
                  {e.name ? <span>{e.name}</span> : null}
                  {e.description ? <span>{e.description}</span> : null}
                  {(e.tags ?? []).map((t) => (
                    <span key={t} className="tazlo-history-tag">
                      #{t}
                    </span>
                  ))}
                  <span className="tazlo-tb-fill" />
                  <button className="tazlo-link" onClick={() => insert(e.sql)}>
                    Insert into this SQL Window
                  </button>
                  <button className="tazlo-link" onClick={() => openSqlWindow({ text: e.sql })}>
                    Open in a new SQL Window
                  </button>
                  <button
                    className="tazlo-link"
                    onClick={() => {
                      store.update(e.id, { pinned: !e.pinned });
                      bump((n) => n + 1);
                    }}
                  >
                    {e.pinned ? "Unpin" : "Pin"}
                  </button>
                  <button
                    className="tazlo-link"
                    onClick={() => {
                      store.delete([e.id]);
                      bump((n) => n + 1);
                    }}
                  >
                    Delete from history
                  </button>
                </div>
                <pre className="tazlo-history-sql" title="Double-click to insert it into this SQL Window" onDoubleClick={() => insert(e.sql)}>
                  {all ? e.sql : p.text}
                </pre>
                {p.cut ? (
                  <button
                    className="tazlo-link"
                    onClick={() =>
                      setOpen((o) => {
                        const n = new Set(o);
                        if (n.has(e.id)) n.delete(e.id);
                        else n.add(e.id);
                        return n;
                      })
                    }
                  >
                    {all ? "Show less" : `Show all (${lines} line${lines === 1 ? "" : "s"}, ${e.sql.length.toLocaleString()} characters)`}
                  </button>
                ) : null}
                {e.status === "failed" && e.error ? <pre className="tazlo-history-error">{e.error}</pre> : null}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
