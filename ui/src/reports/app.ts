// Reports in the application: the window store, the core calls, and
// opening, saving, running, exporting and printing report windows.
import { call } from "../commands/client";
import { readSourceFile, writeSourceFile } from "../files/sourceFiles";
import { openFileDefault, writeBinaryFile } from "../exports/io";
import { workbook } from "../exports/workbook";
import { reportSheets } from "./excel";
import { splitStatements } from "../code/splitter";
import { confirm } from "../shell/services/dialogs";
import { defaultFolder, openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { notify, setStatus, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { printHtml } from "../shell/services/print";
import { activateWindow, addWindow, currentConnection, listWindows, updateWindow } from "../shell/services/windowManager";
import { layoutGrid, type GridModel } from "./layout";
import { datasetDefinition, newDataset, newReport, readReport, safeFileName, toJsonText, type ReportDefinition } from "./model";
import { reportParameters, runValues } from "./params";
import { reportDocument, type RunContext, type Section } from "./render";
import { ReportStore, runReport, sessionIdOf, startsAsQuery, type WindowState } from "./runs";
import { PREVIEW_LIMIT } from "./render";
import { loadChoices, shownValue, type ChoiceEnv } from "./choices";
import { lookupRoutine, type Routine } from "./procedure";

export const store = new ReportStore();
export const REPORT_FILTER = [{ name: "Tazlo IDE report", extensions: ["tazloreport"] }];
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const baseName = (path: string) => path.split("/").pop()!.replace(/\.tazloreport$/i, "");

function freshState(def: ReportDefinition, filePath: string | null): WindowState {
  return {
    def, saved: toJsonText(def), data: null, error: null, datasetData: {}, datasetErrors: {}, activeDataset: null, running: false, stopping: false,
    filePath, modified: false, designerOpen: true, runId: 0, sessions: [],
  };
}

let windowCount = 0;
function openWindow(state: WindowState, title: string): string {
  windowCount++;
  const id = `report-${Date.now().toString(36)}-${windowCount}`;
  store.set(id, state);
  addWindow({ id, kind: "report", title, filePath: state.filePath, modified: state.modified });
  return id;
}

export function newReportWindow(def = newReport()): string {
  return openWindow(freshState(def, null), `Report ${windowCount + 1}`);
}

async function readReportFile(path: string): Promise<ReportDefinition> {
  const file = await readSourceFile(path);
  let value: unknown;
  try {
    value = JSON.parse(file.content);
  } catch {
    throw new Error("This is not a Tazlo IDE report file.");
  }
  return readReport(value);
}

const reportFolder = (name?: string) => defaultFolder("reports", name) ?? defaultFolder("exports", name);

/** File › Open Report…; with `intoWindow`, replaces that window's report. */
export async function openReportFile(path?: string, intoWindow?: string): Promise<string | null> {
  try {
    if (intoWindow && store.get(intoWindow)?.modified) {
      const yes = await confirm({ message: "Open another report? Changes to this one are not saved.", confirmText: "Open", cancelText: "Cancel", messageType: "warning" });
      if (!yes) return null;
    }
    if (!path) {
      const picked = await openFileDialog({ title: "Open report", filters: REPORT_FILTER, defaultPath: reportFolder() ?? undefined });
      if (!picked || Array.isArray(picked)) return null;
      path = picked;
    }
    const open = listWindows().find((w) => w.kind === "report" && w.filePath === path);
    if (open && !intoWindow) {
      activateWindow(open.id);
      return open.id;
    }
    const def = await readReportFile(path);
    if (intoWindow && store.get(intoWindow)) {
      await closeSessions(intoWindow);
      store.set(intoWindow, freshState(def, path));
      updateWindow(intoWindow, { title: baseName(path), filePath: path, modified: false });
      return intoWindow;
    }
    return openWindow(freshState(def, path), baseName(path));
  } catch (e) {
    showError(`The report could not be opened: ${message(e)}`);
    return null;
  }
}

/** Saves a report window; false when it was not saved. */
export async function saveReportWindow(windowId: string, saveAs = false): Promise<boolean> {
  const s = store.get(windowId);
  if (!s) return false;
  let path = saveAs ? null : s.filePath;
  if (!path) {
    const name = `${safeFileName(s.def.header.title)}.tazloreport`;
    path = await saveFileDialog({ title: "Save report", defaultPath: s.filePath ?? reportFolder(name) ?? name, filters: REPORT_FILTER });
    if (!path) return false;
  }
  try {
    await writeSourceFile(path, toJsonText(s.def), "utf8", "lf");
  } catch (e) {
    showError(`The report could not be saved: ${message(e)}`);
    return false;
  }
  store.patch(windowId, { filePath: path, modified: false, saved: toJsonText(s.def) });
  updateWindow(windowId, { title: baseName(path), filePath: path, modified: false });
  setStatus(`Report saved to ${path}`);
  return true;
}

export async function runReportWindow(windowId: string): Promise<void> {
  const connection = currentConnection();
  if (!connection) {
    store.patch(windowId, { error: "Connect to a database to run the report." });
    return;
  }
  await runReport(store, windowId, { call, connection: connection as unknown as { id: string } });
}

/** Core calls on the main window's connection; null without one. */
export function connectionEnv(): ChoiceEnv | null {
  const connection = currentConnection();
  return connection ? { call, connection: connection as unknown as ChoiceEnv["connection"] } : null;
}

/** Reads a parameter's list of choices (when needed, or always with `again`). */
export function loadWindowChoices(windowId: string, name: string, again = false): Promise<void> {
  return loadChoices(store, windowId, name, connectionEnv(), again);
}

/** Looks up and reads a procedure source's routine (again after it changed, with `again`). */
export function readRoutine(name: string, again = false): Promise<Routine> {
  const env = connectionEnv();
  if (!env) return Promise.reject(new Error("Connect to a database to read the procedure's parameters."));
  return lookupRoutine(env, name, again);
}

export async function stopReportWindow(windowId: string): Promise<void> {
  const s = store.get(windowId);
  const connection = currentConnection();
  if (!s?.running || !connection) return;
  const runId = s.runId;
  const sessionId = sessionIdOf(connection.id, windowId);
  store.patch(windowId, { stopping: true });
  await call("cancel_worksheet_execution", { sessionId }).catch(() => undefined); // a statement that has ended has nothing to cancel
  const limit = Number(prefs().get("sql.fetch.cancelTimeout", connection.id) ?? 10);
  if (!(limit > 0)) return;
  // a server that does not answer the cancel: leave the session, end the run as stopped
  setTimeout(() => {
    const now = store.get(windowId);
    if (!now || now.runId !== runId || !now.running) return;
    void call("abandon_worksheet_session", { sessionId }).catch(() => undefined); // the session may be closed already: nothing is left to undo
    store.patch(windowId, { running: false, stopping: false, runId: runId + 1, error: "Stopped: the report was not run to the end." });
  }, limit * 1000);
}

export async function closeSessions(windowId: string): Promise<void> {
  const s = store.get(windowId);
  for (const sessionId of s?.sessions ?? []) await call("close_worksheet_session", { sessionId, commit: false }).catch(() => undefined); // the session may be closed already: nothing is left to undo
}

// ---- rendering ---------------------------------------------------------

export function runContext(s: WindowState): RunContext {
  const c = currentConnection() as unknown as { name?: string; username?: string | null; database?: string | null } | null;
  const params = reportParameters(s.def).map((p) => {
    const v = (s.ranValues ?? runValues(s.def))[p.name];
    return { name: p.name, title: p.title.trim() || p.name, value: shownValue(v, s.choices?.[p.name]) };
  });
  return {
    ranAt: new Date(s.data?.fetchedAt ?? Date.now()), user: (c?.username ?? "").toUpperCase(), database: c?.name || c?.database || "",
    rows: s.data?.rows.length ?? 0, params, title: s.def.header.title,
  };
}

/** The main grid and one section per dataset; null grids show their placeholder. */
export function sections(s: WindowState, limit: number, preview: boolean): Section[] {
  const main: Section = {
    grid: s.data ? layoutGrid(s.def, s.data, limit) : null,
    placeholder: preview && s.running ? "Running the query…" : s.error ? "The query failed — see the message on the left." : "Run the query (F5) to see the report.",
  };
  return [main, ...s.def.datasets.map((ds): Section => {
    const data = s.datasetData[ds.id];
    const err = s.datasetErrors[ds.id];
    return {
      title: ds.title, pageBreakBefore: ds.pageBreakBefore,
      grid: data ? layoutGrid(datasetDefinition(s.def, ds.id), data, limit) : null,
      placeholder: err ? `The query failed: ${err}` : "Run the report again: this dataset has no rows yet.",
    };
  })];
}

export function previewHtml(s: WindowState): string {
  return reportDocument(s.def, sections(s, PREVIEW_LIMIT, true), runContext(s), { limit: PREVIEW_LIMIT, sanitize: true });
}

function exportable(s: WindowState | undefined): GridModel | null {
  if (!s?.data) {
    notify.warning(s?.error ? "The last run of the report failed: there is nothing of it to export. Run it again once the query works." : "Run the report first.");
    return null;
  }
  const g = layoutGrid(s.def, s.data);
  if (g.problem) {
    showError(g.problem);
    return null;
  }
  return g;
}

export async function exportReportHtml(windowId: string): Promise<void> {
  const s = store.get(windowId);
  if (!exportable(s)) return;
  const name = `${safeFileName(s!.def.header.title)}.html`;
  const path = await saveFileDialog({ title: "Export report to HTML", defaultPath: defaultFolder("exports", name) ?? name, filters: [{ name: "Web page", extensions: ["html", "htm"] }] });
  if (!path) return;
  try {
    await writeSourceFile(path, reportDocument(s!.def, sections(s!, Infinity, false), runContext(s!)), "utf8", "lf");
    setStatus(`Report exported to ${path}`);
    if (prefs().get("grid.export.autoOpen") === true) void openFileDefault(path).catch(showError);
  } catch (e) {
    showError(`Export failed: ${message(e)}`);
  }
}

export async function exportReportExcel(windowId: string): Promise<void> {
  const s = store.get(windowId);
  if (!exportable(s)) return;
  const name = `${safeFileName(s!.def.header.title)}.xlsx`;
  const path = await saveFileDialog({ title: "Export report to Excel", defaultPath: defaultFolder("exports", name) ?? name, filters: [{ name: "Excel workbook", extensions: ["xlsx"] }] });
  if (!path) return;
  try {
    await writeBinaryFile(path, workbook(reportSheets(s!.def, sections(s!, Infinity, false), runContext(s!))));
    setStatus(`Report exported to ${path}`);
    if (prefs().get("grid.export.autoOpen") === true) void openFileDefault(path).catch(showError);
  } catch (e) {
    showError(`Export failed: ${message(e)}`);
  }
}

export function printReport(windowId: string): void {
  const s = store.get(windowId);
  if (!exportable(s)) return;
  printHtml(reportDocument(s!.def, sections(s!, Infinity, false), runContext(s!), { script: false }));
}

// ---- Convert to Report ---------------------------------------------------

export interface Conversion { def: ReportDefinition; queries: number; leftOut: number }

/** The queries of a SQL text as a report: the first the main one, each further a dataset. */
export function convertText(text: string): Conversion | null {
  const queries: string[] = [];
  let leftOut = 0;
  for (const st of splitStatements(text)) {
    const isBlock = st.tokens.some((t) => t.type === "bodyOpen");
    const first = st.tokens.find((t) => !["whitespace", "newline", "lineComment", "blockComment"].includes(t.type));
    const ok = !isBlock && !!first && (first.text === "(" || (first.type === "word" && ["SELECT", "WITH"].includes(first.text.toUpperCase())));
    if (ok && startsAsQuery(st.text)) queries.push(st.text.trim().replace(/\n[ \t]*\/[ \t]*$/, "").replace(/;\s*$/, "").trim());
    else leftOut++;
  }
  if (!queries.length) return null;
  const def = newReport(queries[0]);
  if (queries.length > 1) {
    def.mainName = "Query 1";
    def.datasets = queries.slice(1).map((q, i) => newDataset(`ds${i + 2}`, `Query ${i + 2}`, q));
  }
  return { def, queries: queries.length, leftOut };
}

export function conversionStatus(c: Conversion): string {
  const head = c.queries === 1 ? "Converted to a report of 1 query" : `Converted to a report of ${c.queries} queries, one dataset each`;
  if (!c.leftOut) return head;
  return `${head} (${c.leftOut} ${c.leftOut === 1 ? "statement that is not a query was left out" : "statements that are not queries were left out"})`;
}
