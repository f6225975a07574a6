// State of the main window's shell that is not a window's own.
import { create } from "zustand";

// The active menu, Home page, ribbon and window-area layout are the main
// window's own (main/chrome.ts, docking).
export interface ShellState {
  /** Protected connections unlocked for this run. */
  unlocked: Set<string>;
  objectGroups: unknown[];
  /** Rises on every connection; renews the Object Browser. */
  connectCounter: number;
  lastLoggedOffId: string | null;
  /** The open shell dialog: the Connection Manager (for the app or for a window). */
  openDialog: null | { kind: "connectionManager"; purpose: "switch" | "window" };
}

export const useShell = create<ShellState>(() => ({
  unlocked: new Set(),
  objectGroups: [],
  connectCounter: 0,
  lastLoggedOffId: null,
  openDialog: null,
}));

export function removeUnlock(connectionId: string): void {
  useShell.setState((s) => {
    if (!s.unlocked.has(connectionId)) return s;
    const unlocked = new Set(s.unlocked);
    unlocked.delete(connectionId);
    return { unlocked };
  });
}
