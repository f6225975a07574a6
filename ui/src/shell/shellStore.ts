// State of the main window's shell that is not a window's own.
import { create } from "zustand";
import type { Connection } from "../connection/model";
import { call } from "../commands/client";
import { removeUnlock as dropUnlock, type UnlockStore } from "./services/protection";

// The active menu, Home page, ribbon and window-area layout are the main
// window's own (main/chrome.ts, docking).
export interface ShellState {
  /** Protected connections unlocked for this run, as they were when unlocked. */
  unlocked: Map<string, Connection>;
  objectGroups: unknown[];
  /** Rises on every connection; renews the Object Browser. */
  connectCounter: number;
  lastLoggedOffId: string | null;
  /** The open shell dialog: the Connection Manager (for the app or for a window). */
  openDialog: null | { kind: "connectionManager"; purpose: "switch" | "window" };
}

export const useShell = create<ShellState>(() => ({
  unlocked: new Map(),
  objectGroups: [],
  connectCounter: 0,
  lastLoggedOffId: null,
  openDialog: null,
}));

export const unlockStore: UnlockStore = {
  get: () => useShell.getState().unlocked,
  set: (next) => useShell.setState({ unlocked: next }),
};

export function removeUnlock(connectionId: string): void {
  const had = unlockStore.get().has(connectionId);
  dropUnlock(unlockStore, connectionId);
  // the core's unlock ends with the window's
  if (had) void call("protection_end", { connectionId }).catch(() => undefined); // the connection may be closed already, and its protection with it
}
