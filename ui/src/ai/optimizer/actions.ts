// What the results tab does with an answer: replace the statement, open or
// copy the indexes, and compare both queries' rows on a session of their own.
import type { EditorPort } from "../../worksheet/editor/port";
import type { WindowDeps } from "../../worksheet/session/deps";
import { comparisonSql, hasBindVariables, isSingleQuery, originalRange, replacementText } from "./compare";
import { warningText } from "./prompt";
import { compareSessionId, isActive, patchRun, runOf, type Run } from "./run";

export interface ActionDeps {
  win: WindowDeps;
  port(): EditorPort | null;
  activate(windowId: string): void;
  openWindow(sql: string, title: string): void;
  copy(text: string): Promise<unknown>;
  connectionName(run: Run): string;
}

export const EDIT_SOURCE = "tazlo-ai-optimizer";

export async function replaceStatement(d: ActionDeps, run: Run, compare: boolean): Promise<void> {
  const rewrite = run.answer.rewrite;
  const port = d.port();
  if (!rewrite || !port || isActive(run)) return;
  if (run.nullWarnings.length) {
    const ok = await d.win.confirm({
      message: `The rewrite may change the result:\n\n${run.nullWarnings.map(warningText).join("\n")}\n\nReplace the statement anyway?`,
      confirmText: "Replace anyway",
      messageType: "warning",
    });
    if (!ok) return;
  }
  const before = port.getText();
  const range = originalRange(before, run.original, run.start);
  if (!range) {
    d.win.notify.warning("The statement was changed in the editor since it was optimized. Copy the rewritten query instead, or optimize it again.");
    return;
  }
  port.replaceRange(range, replacementText(run.original, rewrite), false, EDIT_SOURCE);
  d.activate(run.windowId);
  if (compare) d.win.store.patch(run.windowId, { compare: { title: "Before Optimize with AI", text: before } });
  d.win.setStatus("Replaced with the rewritten query (Ctrl+Z undoes it)");
}

export function openIndexes(d: ActionDeps, run: Run): void {
  d.openWindow(`-- Indexes suggested by Optimize with AI for line ${run.line}. Review them before running.\n${run.answer.indexes.join("\n")}\n`, "AI suggested indexes");
}

/** Why Compare results cannot run, or null when it can. */
export function compareBlocked(run: Run): string | null {
  const rewrite = run.answer.rewrite;
  if (!rewrite || isActive(run) || run.comparison?.state === "running") return "";
  if (hasBindVariables(run.sql) || hasBindVariables(rewrite)) return "Compare results is not available: the statement has bind variables.";
  if (!isSingleQuery(run.sql) || !isSingleQuery(rewrite)) return "Compare results is only for two queries that read: the statement or the rewrite is not one query.";
  return null;
}

const CANCELLED = 1013;

interface Outcome {
  result: { rows: string[][] } | null;
  error: { message: string; code: number } | null;
  durationMs: number;
}

export async function compareResults(d: ActionDeps, run: Run): Promise<void> {
  if (compareBlocked(run) !== null) return;
  const ok = await d.win.confirm({
    message: `Compare results runs both queries in full on ${d.connectionName(run)} and compares their rows (EXCEPT). On large tables this can take a while; Cancel stops it.\n\nNothing is changed in the database.`,
    confirmText: "Compare",
    messageType: "confirm",
    dontShowAgainKey: "ai.optimizer.compareResults",
  });
  if (!ok) return;
  const cur = runOf(run.windowId);
  if (!cur || cur.id !== run.id || compareBlocked(cur) !== null) return;
  const sql = comparisonSql(run.sql, run.answer.rewrite!);
  if (!(await (d.win.guard?.(run.connection, sql, { windowTitle: "Optimize with AI › Compare results" }) ?? Promise.resolve(true)))) {
    d.win.setStatus("Execution cancelled");
    return;
  }
  const sessionId = compareSessionId(run);
  const startedAt = d.win.now();
  if (!patchRun(run, { comparison: { state: "running", startedAt } })) return;
  const timeout = d.win.pref("ai.optimizer.compareTimeout");
  const exec = (text: string, options: Record<string, unknown>) =>
    d.win.call<Outcome>("execute_worksheet_statement", { connection: run.connection, sessionId, sql: text, binds: {}, options });
  try {
    // a function the queries call cannot write either
    const begin = await exec("begin transaction read only", {});
    if (begin.error) throw begin.error.message;
    const o = await exec(sql, { pageSize: 1, timeoutSeconds: typeof timeout === "number" ? timeout : 300 });
    if (o.error) {
      const cancelled = o.error.code === CANCELLED;
      patchRun(run, { comparison: cancelled ? { state: "cancelled", startedAt } : { state: "failed", startedAt, error: o.error.message } });
    } else {
      const row = (o.result?.rows?.[0] ?? []).map((v) => Number(v));
      patchRun(run, {
        comparison: { state: "done", startedAt, originalRows: row[0], rewriteRows: row[1], onlyOriginal: row[2], onlyRewrite: row[3], ms: o.durationMs },
      });
    }
  } catch (e) {
    patchRun(run, { comparison: { state: "failed", startedAt, error: e instanceof Error ? e.message : String(e) } });
  } finally {
    await d.win.call("close_worksheet_session", { sessionId, commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
  }
}

export function cancelCompare(d: Pick<ActionDeps, "win">, run: Run): void {
  void d.win.call("cancel_worksheet_execution", { sessionId: compareSessionId(run) }).catch(() => {}); // a statement that has ended has nothing to cancel
}
