// What runs once when the interface module loads, in order.
import { call } from "../../commands/client";
import { isMainWindow } from "../services/windowManager";
import { prefs } from "../services/prefs";
import { installMovableDialogs } from "./movableDialogs";
import { installReloadKeyBlock } from "../../commands/keyListener";
import { install as installErrorLog } from "../errorLog";
import { installLook } from "../main/look";
import { startSessionPush } from "./sessionPush";
import { createDefaultFolders, defaultDocumentFolders } from "./documentFolders";

export interface BootResult {
  view: "debugger" | "main";
  /** Resolves when the preferences are loaded (or the defaults are used). */
  ready: Promise<void>;
}

let booted: BootResult | null = null;

export function boot(): BootResult {
  if (booted) return booted;
  installErrorLog();
  installMovableDialogs();
  installReloadKeyBlock();
  const view = new URLSearchParams(window.location.search).get("view") === "debugger" ? "debugger" : "main";
  const ready = (async () => {
    const folders = await defaultDocumentFolders();
    if (folders) prefs().setDefaults?.(folders);
    try {
      await prefs().initialize();
    } catch {
      console.error("[Tazlo IDE] Preferences could not be loaded; using defaults.");
    }
    installLook(
      (k) => prefs().get(k),
      (l) => prefs().subscribe(l),
    );
    if (view === "main" && isMainWindow()) {
      startSessionPush(prefs(), (cmd, args) => call(cmd, args));
      if (folders) void createDefaultFolders(folders, (k) => prefs().get(k));
    }
  })();
  booted = { view, ready };
  return booted;
}
