// The Privileges window joins the shell: its window kind and Tools › Privileges.
import { call } from "../../commands/client";
import { registerWindowKind } from "../../shell/main/WindowArea";
import { registerCommandOwner } from "../../shell/services/commands";
import { confirm } from "../../shell/services/dialogs";
import { shellExtensions } from "../../shell/services/extensions";
import { onWindowClosed, openSqlWindow, openToolWindow } from "../../shell/services/windowManager";
import { Preview } from "../properties/apply";
import { PrivilegesWindow, forgetPending } from "./PrivilegesWindow";
import { forgetView, usePrivilegesServices } from "./services";

let installed = false;

export function installPrivileges(): void {
  if (installed) return;
  installed = true;
  const services = { call: <T,>(command: string, args: Record<string, unknown>) => call<T>(command, args) };
  usePrivilegesServices.setState({
    services: {
      ...services,
      guard: async (c, sql, options) => (shellExtensions().guard ? shellExtensions().guard!(c, sql, options) : true),
      confirm: (o) => confirm(o),
      openSqlWindow: (o) => void openSqlWindow(o),
      runCommitted: async (c, statements) => {
        const p = new Preview(services, c);
        const problem = await p.start(statements);
        if (problem) {
          await p.close(false).catch(() => {}); // the preview session may be closed already
          return problem;
        }
        await p.close(true);
        return null;
      },
    },
  });
  registerWindowKind("privileges", PrivilegesWindow);
  registerCommandOwner(["tools.privileges"], () => void openToolWindow("privileges", "privileges", "Privileges"));
  onWindowClosed((id) => {
    forgetView(id);
    forgetPending(id);
  });
}
