// The window area: how the open windows are laid out (tabs or tiles, kept
// only in memory) and closing one or several windows with their settling.
import { create } from "zustand";
import { call } from "../../commands/client";
import { choose, confirm } from "../services/dialogs";
import { shellExtensions } from "../services/extensions";
import { notify, setStatus, showError } from "../services/messages";
import { pref } from "../services/prefs";
import { activeWindow, listWindows, removeWindow, useWorkspace, type WindowRecord } from "../services/windowManager";
import { resolveTransactions, settleDataEditors, settleReports, type SettleDeps } from "../exit/settle";

export type AreaLayout = "tabs" | "horizontal" | "vertical" | "cascade";

export const useWindowArea = create<{ layout: AreaLayout }>(() => ({ layout: "tabs" }));

/** Kinds that stay alive, hidden, while another window is shown as a tab. */
export const KEEP_ALIVE_KINDS: ReadonlySet<string> = new Set([
  "tableData", "erDiagram", "queryBuilder", "sessions", "schemaCompare", "search", "report", "dashboard", "diff", "testResults", "welcome",
]);

const TILE_STATUS: Record<AreaLayout, string> = {
  tabs: "Windows shown as tabs",
  horizontal: "Windows tiled horizontally",
  vertical: "Windows tiled vertically",
  cascade: "Windows cascaded",
};

/** Switches the layout; tiling needs at least two windows. Answers the status text. */
export function setAreaLayout(layout: AreaLayout, windowCount = listWindows().length): string {
  if (layout !== "tabs" && windowCount < 2) {
    useWindowArea.setState({ layout: "tabs" });
    return "Open more than one window to tile them";
  }
  useWindowArea.setState({ layout });
  return TILE_STATUS[layout];
}

/** Top-left offset of tile n in the cascade. */
export function cascadeOffset(n: number): number {
  return (n % 10) * 26;
}

/** Maximising a tile makes its window active and goes back to tabs. */
export function maximizeTile(id: string): void {
  useWorkspace.setState({ activeId: id });
  useWindowArea.setState({ layout: "tabs" });
}

export const TILE_COMMANDS: Readonly<Record<string, AreaLayout>> = {
  "view.tileHorizontally": "horizontal",
  "view.tileVertically": "vertical",
  "view.tileCascade": "cascade",
  "view.tileTabs": "tabs",
};

/** The Welcome window cannot be closed, moved or dragged while it is kept open. */
export function isFixedWindow(w: Pick<WindowRecord, "kind">): boolean {
  return w.kind === "welcome" && pref("general.startup.showWelcomeWindow") === true;
}

export const FIXED_WINDOW_HINT = "The Welcome window stays open until you tick Don't show this again in it";

function settleDeps(): SettleDeps {
  return { pref: (k, c) => pref(k, c), confirm, choose, ext: shellExtensions() };
}

function isRunning(w: WindowRecord): boolean {
  return !!w.running;
}

async function endSessions(windows: WindowRecord[], answer: "commit" | "rollback"): Promise<boolean> {
  const all = listWindows();
  const closing = new Set(windows.map((w) => w.id));
  for (const w of windows) {
    if (!w.sessionId) continue;
    // A session shared with a window that stays open is left alone.
    if (all.some((o) => !closing.has(o.id) && o.sessionId === w.sessionId)) continue;
    try {
      await call("close_worksheet_session", { sessionId: w.sessionId, commit: answer === "commit" && !!w.transactionOpen });
    } catch (e) {
      if (!w.lost) {
        showError(e);
        return false;
      }
    }
  }
  return true;
}

type ReopenHook = (w: WindowRecord) => void;
let rememberClosed: ReopenHook = () => {};

/** SQL windows register how a closed window is remembered for Reopen Closed. */
export function setReopenClosedHook(hook: ReopenHook): void {
  rememberClosed = hook;
}

