// A window's session as the shell's record shows it, and what happens to
// the session when the window's connection changes.
import type { WindowRecord } from "../../shell/services/windowManager";
import type { WindowDeps } from "./deps";
import { refreshSession, sessionIdOf } from "./sessions";

/** What the shell's record of a window holds of its SQL window state. */
export function recordPatch(deps: WindowDeps, id: string): Partial<WindowRecord> | null {
  const r = deps.store.get(id);
  if (!r) return null;
  const c = deps.connectionOf(id);
  const known = r.sessionStatus !== "disconnected" || !!r.sid;
  return {
    sessionId: c && known ? sessionIdOf(c.id, r.sessionKey) : null,
    transactionOpen: r.transactionOpen,
    running: r.executionState === "executing" || r.executionState === "cancelling",
    lost: r.sessionStatus === "lost",
    modified: r.modified,
    error: r.executionState === "failed",
  };
}

/** A window's connection changed from `had` (undefined: not known yet) to `now`. */
export function connectionChanged(deps: WindowDeps, id: string, had: string | null | undefined, now: string | null): void {
  const r = deps.store.get(id);
  if (!r) return;
  if (now === null) {
    if (r.sessionStatus !== "disconnected" || r.sid)
      deps.store.patch(id, { sessionStatus: "disconnected", sid: null, schema: undefined, transactionOpen: false, transactionFailed: false, savepoints: [] });
    return;
  }
  if (had && had !== now) {
    // another connection: the window's own key there, nothing known yet
    deps.store.patch(id, { sessionStatus: "disconnected", sid: null, schema: undefined, transactionOpen: false, transactionFailed: false, savepoints: [], sessionKey: id });
  } else if (had === null && r.sessionStatus === "lost") {
    deps.store.patch(id, { sessionStatus: "disconnected", sid: null });
  }
  const cur = deps.store.get(id)!;
  if (cur.sessionStatus === "disconnected" && !cur.sid) void refreshSession(deps, id);
}
