// Opening SQL files into windows, saving them back, the close question,
// outside changes and reopening closed windows.
import type { WindowRecord } from "../../shell/services/windowManager";
import type { SqlWindowState } from "../state";
import type { FileDeps } from "./deps";
import { appendNotes, splitNotes } from "./notes";
import { baseName, canonicalPath, samePath, sqlExtensions } from "./paths";

const s = (n: number) => (n === 1 ? "" : "s");

/** The "SQL source" filter of the open and save dialogs. */
export function sqlFilters(deps: Pick<FileDeps, "pref">) {
  const ext = sqlExtensions(deps.pref);
  return [
    { name: "SQL source", extensions: ext.length ? ext : ["sql"] },
    { name: "All files", extensions: ["*"] },
  ];
}

function folderPref(deps: Pick<FileDeps, "pref">, key: string): string {
  const v = deps.pref(key);
  return typeof v === "string" ? v.trim().replace(/\/+$/, "") : "";
}

function sqlWindowsList(deps: FileDeps): WindowRecord[] {
  return deps.windows().filter((w) => w.kind === "sql");
}

/** Opens each path in a SQL window, or activates the window that already shows it. */
export async function openFiles(deps: FileDeps, paths: string[]): Promise<string[]> {
  const ids: string[] = [];
  for (const raw of paths) {
    const path = canonicalPath(raw);
    const open = sqlWindowsList(deps).find((w) => samePath(w.filePath, path));
    if (open) {
      deps.activate(open.id);
      ids.push(open.id);
      continue;
    }
    try {
      const f = await deps.read(path);
      const { sql, notes } = splitNotes(f.content);
      const id = deps.openWindow({
        text: sql,
        title: baseName(path),
        filePath: path,
        state: {
          filePath: path, encoding: f.encoding, lineEnding: f.lineEnding, savedText: sql, notes, savedNotes: notes,
          fileModifiedMs: f.modifiedMs, readOnlyFile: f.readOnly, modified: false,
        },
      });
      ids.push(id);
      await deps.recent.add(path);
      deps.setStatus(`Opened ${path}${f.readOnly ? " (read-only file)" : ""}`);
    } catch (e) {
      deps.showError(e);
    }
  }
  return ids;
}

export async function openWithDialog(deps: FileDeps): Promise<void> {
  const folder = folderPref(deps, "files.directory.sql");
  const picked = await deps.openDialog({ multiple: true, title: "Open", filters: sqlFilters(deps), ...(folder ? { defaultPath: folder } : {}) });
  if (!picked) return;
  await openFiles(deps, Array.isArray(picked) ? picked : [picked]);
}

const CREATE_ROUTINE = /^\s*create\s+(or\s+replace\s+)?(function|procedure|trigger)\b/i;

/** The path the save dialog proposes for a window. */
export function proposedPath(deps: Pick<FileDeps, "pref">, rec: Pick<SqlWindowState, "filePath">, title: string, text: string): string {
  if (rec.filePath) return rec.filePath;
  const ext = String(deps.pref("files.extensions.default") ?? ".sql").replace(/^\.+/, "") || "sql";
  const name = `${title.replace(/[\\/:*?"<>|]/g, "_")}.${ext}`;
  const plsql = folderPref(deps, "files.directory.plsql");
  const sql = folderPref(deps, "files.directory.sql");
  const folder = plsql && CREATE_ROUTINE.test(text) ? plsql : sql;
  return folder ? `${folder}/${name}` : name;
}

/** The text as it goes to disk: formatted, trimmed and ended as the preferences ask. */
export function preparedText(deps: Pick<FileDeps, "pref" | "format">, text: string): string {
  let t = text;
  if (deps.pref("formatter.formatOnSave") === true && deps.format) t = deps.format(t) || t;
  if (deps.pref("editor.trimOnSave") !== false || deps.pref("files.trimWhitespace") !== false) t = t.replace(/[ \t]+$/gm, "");
  if ((deps.pref("editor.finalNewline") !== false || deps.pref("files.finalNewline") !== false) && t && !t.endsWith("\n")) t += "\n";
  return t;
}

/** Encoding and line ending a window is saved with. */
export function targetFormat(deps: Pick<FileDeps, "pref">, rec: Pick<SqlWindowState, "filePath" | "encoding" | "lineEnding">) {
  const chosen = deps.pref("files.encoding");
  const encoding = rec.filePath && deps.pref("files.preserveEncoding") !== false ? rec.encoding : chosen === "utf8bom" || chosen === "ansi" ? chosen : "utf8";
  const le = deps.pref("files.lineEndings");
  const lineEnding = le === "crlf" || le === "lf" ? le : rec.lineEnding;
  return { encoding, lineEnding };
}

