// The dashboard window: toolbar, tab bar, Design and View pages.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { confirm, pickFromList } from "../shell/services/dialogs";
import { setStatus } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { openToolWindow } from "../shell/services/windowManager";
import { tokenizeSql } from "../code/lexer";
import { exportDashboard, library, openDashboardFile, openPartQuery, runWindowTab, saveDashboardWindow, store } from "./app";
import { dashboardProblems, isChanged, newPart, newTab, placeParts, problemSummary, readDashboard, tabName, tabSummary, PART_TYPES, type Dashboard, type Part, type Problem, type Tab } from "./model";
import { arrowOf, changeTone, formatNumber, percentText, type PartResult } from "./parts";
import { PeriodChooser, ComparisonChooser } from "./PeriodChooser";
import { PartEditor } from "./PartEditor";
import { comparisonLabel, periodLabel, periodProblem } from "./periods";
import "./dashboards.css";

function useStore<T>(sub: (fn: () => void) => () => void, get: () => T): T {
  return useSyncExternalStore(sub, get);
}

export function DashboardWindow({ window: w, connection, visible }: WindowViewProps) {
  const s = useStore((fn) => store.subscribe(fn), () => store.get(w.id));
  const lib = useStore((fn) => library.subscribe(fn), () => library.state);
  const [editing, setEditing] = useState<Part | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  useEffect(() => void library.ensure(), []);
  const tab = s ? (s.dashboard.tabs.find((t) => t.id === s.activeTabId) ?? s.dashboard.tabs[0]) : undefined;
  // a tab shown in View that has parts and has not run runs by itself
  useEffect(() => {
    if (!s || !tab || !visible || s.mode !== "view" || s.held || !connection || !lib.loaded) return;
    if (!tab.parts.length || s.ranAt[tab.id] || s.running.includes(tab.id)) return;
    void runWindowTab(w.id, tab.id);
  }, [s, tab, visible, connection, lib.loaded, w.id]);
  if (!s || !tab) return <div className="dash-window">This dashboard window has closed.</div>;
  const d = s.dashboard;
  const problems = s.showProblems ? dashboardProblems(d, lib.metrics) : [];
  const change = (next: Dashboard, extra: Partial<typeof s> = {}) => store.patch(w.id, { dashboard: next, ...extra });
  const changeTab = (t: Tab) => change({ ...d, tabs: d.tabs.map((x) => (x.id === t.id ? t : x)) });
  const running = s.running.includes(tab.id);
  const refresh = () => {
    store.patch(w.id, { held: false });
    void runWindowTab(w.id, tab.id);
  };
  const changed = isChanged(d, s.saved);
  const many = d.tabs.length > 1;
  return (
    <div className={full ? "dash-window dash-full" : "dash-window"} dir={s.mode === "view" && d.direction === "rtl" ? "rtl" : undefined} data-testid="dashboard-window"
      onKeyDown={(e) => { if (full && e.key === "Escape") setFull(false); }} tabIndex={-1}>
      <div className="dash-toolbar" role="toolbar">
        <button aria-pressed={s.mode === "design"} onClick={() => store.patch(w.id, { mode: "design" })}>Design</button>
        <button aria-pressed={s.mode === "view"} onClick={() => store.patch(w.id, { mode: "view" })}>View</button>
        <button disabled={running || !connection} title={connection ? "Refresh: run the tab's parts again" : "Connect to a database to run the dashboard"} onClick={refresh}>Refresh</button>
        <button disabled={!!s.filePath && !changed} title="Save (Ctrl+S)" onClick={() => void saveDashboardWindow(w.id)}>Save</button>
        <button title="Open a dashboard" onClick={() => void openDashboardFile()}>Open</button>
        <ExportMenu windowId={w.id} many={many} disabled={running} />
        <button onClick={() => openToolWindow("metricLibrary", "metric-library", "Metric Library", { period: periodProblem(d.reportPeriod) ? null : d.reportPeriod })}>Metric Library</button>
        <button aria-pressed={full} title={full ? "Leave full screen (Esc)" : "Full screen: the dashboard fills the screen (Esc to leave)"} onClick={() => setFull(!full)}>{full ? "Leave full screen" : "Full screen"}</button>
        {running && <span className="dash-running">Running…</span>}
        <span className="dash-conn">{connection?.name ?? "Not connected"}</span>
      </div>
      <div className="dash-tabs" role="tablist">
        {d.tabs.map((t, i) => {
          const n = t.parts.length;
          const marked = s.showProblems && problems.some((p) => p.tabId === t.id);
          return renaming === t.id ? (
            <input key={t.id} autoFocus className="dash-rename" defaultValue={t.name} placeholder={d.name || "Tab name"}
              onBlur={(e) => { changeTab({ ...t, name: e.currentTarget.value.trim() }); setRenaming(null); }}
              onKeyDown={(e) => {
                if (e.key === "Enter") e.currentTarget.blur();
                if (e.key === "Escape") setRenaming(null);
              }} />
          ) : (
            <button key={t.id} role="tab" aria-selected={t.id === tab.id} className={marked ? "dash-tab problem" : "dash-tab"}
              title={`${tabName(d, t)} · ${n} part${n === 1 ? "" : "s"} (double-click to rename)`}
              onClick={() => store.patch(w.id, { activeTabId: t.id })}
              onDoubleClick={() => setRenaming(t.id)}
              onKeyDown={(e) => e.key === "F2" && setRenaming(t.id)}
              onContextMenu={(e) => { e.preventDefault(); void tabMenu(w.id, d, t, i, () => setRenaming(t.id)); }}>
              {tabName(d, t)}
            </button>
          );
        })}
        <button className="dash-add-tab" onClick={() => {
          const t = newTab(`Tab ${d.tabs.length + 1}`);
          change({ ...d, tabs: [...d.tabs, t] }, { activeTabId: t.id });
          setRenaming(t.id);
        }}>Add a tab</button>
      </div>
      {s.mode === "design" ? (
        <Design windowId={w.id} d={d} tab={tab} problems={problems} metrics={lib.metrics} change={change} changeTab={changeTab}
          onEdit={setEditing} connection={!!connection} snapshot={s.saved} changed={changed} />
      ) : (
        <View windowId={w.id} d={d} tab={tab} results={s.results} ranAt={s.ranAt[tab.id]} ranOn={s.ranOn} />
      )}
      {s.status && <div className="dash-status" role="status">{s.status}</div>}
      {editing && (
        <PartEditor part={editing} tab={tab} metrics={lib.metrics} isNew={!tab.parts.some((p) => p.id === editing.id)}
          onCancel={() => setEditing(null)}
          onSave={(p) => {
            const parts = tab.parts.some((x) => x.id === p.id) ? tab.parts.map((x) => (x.id === p.id ? p : x)) : [...tab.parts, p];
            const ranAt = { ...s.ranAt };
            delete ranAt[tab.id];
            change({ ...d, tabs: d.tabs.map((x) => (x.id === tab.id ? { ...tab, parts } : x)) }, { ranAt });
            setEditing(null);
          }} />
      )}
    </div>
  );
}

