// The update flow wired to the updater plugin, the status line, the message
// dialogs and the exit routine; the automatic check after start.
import { useEffect } from "react";
import { checkForUpdate, downloadUpdate, installUpdate, restart } from "../platform/app";
import { choose, showMessage } from "../shell/services/dialogs";
import { setStatus } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { exitForUpdate } from "../shell/shellDeps";
import { buildSettings, hostOf } from "./buildSettings";
import { AUTO_CHECK_DELAY_MS, isDue, readLastCheck, runUpdateFlow, type FlowDeps } from "./updates";
import { versions } from "./versions";

function storage() {
  return {
    getItem: (k: string) => window.localStorage.getItem(k),
    setItem: (k: string, v: string) => window.localStorage.setItem(k, v),
  };
}

export async function checkUpdatesNow(silent: boolean): Promise<void> {
  const [{ version }, settings] = await Promise.all([versions(), buildSettings().catch(() => null)]); // handled: the fallback value stands in for what could not be read
  const deps: FlowDeps = {
    check: (timeout) => checkForUpdate(timeout),
    storage: storage(),
    now: () => Date.now(),
    setStatus,
    message: (message) => showMessage({ kind: "info", title: "Check for Updates", message }),
    ask: async (message) =>
      (await choose({
        message,
        messageType: "info",
        choices: [
          { id: "install", label: "Install and restart", variant: "primary" },
          { id: "later", label: "Later" },
        ],
      })) === "install",
    download: () => downloadUpdate(),
    exitForUpdate,
    install: () => installUpdate(),
    restart: () => restart(),
    warn: (text, error) => console.warn(text, error),
    site: (settings && hostOf(settings.updateFeed)) || "the update site",
  };
  await runUpdateFlow(deps, { silent, version });
}

/** Once per mount: checks silently 15 s later when on and due. */
export function useAutoUpdateCheck(): void {
  useEffect(() => {
    let last: number | null;
    try {
      last = readLastCheck(storage());
    } catch {
      last = null;
    }
    if (prefs().get("updates.autoCheck") === false) return;
    if (!isDue(prefs().get("updates.frequency"), last, Date.now())) return;
    const timer = setTimeout(() => void checkUpdatesNow(true).catch(() => {}), AUTO_CHECK_DELAY_MS); // a check in the background stays quiet; Check for Updates shows what fails
    return () => clearTimeout(timer);
  }, []);
}
