// Running SQL from a window: what the Run commands take from the editor,
// the run entry around one run, and the statement walk for plain SQL.
import type { Connection } from "../../connection/model";
import type { EditorPort } from "../editor/port";
import type { WindowDeps } from "../session/deps";
import { BUSY_TEXT, message, refreshSession, sessionIdOf } from "../session/sessions";
import { runningExecution } from "../session/executions";
import { hasStatementText, statementAt, statementsOf } from "../../code/sqlText";
import { runScript, START_SHOWN_MS, type ScriptRequest, type Totals } from "../script/pipeline";

export type RunTarget = "configured" | "all" | "selection" | "statement" | "script";

export interface RunRequest extends ScriptRequest {
  /** The statement span to flash before it runs. */
  flash?: { start: number; end: number } | null;
}

export const COMMAND_TARGETS: Readonly<Record<string, RunTarget>> = {
  "session.run": "configured",
  "editor.runStatement": "statement",
  "editor.runSelection": "selection",
  "editor.runAll": "all",
  "editor.runScript": "script",
  "editor.autotrace": "statement",
};

/** Request fields a command adds to what it runs. */
export const COMMAND_EXTRAS: Readonly<Record<string, Partial<RunRequest>>> = {
  "editor.autotrace": { autotrace: true, statistics: true },
};

/** What a Run command takes from the editor, or null with a status text. */
export function whatToRun(
  target: RunTarget,
  port: Pick<EditorPort, "getText" | "getSelection" | "getCaret" | "lineOf">,
  pref: (key: string) => unknown,
  setStatus: (text: string) => void,
): RunRequest | null {
  const doc = port.getText();
  if (!hasStatementText(doc) && doc.trim() === "") {
    setStatus("Nothing to run");
    return null;
  }
  let t: RunTarget = target;
  if (t === "configured") t = pref("sql.execution.runTarget") === "statement" ? "statement" : "all";
  const all = (): RunRequest | null => {
    if (doc.trim() === "") {
      setStatus("Nothing to run");
      return null;
    }
    return { documentText: doc, text: doc, startOffset: 0, mode: t === "script" ? "script" : "all" };
  };
  if (t === "all" || t === "script") return all();
  const sel = port.getSelection();
  if (sel.end > sel.start && doc.slice(sel.start, sel.end).trim() !== "") {
    return { documentText: doc, text: doc.slice(sel.start, sel.end), startOffset: sel.start, mode: "selection" };
  }
  const spans = statementsOf(doc);
  const caret = port.getCaret();
  const line = port.lineOf(caret);
  if (spans.length && !spans.some((s) => line >= s.line && line <= s.endLine)) {
    setStatus("The caret is not on a statement: running all statements");
    t = "all";
    return all();
  }
  const s = statementAt(spans, caret);
  if (!s) {
    setStatus("There is no statement at the caret");
    return null;
  }
  const flash = pref("sqlwindow.execution.flashStatement") === true ? { start: s.start, end: s.end } : null;
  return { documentText: doc, text: s.text, startOffset: s.start, mode: "statement", flash };
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(2)} s`;
  const m = Math.floor(ms / 60000);
  return `${m} min ${((ms - m * 60000) / 1000).toFixed(2)} s`;
}

const cancelFlags = new Set<string>();
/** Windows that hold a run slot. */
const running = new Set<string>();

export const SLOT_POLL_MS = 250;

/** Waits for a run slot under `sql.execution.maxConcurrent`; false when cancelled while waiting. */
export async function waitForSlot(deps: WindowDeps, id: string, c: Connection, sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))): Promise<boolean> {
  const limitOf = () => Math.min(16, Math.max(1, Math.floor(numberPref(deps, "sql.execution.maxConcurrent", c, 4))));
  if (running.size >= limitOf()) {
    const n = running.size;
    const text = `Waiting: ${n} ${n === 1 ? "SQL Window is running" : "SQL Windows are running"} (Preferences › SQL Worksheet › Simultaneous executions allows ${limitOf()}).`;
    deps.store.addMessage(id, { kind: "info", text, source: "Tazlo IDE" });
    deps.setStatus(text);
    deps.store.patch(id, { executionState: "executing" });
    while (running.size >= limitOf()) {
      if (cancelFlags.has(id)) return false;
      await sleep(SLOT_POLL_MS);
    }
    if (cancelFlags.has(id)) return false;
  }
  running.add(id);
  return true;
}

/** How many windows hold a slot (for tests). */
export function runningCount(): number {
  return running.size;
}

export function isCancelled(id: string): boolean {
  return cancelFlags.has(id);
}

function sessionOf(deps: WindowDeps, id: string, c: Connection): string {
  return sessionIdOf(c.id, deps.store.get(id)?.sessionKey ?? id);
}

/** Run entry: the checks, the walk, the session's state after it and the status line. */
export async function runEntry(deps: WindowDeps, id: string, request: RunRequest, title: string): Promise<Totals | null> {
  const c = deps.connectionOf(id);
  if (!c) {
    const bound = deps.unopenedBinding(id);
    deps.setStatus("No database connection");
    deps.showError(
      bound
        ? `This SQL Window works on ${bound}, which is not connected. Choose its connection with the connection button of the window's toolbar to run SQL.`
        : "Connect to a database to run SQL. The SQL Window stays editable while disconnected.",
    );
    return null;
  }
  if (deps.store.isBusy(id)) {
    deps.notify.warning(BUSY_TEXT);
    deps.setStatus(BUSY_TEXT);
    return null;
  }
  cancelFlags.delete(id);
  if (!(await waitForSlot(deps, id, c))) {
    deps.store.patch(id, { executionState: "ready" });
    deps.notify.warning("Cancelled while waiting for another SQL Window to finish.");
    deps.store.addMessage(id, { kind: "warning", text: "Cancelled while waiting for another SQL Window to finish.", source: "Tazlo IDE" });
    deps.setStatus("Execution cancelled");
    cancelFlags.delete(id);
    return null;
  }
  const before = deps.store.get(id)!;
  const wasConnected = before.sessionStatus === "connected";
  if (!wasConnected) deps.store.patchSession(id, { sessionStatus: "connecting" });
  // shown as the run's start is, once it has taken a moment
  const runningText = setTimeout(() => deps.setStatus(`Running ${title}…`), START_SHOWN_MS);
  const started = deps.now();
  let totals: Totals = { statements: 0, failed: 0, cancelled: false, durationMs: 0 };
  try {
    totals = await runStatements(deps, id, c, request);
  } catch (e) {
    deps.store.patch(id, { executionState: "failed" });
    message(deps, id, "error", e instanceof Error ? e.message : String(e), "Tazlo IDE");
    totals.failed += 1;
  } finally {
    clearTimeout(runningText);
    cancelFlags.delete(id);
    running.delete(id);
  }
  totals.durationMs = deps.now() - started;
  const after = deps.store.get(id);
  if (after && after.sessionStatus !== "lost") {
    if (!wasConnected || !after.sid) await refreshSession(deps, id);
    else deps.store.patchSession(id, { sessionStatus: "connected" });
  }
  const d = formatDuration(totals.durationMs);
  const one = totals.statements === 1 ? "statement" : "statements";
  if (totals.cancelled) deps.setStatus(`${title}: execution cancelled`);
  else if (totals.failed > 0) {
    const n = totals.statements || totals.failed;
    deps.setStatus(`${title}: ${totals.failed} of ${n} ${n === 1 ? "statement" : "statements"} failed (${d})`);
  } else deps.setStatus(`${title}: ${totals.statements} ${one} completed in ${d}`);
  return totals;
}

