// State of the main window's frame: the chosen menu, the fluent ribbon's
// collapsed flag (kept in local storage) and whether the Home page is open.
import { create } from "zustand";
import { openContextMenu, type MenuEntry as ContextItem } from "../services/contextMenu";
import type { MenuName } from "./menuTree";

export const RIBBON_COLLAPSED_KEY = "tazlo.fluent.ribbonCollapsed";

function readCollapsed(): boolean {
  try {
    return localStorage.getItem(RIBBON_COLLAPSED_KEY) === "1";
  } catch {
    return false;
  }
}

interface ChromeState {
  activeMenu: MenuName;
  ribbonCollapsed: boolean;
  homeOpen: boolean;
}

export const useChrome = create<ChromeState>(() => ({ activeMenu: "File", ribbonCollapsed: readCollapsed(), homeOpen: false }));

export function chooseMenu(name: MenuName, fluent: boolean): void {
  useChrome.setState(fluent ? { activeMenu: name, ribbonCollapsed: false } : { activeMenu: name });
  if (fluent) writeCollapsed(false);
}

function writeCollapsed(collapsed: boolean) {
  try {
    if (collapsed) localStorage.setItem(RIBBON_COLLAPSED_KEY, "1");
    else localStorage.removeItem(RIBBON_COLLAPSED_KEY);
  } catch {
    // no local storage: the flag lasts for this run only
  }
}

export function setRibbonCollapsed(collapsed: boolean): void {
  useChrome.setState({ ribbonCollapsed: collapsed });
  writeCollapsed(collapsed);
}

export function setHomeOpen(open: boolean): void {
  useChrome.setState({ homeOpen: open });
}

/** Drops empty submenus, then leading, trailing and doubled separators, at every level. */
export function tidyItems(items: ContextItem[]): ContextItem[] {
  const out: ContextItem[] = [];
  for (const it of items) {
    if (it.kind === "submenu") {
      const sub = tidyItems(it.items);
      if (sub.length) out.push({ ...it, items: sub });
    } else if (it.kind === "separator") {
      if (out.length && out[out.length - 1].kind !== "separator") out.push(it);
    } else out.push(it);
  }
  while (out.length && out[out.length - 1].kind === "separator") out.pop();
  return out;
}

export function showContextMenu(x: number, y: number, items: ContextItem[]): void {
  openContextMenu(x, y, tidyItems(items));
}
