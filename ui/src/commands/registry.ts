// The command registry: the fixed command list, presets, the current
// shortcuts (ordinary preferences), focus contexts and key resolution.
import { COMMAND_LIST, type UiCommand } from "./commandList";
import { checkShortcut, isTypingKey, normalizeShortcut } from "./keys";
import { DEFAULT_PRESET_ID, presetById } from "./presets";

export type { UiCommand, CommandCategory } from "./commandList";
export { COMMAND_LIST } from "./commandList";
export { KEYMAP_PRESETS, DEFAULT_PRESET_ID, presetById, type KeymapPreset } from "./presets";
export * from "./keys";

export const CommandRegistry: readonly UiCommand[] = COMMAND_LIST;

const BY_ID = new Map(COMMAND_LIST.map((c) => [c.id, c] as const));

export function commandById(id: string): UiCommand | undefined {
  return BY_ID.get(id);
}

export const SHORTCUT_PREFIX = "keyboard.shortcut.";

export function shortcutPreferenceId(commandId: string): string {
  return SHORTCUT_PREFIX + commandId;
}

/** The set that wins a shared key while a routine is being debugged. */
export const DEBUGGER_COMMANDS: ReadonlySet<string> = new Set([
  "programUnit.stepInto",
  "programUnit.stepOver",
  "programUnit.stepOut",
  "programUnit.continue",
  "programUnit.runToCursor",
  "programUnit.stop",
  "programUnit.showExecutionPoint",
  "programUnit.evaluate",
]);

/** The only commands that floating windows and dialogs receive. */
export const DIALOG_COMMANDS: ReadonlySet<string> = new Set([
  "app.commandPalette",
  "view.fullScreen",
  "file.preferences",
  "file.newSql",
  "file.open",
  "file.recent",
  "file.reopenClosed",
  "connection.manager",
  "search.advanced",
  "view.objectBrowser",
  "view.windows",
  "view.assistant",
  "view.reports",
]);

/** The preset's shortcut of a command: its override when the preset names it (even empty), else the default. */
export function presetShortcut(presetId: string | null | undefined, command: UiCommand | string): string {
  const cmd = typeof command === "string" ? commandById(command) : command;
  if (!cmd) return "";
  const overrides = presetById(presetId)?.overrides;
  if (overrides && Object.prototype.hasOwnProperty.call(overrides, cmd.id)) return overrides[cmd.id];
  return cmd.defaultShortcut;
}

/** Reads a preference value by key; undefined means "not set anywhere". */
export type PreferenceGetter = (key: string) => unknown;

/** Gives the current shortcut text of a command id. */
export type ShortcutGetter = (commandId: string) => string;

/** The current shortcut getter over a preference getter: the stored text, else the default. */
export function shortcutGetter(get: PreferenceGetter): ShortcutGetter {
  return (id) => {
    const v = get(shortcutPreferenceId(id));
    if (typeof v === "string") return v;
    return commandById(id)?.defaultShortcut ?? "";
  };
}

/** The normal form of a command's current shortcut ("" for none or an unknown command). */
export function currentShortcut(commandId: string, get: PreferenceGetter): string {
  return normalizeShortcut(shortcutGetter(get)(commandId));
}

export const defaultShortcuts: ShortcutGetter = (id) => commandById(id)?.defaultShortcut ?? "";

export type FocusContext = "floatingWindow" | "field" | "editor" | "other";

function closestElement(target: EventTarget | null): Element | null {
  if (!target || typeof (target as Node).nodeType !== "number") return null;
  const node = target as Node;
  if (node.nodeType === 1) return node as Element;
  return node.parentElement;
}

const CODE_EDITOR_SELECTOR = ".monaco-editor, .tazlo-code-editor";

