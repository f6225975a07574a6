// SQL windows join the shell: the window kind, the keep-alive timer, the
// clean-up of closed windows and sessions found again after a reconnect.
import "./worksheet.css";
import { registerWindowKind } from "../shell/main/WindowArea";
import { prefs } from "../shell/services/prefs";
import { listWindows, onWindowClosed, updateWindow, useWorkspace, type WindowRecord } from "../shell/services/windowManager";
import type { WindowDeps } from "./session/deps";
import { sessionIdOf } from "./session/sessions";
import { monaco } from "./editor/monaco";
import { keepAliveTimer } from "./session/keepAlive";
import { refreshSession } from "./session/sessions";
import { SqlWindow } from "./SqlWindow";
import { sqlWindows } from "./store";
import { appDeps } from "./windowDeps";

let installed = false;

export function installSqlWindows(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("sql", SqlWindow);
  const deps = appDeps();
  onWindowClosed((id) => {
    sqlWindows.remove(id);
    monaco.editor.getModel(monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(id)}.sql`))?.dispose();
  });
  // the shell's window records follow the windows' sessions and edits, shown or not
  sqlWindows.subscribe(() => syncRecords(deps));
  const timer = keepAliveTimer(deps, () => useWorkspace.getState().connection?.id ?? null);
  timer.update();
  prefs().subscribe(() => timer.update());
  let lastConnection = useWorkspace.getState().connection?.id ?? null;
  useWorkspace.subscribe((s) => {
    const id = s.connection?.id ?? null;
    timer.update();
    if (id === lastConnection) return;
    lastConnection = id;
    if (!id) return;
    // an opened connection: its lost windows start again
    for (const r of sqlWindows.list()) {
      if (r.sessionStatus !== "lost" || deps.connectionOf(r.id)?.id !== id) continue;
      sqlWindows.patch(r.id, { sessionStatus: "disconnected", sid: null });
      void refreshSession(deps, r.id);
    }
  });
}

/** What the shell's record of a window holds of its SQL window state. */
export function recordPatch(deps: WindowDeps, id: string): Partial<WindowRecord> | null {
  const r = sqlWindows.get(id);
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

function syncRecords(deps: WindowDeps): void {
  for (const w of listWindows()) {
    if (w.kind !== "sql") continue;
    const patch = recordPatch(deps, w.id);
    if (!patch) continue;
    const cur = w as unknown as Record<string, unknown>;
    if (Object.entries(patch).some(([k, v]) => (cur[k] ?? null) !== (v ?? null))) updateWindow(w.id, patch);
  }
}