function numberPref(deps: WindowDeps, key: string, c: Connection, fallback: number): number {
  const v = deps.pref(key, c.id);
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

/** The pipeline: the script walk over the items of the text. */
export async function runStatements(deps: WindowDeps, id: string, c: Connection, request: RunRequest): Promise<Totals> {
  return runScript(deps, id, c, request, () => cancelFlags.has(id));
}

/** Cancel: the flag the walk reads, then the core's cancel of the session; a time-out abandons it. */
export async function cancelRun(deps: WindowDeps, id: string): Promise<void> {
  const rec = deps.store.get(id);
  const c = deps.connectionOf(id);
  if (!rec || !c || (rec.executionState !== "executing" && rec.executionState !== "cancelling")) {
    deps.setStatus("Nothing is running in this window");
    return;
  }
  if (deps.pref("general.confirm.cancelStatement") === true) {
    const ok = await deps.confirm({
      message: "Cancel the running statement?",
      confirmText: "Cancel statement",
      cancelText: "Keep running",
      messageType: "confirm",
      dontShowAgainKey: "general.confirm.cancelStatement",
    });
    if (!ok) return;
  }
  cancelFlags.add(id);
  deps.store.patch(id, { executionState: "cancelling" });
  deps.setStatus("Cancelling…");
  const sessionId = sessionOf(deps, id, c);
  // the statement running now, not whichever runs when the request arrives
  const executionId = runningExecution(id);
  try {
    await deps.call("cancel_worksheet_execution", executionId ? { sessionId, executionId } : { sessionId });
  } catch (e) {
    deps.showError(e);
  }
  const limit = numberPref(deps, "sql.fetch.cancelTimeout", c, 10);
  if (limit > 0) {
    setTimeout(() => {
      if (deps.store.get(id)?.executionState !== "cancelling") return;
      // a later statement's cancel has its own time
      if (executionId && runningExecution(id) !== executionId) return;
      void deps.call("abandon_worksheet_session", { sessionId }).catch(() => {}); // the session may be closed already: nothing is left to undo
      deps.store.patchSession(id, { sessionStatus: "disconnected", sid: null, transactionOpen: false });
      deps.store.patch(id, { executionState: "ready" });
      deps.notify.warning(
        `The statement did not stop within ${limit} s. Tazlo IDE left its session: the database rolls back the session's uncommitted work when the call ends. The next run opens a new session.`,
      );
      deps.setStatus("Cancel timed out: session abandoned");
    }, limit * 1000);
  }
}