function ExportMenu({ windowId, many, disabled }: { windowId: string; many: boolean; disabled: boolean }) {
  const [open, setOpen] = useState(false);
  const item = (label: string, what: "excel" | "pdf", all: boolean) => (
    <button role="menuitem" onClick={() => { setOpen(false); void exportDashboard(windowId, what, all); }}>{label}</button>
  );
  return (
    <span className="dash-menu">
      <button disabled={disabled} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>Export to Excel or PDF</button>
      {open && (
        <div role="menu" className="dash-menu-list">
          {many ? <>{item("Excel workbook — this tab…", "excel", false)}{item("Excel workbook — all tabs (a sheet per tab)…", "excel", true)}</> : item("Excel workbook…", "excel", false)}
          {many ? <>{item("PDF — this tab…", "pdf", false)}{item("PDF — all tabs (a page per tab)…", "pdf", true)}</> : item("PDF…", "pdf", false)}
          <div className="dash-note">PDF: choose Save as PDF in the print dialog.</div>
        </div>
      )}
    </span>
  );
}

async function tabMenu(windowId: string, d: Dashboard, t: Tab, i: number, rename: () => void) {
  const items = [
    { id: "rename", label: "Rename" },
    { id: "duplicate", label: "Duplicate" },
    ...(i > 0 ? [{ id: "left", label: "Move left" }] : []),
    ...(i < d.tabs.length - 1 ? [{ id: "right", label: "Move right" }] : []),
    ...(d.tabs.length > 1 ? [{ id: "delete", label: "Delete" }] : []),
  ];
  const pick = await pickFromList({ title: tabName(d, t), items });
  const tabs = [...d.tabs];
  const set = (next: Tab[], active?: string) => store.patch(windowId, (s) => ({ dashboard: { ...s.dashboard, tabs: next }, ...(active ? { activeTabId: active } : {}) }));
  if (pick === "rename") rename();
  else if (pick === "duplicate") {
    const copy = readDashboard({ tabs: [JSON.parse(JSON.stringify(t))] }).dashboard.tabs[0];
    const fresh: Tab = { ...newTab(`${tabName(d, t)} (copy)`), columns: t.columns, rows: t.rows, parts: copy.parts.map((p) => ({ ...p, id: newPart(t).id })) };
    tabs.splice(i + 1, 0, fresh);
    set(tabs, fresh.id);
  } else if (pick === "left" || pick === "right") {
    const j = pick === "left" ? i - 1 : i + 1;
    [tabs[i], tabs[j]] = [tabs[j], tabs[i]];
    set(tabs);
  } else if (pick === "delete") {
    const n = t.parts.length;
    if (n && !(await confirm({ message: `Delete the tab ${tabName(d, t)} and its ${n} part${n === 1 ? "" : "s"}?`, confirmText: "Delete", messageType: "warning" }))) return;
    tabs.splice(i, 1);
    set(tabs, store.get(windowId)?.activeTabId === t.id ? tabs[Math.max(0, i - 1)].id : undefined);
  }
}

