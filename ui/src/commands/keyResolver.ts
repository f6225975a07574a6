// The one place where a key press becomes a command id. Every window kind
// asks here, so the debugger's claim on a shared key holds everywhere.
import { keyOfEvent } from "./keys";
import { currentShortcut, resolveCommand, shortcutGetter, type PreferenceGetter, type ShortcutGetter } from "./registry";

/** Who listens: the main window, a window kind of the work area, or the detached debugger window. */
export type KeyScope = "main" | "sql" | "programUnit" | "plsqlTest" | "debuggerWindow";

export interface KeyState {
  debugging: boolean;
  shortcuts: ShortcutGetter;
  /** The stored value of a preference (the detached debugger window reads the shortcuts this way). */
  stored?: PreferenceGetter;
}

// Typing, clipboard and undo stay with a code editor.
const EDITOR_OWN = ["edit.undo", "edit.redo", "edit.copy", "edit.cut", "edit.paste"];
const KEPT_BY_EDITOR: Record<KeyScope, ReadonlySet<string>> = {
  main: new Set(),
  sql: new Set(EDITOR_OWN),
  programUnit: new Set(EDITOR_OWN),
  plsqlTest: new Set([...EDITOR_OWN, "edit.selectAll"]),
  debuggerWindow: new Set(),
};

export const DEBUGGER_WINDOW_COMMANDS = [
  "programUnit.debug",
  "programUnit.continue",
  "programUnit.stepInto",
  "programUnit.stepOver",
  "programUnit.stepOut",
  "programUnit.runToCursor",
  "programUnit.stop",
] as const;

/** The command a key string runs in a scope, or null when the key is not a shortcut there. */
export function commandForKey(scope: KeyScope, key: string, state: KeyState): string | null {
  if (scope === "debuggerWindow") {
    const stored = state.stored ?? storedPreference;
    return DEBUGGER_WINDOW_COMMANDS.find((id) => currentShortcut(id, stored) === key) ?? null;
  }
  const cmd = resolveCommand(key, state.debugging, state.shortcuts);
  if (!cmd || KEPT_BY_EDITOR[scope].has(cmd.id)) return null;
  return cmd.id;
}

// The preference store sits above this floor: it hands its reader down at start.
let readPreference: PreferenceGetter = () => undefined;

export function setShortcutPreferences(get: PreferenceGetter): void {
  readPreference = get;
}

/** A stored preference value, as the preference store reads it. */
export const storedPreference: PreferenceGetter = (key) => readPreference(key);

/** The current shortcuts, read from the preferences on every call. */
export const currentShortcuts: ShortcutGetter = shortcutGetter(storedPreference);

let debugProbe: () => boolean = () => false;

/** The debugger registers how to tell that a debug session is under way. */
export function setDebuggingProbe(probe: () => boolean): void {
  debugProbe = probe;
}

export function debuggingNow(): boolean {
  return debugProbe();
}

/** The key state as it is now: the debugger's probe and the stored shortcuts. */
export function currentKeyState(): KeyState {
  return { debugging: debugProbe(), shortcuts: currentShortcuts };
}

/** The command a key press runs in a window of this scope, by the current keys and debugging state. */
export function commandOfEvent(scope: KeyScope, e: KeyboardEvent): string | null {
  const key = keyOfEvent(e);
  return key ? commandForKey(scope, key, currentKeyState()) : null;
}
