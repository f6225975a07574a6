// Running SQL from a window: what the Run commands take from the editor,
// the run entry around one run, and the statement walk for plain SQL.
import type { Connection } from "../../connection/model";
import { recordRun } from "../history/record";
import type { RunStatus } from "../history/historyStore";
import { shortError } from "../../shell/services/messages";
import type { EditorPort } from "../editor/port";
import type { WindowDeps } from "../session/deps";
import { statementGuard } from "../session/guard";
import { BUSY_TEXT, message, refreshSession, sessionIdOf } from "../session/sessions";
import { allQueries, hasStatementText, statementAt, statementKind, statementsOf, type Span } from "../sqlText";
import type { QueryResult, ResultTab } from "../state";

export type RunTarget = "configured" | "all" | "selection" | "statement" | "script";
export type RunMode = "all" | "selection" | "statement" | "script";

export interface RunRequest {
  documentText: string;
  text: string;
  startOffset: number;
  mode: RunMode;
  /** The statement span to flash before it runs. */
  flash?: { start: number; end: number } | null;
}

export interface RunTotals {
  statements: number;
  failed: number;
  cancelled: boolean;
  durationMs: number;
}

export interface StatementOutcome {
  result: QueryResult | null;
  error: { message: string; code: number; offset: number; line: number | null; column: number | null } | null;
  durationMs: number;
  dbmsOutput: string[];
  transactionOpen: boolean;
  transactionFailed: boolean;
  connectionLost: boolean;
  notes: string[];
}

