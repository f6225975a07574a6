// The workspace: open windows, the active one, and what each window reports
// about its session (transaction, edits, running statement). The shell
// settles windows from these records at exit, Log Off and switches.
import { create } from "zustand";
import type { Connection } from "../../connection/model";
import { freeSqlWindowNumber, sqlWindowTitle, titleIfFree } from "./windowNumbers";

export interface WindowRecord {
  id: string;
  kind: string; // "sql", "programUnit", "plsqlTest", "report", "dashboard", "tableData", "welcome", tool kinds…
  title: string;
  filePath?: string | null;
  /** The connection the window works on when it has one of its own. */
  connectionId?: string | null;
  connectionLabel?: string | null;
  /** True when the window follows the application's active connection. */
  followsActive?: boolean;
  sessionId?: string | null;
  transactionOpen?: boolean;
  running?: boolean;
  modified?: boolean;
  readOnly?: boolean;
  lost?: boolean;
  error?: boolean;
  dataEditorEdits?: boolean;
  /** Kind-specific start values (text, object names, …). */
  start?: Record<string, unknown>;
}

export type WindowStatusToken = "running" | "uncommitted" | "editing" | "modified" | "readonly" | "lost" | "error";

export function windowStatusTokens(w: WindowRecord): WindowStatusToken[] {
  const t: WindowStatusToken[] = [];
  if (w.running) t.push("running");
  if (w.transactionOpen) t.push("uncommitted");
  if (w.dataEditorEdits) t.push("editing");
  if (w.modified) t.push("modified");
  if (w.readOnly) t.push("readonly");
  if (w.lost) t.push("lost");
  if (w.error) t.push("error");
  return t;
}

interface WorkspaceState {
  windows: WindowRecord[];
  activeId: string | null;
  nextSqlWorksheetIndex: number;
  /** The running number of tool windows that may be open several times ("erd-{n}", "qb-{n}"). */
  nextWindowNumber?: number;
  /** The application's current connection (the shell's active one). */
  connection: Connection | null;
  /** Other connections that windows still work on. */
  otherConnections: Connection[];
}

export const useWorkspace = create<WorkspaceState>(() => ({
  windows: [],
  activeId: null,
  nextSqlWorksheetIndex: 1,
  connection: null,
  otherConnections: [],
}));

const ws = () => useWorkspace.getState();

export function listWindows(): WindowRecord[] {
  return ws().windows;
}

export function activeWindow(): WindowRecord | null {
  const s = ws();
  return s.windows.find((w) => w.id === s.activeId) ?? null;
}

export function activateWindow(id: string): boolean {
  if (!ws().windows.some((w) => w.id === id)) return false;
  useWorkspace.setState({ activeId: id });
  return true;
}

/** Appends a window record and makes it active. */
export function addWindow(record: WindowRecord): string {
  useWorkspace.setState((s) => ({ windows: [...s.windows, record], activeId: record.id }));
  return record.id;
}

export function updateWindow(id: string, patch: Partial<WindowRecord>): void {
  useWorkspace.setState((s) => ({ windows: s.windows.map((w) => (w.id === id ? { ...w, ...patch, id: w.id } : w)) }));
}

export function setWindowTitle(id: string, title: string): void {
  updateWindow(id, { title });
}

/** A SQL window's current text, as its editor reports it. */
export function setWindowText(id: string, text: string): void {
  useWorkspace.setState((s) => ({
    windows: s.windows.map((w) => (w.id === id ? { ...w, start: { ...(w.start ?? {}), text } } : w)),
  }));
}

export function setWindowFile(id: string, filePath: string | null, title?: string): void {
  updateWindow(id, title === undefined ? { filePath } : { filePath, title });
}

type CloseListener = (id: string) => void;
const closeListeners = new Set<CloseListener>();

/** Called when a window record is removed (its state is then released). */
export function onWindowClosed(fn: CloseListener): () => void {
  closeListeners.add(fn);
  return () => closeListeners.delete(fn);
}

export function removeWindow(id: string): void {
  const s = ws();
  const at = s.windows.findIndex((w) => w.id === id);
  if (at < 0) return;
  const windows = s.windows.filter((w) => w.id !== id);
  let activeId = s.activeId;
  if (activeId === id) activeId = (windows[at] ?? windows[at - 1] ?? null)?.id ?? null;
  useWorkspace.setState({ windows, activeId });
  for (const l of [...closeListeners]) {
    try {
      l(id);
    } catch (e) {
      console.error("[Tazlo IDE] Window cleanup failed", e);
    }
  }
}

/** Opens a SQL window with a text; answers its id. */
export function openSqlWindow(options: { text?: string; title?: string; filePath?: string | null; runAtOnce?: boolean }): string {
  const titles = ws().windows.map((w) => w.title);
  const title = titleIfFree(options.title, titles);
  let n = ws().nextSqlWorksheetIndex;
  if (!title) n = freeSqlWindowNumber(n, titles);
  while (ws().windows.some((w) => w.id === `sql-${n}`)) n++;
  useWorkspace.setState({ nextSqlWorksheetIndex: n + 1 });
  const conn = ws().connection;
  return addWindow({
    id: `sql-${n}`,
    kind: "sql",
    title: title || sqlWindowTitle(n),
    filePath: options.filePath ?? null,
    connectionId: conn?.id ?? null,
    followsActive: true,
    start: options.runAtOnce ? { text: options.text ?? "", runAtOnce: true } : { text: options.text ?? "" },
  });
}

/** The workspace's running window number, counted up at each call. */
export function nextWindowNumber(): number {
  const n = ws().nextWindowNumber ?? 1;
  useWorkspace.setState({ nextWindowNumber: n + 1 });
  return n;
}

/** Opens a tool window of a fixed id, or activates it when it is open. */
export function openToolWindow(kind: string, id: string, title: string, start?: Record<string, unknown>): string {
  if (activateWindow(id)) return id;
  return addWindow({ id, kind, title, start });
}

export function currentConnection(): Connection | null {
  return ws().connection;
}

/** A window's own open connection when it has one, else the application's current one. */
export function windowConnection(w: WindowRecord | null | undefined, s: Pick<WorkspaceState, "connection" | "otherConnections"> = ws()): Connection | null {
  if (w?.connectionId && !w.followsActive) {
    const own = [s.connection, ...s.otherConnections].find((c) => c?.id === w.connectionId);
    if (own) return own;
  }
  return s.connection;
}

/** The active window's connection, else the application's current one. */
export function activeConnection(): Connection | null {
  return windowConnection(activeWindow());
}

export function isMainWindow(): boolean {
  const label = window.__tazlo?.label ?? window.__tazloLabel;
  if (label) return label === "main";
  return new URLSearchParams(window.location.search).get("view") !== "debugger";
}

/** Windows that work on a connection: their own id, or following the active one. */
export function windowsOfConnection(connectionId: string, activeId: string | null): WindowRecord[] {
  return listWindows().filter((w) =>
    w.followsActive ? activeId === connectionId : (w.connectionId ?? null) === connectionId,
  );
}

/** Marks windows disconnected: no session, no open transaction. */
export function markDisconnected(ids: string[]): void {
  const set = new Set(ids);
  useWorkspace.setState((s) => ({
    windows: s.windows.map((w) =>
      set.has(w.id) ? { ...w, sessionId: null, transactionOpen: false, running: false, lost: false } : w,
    ),
  }));
}
