// The debugger client of this page, wired to the command client, the
// application documents, the preferences and the windows' messages.
import { useSyncExternalStore } from "react";
import { call } from "../commands/client";
import { loadAppDocument, saveAppDocument } from "../files/documents";
import { notify, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { sqlWindows } from "../worksheet/store";
import { BreakpointStore } from "./breakpoints";
import { DebugClient } from "./client";
import type { Breakpoint, SessionState } from "./types";

const log = (text: string) => {
  void call("write_app_log", { level: "error", message: text }).catch(() => {}); // the log is where failures go: there is nowhere left to report this one
};

export const breakpoints = new BreakpointStore({
  load: () => loadAppDocument("breakpoints.json"),
  save: (text) => saveAppDocument("breakpoints.json", text),
  log,
  now: () => Date.now(),
  random: () => Math.random(),
});

export const debug = new DebugClient(
  {
    call: (command, args) => call(command, args),
    pref: (key, connectionId) => prefs().get(key, connectionId),
    loadWatches: () => loadAppDocument("program-unit-watches.json"),
    saveWatches: (text) => saveAppDocument("program-unit-watches.json", text),
    notice: (text) => notify.warning(text),
    errorToast: (text) => showError(text),
    message: (windowId, kind, text) => void sqlWindows.addMessage(windowId, { kind, text, source: "Tazlo IDE" }),
    execution: (windowId, p) =>
      sqlWindows.patch(windowId, {
        executionState: p.state,
        executionStartedAt: p.startedAt ?? undefined,
        ...(p.transactionOpen !== undefined ? { transactionOpen: p.transactionOpen } : {}),
      }),
    now: () => Date.now(),
  },
  breakpoints,
);

export function useDebugSession(): SessionState | null {
  return useSyncExternalStore(
    (fn) => debug.subscribe(fn),
    () => debug.state,
  );
}

export function useBreakpoints(): Breakpoint[] {
  return useSyncExternalStore(
    (fn) => breakpoints.subscribe(fn),
    () => breakpoints.list(),
  );
}
