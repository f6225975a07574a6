// The interface root: boots once, then draws the start root (or the
// detached debugger window) inside an error boundary.
import { useEffect, useState } from "react";
import { boot } from "./boot/boot";
import { ErrorBoundary } from "./ErrorBoundary";
import { debuggerView } from "./services/debuggerView";
import { loadAreas, setAreaLoader } from "./services/areas";
import { StartRoot } from "./stages/StartRoot";
import "./shell.css";

/** The once-only start of the interface (the root calls it too). */
export { boot };

/** `loadAreas` installs every area; it runs once the start screen is drawn. */
export function App({ loadAreas: load }: { loadAreas?: () => Promise<void> }) {
  if (load) setAreaLoader(load);
  const [state] = useState(boot);
  // drawn at once when the root is rendered after the start (see main.tsx)
  const [ready, setReady] = useState(() => state.view === "main" && state.settled);
  useEffect(() => {
    let live = true;
    // the debugger's window is drawn by the debugger's own code
    const wait = state.view === "debugger" ? Promise.all([state.ready, loadAreas()]) : state.ready;
    void wait.finally(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, [state]);
  if (!ready) return null;
  if (state.view === "debugger")
    return (
      <ErrorBoundary name="The debugger" reload>
        {debuggerView() ?? <p className="tazlo-boundary">The debugger window is not available yet.</p>}
      </ErrorBoundary>
    );
  return (
    <ErrorBoundary name="Tazlo IDE" reload>
      <StartRoot />
    </ErrorBoundary>
  );
}
