// Dashboards join the shell: the window kinds, the File commands and the
// close question's save.
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner, registerWindowCommands } from "../shell/services/commands";
import { windowSavers } from "../shell/services/extensions";
import { listWindows, onWindowClosed, updateWindow } from "../shell/services/windowManager";
import { library, newDashboardWindow, openDashboardFile, saveDashboardWindow, store } from "./app";
import { DashboardWindow } from "./DashboardWindow";
import { MetricLibraryWindow } from "./MetricLibraryWindow";
import { isChanged } from "./model";

let installed = false;
const commandsOf = new Map<string, () => void>();

export function installDashboards(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("dashboard", DashboardWindow);
  registerWindowKind("metricLibrary", MetricLibraryWindow);
  registerCommandOwner("file.newDashboard", () => newDashboardWindow());
  registerCommandOwner("file.openDashboard", () => openDashboardFile());
  windowSavers.register("dashboard", (id) => (store.get(id) ? saveDashboardWindow(id) : Promise.resolve(false)), "dashboards");
  // the window record's `modified` follows the dashboard; Save and Save As reach the window
  store.subscribe(() => {
    for (const w of listWindows()) {
      if (w.kind !== "dashboard") continue;
      const s = store.get(w.id);
      if (!s) continue;
      const modified = isChanged(s.dashboard, s.saved);
      if (!!w.modified !== modified) updateWindow(w.id, { modified });
      if (!commandsOf.has(w.id))
        commandsOf.set(w.id, registerWindowCommands(w.id, async (cmd) => {
          if (cmd !== "file.save" && cmd !== "file.saveAs") return false;
          await saveDashboardWindow(w.id, cmd === "file.saveAs");
          return true;
        }));
    }
  });
  onWindowClosed((id) => {
    commandsOf.get(id)?.();
    commandsOf.delete(id);
    if (store.get(id)) setTimeout(() => store.drop(id), 0);
  });
  void library;
}
