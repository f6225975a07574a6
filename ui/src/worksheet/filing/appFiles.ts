// The file flows joined to the application: commands, shell hooks, the
// recovery session and the checks for outside changes.
import { deleteAppDocument, loadAppDocument, saveAppDocument } from "../../files/documents";
import { readSourceFile, sourceFileModified, writeSourceFile } from "../../files/sourceFiles";
import { registerWindowKind } from "../../shell/main/WindowArea";
import { setReopenClosedHook } from "../../shell/main/windowArea";
import { registerCommandOwner } from "../../shell/services/commands";
import { reopenUnits, unitSnapshot } from "./unitRecovery";
import { openFileDialog, saveFileDialog } from "../../shell/services/desktop";
import { choose, confirm, dialogsReady, pickFromList } from "../../shell/services/dialogs";
import { extendShell } from "../../shell/services/extensions";
import { destroyWindow, onTerminate } from "../../shell/services/nativeWindow";
import { endForSystem } from "../../shell/exit/exitRoutine";
import { setStatus, showError } from "../../shell/services/messages";
import { prefs } from "../../shell/services/prefs";
import {
  activateWindow, isMainWindow, listWindows, openSqlWindow, openToolWindow, removeWindow, setWindowFile, setWindowText, updateWindow, useWorkspace,
} from "../../shell/services/windowManager";
import { monaco } from "../../editor/monaco";
import { modelFor } from "../../editor/language";
import { sqlWindows } from "../store";
import { MonacoPort } from "../editor/monacoPort";
import type { EditorPort } from "../editor/port";
import { sqlHistory } from "../history/appHistory";
import { openRecall } from "../history/historyCommands";
import { backToDraft } from "../history/recall";
import type { FileDeps } from "./deps";
import { DiffWindow } from "./DiffWindow";
import { FilesPanel, TemplatesPanel, addToTemplates } from "./FilePanels";
import { registerPanel } from "../../shell/main/Panels";
import { installGit } from "../git/gitCommands";
import "../history/history.css";
import { ClosedWindows, checkExternalChange, openFiles, openWithDialog, revertWindow, saveAll, saveWindow, settleWindows } from "./fileFlows";
import { RecentFiles } from "./recentFiles";
import { MASKED_WARNING, RECOVERED_WARNING, RecoverySession, recoveryWasOffered, restoreAnswer, objectWindowOf, type ObjectWindow, type RestoreAnswer } from "./recovery";
import { openTableData } from "../../grid/view/tableDataOpener";

