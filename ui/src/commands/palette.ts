// The Command Palette: every command but itself, filtered by label, id and
// synonyms; editor commands and the editor's own actions only while a code
// editor is active.
import { create } from "zustand";
import { COMMAND_LIST, commandById, isCommandAvailable, normalizeShortcut, type ShortcutGetter } from "./registry";

export interface EditorAction {
  id: string;
  label: string;
}

/** What the active code editor offers; registered by the editor while it has focus. */
export interface ActiveEditor {
  actions(): EditorAction[];
  runAction(id: string): void;
  focus(): void;
}

export interface PaletteItem {
  kind: "command" | "editorAction";
  id: string;
  label: string;
  description: string;
  shortcut: string;
  search: string;
}

export function paletteItems(current: ShortcutGetter, editor: ActiveEditor | null, available: (id: string) => boolean = isCommandAvailable): PaletteItem[] {
  const items: PaletteItem[] = [];
  const taken = new Set<string>();
  for (const c of COMMAND_LIST) {
    if (c.monacoAction) taken.add(c.monacoAction);
    if (c.id === "app.commandPalette") continue;
    if (c.editor && !editor) continue;
    if (!available(c.id)) continue;
    items.push({
      kind: "command",
      id: c.id,
      label: c.label,
      description: c.category,
      shortcut: normalizeShortcut(current(c.id)),
      search: `${c.label} ${c.id} ${c.synonyms ?? ""}`.toLowerCase(),
    });
  }
  if (editor) {
    for (const a of editor.actions()) {
      if (taken.has(a.id) || a.id.startsWith("tazlo.")) continue;
      items.push({ kind: "editorAction", id: a.id, label: a.label, description: "Editor", shortcut: "", search: `${a.label} ${a.id}`.toLowerCase() });
    }
  }
  return items;
}

/** Every blank-separated word of the query must appear in the entry's search text. */
export function filterPalette(items: PaletteItem[], query: string): PaletteItem[] {
  const words = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return items;
  return items.filter((it) => words.every((w) => it.search.includes(w)));
}

interface PaletteState {
  open: boolean;
}

export const usePalette = create<PaletteState>(() => ({ open: false }));

let activeEditor: ActiveEditor | null = null;

export function setActiveEditor(editor: ActiveEditor | null): void {
  activeEditor = editor;
}

export function getActiveEditor(): ActiveEditor | null {
  return activeEditor;
}

export function openCommandPalette(): void {
  usePalette.setState({ open: true });
}

export function closeCommandPalette(): void {
  usePalette.setState({ open: false });
}

export { commandById };