function fieldProblem(problems: Problem[], field: string, partId?: string): string | undefined {
  return problems.find((p) => p.field === field && (partId ? p.partId === partId : !p.partId))?.message;
}

function Design(props: {
  windowId: string; d: Dashboard; tab: Tab; problems: Problem[]; metrics: import("./metrics").Metric[];
  change: (d: Dashboard, extra?: Record<string, unknown>) => void; changeTab: (t: Tab) => void; onEdit: (p: Part) => void;
  connection: boolean; snapshot: string; changed: boolean;
}) {
  const { windowId, d, tab, problems, metrics, change, changeTab, onEdit } = props;
  const hasComparison = d.tabs.some((t) => t.parts.some((p) => p.type === "comparison"));
  const { placed } = placeParts(tab);
  const tabProblemsHere = problems.filter((p) => p.tabId === tab.id && !p.partId);
  const note = (field: string, text: string) => {
    const p = fieldProblem(problems, field);
    return <div className={p ? "dash-field-problem" : "dash-note"}>{p ?? text}</div>;
  };
  const swap = (a: Part, b: Part) =>
    changeTab({ ...tab, parts: tab.parts.map((x) => (x.id === a.id ? { ...x, orderNo: b.orderNo } : x.id === b.id ? { ...x, orderNo: a.orderNo } : x)) });
  const n = tab.parts.length;
  return (
    <div className="dash-design">
      <fieldset>
        <legend>Dashboard settings</legend>
        <label>Dashboard Name
          <input aria-label="Dashboard Name" placeholder="Monthly transactions" value={d.name} onChange={(e) => change({ ...d, name: e.target.value })} />
        </label>
        {fieldProblem(problems, "name") && <div className="dash-field-problem">{fieldProblem(problems, "name")}</div>}
        <div className="dash-row"><span>Report Period</span>
          <PeriodChooser value={d.reportPeriod} onChange={(p) => change({ ...d, reportPeriod: p }, { ranAt: {} })} label="Report Period" />
        </div>
        {note("reportPeriod", "For every tab.")}
        <div className="dash-row"><span>Comparison Period{hasComparison ? " *" : ""}</span>
          <ComparisonChooser value={d.comparisonPeriod} report={d.reportPeriod} onChange={(c) => change({ ...d, comparisonPeriod: c }, { ranAt: {} })} />
        </div>
        {note("comparisonPeriod", hasComparison ? "Required: the dashboard has comparison cards." : "Needed only for comparison cards.")}
        <label>Direction
          <select value={d.direction ?? "ltr"} onChange={(e) => { const { direction: _x, ...rest } = d; change(e.target.value === "rtl" ? { ...rest, direction: "rtl" } : (rest as Dashboard)); }}>
            <option value="ltr">Left to right</option>
            <option value="rtl">Right to left (Arabic, Hebrew…)</option>
          </select>
        </label>
        <div className="dash-note">For every tab: the View, and the Excel and PDF exports.</div>
      </fieldset>
      <fieldset>
        <legend>{tabName(d, tab)} · {n} part{n === 1 ? "" : "s"}</legend>
        <button onClick={() => onEdit(newPart(tab))}>Add Part</button>
        <div className="dash-row">Grid:
          <input aria-label="Columns" type="number" min={1} value={tab.columns} onChange={(e) => changeTab({ ...tab, columns: Number(e.target.value) })} /> ×
          <input aria-label="Rows" type="number" min={1} value={tab.rows} onChange={(e) => changeTab({ ...tab, rows: Number(e.target.value) })} />
          <span className="dash-note">{tabSummary(tab)}</span>
        </div>
        {tabProblemsHere.map((p, i) => <div key={i} className="dash-field-problem">{p.message}</div>)}
        {n === 0 ? (
          <div className="dash-note">No parts in this tab yet. Add Part adds a card, a comparison card or a Top N table.</div>
        ) : (
          <table className="dash-parts">
            <thead><tr><th>Order No</th><th>Part Label</th><th>Part Type</th><th>Metric</th><th>Width</th><th /></tr></thead>
            <tbody>
              {placed.map(({ part }, i) => {
                const m = metrics.find((x) => x.id === part.metricId);
                const own = problems.filter((p) => p.partId === part.id);
                return (
                  <tr key={part.id} className={own.length ? "problem" : undefined}>
                    <td>{part.orderNo}</td>
                    <td>{part.label || "(no label)"}{own.map((p, k) => <div key={k} className="dash-field-problem">{p.message}</div>)}</td>
                    <td>{PART_TYPES.find(([t]) => t === part.type)?.[1]}</td>
                    <td>{part.metricId ? (m ? m.name : "missing") : "—"}{part.type !== "topN" && part.config.valueColumn ? ` › ${part.config.valueColumn}` : ""}</td>
                    <td>{part.span}</td>
                    <td className="dash-actions">
                      <button onClick={() => onEdit(part)}>Edit</button>
                      <button onClick={() => changeTab({ ...tab, parts: [...tab.parts, { ...newPart(tab), ...part, id: newPart(tab).id, label: `${part.label} (copy)`, orderNo: newPart(tab).orderNo }] })}>Duplicate</button>
                      <button disabled={i === 0} onClick={() => swap(part, placed[i - 1].part)}>Move up</button>
                      <button disabled={i === placed.length - 1} onClick={() => swap(part, placed[i + 1].part)}>Move down</button>
                      <button onClick={() => changeTab({ ...tab, parts: tab.parts.filter((x) => x.id !== part.id) })}>Remove</button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </fieldset>
      <div className="dash-note">
        Created by {d.createdBy || "—"} on {new Date(d.createdAt).toLocaleString()}
        {d.modifiedAt !== d.createdAt ? ` · last changed by ${d.modifiedBy || "—"} on ${new Date(d.modifiedAt).toLocaleString()}` : ""} · ID {d.id}
      </div>
      <div className="dash-footer">
        {problems.length > 0 && <span className="dash-field-problem">{problemSummary(problems)}</span>}
        <button title="Run the tab shown and view it" onClick={() => {
          if (!props.connection) {
            setStatus("Connect to a database to preview the dashboard.");
            store.patch(windowId, { mode: "view" });
            return;
          }
          store.patch(windowId, { held: false });
          void runWindowTab(windowId, tab.id);
        }}>Preview</button>
        <button onClick={() => void saveDashboardWindow(windowId)}>Save</button>
        <button title="Go back to the dashboard as saved" disabled={!props.snapshot || !props.changed} onClick={async () => {
          if (!(await confirm({ message: "Discard the changes since the dashboard was saved?", confirmText: "Discard" }))) return;
          const back = readDashboard(JSON.parse(props.snapshot)).dashboard;
          store.patch(windowId, (cur) => ({ dashboard: back, showProblems: false, activeTabId: back.tabs.some((t) => t.id === cur.activeTabId) ? cur.activeTabId : back.tabs[0].id }));
        }}>Cancel</button>
      </div>
    </div>
  );
}

function View({ windowId, d, tab, results, ranAt, ranOn }: { windowId: string; d: Dashboard; tab: Tab; results: Record<string, PartResult>; ranAt?: number; ranOn: string }) {
  void windowId;
  const { placed } = placeParts(tab);
  const hasComparison = d.tabs.some((t) => t.parts.some((p) => p.type === "comparison"));
  return (
    <div className="dash-view" dir={d.direction === "rtl" ? "rtl" : undefined}>
      <header>
        <h2>{d.name.trim() || "Dashboard"}</h2>
        <span>{periodProblem(d.reportPeriod) ? "" : periodLabel(d.reportPeriod)}</span>
        {hasComparison && d.comparisonPeriod && !periodProblem(d.reportPeriod) && <span> compared with {comparisonLabel(d.comparisonPeriod, d.reportPeriod)}</span>}
        {ranAt && <span className="dash-note"> {ranOn} · {new Date(ranAt).toLocaleString()}</span>}
      </header>
      {placed.length === 0 ? (
        <div className="dash-note">This tab has no parts yet: add them in Design.</div>
      ) : (
        <div className="dash-grid" style={{ gridTemplateColumns: `repeat(${Math.max(1, tab.columns)}, minmax(0, 1fr))` }}>
          {placed.map(({ part, row, col, width }) => {
            const m = library.state.metrics.find((x) => x.id === part.metricId);
            return (
              <section key={part.id} className="dash-part" data-part={part.label} style={{ gridRow: row, gridColumn: `${col} / span ${width}` }} title={m?.description}>
                <div className="dash-part-head">
                  <h3>{part.label}</h3>
                  <button className="dash-icon" title="Open the part's query in a SQL Window" aria-label="Open the part's query in a SQL Window"
                    onClick={() => openPartQuery(d, part, (sql) => tokenizeSql(sql))}>SQL</button>
                </div>
                <PartView part={part} result={results[part.id]} />
              </section>
            );
          })}
        </div>
      )}
    </div>
  );
}

function PartView({ part, result }: { part: Part; result?: PartResult }) {
  const f = part.config.format;
  if (!result) return <div className="dash-note">Not run yet: Refresh runs the dashboard.</div>;
  switch (result.state) {
    case "running":
      return <div className="dash-busy" aria-busy="true">…</div>;
    case "failed":
      return <div className="dash-error">{result.error.split("\n")[0]}</div>;
    case "card":
      return <div className="dash-value" title={result.value == null ? "No data for this period" : undefined}>{formatNumber(result.value, f)}</div>;
    case "comparison": {
      const c = result.comparison;
      const tone = changeTone(c, part.config.higherIsBetter);
      return (
        <div>
          <div className="dash-value">{formatNumber(c.primary, f)}</div>
          <div className={`dash-${tone}`}>{arrowOf(c)} <b>{percentText(c)}</b>{c.difference != null && ` (${c.difference > 0 ? "+" : ""}${formatNumber(c.difference, f)})`}</div>
          <div className="dash-note">was {formatNumber(c.comparison, f)}</div>
        </div>
      );
    }
    case "topN":
      return <TopTable part={part} rows={result.rows} />;
  }
}

/** The Top N table with its bars drawn in the chart colours of the theme. */
function TopTable({ part, rows }: { part: Part; rows: import("./parts").TopRow[] }) {
  if (!rows.length) return <div className="dash-note">No rows for this period.</div>;
  const max = Math.max(...rows.map((r) => Math.abs(r.value ?? 0)), 0);
  return (
    <table className="dash-top">
      <thead><tr><th>#</th><th>{part.config.dimension}</th><th>{part.config.measure}</th></tr></thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={i}>
            <td>{r.rank}</td>
            <td title={r.dimension ?? undefined}>{r.dimension ?? "(none)"}</td>
            <td className="dash-bar-cell">
              <svg className="dash-bar" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
                <rect x="0" y="1" height="8" width={max ? (Math.abs(r.value ?? 0) / max) * 100 : 0} fill="var(--tazlo-chart-1, #4472c4)" />
              </svg>
              <span>{formatNumber(r.value, part.config.format)}</span>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function runOnOpenPref(): boolean {
  return prefs().get("dashboard.runOnOpen") !== false;
}
