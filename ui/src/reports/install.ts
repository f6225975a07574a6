// Reports join the shell: the window kind, the File commands, Convert to
// Report, Save and Save As while a report window is active, and the close
// question's save.
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner, registerWindowCommands } from "../shell/services/commands";
import { windowSavers } from "../shell/services/extensions";
import { notify, setStatus } from "../shell/services/messages";
import { activeWindow, currentConnection, listWindows, onWindowClosed, updateWindow } from "../shell/services/windowManager";
import { monaco } from "../editor/monaco";
import { closeSessions, conversionStatus, convertText, newReportWindow, openReportFile, runReportWindow, saveReportWindow, store } from "./app";
import { ReportWindow } from "./ReportWindow";
import { ReportsPanel } from "./ReportsPanel";
import { registerPanel } from "../shell/main/Panels";
import { disposeQueryModels } from "./QueryEditor";

let installed = false;
const commandsOf = new Map<string, () => void>();

/** The SQL window's selection, else its whole text. */
function sqlWindowText(windowId: string): string | null {
  const model = monaco.editor.getModel(monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(windowId)}.sql`));
  if (!model) return null;
  const editor = monaco.editor.getEditors().find((e) => e.getModel() === model);
  const sel = editor?.getSelection();
  return sel && !sel.isEmpty() ? model.getValueInRange(sel) : model.getValue();
}

export function convertToReport(): void {
  const w = activeWindow();
  const text = w && w.kind === "sql" ? sqlWindowText(w.id) : null;
  if (text == null) {
    notify.warning("Open a SQL Window with the queries to convert to a report.");
    return;
  }
  const c = convertText(text);
  if (!c) {
    notify.warning("There is no query (SELECT or WITH) to convert to a report: write one in the SQL Window, or select it.");
    return;
  }
  const id = newReportWindow(c.def);
  setStatus(conversionStatus(c));
  if (currentConnection()) void runReportWindow(id);
}

export function installReports(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("report", ReportWindow);
  registerPanel("reports", ReportsPanel);
  registerCommandOwner("file.newReport", () => newReportWindow());
  registerCommandOwner("file.openReport", () => openReportFile());
  registerCommandOwner("editor.convertToReport", () => convertToReport());
  windowSavers.register("report", (id) => (store.get(id) ? saveReportWindow(id) : Promise.resolve(false)), "reports");
  store.subscribe(() => {
    for (const w of listWindows()) {
      if (w.kind !== "report") continue;
      const s = store.get(w.id);
      if (!s) continue;
      if (!!w.modified !== s.modified) updateWindow(w.id, { modified: s.modified });
      if (!commandsOf.has(w.id))
        commandsOf.set(w.id, registerWindowCommands(w.id, async (cmd) => {
          if (cmd !== "file.save" && cmd !== "file.saveAs") return false;
          await saveReportWindow(w.id, cmd === "file.saveAs");
          return true;
        }));
    }
  });
  onWindowClosed((id) => {
    commandsOf.get(id)?.();
    commandsOf.delete(id);
    if (store.get(id)) {
      void closeSessions(id);
      disposeQueryModels(id);
      setTimeout(() => store.drop(id), 0);
    }
  });
}
