// The window-wide key listeners: one turns key presses into command ids, one
// (capturing) keeps F5 and Ctrl/Meta+R from reloading the page.
import { keyOfEvent, isTypingKey } from "./keys";
import { focusContext, mayRun, type ShortcutGetter } from "./registry";
import { commandForKey, currentShortcuts, debuggingNow, storedPreference } from "./keyResolver";

export { currentShortcuts, setDebuggingProbe, DEBUGGER_WINDOW_COMMANDS } from "./keyResolver";

const BLOCKING_OVERLAYS = ".tazlo-prefs-overlay, .tazlo-dialog-overlay, .tazlo-pick-overlay";

export function isReloadKey(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey">): boolean {
  if (e.key === "F5" || e.code === "F5") return true;
  const r = e.code === "KeyR" || e.key === "r" || e.key === "R";
  return r && (e.ctrlKey || e.metaKey);
}

/** Cancels the page-reload keys without stopping them, so F5 still reaches the shortcuts. */
export function installReloadKeyBlock(target: Pick<Window, "addEventListener" | "removeEventListener"> = window): () => void {
  const handler = (e: Event) => {
    if (isReloadKey(e as KeyboardEvent)) e.preventDefault();
  };
  target.addEventListener("keydown", handler, true);
  return () => target.removeEventListener("keydown", handler, true);
}

export interface WindowKeyOptions {
  /** Hands the command id to the window shell. */
  run: (commandId: string) => void;
  /** True while a debug session exists whose phase is not completed, terminated, failed or idle. */
  debugging?: () => boolean;
  shortcuts?: () => ShortcutGetter;
  /** The document to look for overlays in. */
  doc?: Document;
}

/** The main window's key handler (not capturing). */
export function createWindowKeyHandler(opts: WindowKeyOptions): (e: KeyboardEvent) => void {
  return (e) => {
    const doc = opts.doc ?? document;
    if (doc.querySelector(BLOCKING_OVERLAYS)) return;
    const target = e.target as Element | null;
    if (target && typeof target.closest === "function" && target.closest("[data-shortcut-capture]")) return;
    const key = keyOfEvent(e);
    if (!key) return;
    const current = opts.shortcuts ? opts.shortcuts() : currentShortcuts;
    const cmd = commandForKey("main", key, { debugging: (opts.debugging ?? debuggingNow)(), shortcuts: current });
    if (!cmd) return;
    if (!mayRun(cmd, key, focusContext(e.target))) return;
    e.preventDefault();
    opts.run(cmd);
  };
}

export function installWindowKeyListener(opts: WindowKeyOptions, target: Pick<Window, "addEventListener" | "removeEventListener"> = window): () => void {
  const handler = createWindowKeyHandler(opts) as EventListener;
  target.addEventListener("keydown", handler);
  return () => target.removeEventListener("keydown", handler);
}

/** Debug phases in which no session counts as running. */
const ENDED_PHASES = new Set(["completed", "terminated", "failed", "idle"]);

export function isDebugPhaseActive(phase: string | null | undefined): boolean {
  return phase != null && !ENDED_PHASES.has(phase);
}

/** The detached debugger window's own handler: only the stepping commands. */
export function createDebuggerWindowKeyHandler(run: (commandId: string) => void, stored: (key: string) => unknown = storedPreference): (e: KeyboardEvent) => void {
  return (e) => {
    const key = keyOfEvent(e);
    if (!key) return;
    if (focusContext(e.target) === "field" && isTypingKey(key)) return;
    const id = commandForKey("debuggerWindow", key, { debugging: true, shortcuts: currentShortcuts, stored });
    if (!id) return;
    e.preventDefault();
    run(id);
  };
}

