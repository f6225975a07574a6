// Advanced Search joins the shell: its window kind, its command, and the
// stops at window close, log off and a change of the active connection.
import { registerWindowKind } from "../shell/main/WindowArea";
import { addWindowHelpTopic } from "../pgtools/install";
import { registerCommandOwner } from "../shell/services/commands";
import { extendShell } from "../shell/services/extensions";
import { setStatus } from "../shell/services/messages";
import { onWindowClosed, openToolWindow, useWorkspace } from "../shell/services/windowManager";
import { resetForConnection, stopAll } from "./app";
import { SearchWindow } from "./SearchWindow";

export const SEARCH_WINDOW_ID = "advanced-search";

let installed = false;

export function installAdvancedSearch(): void {
  if (installed) return;
  installed = true;
  addWindowHelpTopic("search", "advanced-search");
  registerWindowKind("search", SearchWindow);
  registerCommandOwner("search.advanced", () => {
    openToolWindow("search", SEARCH_WINDOW_ID, "Advanced Search");
    setStatus("Advanced Search");
  });
  onWindowClosed((id) => {
    if (id === SEARCH_WINDOW_ID) void stopAll();
  });
  const before = useWorkspace.getState;
  let shown = before().connection?.id ?? null;
  useWorkspace.subscribe((s) => {
    const id = s.connection?.id ?? null;
    if (id === shown) return;
    const had = shown;
    shown = id;
    if (had !== null && id !== null) resetForConnection();
  });
  extendShell({ resetAdvancedSearch: () => void stopAll() }, "search");
}
