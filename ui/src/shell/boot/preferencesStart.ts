// The preferences' part of the window's start-up: folder defaults, the one
// load, then (main window only) the session push and the default folders.
import { call as coreCall } from "../../commands/client";
import type { PreferenceAccess } from "../services/prefs";
import { createDefaultFolders, defaultDocumentFolders, type DocumentDir, type FolderCall } from "./documentFolders";
import { startSessionPush } from "./sessionPush";

export interface PreferencesStart {
  /** The debugger window neither pushes session settings nor creates folders. */
  isMainWindow: boolean;
  documentDir?: DocumentDir;
  /** Carries the session push. */
  call?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  /** Carries the folder creation. */
  folderCall?: FolderCall;
  log?: Pick<Console, "error">;
  /** Runs the work that can wait until the start screen is drawn (at once when unset). */
  later?: (work: () => void) => void;
}

export async function startPreferences(p: PreferenceAccess, options: PreferencesStart): Promise<{ stopSessionPush?: () => void }> {
  const log = options.log ?? console;
  // The file is read meanwhile; it is applied after the folder defaults.
  p.readAhead?.();
  // The folder defaults must be in place before the load, which drops stored values equal to a default.
  const folders = await defaultDocumentFolders(options.documentDir);
  p.setDefaults?.(folders);
  try {
    await p.initialize();
  } catch (e) {
    log.error("[Tazlo IDE] Preferences could not be loaded; using defaults.", e);
  }
  if (!options.isMainWindow) return {};
  // No session opens before the stages after the start screen, and the
  // folders are only needed when something is saved into them.
  let stopped = false;
  let stop: (() => void) | undefined;
  (options.later ?? ((work) => work()))(() => {
    if (stopped) return;
    stop = startSessionPush(p, options.call ?? ((cmd, args) => coreCall(cmd, args)), log);
    void createDefaultFolders(folders, (k) => p.getGlobal(k), options.folderCall);
  });
  return {
    stopSessionPush: () => {
      stopped = true;
      stop?.();
    },
  };
}
