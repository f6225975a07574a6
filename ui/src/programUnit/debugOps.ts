// A window's local pane operations over the debugger client.
import { breakpoints, debug } from "../debugger/app";
import type { PaneOps } from "../debugger/bridge";
import type { Breakpoint, StepAction } from "../debugger/types";
import { setStatus } from "../shell/services/messages";
import { commandById } from "../commands/registry";
import { connectionOf, openProgramUnit } from "./actions";
import { units } from "./units";

type Caret = () => { owner: string; name: string; unitType: string; line: number } | null;
const carets = new Map<string, Caret>();

export function setCaretSource(id: string, fn: Caret | null): void {
  if (fn) carets.set(id, fn);
  else carets.delete(id);
}

export const TEST_WINDOW_LATER = "is not available yet.";

/** Windows that start a debug run of their own (the Test Window). */
const starters = new Map<string, () => unknown>();

type Tester = (windowId: string, what: "run" | "debug" | "profile") => boolean;
let tester: Tester | null = null;

/** The Test Window's opener for a Program Unit window's Run, Debug and Profile. */
export function setProgramUnitTester(fn: Tester | null): void {
  tester = fn;
}

export const testFromProgramUnit: Tester = (id, what) => tester?.(id, what) ?? false;

export function setDebugStarter(id: string, fn: (() => unknown) | null): void {
  if (fn) starters.set(id, fn);
  else starters.delete(id);
}

export function localOps(id: string): PaneOps {
  return {
    debug: () => {
      const start = starters.get(id);
      if (start) return start();
      setStatus(`${commandById("programUnit.debug")?.label ?? "Debug"} ${TEST_WINDOW_LATER}`);
    },
    step: (action: StepAction) => debug.step(action),
    runToCursor: () => {
      const at = carets.get(id)?.();
      if (at) return debug.runToCursor(at);
    },
    stop: () => debug.stop(),
    selectFrame: (i: number) => debug.selectFrame(i),
    refreshValues: () => debug.refreshValues(),
    addWatch: (e: string) => debug.addWatch(e),
    removeWatch: (e: string) => debug.removeWatch(e),
    toggleWatch: (e: string) => debug.toggleWatch(e),
    evaluate: (n: string) => debug.evaluate(n),
    modifyValue: (n: string, t: string, q: boolean) => debug.modifyValue(n, t, q),
    values: (names: string[]) => debug.values(names),
    attach: (debugId: string) => {
      const c = connectionOf(id);
      if (c) return debug.attach(id, c, debugId);
    },
    changeBreakpoint: (bid: string, fields: Partial<Breakpoint>, sync: boolean) => {
      breakpoints.change(bid, fields);
      if (sync) return debug.sync();
    },
    removeBreakpoints: (ids: string[] | "all") => {
      breakpoints.remove(ids);
      return debug.sync();
    },
    setAllEnabled: (enabled: boolean, group: string | null) => {
      breakpoints.setAllEnabled(enabled, group ?? null);
      return debug.sync();
    },
    goToBreakpoint: (b: Breakpoint) =>
      void openProgramUnit({ owner: b.owner, name: b.name, type: b.unitType === "PROCEDURE" ? "PROCEDURE" : "FUNCTION" }, { line: b.line, reuse: false }),
  };
}

export function unitOf(id: string) {
  return units.get(id);
}
