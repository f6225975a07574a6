// Dashboards in the application: the one Metric Library, the window store,
// the core calls, and opening, saving and exporting dashboard windows.
import { call } from "../commands/client";
import { loadAppDocument, saveAppDocument } from "../files/documents";
import { readSourceFile, writeSourceFile } from "../files/sourceFiles";
import { openFileDefault, writeBinaryFile } from "../exports/io";
import { workbook } from "../exports/workbook";
import { confirm } from "../shell/services/dialogs";
import { defaultFolder, openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { notify, setStatus, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { printHtml } from "../shell/services/print";
import { activateWindow, addWindow, currentConnection, listWindows, openSqlWindow, updateWindow, useWorkspace } from "../shell/services/windowManager";
import { MetricLibrary } from "./metrics";
import { dashboardProblems, fileText, isChanged, newDashboard, readDashboard, safeFileName, tabName, toJsonText, type Dashboard, type Part } from "./model";
import { DashboardStore, runTab, type QueryClient, type WindowState } from "./runs";
import { dashboardHtml, tabSheet, type ExportContext } from "./exporting";
import type { MetricResult } from "./parts";
import { bindsOf, periodRange, periodProblem, type TypedBind } from "./periods";
import { topNQuery } from "./parts";

const libraryFolder = () => {
  const f = prefs().get<unknown>("dashboard.libraryFolder");
  return typeof f === "string" && f.trim() ? f.trim() : null;
};

export const library = new MetricLibrary({
  load: () => loadAppDocument("dashboard-metrics.json", libraryFolder()),
  save: (text) => saveAppDocument("dashboard-metrics.json", text, libraryFolder()),
  locked: () => prefs().get("dashboard.libraryLocked") === true,
});

export const store = new DashboardStore();

export async function userName(): Promise<string> {
  try {
    return String((await call<string>("dashboard_user")) ?? "");
  } catch {
    return "";
  }
}

export const DASHBOARD_FILTER = [{ name: "Tazlo IDE dashboard", extensions: ["tazlodashboard"] }];

export function queryClient(): QueryClient | null {
  const connection = currentConnection();
  if (!connection) return null;
  const timeoutSeconds = Number(prefs().get("dashboard.timeout") ?? 120) || 120;
  return {
    query: (sql: string, binds: TypedBind[], noCap: boolean) =>
      call<MetricResult>("dashboard_query", noCap ? { connection, sql, binds, timeoutSeconds, maxRows: 0 } : { connection, sql, binds, timeoutSeconds }),
  };
}

/** Runs a tab on the active connection; false when it did not start. */
export async function runWindowTab(windowId: string, tabId: string): Promise<boolean> {
  const client = queryClient();
  if (!client) return false;
  const parallel = Number(prefs().get("dashboard.parallel") ?? 4) || 4;
  return runTab({ store, client, library: () => library.state.metrics, parallel, connectionName: currentConnection()?.name ?? "" }, windowId, tabId);
}

let windowCount = 0;

function openWindow(state: WindowState, title: string): string {
  windowCount++;
  const id = `dashboard-${Date.now().toString(36)}-${windowCount}`;
  store.set(id, state);
  addWindow({ id, kind: "dashboard", title, filePath: state.filePath, modified: isChanged(state.dashboard, state.saved) });
  return id;
}

export async function newDashboardWindow(): Promise<string> {
  void library.ensure();
  const user = await userName();
  const d = newDashboard(user);
  const n = windowCount + 1;
  return openWindow({ dashboard: d, saved: "", filePath: null, mode: "design", activeTabId: d.tabs[0].id, results: {}, ranAt: {}, running: [], ranOn: "", showProblems: false, status: "" }, `Dashboard ${n}`);
}

const baseName = (path: string) => path.split("/").pop()!.replace(/\.tazlodashboard$/i, "");

export async function openDashboardFile(path?: string): Promise<string | null> {
  try {
    if (!path) {
      const picked = await openFileDialog({ title: "Open dashboard", filters: DASHBOARD_FILTER, defaultPath: defaultFolder("dashboards") ?? defaultFolder("reports") ?? defaultFolder("exports") ?? undefined });
      if (!picked || Array.isArray(picked)) return null;
      path = picked;
    }
    const open = listWindows().find((w) => w.kind === "dashboard" && w.filePath === path);
    if (open) {
      activateWindow(open.id);
      return open.id;
    }
    const file = await readSourceFile(path);
    const { dashboard, metrics } = readDashboard(JSON.parse(file.content));
    await library.load();
    const missing = metrics.filter((m) => m && typeof m === "object" && !library.state.metrics.some((x) => x.id === m.id));
    let added = 0;
    if (missing.length) {
      const list = missing.map((m) => `• ${m.name}\n${String(m.sql ?? "").trim()}`).join("\n\n");
      const yes = await confirm({
        message: `This dashboard uses ${missing.length} metric${missing.length === 1 ? "" : "s"} your Metric Library does not have:\n${list}\n\nAdd ${missing.length === 1 ? "it" : "them"} to the library? Review a metric's query (Metric Library) before you rely on it.`,
        confirmText: "Add to the library",
        messageType: "warning",
      });
      if (yes) {
        try {
          added = await library.addMissing(missing);
        } catch (e) {
          showError(e);
        }
      }
    }
    const saved = toJsonText(dashboard);
    const id = openWindow(
      { dashboard, saved, filePath: path, mode: "view", activeTabId: dashboard.tabs[0].id, results: {}, ranAt: {}, running: [], ranOn: "", showProblems: false, status: "" },
      dashboard.name.trim() || baseName(path),
    );
    if (added > 0) {
      // Queries that came with a file run only after the user looked at them.
      store.patch(id, { status: `${added} metric${added === 1 ? " was" : "s were"} added to the Metric Library: review ${added === 1 ? "it" : "them"} there, then press Refresh.`, ranAt: {}, held: true });
      setStatus("Review the added metrics in the Metric Library, then press Refresh.");
    } else if (prefs().get("dashboard.runOnOpen") !== false && currentConnection()) {
      void runWindowTab(id, dashboard.tabs[0].id);
    }
    return id;
  } catch (e) {
    showError(`The dashboard could not be opened: ${e instanceof Error ? e.message : String(e)}`);
    return null;
  }
}

/** Saves a dashboard window; false when it was not saved. */
export async function saveDashboardWindow(windowId: string, saveAs = false): Promise<boolean> {
  const s = store.get(windowId);
  if (!s) return false;
  const problems = dashboardProblems(s.dashboard, library.state.metrics);
  if (problems.length) {
    const first = problems[0];
    store.patch(windowId, { showProblems: true, mode: "design", activeTabId: first.tabId ?? s.activeTabId, status: `The dashboard cannot be saved yet: ${first.message}` });
    setStatus(`The dashboard cannot be saved yet: ${first.message}`);
    return false;
  }
  let path = saveAs ? null : s.filePath;
  if (!path) {
    const name = `${safeFileName(s.dashboard.name)}.tazlodashboard`;
    const folder = defaultFolder("dashboards", name) ?? defaultFolder("reports", name) ?? defaultFolder("exports", name) ?? name;
    path = await saveFileDialog({ title: "Save dashboard", defaultPath: s.filePath ?? folder, filters: DASHBOARD_FILTER });
    if (!path) return false;
  }
  const user = await userName();
  const d: Dashboard = {
    ...s.dashboard,
    modifiedBy: user || s.dashboard.modifiedBy,
    modifiedAt: new Date().toISOString(),
    createdBy: s.dashboard.createdBy || user,
  };
  try {
    await writeSourceFile(path, fileText(d, library.state.metrics), "utf8", "lf");
  } catch (e) {
    showError(`The dashboard could not be saved: ${e instanceof Error ? e.message : String(e)}`);
    return false;
  }
  store.patch(windowId, { dashboard: d, saved: toJsonText(d), filePath: path, status: `Dashboard saved to ${path}` });
  updateWindow(windowId, { title: d.name.trim() || baseName(path), filePath: path });
  setStatus(`Dashboard saved to ${path}`);
  return true;
}

// ---- exports ------------------------------------------------------------

async function runForExport(windowId: string, tabIds: string[]): Promise<boolean> {
  const s = store.get(windowId)!;
  const notRun = tabIds.filter((t) => !s.ranAt[t]);
  if (!notRun.length) return true;
  if (!currentConnection()) {
    notify.warning("Connect to a database first: the dashboard runs before it is exported.");
    return false;
  }
  setStatus(`Running ${notRun.length} tab${notRun.length === 1 ? "" : "s"} for the export…`);
  for (const t of notRun) {
    if (!(await runWindowTab(windowId, t))) {
      setStatus("The dashboard cannot be exported yet: fix the problems shown first.");
      return false;
    }
  }
  return true;
}

async function contextOf(windowId: string, tabIds: string[]): Promise<ExportContext> {
  const s = store.get(windowId)!;
  const times = tabIds.map((t) => s.ranAt[t]).filter(Boolean);
  return { ranAt: times.length ? Math.min(...times) : null, connection: s.ranOn || currentConnection()?.name || "", user: await userName() };
}

export async function exportDashboard(windowId: string, what: "excel" | "pdf", all: boolean): Promise<void> {
  const s0 = store.get(windowId);
  if (!s0) return;
  const tabIds = all ? s0.dashboard.tabs.map((t) => t.id) : [s0.activeTabId];
  if (!(await runForExport(windowId, tabIds))) return;
  const s = store.get(windowId)!;
  const tabs = s.dashboard.tabs.filter((t) => tabIds.includes(t.id));
  const ctx = await contextOf(windowId, tabIds);
  const metrics = library.state.metrics;
  if (what === "pdf") {
    printHtml(dashboardHtml(s.dashboard, tabs, s.results, metrics, ctx));
    setStatus("Choose Save as PDF in the print dialog to write the PDF.");
    return;
  }
  const base = all || s.dashboard.tabs.length === 1 ? s.dashboard.name : `${s.dashboard.name} - ${tabName(s.dashboard, tabs[0])}`;
  const file = `${safeFileName(base)}.xlsx`;
  const path = await saveFileDialog({ title: "Export dashboard to Excel", defaultPath: defaultFolder("exports", file) ?? file, filters: [{ name: "Excel workbook", extensions: ["xlsx"] }] });
  if (!path) return;
  try {
    await writeBinaryFile(path, workbook(tabs.map((t) => tabSheet(s.dashboard, t, s.results, metrics, ctx))));
    setStatus(`Dashboard exported to ${path}`);
    void openFileDefault(path).catch(showError);
  } catch (e) {
    showError(`The export failed: ${e instanceof Error ? e.message : String(e)}`);
  }
}

// ---- a part's query in a SQL window ------------------------------------

function literalFor(kind: string, value: string): string {
  const v = kind === "text" ? value : value.trim();
  if (kind === "date") {
    if (!v) return "cast(null as date)";
    return `cast('${v.replace(/'/g, "''")}' as ${v.includes(" ") || v.includes("T") ? "timestamp" : "date"})`;
  }
  if (kind === "number") {
    if (!v) return "cast(null as numeric)";
    if (v.trim() !== "" && Number.isFinite(Number(v))) return `(${v})`;
  }
  return v === "" ? "NULL" : `'${v.replace(/'/g, "''")}'`;
}

export function partQueryText(d: Dashboard, part: Part, tokens: (sql: string) => { type: string; text: string; start: number }[]): string | null {
  if (periodProblem(d.reportPeriod)) return null;
  const metric = library.state.metrics.find((m) => m.id === part.metricId);
  if (!metric) return null;
  let sql = metric.sql.trim();
  if (part.type === "topN") {
    try {
      sql = topNQuery(part, metric);
    } catch {
      // the metric's own query
    }
  }
  const binds = bindsOf(metric.params, periodRange(d.reportPeriod), part.config.params);
  const head = [`-- ${d.name.trim() || "Dashboard"} › ${part.label} (metric: ${metric.name})`];
  for (const b of binds) head.push(`-- :${b.name} = ${b.value === "" ? "NULL" : b.kind === "date" ? `DATE '${b.value}'` : b.value}`);
  let out = "";
  let at = 0;
  for (const t of tokens(sql)) {
    if (t.type !== "bindVariable") continue;
    const b = binds.find((x) => x.name.toUpperCase() === t.text.slice(1).toUpperCase());
    if (!b) continue;
    out += sql.slice(at, t.start) + literalFor(b.kind, b.value);
    at = t.start + t.text.length;
  }
  out += sql.slice(at);
  return `${head.join("\n")}\n${out}\n`;
}

export function openPartQuery(d: Dashboard, part: Part, tokens: (sql: string) => { type: string; text: string; start: number }[]): void {
  const text = partQueryText(d, part, tokens);
  if (text == null) return;
  activateWindow(openSqlWindow({ text, title: part.label }));
}

export { useWorkspace };