/** Changed on disk: later than the known time by more than 1 ms. */
export function changedOnDisk(known: number | null | undefined, now: number | null | undefined): boolean {
  return typeof known === "number" && typeof now === "number" && now > known + 1;
}

function backupCount(v: unknown): number {
  const n = typeof v === "number" && Number.isFinite(v) ? Math.floor(v) : 3;
  return Math.min(100, Math.max(1, n));
}

const saving = new Set<string>();

/** Saves a window (Save As when asked); answers whether it saved. */
export async function saveWindow(deps: FileDeps, id: string, saveAs = false, hooks: { restoreDraft?(id: string): void } = {}): Promise<boolean> {
  if (saving.has(id)) return false;
  saving.add(id);
  try {
    return await save(deps, id, saveAs, hooks);
  } finally {
    saving.delete(id);
  }
}

async function save(deps: FileDeps, id: string, saveAs: boolean, hooks: { restoreDraft?(id: string): void }): Promise<boolean> {
  let rec = deps.store.get(id);
  const win = deps.windows().find((w) => w.id === id);
  if (!rec || !win) return false;
  if (rec.executedPage) hooks.restoreDraft?.(id);
  let path = rec.filePath ?? null;
  if (!path || saveAs || rec.readOnlyFile) {
    if (path && rec.readOnlyFile && !saveAs) deps.setStatus(`${baseName(path)} is read-only: choose another file.`);
    const picked = await deps.saveDialog({ title: "Save As", defaultPath: proposedPath(deps, rec, win.title, deps.text(id)), filters: sqlFilters(deps).slice(0, 1) });
    if (!picked) return false;
    path = canonicalPath(picked);
  } else if (deps.pref("files.detectExternalChanges") !== false && typeof rec.fileModifiedMs === "number") {
    const now = await deps.modified(path).catch(() => null); // handled: a file that is gone has no time to compare
    if (changedOnDisk(rec.fileModifiedMs, now)) {
      const go = await deps.confirm({
        message: `${baseName(path)} was changed outside Tazlo IDE since it was opened.\n\nOverwrite it with your version?`,
        confirmText: "Overwrite",
        cancelText: "Cancel",
        messageType: "warning",
      });
      if (!go) return false;
    }
  }
  const before = deps.text(id);
  const text = preparedText(deps, before);
  if (text !== before) deps.setText(id, text);
  rec = deps.store.get(id)!;
  const backup = deps.pref("files.backupCopy") === true
    ? { count: backupCount(deps.pref("files.backup.count")), ...(folderPref(deps, "files.directory.backups") ? { directory: folderPref(deps, "files.directory.backups") } : {}) }
    : null;
  const { encoding, lineEnding } = targetFormat(deps, rec);
  const notes = rec.notes;
  try {
    const modifiedMs = await deps.write(path, appendNotes(text, notes), encoding, lineEnding, backup);
    const after = deps.store.get(id);
    const current = deps.text(id);
    deps.store.patch(id, {
      filePath: path,
      savedText: text,
      savedNotes: notes,
      encoding: encoding as SqlWindowState["encoding"],
      lineEnding: lineEnding as SqlWindowState["lineEnding"],
      modified: current !== text || (after?.notes ?? notes) !== notes,
      fileModifiedMs: modifiedMs,
      readOnlyFile: false,
    });
    deps.setFile(id, path, baseName(path));
    await deps.recent.add(path);
    deps.scheduleSnapshot?.();
    deps.setStatus(`Saved ${path}`);
    deps.saved?.(id);
    return true;
  } catch (e) {
    deps.showError(e);
    return false;
  }
}

export async function saveAll(deps: FileDeps): Promise<boolean> {
  const modified = sqlWindowsList(deps).filter((w) => deps.store.get(w.id)?.modified);
  if (!modified.length) {
    deps.setStatus("Nothing to save");
    return true;
  }
  for (const w of modified) if (!(await saveWindow(deps, w.id))) return false;
  deps.setStatus(`Saved ${modified.length} file${s(modified.length)}`);
  return true;
}

/** Asks for each modified window in turn; collects the ones answered "Don't save". */
export async function settleWindows(deps: FileDeps, windows: WindowRecord[]): Promise<{ ok: boolean; discarded: string[] }> {
  const discarded: string[] = [];
  if (deps.pref("general.confirm.modified") === false) return { ok: true, discarded };
  const asking = windows.filter((w) => w.kind === "sql" && (deps.store.get(w.id)?.modified ?? w.modified));
  for (let i = 0; i < asking.length; i++) {
    const w = asking[i];
    deps.activate(w.id);
    const path = deps.store.get(w.id)?.filePath ?? w.filePath;
    let text = `${w.title} has unsaved changes.`;
    if (path) text += `\n\n${path}`;
    if (asking.length > 1) text += `\n\n(${i + 1} of ${asking.length})`;
    const answer = await deps.choose({
      message: text,
      messageType: "warning",
      choices: [
        { id: "save", label: "Save", variant: "primary" },
        { id: "discard", label: "Don't save" },
        { id: "cancel", label: "Cancel" },
      ],
    });
    if (answer === "save") {
      if (!(await saveWindow(deps, w.id))) return { ok: false, discarded: [] };
    } else if (answer === "discard") discarded.push(w.id);
    else return { ok: false, discarded: [] };
  }
  return { ok: true, discarded };
}

