// The separate debugger window: a mirror of the owning window's debugger
// state that sends every operation to the main window.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { createDebuggerWindowKeyHandler } from "../commands/keyListener";
import { emitTo, listen } from "../platform/event";
import { currentWindow } from "../platform/window";
import { showError } from "../shell/services/messages";
import { DialogHost } from "../shell/services/DialogHost";
import { installHelpKey } from "../shell/services/helpTopics";
import { ManualHost } from "../help/manual/ManualHost";
import { detachedTitle, PANE_OPERATIONS, RemoteDebugger, type PaneOps } from "./bridge";
import { DebuggerPanel } from "./Sections";

const remote = new RemoteDebugger({ listen, emitTo: (t, e, p) => emitTo(t, e, p) });

function remoteOps(): PaneOps {
  const ops = {} as PaneOps;
  for (const name of PANE_OPERATIONS) ops[name] = (...args: unknown[]) => remote.call(name, ...args);
  return ops;
}

export function DebuggerWindow() {
  const state = useSyncExternalStore((fn) => remote.subscribe(fn), () => remote.state);
  const ops = useMemo(remoteOps, []);
  const [started] = useState(() => remote.start().catch((e) => showError(e)));
  void started;
  const title = state?.title || "";
  useEffect(() => {
    document.title = title ? detachedTitle(title) : "Tazlo IDE Debugger";
    if (title) void currentWindow().setTitle(detachedTitle(title)).catch(() => {}); // the title is cosmetic
  }, [title]);
  useEffect(() => {
    const handler = createDebuggerWindowKeyHandler((id) => {
      const s = remote.state?.session;
      const paused = s?.phase === "paused";
      const step = (a: string) => void remote.call("step", a).catch((e) => showError(e));
      if (id === "programUnit.debug") return paused ? step("resume") : void remote.call("debug").catch((e) => showError(e));
      if (id === "programUnit.continue") return paused ? step("resume") : undefined;
      if (id === "programUnit.stepInto") return step("stepInto");
      if (id === "programUnit.stepOver") return step("stepOver");
      if (id === "programUnit.stepOut") return step("stepOut");
      if (id === "programUnit.runToCursor") return void remote.call("runToCursor").catch((e) => showError(e));
      if (id === "programUnit.stop") return void remote.call("stop").catch((e) => showError(e));
    });
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, []);
  // F1 here shows the manual in this window, at how to debug
  useEffect(() => installHelpKey(() => "debugging"), []);
  const dock = () =>
    remote.call("dock").catch(() => { // handled: a window that cannot dock closes
      void currentWindow().close().catch(() => {}); // a window already closed is what was asked for
    });
  return (
    <div className="tazlo-dbg-window" data-debugger-window>
      <header>
        <h3>{title || "Tazlo IDE Debugger"}</h3>
        <span className="tazlo-muted">The code and the execution line are shown in the main window.</span>
        <button data-dbg="dock" title="Put the debugger back into its Program Unit Window" onClick={() => void dock()}>Dock</button>
      </header>
      {!state ? (
        <p className="tazlo-muted" style={{ padding: 8 }}>Connecting to the main window…</p>
      ) : (
        <DebuggerPanel v={{ remote: true, windowId: state.windowId, session: state.session, breakpoints: state.breakpoints, connected: state.connected, ops }} />
      )}
      <DialogHost />
      <ManualHost />
    </div>
  );
}
