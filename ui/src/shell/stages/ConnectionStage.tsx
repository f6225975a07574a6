// The connection stage: the Connection Manager alone in a small window.
import { useEffect, useRef } from "react";
import type { Connection } from "../../connection/model";
import { ConnectionManager } from "../../connection/ConnectionManager";
import { installHelpKey } from "../services/helpTopics";
import { destroyWindow, onCloseRequested } from "../services/nativeWindow";
import { closeApplicationWindow } from "./windowStages";

export function ConnectionStage({ onConnected }: { onConnected(c: Connection): void }) {
  const stage = useRef<HTMLDivElement>(null);
  // While the desktop's close comes here, the window only closes when this page says so.
  const listening = useRef(false);
  useEffect(() => installHelpKey(() => "connection-manager"), []);
  // The desktop's close (close button, Alt+F4) goes through the manager's Close,
  // which asks about unsaved edits first.
  useEffect(() => {
    let disposed = false;
    let off: (() => void) | null = null;
    void onCloseRequested(() => stage.current?.querySelector<HTMLButtonElement>("[data-action=close]")?.click()).then((f) => {
      if (disposed) return f();
      off = f;
      listening.current = true;
    });
    return () => {
      disposed = true;
      listening.current = false;
      off?.();
    };
  }, []);
  const close = () => {
    if (listening.current) void destroyWindow().catch(() => void closeApplicationWindow()); // handled: the window is closed another way
    else void closeApplicationWindow();
  };
  return (
    <div className="tazlo-stage" data-stage="connection" ref={stage}>
      <ConnectionManager onConnected={onConnected} onClose={close} />
    </div>
  );
}
