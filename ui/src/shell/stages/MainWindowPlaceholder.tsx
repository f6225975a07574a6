// Stands in for the main window's menus, ribbon, panels and window area
// until they are part of the build.
import type { Connection } from "../../connection/model";
import { connectionLabel, connectionName } from "../../connection/model";
import { useMessages } from "../services/messages";
import { useWorkspace } from "../services/windowManager";

export interface MainWindowProps {
  connection: Connection | null;
  runCommand(id: string): void;
}

export function MainWindowPlaceholder({ connection, runCommand }: MainWindowProps) {
  const status = useMessages((s) => s.status);
  const windows = useWorkspace((s) => s.windows);
  return (
    <div className="tazlo-app-main" data-testid="main-window">
      <div className="tazlo-placeholder-main">
        <strong>{connection ? `Connected to ${connectionName(connection)}` : "No connection"}</strong>
        <span>{connectionLabel(connection)}</span>
        <span>{windows.length} windows open</span>
        <span style={{ display: "flex", gap: 6 }}>
          <button type="button" className="tazlo-button" onClick={() => runCommand("connection.manager")}>
            Connection Manager…
          </button>
          <button type="button" className="tazlo-button" onClick={() => runCommand("connection.logOff")}>
            Log Off
          </button>
          <button type="button" className="tazlo-button" onClick={() => runCommand("app.exit")}>
            Exit
          </button>
        </span>
      </div>
      <div className="tazlo-statusline" role="status" data-testid="status-text">
        {status}
      </div>
    </div>
  );
}
