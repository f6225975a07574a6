// The connection stage: the Connection Manager alone in a small window.
import { useEffect } from "react";
import type { Connection } from "../../connection/model";
import { ConnectionManager } from "../../connection/ConnectionManager";
import { installHelpKey } from "../services/helpTopics";
import { setStatus } from "../services/messages";
import { closeApplicationWindow } from "./windowStages";

export function ConnectionStage({ onConnected }: { onConnected(c: Connection): void }) {
  useEffect(
    () =>
      installHelpKey(
        () => "connection-manager",
        () => setStatus("The user manual is not available yet."),
      ),
    [],
  );
  return (
    <div className="tazlo-stage" data-stage="connection">
      <ConnectionManager onConnected={onConnected} onClose={() => void closeApplicationWindow()} />
    </div>
  );
}