const uriOf = (id: string) => monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(id)}.sql`);

function modelText(id: string): string {
  const m = monaco.editor.getModel(uriOf(id));
  if (m) return m.getValue();
  const w = listWindows().find((x) => x.id === id);
  return typeof w?.start?.text === "string" ? (w.start.text as string) : (sqlWindows.get(id)?.savedText ?? "");
}

function replaceText(id: string, text: string): void {
  const m = monaco.editor.getModel(uriOf(id));
  if (m) {
    m.pushStackElement();
    m.pushEditOperations([], [{ range: m.getFullModelRange(), text }], () => null);
    m.pushStackElement();
  }
  setWindowText(id, text);
}

/** The editor of a drawn SQL window. */
export function portOf(id: string): EditorPort | null {
  const uri = uriOf(id).toString();
  const editor = monaco.editor.getEditors().find((e) => e.getModel()?.uri.toString() === uri);
  return editor ? new MonacoPort(editor as monaco.editor.IStandaloneCodeEditor) : null;
}

/** While paging through executed statements, the window's own text comes back first. */
function restoreDraft(id: string): void {
  backToDraft(id, {
    setPage: (p) => sqlWindows.patch(id, { executedPage: p }),
    setText: (t) => replaceText(id, t),
  });
}

let recent: RecentFiles | null = null;

export function recentFiles(): RecentFiles {
  if (!recent)
    recent = new RecentFiles({
      load: () => loadAppDocument("recent-files.json"),
      save: (c) => saveAppDocument("recent-files.json", c),
      pref: (k) => prefs().get(k),
    });
  return recent;
}

let session: RecoverySession | null = null;
const closed = new ClosedWindows();

export function fileDeps(): FileDeps {
  return {
    store: sqlWindows,
    recent: recentFiles(),
    pref: (k) => prefs().get(k),
    read: (p) => readSourceFile(p),
    write: (p, c, e, l, b) => writeSourceFile(p, c, e, l, b),
    modified: (p) => sourceFileModified(p),
    loadDocument: (n) => loadAppDocument(n),
    saveDocument: (n, c) => saveAppDocument(n, c),
    deleteDocument: (n) => deleteAppDocument(n),
    text: modelText,
    setText: replaceText,
    windows: listWindows,
    activeId: () => useWorkspace.getState().activeId,
    openWindow: ({ text, title, filePath, state }) => {
      const id = openSqlWindow({ text, title, filePath });
      sqlWindows.create(id, text, { ...state, filePath });
      // the editor takes the text from its model, made here before the window is drawn
      modelFor(id, text);
      updateWindow(id, { modified: !!state.modified });
      return id;
    },
    closeWindow: removeWindow,
    activate: (id) => void activateWindow(id),
    setFile: (id, path, title) => setWindowFile(id, path, title),
    confirm,
    choose,
    openDialog: openFileDialog,
    saveDialog: saveFileDialog,
    compare: (title, left, right) => openComparison(title, left, right),
    showError,
    setStatus,
    log: (t, e) => console.error(t, e),
    now: () => Date.now(),
    scheduleSnapshot: () => session?.schedule(),
  };
}

let comparisons = 0;

/** A read-only comparison of two texts in a window of its own. */
export function openComparison(title: string, left: { title: string; text: string }, right: { title: string; text: string }): string {
  comparisons += 1;
  return openToolWindow("diff", `diff-${comparisons}`, title, { left, right });
}

/** Saves a window before something else uses its file (the script runner). */
export function saveSqlWindow(id: string, saveAs = false): Promise<boolean> {
  return saveWindow(fileDeps(), id, saveAs, { restoreDraft });
}

export function openSqlFiles(paths: string[]): Promise<string[]> {
  return openFiles(fileDeps(), paths);
}

async function pickRecent(deps: FileDeps): Promise<void> {
  await deps.recent.load();
  const list = deps.recent.list();
  if (!list.length) {
    setStatus("No recent files");
    return;
  }
  const picked = await pickFromList({ title: "Recent Files", items: list.map((p) => ({ id: p, label: p.slice(p.lastIndexOf("/") + 1), description: p })) });
  if (picked) await openFiles(deps, [picked]);
}

function activeSql(): string | null {
  const s = useWorkspace.getState();
  const w = s.windows.find((x) => x.id === s.activeId);
  return w && w.kind === "sql" ? w.id : null;
}

async function applyRestore(deps: FileDeps, answer: RestoreAnswer): Promise<void> {
  reopenUnits(answer.programUnits);
  const objects = reopenObjects(answer.objectWindows);
  if (!answer.windows.length) {
    if (objects) setStatus(`Restored ${objects} object window${objects === 1 ? "" : "s"}`);
    return;
  }
  const ws = listWindows();
  if (ws.length === 1 && ws[0].kind === "sql" && !modelText(ws[0].id).trim() && !ws[0].filePath) removeWindow(ws[0].id);
  let active: string | null = null;
  let first: string | null = null;
  for (const w of answer.windows) {
    const id = deps.openWindow({ text: w.text, title: w.title, filePath: w.filePath, state: w.state });
    first ??= id;
    if (w.wasActive) active = id;
    if (w.pinnedResults.length) {
      for (const [i, r] of w.pinnedResults.entries()) await sqlWindows.results.open(id, { ...r, resultId: sqlWindows.nextId() }, { activate: i === 0 });
      sqlWindows.patch(id, { outputVisible: true, outputTab: "results" });
    }
    if (w.recovered) sqlWindows.addMessage(id, { kind: "warning", text: RECOVERED_WARNING, source: "Tazlo IDE" });
    if (w.masked) sqlWindows.addMessage(id, { kind: "warning", text: MASKED_WARNING, source: "Tazlo IDE" });
    if (w.recovered || w.masked) sqlWindows.patch(id, { outputVisible: true, outputTab: "messages" });
  }
  const target = active ?? first;
  if (target) activateWindow(target);
  const n = answer.windows.length;
  setStatus(`Restored ${n} SQL Window${n === 1 ? "" : "s"}${objects ? ` and ${objects} object window${objects === 1 ? "" : "s"}` : ""}`);
}

/** The table data windows of the snapshot: each on its own connection, shown once it is connected. */
function objectSnapshot(): ObjectWindow[] {
  return listWindows().map(objectWindowOf).filter((o): o is ObjectWindow => o !== null);
}

function reopenObjects(list: ObjectWindow[]): number {
  let n = 0;
  for (const o of list) if (openTableData(o.owner, o.objectName, o.connectionId, { readOnly: o.readOnly })) n += 1;
  return n;
}

let installed = false;
let restored: Promise<void> = Promise.resolve();

export function installFileHandling(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("diff", DiffWindow);
  const deps = fileDeps();
  session = new RecoverySession(deps, {
    mainWindow: isMainWindow,
    providers: () => ({ programUnits: unitSnapshot(), objectWindows: objectSnapshot() }),
    autoSave: () => {
      for (const w of listWindows()) {
        const r = sqlWindows.get(w.id);
        if (w.kind === "sql" && r?.modified && r.filePath && !r.readOnlyFile) void saveWindow(deps, w.id);
      }
    },
  });
  const s = session;
  void deps.recent.load();
  registerCommandOwner(["file.open", "file.save", "file.saveAs", "file.saveAll", "file.recent", "file.reopenClosed"], async (cmd) => {
    switch (cmd) {
      case "file.open":
        return openWithDialog(deps);
      case "file.save":
      case "file.saveAs": {
        const id = activeSql();
        if (!id) return setStatus("Open a SQL Window first");
        return saveWindow(deps, id, cmd === "file.saveAs", { restoreDraft });
      }
      case "file.saveAll":
        return saveAll(deps);
      case "file.recent":
        return pickRecent(deps);
      case "file.reopenClosed":
        closed.reopen(deps);
        return;
    }
  });
  setReopenClosedHook((w) => closed.remember(deps, w));
  registerCommandOwner("edit.recallStatements", () => openRecall(portOf));
  installGit(modelText);
  registerPanel("files", FilesPanel);
  registerPanel("templates", TemplatesPanel);
  registerCommandOwner("file.addToTemplates", () => {
    const id = activeSql();
    const w = id ? listWindows().find((x) => x.id === id) : null;
    if (w) return addToTemplates(w.id, w.title, modelText(w.id));
  });
  // opening, closing or locking a table data window changes what comes back after a crash
  let objectKeys = "";
  useWorkspace.subscribe((st) => {
    const keys = st.windows.map(objectWindowOf).filter((o) => o !== null).map((o) => `${o.id}\t${o.readOnly ? "read-only" : ""}`).join("\n");
    if (keys === objectKeys) return;
    objectKeys = keys;
    s.schedule();
  });
  const history = sqlHistory();
  extendShell({
    settleSqlWindows: (windows) => settleWindows(deps, windows),
    revertWindow: (id) => revertWindow(deps, id),
    writeRecovery: async () => {
      await history.flush();
      await s.write();
    },
    removeSessionMarker: () => s.end(),
    previousRunMarker: () => s.previousRunMarker(),
    sessionRestored: () => restored,
    recoveryOffered: async () => {
      await restored;
      return recoveryWasOffered();
    },
    openSqlFile: async (path) => void (await openFiles(deps, [path])),
    recentFiles: () => deps.recent,
  }, "SQL files");
  // the snapshot follows typing: 1.5 s after the last change of any SQL text
  const watch = (m: monaco.editor.ITextModel) => {
    if (m.uri.scheme === "tazlo" && (m.uri.authority === "worksheet" || m.uri.authority === "program-unit")) m.onDidChangeContent(() => s.schedule());
  };
  monaco.editor.getModels().forEach(watch);
  monaco.editor.onDidCreateModel(watch);
  let notes = new Map<string, string>();
  sqlWindows.subscribe(() => {
    const now = new Map(sqlWindows.list().map((r) => [r.id, r.notes]));
    if ([...now].some(([id, n]) => notes.get(id) !== n)) s.schedule();
    notes = now;
  });
  prefs().subscribe(() => s.timers());
  // outside changes: when a window is shown and when the application gets the focus
  let shown: string | null = null;
  useWorkspace.subscribe((st) => {
    if (st.activeId === shown) return;
    shown = st.activeId;
    if (shown && sqlWindows.get(shown)) void checkExternalChange(deps, shown);
  });
  window.addEventListener("focus", () => {
    const id = activeSql();
    if (id) void checkExternalChange(deps, id);
  });
  // the last session comes back, then this one starts (only the main window keeps a session)
  if (!isMainWindow()) return;
  // SIGTERM: on any stage (the connection manager too) what is unsaved is kept, then the window closes
  void onTerminate(() => {
    void endForSystem({ ext: { writeRecovery: () => history.flush().then(() => s.write()), removeSessionMarker: () => s.end() }, windows: listWindows })
      .finally(() => void destroyWindow().catch(() => window.close())); // handled: the page closes itself when the window cannot be destroyed
  });
  restored = (async () => {
    try {
      // the restore reads the user's choices: they must be loaded, not the defaults
      await prefs().initialize().catch(() => {}); // a store that cannot load answers with its defaults
      const crashed = await s.previousRunMarker();
      const answer = await restoreAnswer(deps, crashed, dialogsReady);
      await applyRestore(deps, answer);
    } catch (e) {
      console.error("[Tazlo IDE] Session restore failed", e);
    }
    await s.start();
  })();
}
