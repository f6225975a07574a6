// SQL windows join the shell: the window kind, the keep-alive timer, the
// clean-up of closed windows and sessions found again after a reconnect.
import "./worksheet.css";
import { registerWindowKind } from "../shell/main/WindowArea";
import { prefs } from "../shell/services/prefs";
import { onWindowClosed, useWorkspace } from "../shell/services/windowManager";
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