/** Text and notes back to their saved form. */
export function revertWindow(deps: FileDeps, id: string): void {
  const rec = deps.store.get(id);
  if (!rec) return;
  if (deps.text(id) !== rec.savedText) deps.setText(id, rec.savedText);
  deps.store.patch(id, { notes: rec.savedNotes, modified: false });
}

const checking = new Set<string>();

/** Looks whether a window's file changed on disk and offers to reload it. */
export async function checkExternalChange(deps: FileDeps, id: string): Promise<void> {
  const rec = deps.store.get(id);
  if (!rec?.filePath || typeof rec.fileModifiedMs !== "number" || deps.pref("files.detectExternalChanges") === false) return;
  if (checking.has(id)) return;
  checking.add(id);
  try {
    const path = rec.filePath;
    const now = await deps.modified(path);
    if (!changedOnDisk(rec.fileModifiedMs, now)) return;
    const action = deps.pref("files.externalChangeAction") ?? "ask";
    if (action === "ignore") {
      deps.store.patch(id, { fileModifiedMs: now });
      return;
    }
    const f = await deps.read(path);
    const { sql, notes } = splitNotes(f.content);
    const reload = () => {
      deps.store.patch(id, { notes });
      deps.setText(id, sql);
      deps.store.patch(id, {
        savedText: sql, savedNotes: notes, modified: false, fileModifiedMs: f.modifiedMs,
        encoding: f.encoding, lineEnding: f.lineEnding, readOnlyFile: f.readOnly,
      });
    };
    const name = baseName(path);
    const modified = deps.store.get(id)?.modified ?? false;
    if (action === "reload" && !modified) {
      reload();
      deps.setStatus(`${name} reloaded (changed on disk)`);
      return;
    }
    const answer = await deps.choose({
      message: `${name} was changed outside Tazlo IDE.${modified ? "\n\nThis window also has unsaved changes." : ""}`,
      messageType: "warning",
      choices: [
        { id: "reload", label: "Reload", variant: "primary" },
        { id: "compare", label: "Compare" },
        { id: "keep", label: "Keep my version" },
      ],
    });
    if (answer === "reload") {
      reload();
      return;
    }
    deps.store.patch(id, { fileModifiedMs: f.modifiedMs });
    if (answer === "compare") deps.compare(`${name} on disk`, { title: `${name} on disk`, text: sql }, { title: name, text: deps.text(id) });
  } catch (e) {
    deps.log("[Tazlo IDE] External change check failed", e);
  } finally {
    checking.delete(id);
  }
}

export interface ClosedWindow {
  title: string;
  text: string;
  filePath: string | null;
  state: Pick<SqlWindowState, "filePath" | "encoding" | "lineEnding" | "savedText" | "notes" | "savedNotes" | "fileModifiedMs" | "readOnlyFile" | "bookmarks">;
}

export const MAX_CLOSED = 20;

export class ClosedWindows {
  private list: ClosedWindow[] = [];

  remember(deps: FileDeps, w: WindowRecord): void {
    const rec = deps.store.get(w.id);
    if (!rec) return;
    const { filePath = null, encoding, lineEnding, savedText, notes, savedNotes, fileModifiedMs = null, readOnlyFile, bookmarks } = rec;
    this.list.push({
      title: w.title,
      text: deps.text(w.id),
      filePath: filePath ?? null,
      state: { filePath, encoding, lineEnding, savedText, notes, savedNotes, fileModifiedMs, readOnlyFile, bookmarks },
    });
    if (this.list.length > MAX_CLOSED) this.list.splice(0, this.list.length - MAX_CLOSED);
  }

  get size(): number {
    return this.list.length;
  }

  reopen(deps: FileDeps): string | null {
    const c = this.list.pop();
    if (!c) {
      deps.setStatus("No recently closed SQL Window");
      return null;
    }
    const modified = c.text !== c.state.savedText || c.state.notes !== c.state.savedNotes;
    return deps.openWindow({ text: c.text, title: c.title, filePath: c.filePath, state: { ...c.state, modified } });
  }
}