export const COMMAND_TARGETS: Readonly<Record<string, RunTarget>> = {
  "session.run": "configured",
  "editor.runStatement": "statement",
  "editor.runSelection": "selection",
  "editor.runAll": "all",
  // until the script runner comes, Run as Script runs every statement
  "editor.runScript": "script",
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

function timing(ms: number): string {
  return ms < 1000 ? ` (${Math.round(ms)} ms)` : ` (${(ms / 1000).toFixed(2)} s)`;
}

/** Line and column (1-based) of an offset in a text. */
export function positionOf(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let col = 1;
  for (let i = 0; i < offset && i < text.length; i++) {
    if (text.charCodeAt(i) === 10) {
      line++;
      col = 1;
    } else col++;
  }
  return { line, column: col };
}

/** The length of the token at an offset: a quoted name or literal, a word, or one character. */
export function tokenLengthAt(text: string, offset: number): number {
  const ch = text[offset];
  if (ch === undefined) return 1;
  if (ch === '"' || ch === "'") {
    const close = text.indexOf(ch, offset + 1);
    return close < 0 ? text.length - offset : close - offset + 1;
  }
  const m = /^[\p{L}\p{N}_$#.]+/u.exec(text.slice(offset));
  return m ? m[0].length : 1;
}

const cancelFlags = new Set<string>();

export function isCancelled(id: string): boolean {
  return cancelFlags.has(id);
}

function sessionOf(deps: WindowDeps, id: string, c: Connection): string {
  return sessionIdOf(c.id, deps.store.get(id)?.sessionKey ?? id);
}

/** Run entry: the checks, the walk, the session's state after it and the status line. */
export async function runEntry(deps: WindowDeps, id: string, request: RunRequest, title: string): Promise<RunTotals | null> {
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
  const before = deps.store.get(id)!;
  const wasConnected = before.sessionStatus === "connected";
  if (!wasConnected) deps.store.patchSession(id, { sessionStatus: "connecting" });
  deps.setStatus(`Running ${title}…`);
  const started = deps.now();
  let totals: RunTotals = { statements: 0, failed: 0, cancelled: false, durationMs: 0 };
  try {
    totals = await runStatements(deps, id, c, request);
  } catch (e) {
    deps.store.patch(id, { executionState: "failed" });
    message(deps, id, "error", e instanceof Error ? e.message : String(e), "Tazlo IDE");
    totals.failed += 1;
  } finally {
    cancelFlags.delete(id);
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

/** The statement walk for plain SQL: one call per statement, stop at the first error. */
export async function runStatements(deps: WindowDeps, id: string, c: Connection, request: RunRequest): Promise<RunTotals> {
  const store = deps.store;
  const totals: RunTotals = { statements: 0, failed: 0, cancelled: false, durationMs: 0 };
  const runStarted = deps.now();
  store.patch(id, (r) => ({
    executionState: "executing",
    executionStartedAt: runStarted,
    dbProblems: [],
    results: r.results.filter((t) => t.pinned),
    outputVisible: true,
  }));
  const spans: Span[] = statementsOf(request.text).map((s) => ({ ...s, start: s.start + request.startOffset, end: s.end + request.startOffset }));
  // every statement run goes to the window's executed list and the history
  const record = (sql: string, status: RunStatus, durationMs: number, rows: number | null, error?: string) =>
    recordRun(deps, deps.history?.() ?? null, id, { sql, status, mode: request.mode, durationMs, rows, error });
  let resultCounter = 0;
  let lost = false;
  let resultsAdded = false;
  let errorProblem = false;
  for (let i = 0; i < spans.length; i++) {
    const s = spans[i];
    if (cancelFlags.has(id)) {
      totals.cancelled = true;
      break;
    }
    const stmtLine = positionOf(request.documentText, s.start).line;
    const label = `Line ${stmtLine}`;
    if (store.get(id)?.readOnlyMode && statementKind(s.text) !== "query") {
      totals.failed += 1;
      message(deps, id, "error", `${label}: refused — this SQL Window is read-only.`, "Tazlo IDE");
      break;
    }
    if (!(await statementGuard(deps, c, id, s.text))) {
      totals.cancelled = true;
      break;
    }
    if (cancelFlags.has(id)) {
      totals.cancelled = true;
      break;
    }
    store.patch(id, { runningSource: { start: s.start, end: s.end } });
    const lobOnDemand = deps.pref("sql.fetch.lobOnDemand", c.id) !== false;
    const options = {
      pageSize: numberPref(deps, "sql.fetch.pageSize", c, 100),
      timeoutSeconds: numberPref(deps, "sql.execution.queryTimeout", c, 0),
      dbmsOutput: !!store.get(id)?.dbmsOutputEnabled,
      dbmsOutputMaxLines: numberPref(deps, "dbmsOutput.maxLines", c, 10000),
      autotrace: false,
      statistics: false,
      lobMode: lobOnDemand ? "placeholder" : "preview",
    };
    const openBefore = !!store.get(id)?.transactionOpen;
    const exec = () =>
      deps.call<StatementOutcome>("execute_worksheet_statement", { connection: c, sessionId: sessionOf(deps, id, c), sql: s.text, binds: {}, options });
    let o: StatementOutcome;
    try {
      o = await exec();
      if (o.connectionLost && !openBefore && allQueries(s.text) && deps.pref("oracle.connection.autoReconnect", c.id) !== false && !cancelFlags.has(id)) {
        message(deps, id, "info", `${label}: the database closed the session (${o.error?.message || "connection lost"}). Reconnecting and running the statement again.`, "Tazlo IDE");
        store.patchSession(id, { sessionStatus: "connecting" });
        o = await exec();
        if (!o.connectionLost) store.patchSession(id, { sessionStatus: "connected" });
      }
    } catch (e) {
      totals.failed += 1;
      lost = true;
      store.patchSession(id, { sessionStatus: "lost" });
      message(deps, id, "error", `${label}: ${String(e)}`, "Database");
      record(s.text, "failed", deps.now() - runStarted, null, String(e));
      break;
    }
    totals.statements += 1;
    if (o.dbmsOutput?.length) {
      const max = options.dbmsOutputMaxLines;
      store.patch(id, (r) => ({ dbmsOutput: [...r.dbmsOutput, ...o.dbmsOutput].slice(-max) }));
    }
    for (const note of o.notes ?? []) message(deps, id, "warning", `${label}: ${note}`, "Database");
    store.patchSession(id, { transactionOpen: o.transactionOpen, transactionFailed: o.transactionFailed });
    if (o.connectionLost) {
      totals.failed += 1;
      lost = true;
      const rolledBack = openBefore || !allQueries(s.text) ? " The database rolled back the uncommitted changes of this window." : "";
      store.patchSession(id, { sessionStatus: "lost", transactionOpen: false, transactionFailed: false, sid: null });
      message(deps, id, "error", `${label}: the connection was lost (${o.error?.message ?? "connection lost"}).${rolledBack} Reconnect to continue; your SQL is kept.`, "Database");
      record(s.text, "failed", o.durationMs, null, o.error?.message ?? "connection lost");
      break;
    }
    const t = timing(o.durationMs);
    if (o.error) {
      const err = o.error;
      const cancelled = err.code === 1013;
      totals.failed += cancelled ? 0 : 1;
      let line: number;
      let column: number;
      let endColumn: number;
      if (err.line != null) {
        line = stmtLine + err.line - 1;
        column = 1;
        endColumn = 2;
      } else {
        const at = err.offset === 0 ? s.start : s.start + Math.min(err.offset, s.text.length);
        const p = positionOf(request.documentText, at);
        line = p.line;
        column = p.column;
        endColumn = column + Math.max(1, tokenLengthAt(request.documentText, at));
      }
      if (cancelled) {
        message(deps, id, "warning", `${label}: cancelled by user${t}`, "Database");
        totals.cancelled = true;
        record(s.text, "cancelled", o.durationMs, null, err.message);
        break;
      }
      errorProblem = true;
      store.patch(id, (r) => ({
        dbProblems: [...r.dbProblems, { severity: "error", message: shortError(err.message).short, source: "Database", line, column, endLine: line, endColumn, id: store.nextId() }],
      }));
      store.addMessage(id, { kind: "error", text: `${label}: ${err.message}${t}`, source: "Database", line, column, endColumn });
      if (request.mode === "all" || request.mode === "selection") {
        resultCounter += 1;
        addTab(deps, id, {
          ...emptyResult(s.text, `Result ${resultCounter}`, err.message),
          fetchState: "error",
          error: err.message,
          errorLine: line,
          errorColumn: column,
          errorEndColumn: endColumn,
          sourceStart: s.start,
          sourceEnd: s.end,
          sourceLine: stmtLine,
          elapsedMs: o.durationMs,
        });
        resultsAdded = true;
      }
      record(s.text, "failed", o.durationMs, null, err.message);
      break;
    }
    const r = o.result;
    store.addMessage(id, { kind: "success", text: `${label}: ${r?.message ?? "Statement executed."}${t}`, source: "Database", line: stmtLine });
    if (r && r.kind === "query") {
      resultCounter += 1;
      addTab(deps, id, {
        ...r,
        title: `Result ${resultCounter}`,
        fetchState: r.hasNextPage ? "more" : "complete",
        sourceStart: s.start,
        sourceEnd: s.end,
        sourceLine: stmtLine,
        elapsedMs: o.durationMs,
      });
      resultsAdded = true;
    } else if (r && (request.mode === "all" || request.mode === "selection") && deps.pref("grid.results.statementTabs", c.id) !== false) {
      resultCounter += 1;
      addTab(deps, id, { ...r, title: `Result ${resultCounter}`, fetchState: "complete", sourceStart: s.start, sourceEnd: s.end, sourceLine: stmtLine, elapsedMs: o.durationMs });
      resultsAdded = true;
    }
    record(s.text, "success", o.durationMs, r ? (r.kind === "query" ? r.rows.length : r.affectedRows) : null);
  }
  const left = spans.length - totals.statements;
  if (!totals.cancelled && totals.failed > 0 && left > 0 && !lost) {
    message(deps, id, "warning", left === 1 ? "Stopped at the error: the statement after it was not run." : `Stopped at the error: the ${left} statements after it were not run.`, "Tazlo IDE");
  }
  const end = deps.now();
  const rec = store.get(id);
  const state = rec?.sessionStatus === "lost" ? "disconnected" : totals.cancelled ? "ready" : totals.failed ? "failed" : "completed";
  let tab = rec?.outputTab ?? "messages";
  if (resultsAdded && (request.mode === "all" || request.mode === "selection" || !errorProblem)) tab = "results";
  else if (errorProblem) tab = "problems";
  else tab = "messages";
  store.patch(id, { executionState: state, runningSource: null, lastDurationMs: end - runStarted, lastCompletedAt: end, outputTab: tab, outputVisible: true });
  return totals;
}

function emptyResult(sql: string, title: string, messageText: string): QueryResult {
  return {
    statementIndex: 0, title, sql, kind: "statement", columns: [], rows: [], nulls: [], message: messageText, page: 0, pageSize: 0,
    hasNextPage: false, binds: {}, debugSql: sql, debugExecutedSql: sql, columnMeta: [], partial: [], iso: [], offset: 0, fetchMs: 0, affectedRows: null,
  };
}

function addTab(deps: WindowDeps, id: string, tab: Omit<ResultTab, "resultId" | "executedAt">): void {
  const resultId = deps.store.nextId();
  const full: ResultTab = { ...tab, resultId, executedAt: deps.now() };
  deps.store.patch(id, (r) => {
    const first = !r.results.some((x) => !x.pinned);
    return { results: [...r.results, full], ...(first ? { activeResultId: resultId } : {}) };
  });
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
  try {
    await deps.call("cancel_worksheet_execution", { sessionId });
  } catch (e) {
    deps.showError(e);
  }
  const limit = numberPref(deps, "sql.fetch.cancelTimeout", c, 10);
  if (limit > 0) {
    setTimeout(() => {
      if (deps.store.get(id)?.executionState !== "cancelling") return;
      void deps.call("abandon_worksheet_session", { sessionId }).catch(() => {});
      deps.store.patchSession(id, { sessionStatus: "disconnected", sid: null, transactionOpen: false });
      deps.store.patch(id, { executionState: "ready" });
      deps.notify.warning(
        `The statement did not stop within ${limit} s. Tazlo IDE left its session: the database rolls back the session's uncommitted work when the call ends. The next run opens a new session.`,
      );
      deps.setStatus("Cancel timed out: session abandoned");
    }, limit * 1000);
  }
}
