// The preferences' part of the window's start-up.
import { call as coreCall } from "../commands/client";
import { applyDefaultFolders, createDefaultFolders } from "./defaultFolders";
import { preferencesStore } from "./instance";
import { startSessionPush } from "./sessionPush";
import type { CallFn, Logger, PreferencesStore } from "./store";

export interface PreferencesStartup {
  /** The user's document folder, from the platform. */
  documentDir: () => Promise<string | null | undefined>;
  /** The main window pushes the session settings and creates the folders; the debugger window does not. */
  isMainWindow: boolean;
  store?: PreferencesStore;
  call?: CallFn;
  log?: Logger;
}

export async function startPreferences(options: PreferencesStartup): Promise<{ stopSessionPush?: () => void }> {
  const store = options.store ?? preferencesStore;
  const call = options.call ?? coreCall;
  const log = options.log ?? console;
  const folders = await applyDefaultFolders(options.documentDir, store.registry);
  try {
    await store.initialize();
  } catch (e) {
    log.error("[Tazlo IDE] Preferences could not be loaded; using defaults.", e);
  }
  if (!options.isMainWindow) return {};
  const stopSessionPush = startSessionPush(store, call, log);
  void createDefaultFolders(store, folders, call);
  return { stopSessionPush };
}