/** Where a key press happened, for the dispatch rules. */
export function focusContext(target: EventTarget | null): FocusContext {
  const el = closestElement(target);
  if (!el) return "other";
  if (el.closest(".tazlo-properties-window")) return "floatingWindow";
  let dialog = el.closest('[role="dialog"]');
  while (dialog) {
    if (!dialog.classList.contains("tazlo-notes")) return "floatingWindow";
    dialog = dialog.parentElement?.closest('[role="dialog"]') ?? null;
  }
  const tag = el.tagName.toLowerCase();
  const editable = tag === "input" || tag === "textarea" || tag === "select" || (el as HTMLElement).isContentEditable || el.getAttribute("contenteditable") === "true" || el.getAttribute("contenteditable") === "";
  if (editable) {
    // The code editor's own input area is a text area inside the editor.
    if (el.closest(CODE_EDITOR_SELECTOR) && (el.classList.contains("inputarea") || el.classList.contains("ime-text-area") || el.closest(".native-edit-context"))) {
      return "editor";
    }
    return "field";
  }
  if (el.closest(CODE_EDITOR_SELECTOR)) return "editor";
  return "other";
}

/** Whether a command bound to this key may run from this focus context. */
export function mayRun(commandId: string, key: string, context: FocusContext): boolean {
  if (context === "floatingWindow") return DIALOG_COMMANDS.has(commandId) && !isTypingKey(key);
  if (context === "field") return !isTypingKey(key);
  return true;
}

/** The command bound to a key: ties go to the earlier command, except that the debugger set wins while debugging. */
export function resolveCommand(key: string, debugging: boolean, current: ShortcutGetter): UiCommand | null {
  const wanted = normalizeShortcut(key);
  if (wanted === "") return null;
  const hits = COMMAND_LIST.filter((c) => normalizeShortcut(current(c.id)) === wanted);
  if (hits.length === 0) return null;
  if (hits.length === 1) return hits[0];
  return hits.find((c) => DEBUGGER_COMMANDS.has(c.id) === debugging) ?? hits[0];
}

/** "{key} is also assigned to "{label}"." for the first other command of the same class on that key. */
export function shortcutConflict(commandId: string, value: string, current: ShortcutGetter): string | null {
  const key = normalizeShortcut(value);
  if (key === "") return null;
  const debuggerClass = DEBUGGER_COMMANDS.has(commandId);
  for (const other of COMMAND_LIST) {
    if (other.id === commandId) continue;
    if (DEBUGGER_COMMANDS.has(other.id) !== debuggerClass) continue;
    if (normalizeShortcut(current(other.id)) === key) return `${key} is also assigned to "${other.label}".`;
  }
  return null;
}

/** The extra rule of a shortcut preference: the key check, then the conflict rule. */
export function validateShortcut(commandId: string, value: unknown, current: ShortcutGetter): string | null {
  const text = typeof value === "string" ? value : "";
  return checkShortcut(text) ?? shortcutConflict(commandId, text, current);
}

/** Every command's shortcut under a preset, as preference values. */
export function presetShortcutValues(presetId: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const c of COMMAND_LIST) out[shortcutPreferenceId(c.id)] = presetShortcut(presetId, c);
  return out;
}

/**
 * The values to write when a shortcut is set in a layer: in the user layer a
 * value equal to the registry default is removed (null here) rather than stored.
 */
export function shortcutWrite(commandId: string, value: string, layer: "user" | "workspace" | "connection"): { key: string; value: string | null } {
  const key = shortcutPreferenceId(commandId);
  const normalised = normalizeShortcut(value);
  const def = normalizeShortcut(commandById(commandId)?.defaultShortcut ?? "");
  if (layer === "user" && normalised === def) return { key, value: null };
  return { key, value: normalised };
}

export function currentPresetId(get: PreferenceGetter): string {
  const v = get("keyboard.preset");
  return typeof v === "string" && v !== "" ? v : DEFAULT_PRESET_ID;
}

// Availability reported by the shell (AI features off, for instance); the
// palette and menus leave unavailable commands out.
let availability: (commandId: string) => boolean = () => true;

export function setCommandAvailability(test: (commandId: string) => boolean): void {
  availability = test;
}

export function isCommandAvailable(commandId: string): boolean {
  try {
    return availability(commandId);
  } catch {
    return true;
  }
}
