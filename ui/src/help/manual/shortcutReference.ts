// The generated shortcut table: the registry's commands by category with
// the user's current keys.
import type { CommandCategory, UiCommand } from "../../commands/commandList";

export const SHORTCUT_CATEGORIES: readonly CommandCategory[] = [
  "File", "Edit", "Selection", "Search", "Navigation", "SQL", "Transaction", "Code", "Panels", "Connections", "Tools", "Window",
];

export interface ShortcutGroup {
  category: CommandCategory;
  rows: { label: string; shortcut: string }[];
}

export function shortcutGroups(commands: readonly UiCommand[], shortcutOf: (id: string) => string, filter: string): ShortcutGroup[] {
  const f = filter.trim().toLowerCase();
  const groups: ShortcutGroup[] = [];
  for (const category of SHORTCUT_CATEGORIES) {
    const seen = new Set<string>();
    const rows: ShortcutGroup["rows"] = [];
    for (const c of commands) {
      if (c.category !== category) continue;
      const shortcut = shortcutOf(c.id);
      if (!shortcut) continue;
      if (f && !`${c.label} ${shortcut}`.toLowerCase().includes(f)) continue;
      if (seen.has(c.label)) continue;
      seen.add(c.label);
      rows.push({ label: c.label, shortcut });
    }
    if (rows.length) groups.push({ category, rows });
  }
  return groups;
}