/** Closes one window after settling it; answers whether it closed. */
export async function closeWindow(id: string): Promise<boolean> {
  const w = listWindows().find((x) => x.id === id);
  if (!w || isFixedWindow(w)) return false;
  const deps = settleDeps();
  const ext = shellExtensions();
  if ((w.kind === "programUnit" || w.kind === "plsqlTest") && ext.settleProgramUnits) {
    if (!(await ext.settleProgramUnits("close the window", { close: true, ids: [w.id] }))) return false;
  }
  if (!(await settleReports(deps, [w]))) return false;
  if (isRunning(w)) {
    notify.warning("A statement is running in this window. Cancel it before closing the window.");
    return false;
  }
  const answer = await resolveTransactions(deps, [w], "close the SQL Window", w.connectionId);
  if (answer == null) return false;
  if (w.kind === "sql" && w.modified && ext.settleSqlWindows) {
    const r = await ext.settleSqlWindows([w], "close the SQL Window");
    if (!r.ok) return false;
  }
  if (!(await settleDataEditors(deps, [w]))) return false;
  if (!(await endSessions([w], answer))) return false;
  if (w.kind === "sql") rememberClosed(w);
  removeWindow(id);
  return true;
}

export type CloseSet = "others" | "left" | "right" | "all";

const VERBS: Record<CloseSet, string> = {
  others: "close the other windows",
  left: "close the windows to the left",
  right: "close the windows to the right",
  all: "close all windows",
};

/** The windows a group close would take, leaving out a fixed Welcome window. */
export function windowsToClose(set: CloseSet, windows: WindowRecord[], activeId: string | null): WindowRecord[] {
  const at = windows.findIndex((w) => w.id === activeId);
  let chosen: WindowRecord[];
  if (set === "all") chosen = windows;
  else if (set === "others") chosen = windows.filter((w) => w.id !== activeId);
  else if (at < 0) chosen = [];
  else chosen = set === "left" ? windows.slice(0, at) : windows.slice(at + 1);
  return chosen.filter((w) => !isFixedWindow(w));
}

function emptyStatus(set: CloseSet): string {
  if (set === "others") return "No other windows";
  if (set === "left") return "No windows to the left";
  if (set === "right") return "No windows to the right";
  return "All windows closed";
}

/** Closes a set of windows after settling them together. */
export async function closeWindows(set: CloseSet, anchorId: string | null = activeWindow()?.id ?? null): Promise<boolean> {
  const targets = windowsToClose(set, listWindows(), anchorId);
  if (targets.length === 0) {
    setStatus(emptyStatus(set));
    return false;
  }
  const verb = VERBS[set];
  if (set === "all" && pref("general.confirm.closeAll") !== false) {
    const n = targets.length;
    const ok = await confirm({
      message: `Close all ${n} open ${n === 1 ? "window" : "windows"}?`,
      confirmText: "Close All",
      cancelText: "Cancel",
      messageType: "warning",
      dontShowAgainKey: "general.confirm.closeAll",
    });
    if (!ok) return false;
  }
  const deps = settleDeps();
  const ext = shellExtensions();
  if (!(await settleReports(deps, targets))) return false;
  if (targets.some(isRunning)) {
    notify.warning("A statement is running in one of these windows. Cancel it before closing the window.");
    return false;
  }
  if (targets.some((w) => w.kind === "programUnit" || w.kind === "plsqlTest") && ext.settleProgramUnits) {
    if (!(await ext.settleProgramUnits(verb, { close: true, ids: targets.map((w) => w.id) }))) return false;
  }
  const answer = await resolveTransactions(deps, targets, verb);
  if (answer == null) return false;
  const sql = targets.filter((w) => w.kind === "sql" && w.modified);
  if (sql.length && ext.settleSqlWindows) {
    const r = await ext.settleSqlWindows(sql, verb);
    if (!r.ok) return false;
  }
  if (!(await settleDataEditors(deps, targets))) return false;
  if (!(await endSessions(targets, answer))) return false;
  for (const w of targets) {
    if (w.kind === "sql") rememberClosed(w);
    removeWindow(w.id);
  }
  const n = targets.length;
  setStatus(set === "all" ? "All windows closed" : n === 1 ? "1 window closed" : `${n} windows closed`);
  return true;
}

export const CLOSE_COMMANDS: Readonly<Record<string, CloseSet>> = {
  "file.closeOthers": "others",
  "file.closeLeft": "left",
  "file.closeRight": "right",
  "file.closeAll": "all",
};

/** Moves a window to a new place in the tab order. */
export function moveWindow(id: string, toIndex: number): void {
  useWorkspace.setState((s) => {
    const from = s.windows.findIndex((w) => w.id === id);
    if (from < 0) return s;
    const windows = [...s.windows];
    const [w] = windows.splice(from, 1);
    windows.splice(Math.max(0, Math.min(toIndex, windows.length)), 0, w);
    return { windows };
  });
}
