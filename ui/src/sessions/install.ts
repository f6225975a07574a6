// The Session Manager joins the shell: its window kind and Tools › Session Manager.
import { registerWindowKind } from "../shell/main/WindowArea";
import { addWindowHelpTopic } from "../pgtools/install";
import { registerCommandOwner } from "../shell/services/commands";
import { notify } from "../shell/services/messages";
import { currentConnection, openToolWindow } from "../shell/services/windowManager";
import { SessionManagerWindow } from "./SessionManagerWindow";

let installed = false;

export function installSessionManager(): void {
  if (installed) return;
  installed = true;
  addWindowHelpTopic("sessions", "session-manager");
  registerWindowKind("sessions", SessionManagerWindow);
  registerCommandOwner("session.manager", () => {
    if (!currentConnection()) {
      notify.warning("Please connect to a database first.");
      return;
    }
    openToolWindow("sessions", "session-manager", "Session Manager");
  });
}
