// The session and run logic wired to the application: the command client,
// preferences, dialogs, notices and the workspace's windows.
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import { connectionName } from "../connection/model";
import { classificationOf } from "../shell/main/classification";
import { choose, confirm, pickFromList, prompt } from "../shell/services/dialogs";
import { shellExtensions } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { listWindows, useWorkspace, type WindowRecord } from "../shell/services/windowManager";
import type { WindowDeps } from "./session/deps";
import { sqlWindows } from "./store";
import { sqlHistory } from "./history/appHistory";

function recordOf(id: string): WindowRecord | undefined {
  return listWindows().find((w) => w.id === id);
}

/** The open connection of a window record: its own, or the current one when it follows it. */
export function connectionOfRecord(w: WindowRecord | undefined): Connection | null {
  const s = useWorkspace.getState();
  if (!w) return null;
  if (w.followsActive !== false && !w.connectionId) return s.connection;
  if (w.followsActive) return s.connection;
  return [s.connection, ...s.otherConnections].find((c) => c?.id === w.connectionId) ?? null;
}

export function classificationFor(connectionId: string): { label: string; color: string; protected: boolean } | null {
  const own = classificationOf((k, c) => prefs().get(k, c), connectionId);
  const ext = shellExtensions().classification?.(connectionId);
  if (ext) return { label: ext.label, protected: ext.protected, color: own?.color ?? "#7c3aed" };
  return own;
}

export function appDeps(): WindowDeps {
  return {
    store: sqlWindows,
    call: (command, args) => call(command, args),
    pref: (key, connectionId) => prefs().get(key, connectionId ?? undefined),
    confirm,
    choose,
    prompt,
    pick: pickFromList,
    notify,
    showError,
    setStatus,
    windowTitle: (id) => recordOf(id)?.title ?? id,
    connectionOf: (id) => connectionOfRecord(recordOf(id)),
    unopenedBinding: (id) => {
      const w = recordOf(id);
      if (!w || w.followsActive || !w.connectionId) return null;
      return connectionOfRecord(w) ? null : w.connectionLabel || w.connectionId;
    },
    classification: (cid) => classificationFor(cid),
    guard: (c, sql, o) => {
      const g = shellExtensions().guard;
      // the window's schema goes along for the guard's question
      const options = { windowTitle: o.windowTitle, schema: o.schema, ...(o.quiet ? { quiet: true } : {}) };
      return g ? g(c, sql, options) : Promise.resolve(true);
    },
    unlockAfterRefusal: (c, sql, error, o) => {
      const u = shellExtensions().unlockAfterRefusal;
      return u ? u(c, sql, error, o) : Promise.resolve(false);
    },
    now: () => Date.now(),
    history: () => sqlHistory(),
  };
}

export { connectionName };
