// What the ribbon needs to know about the active window: which entries are
// disabled, and the tool-tip text of an entry.
import { commandById, currentShortcut } from "../../commands/registry";
import type { WindowRecord } from "../services/windowManager";
import type { MenuEntry } from "./menuTree";

const EDITING = ["edit.undo", "edit.redo", "edit.copy", "edit.cut", "edit.paste", "edit.clear", "edit.findReplace", "editor.formatDocument", "editor.toggleComment", "editor.toggleBookmark"];

/** Entries disabled for the active window (or none). */
export function disabledEntries(active: Pick<WindowRecord, "kind" | "transactionOpen" | "running"> | null): Set<string> {
  const off = new Set<string>();
  if (!active || !active.transactionOpen || active.running) {
    off.add("editor.commit");
    off.add("editor.rollback");
  }
  const kind = active?.kind;
  let allowed: string[];
  if (kind === "sql") allowed = EDITING;
  else if (kind === "programUnit" || kind === "plsqlTest") allowed = EDITING.filter((id) => id !== "edit.clear" && id !== "editor.toggleBookmark");
  else if (kind === "report") allowed = EDITING.filter((id) => id !== "editor.toggleBookmark");
  else allowed = [];
  for (const id of EDITING) if (!allowed.includes(id)) off.add(id);
  return off;
}

const FIXED_KEYS: Record<string, string> = {
  "edit.undo": "Ctrl+Z",
  "edit.redo": "Ctrl+Y",
  "edit.copy": "Ctrl+C",
  "edit.cut": "Ctrl+X",
  "edit.paste": "Ctrl+V",
};

const SHORTCUT_OF: Record<string, string> = {
  "edit.findReplace": "monaco.replace",
  "edit.clear": "editor.clear",
};

/** The keys shown for an entry, or "" when it has none. */
export function entryShortcut(id: string, get: (key: string) => unknown): string {
  if (FIXED_KEYS[id]) return FIXED_KEYS[id];
  const cmdId = SHORTCUT_OF[id] ?? id;
  if (!commandById(cmdId)) return "";
  return currentShortcut(cmdId, get);
}

export function entryTooltip(e: MenuEntry, get: (key: string) => unknown): string {
  let text = `${e.caption}\n${e.description}`;
  if (!e.children) {
    const keys = entryShortcut(e.id, get);
    if (keys) text += `\nShortcut: ${keys}`;
  }
  return text;
}
