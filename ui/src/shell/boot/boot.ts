// What runs once when the interface module loads, in order.
import { isMainWindow } from "../services/windowManager";
import { prefs } from "../services/prefs";
import { installMovableDialogs } from "./movableDialogs";
import { installReloadKeyBlock } from "../../commands/keyListener";
import { install as installErrorLog } from "../errorLog";
import { installLook } from "../main/look";
import { startPreferences } from "./preferencesStart";
import { startMark } from "../../platform/startMarks";
import { afterFirstPaint } from "../services/areas";
import { installTooltips } from "./tooltips";

export interface BootResult {
  view: "debugger" | "main";
  /** Resolves when the preferences are loaded (or the defaults are used). */
  ready: Promise<void>;
  /** True once `ready` has resolved. */
  settled: boolean;
}

let booted: BootResult | null = null;

export function boot(): BootResult {
  if (booted) return booted;
  installErrorLog();
  installMovableDialogs();
  installTooltips();
  installReloadKeyBlock();
  const view = new URLSearchParams(window.location.search).get("view") === "debugger" ? "debugger" : "main";
  const ready = (async () => {
    await startPreferences(prefs(), { isMainWindow: view === "main" && isMainWindow(), later: afterFirstPaint });
    installLook(
      (k) => prefs().get(k),
      (l) => prefs().subscribe(l),
    );
    startMark("preferences-ready");
  })();
  const result: BootResult = { view, ready, settled: false };
  void ready.finally(() => (result.settled = true));
  booted = result;
  return booted;
}
