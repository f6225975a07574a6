// The window-wide key listeners: one turns key presses into command ids, one
// (capturing) keeps F5 and Ctrl/Meta+R from reloading the page.
import { getPreference, subscribePreferences } from "../shell/preferenceSource";
import { keyOfEvent, isTypingKey } from "./keys";
import { focusContext, mayRun, resolveCommand, currentShortcut, shortcutGetter, type ShortcutGetter } from "./registry";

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

/** The current shortcuts, read from the preferences on every call. */
export const currentShortcuts: ShortcutGetter = shortcutGetter((key) => getPreference(key));

export interface WindowKeyOptions {
  /** Hands the command id to the window shell. */
  run: (commandId: string) => void;
  /** True while a debug session exists whose phase is not completed, terminated, failed or idle. */
  debugging?: () => boolean;
  shortcuts?: () => ShortcutGetter;
  /** The document to look for overlays in. */
  doc?: Document;
}

let debugProbe: () => boolean = () => false;

/** The debugger registers how to tell that a debug session is under way. */
export function setDebuggingProbe(probe: () => boolean): void {
  debugProbe = probe;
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
    const cmd = resolveCommand(key, (opts.debugging ?? debugProbe)(), current);
    if (!cmd) return;
    if (!mayRun(cmd.id, key, focusContext(e.target))) return;
    e.preventDefault();
    opts.run(cmd.id);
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

export const DEBUGGER_WINDOW_COMMANDS = [
  "programUnit.debug",
  "programUnit.continue",
  "programUnit.stepInto",
  "programUnit.stepOver",
  "programUnit.stepOut",
  "programUnit.runToCursor",
  "programUnit.stop",
] as const;

/** The detached debugger window's own handler: only the stepping commands. */
export function createDebuggerWindowKeyHandler(run: (commandId: string) => void, stored: (key: string) => unknown = (k) => getPreference(k)): (e: KeyboardEvent) => void {
  return (e) => {
    const key = keyOfEvent(e);
    if (!key) return;
    if (focusContext(e.target) === "field" && isTypingKey(key)) return;
    for (const id of DEBUGGER_WINDOW_COMMANDS) {
      if (currentShortcut(id, stored) === key) {
        e.preventDefault();
        run(id);
        return;
      }
    }
  };
}

export { subscribePreferences };
