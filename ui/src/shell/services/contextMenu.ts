// Context menus: opened at a screen point with items, separators and
// submenus; Escape or a click elsewhere closes them.
import { create } from "zustand";

export type MenuEntry =
  | { kind: "item"; label: string; shortcut?: string; danger?: boolean; disabled?: boolean; title?: string; action: () => void }
  | { kind: "separator" }
  | { kind: "submenu"; label: string; disabled?: boolean; items: MenuEntry[] };

interface MenuState {
  menu: { x: number; y: number; items: MenuEntry[]; returnFocus: Element | null } | null;
}

export const useContextMenu = create<MenuState>(() => ({ menu: null }));

/** Drops leading, trailing and doubled separators (also inside submenus). */
export function tidyMenu(items: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const item of items) {
    if (item.kind === "separator") {
      if (out.length === 0 || out[out.length - 1].kind === "separator") continue;
      out.push(item);
    } else if (item.kind === "submenu") {
      out.push({ ...item, items: tidyMenu(item.items) });
    } else out.push(item);
  }
  while (out.length && out[out.length - 1].kind === "separator") out.pop();
  return out;
}

export function openContextMenu(x: number, y: number, items: MenuEntry[]): void {
  const tidy = tidyMenu(items);
  if (!tidy.length) return;
  useContextMenu.setState({ menu: { x, y, items: tidy, returnFocus: document.activeElement } });
}

export function closeContextMenu(): void {
  const m = useContextMenu.getState().menu;
  useContextMenu.setState({ menu: null });
  if (m?.returnFocus instanceof HTMLElement) m.returnFocus.focus();
}
