// The window drawn for `view=debugger`: the debugger registers it, so the
// interface root does not depend on the debugger.
import type { ReactNode } from "react";

type DebuggerView = () => ReactNode;
let view: DebuggerView | null = null;

export function setDebuggerView(draw: DebuggerView): void {
  view = draw;
}

/** What the debugger draws, or null before it registered. */
export function debuggerView(): ReactNode | null {
  return view ? view() : null;
}
