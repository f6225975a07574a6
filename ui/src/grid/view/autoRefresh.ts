// Auto refresh while the grid is shown: a timer of the chosen period, or a
// listener on a LISTEN channel ("grid:{windowId}:{resultId}").
import { useEffect } from "react";
import { gridEnv } from "../env";
import { autoRefreshTick, getTab, setAutoRefresh } from "../results";
import type { ResultTab } from "../types";

/** A record of the listener that says the channel was notified: one
 * notification, or several that came together in one record. */
export function isNotified(m: { kind: string }): boolean {
  return m.kind === "notification" || m.kind === "notifications";
}

export function useAutoRefresh(windowId: string, tab: ResultTab): void {
  const { resultId, autoRefreshSeconds: seconds, refreshOnChannel: channel } = tab;
  useEffect(() => {
    if (!seconds) return;
    const timer = setInterval(() => void autoRefreshTick(windowId, resultId), seconds * 1000);
    return () => clearInterval(timer);
  }, [windowId, resultId, seconds]);

  useEffect(() => {
    if (!channel) return;
    const env = gridEnv();
    const target = env.target(windowId);
    if (!target) {
      setAutoRefresh(windowId, resultId, null);
      env.error("Connect to a database first.");
      return;
    }
    const listenerId = `grid:${windowId}:${resultId}`;
    let due: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const run = async () => {
      due = null;
      if (!alive) return;
      const d = await autoRefreshTick(windowId, resultId, env);
      if (d === "wait" && alive) due = setTimeout(run, 500);
    };
    const events = env.channel<{ kind: string; channel?: string; error?: string | null }>((m) => {
      if (isNotified(m)) {
        if (!due) due = setTimeout(run, 300);
      } else if (m.kind === "stopped" && alive) {
        if (m.error) env.info(`Refresh on ${channel} stopped: ${m.error}`);
        if (getTab(windowId, resultId)?.refreshOnChannel === channel) setAutoRefresh(windowId, resultId, null);
      }
    });
    env.call("notify_listen", { connection: target.connection, listenerId, channels: [channel], events }).catch((e) => {
      if (!alive) return;
      env.info(`Refresh on ${channel} stopped: ${String(e)}`);
      setAutoRefresh(windowId, resultId, null);
    });
    return () => {
      alive = false;
      if (due) clearTimeout(due);
      void env.call("notify_stop", { listenerId }).catch(() => undefined); // the listener may be stopped already
      events.close();
    };
  }, [windowId, resultId, channel]);
}
