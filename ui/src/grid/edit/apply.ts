// Posting a result's pending changes on its window's session, in one
// transaction, and folding what was posted into the grid.
import type { GridEnv } from "../env";
import type { ResultTab } from "../types";
import { shownTitle } from "../types";
import type { EditHost } from "./host";
import { fold } from "./pending";
import { buildStatements, plural, validate, validationMessage, type EditStatement } from "./statements";
import type { PendingChange } from "./types";

interface Outcome {
  result: { affectedRows: number | null } | null;
  error: { message: string } | null;
  transactionOpen: boolean;
}

export interface ApplyOutcome {
  /** The tab fields to patch, when anything changed. */
  patch?: Partial<ResultTab>;
  message?: string;
  status?: string;
}

// A savepoint before the batch lets a refused change undo only the batch,
// keeping the session's other uncommitted work.
const SAVEPOINT = "tazlo_edits";

export async function applyEdits(tab: ResultTab, env: GridEnv, host: EditHost, target: { connection: unknown; sessionId: string }): Promise<ApplyOutcome> {
  const edit = tab.edit;
  const pending = tab.pending ?? [];
  if (!edit || edit.readOnlyReason || !pending.length) return {};
  const separator = String(env.pref("grid.format.decimalSeparator") ?? ".") || ".";
  const problems = validate(tab, edit, pending, separator);
  if (problems.length) return { message: validationMessage(problems) };
  const statements = buildStatements(tab, edit, pending, separator);
  if (!(await host.guard(statements.map((s) => s.sql).join(";\n")))) return {};

  const run = async (sql: string, binds: Record<string, string> = {}): Promise<Outcome> => {
    const o = await env.call<Outcome>("execute_worksheet_statement", { connection: target.connection, sessionId: target.sessionId, sql, binds, options: null });
    host.setTransactionOpen(o.transactionOpen);
    return o;
  };
  const autoCommit = host.autoCommit();
  // An open transaction of the session holds the batch; else one begins here
  // (with automatic commit off it stays open as the session's own).
  const ownTransaction = !host.transactionOpen();
  const posted: PendingChange[] = [];
  let failure: string | null = null;
  let undone = false;
  try {
    if (ownTransaction) {
      const b = await run("begin");
      if (b.error) return { message: b.error.message };
    }
    const sp = await run(`savepoint ${SAVEPOINT}`);
    if (sp.error) return { message: sp.error.message };
    for (const s of statements) {
      const where = `Row ${s.change.row + 1} (${s.change.kind})`;
      let o: Outcome;
      try {
        o = await run(s.sql, s.binds);
      } catch (e) {
        host.setTransactionOpen(true);
        failure = `${where}: ${e instanceof Error ? e.message : String(e)}`;
        break;
      }
      if (o.error) { failure = `${where}: ${o.error.message}`; break; }
      const n = o.result?.affectedRows ?? 0;
      if (n === 0) { failure = `${where}: the row was changed or deleted by someone else since it was fetched. Refresh to see the current values.`; break; }
      if (n > 1) {
        failure = `${where}: ${n} rows would be affected; the change was refused.`;
        await run(`rollback to savepoint ${SAVEPOINT}`);
        if (ownTransaction) await run("rollback");
        undone = true;
        break;
      }
      posted.push(s.change);
    }
    if (!failure && !undone) await run(`release savepoint ${SAVEPOINT}`);
  } catch (e) {
    return { message: e instanceof Error ? e.message : String(e) };
  }
  const kept = undone ? [] : posted;
  const folded = fold(tab, pending, kept);
  const patch: Partial<ResultTab> = { ...folded.rows, pending: folded.pending };
  const table = `${edit.owner}.${edit.table}`;
  if (failure) {
    const prefix = kept.length ? `${plural(kept.length, "change")} ${kept.length === 1 ? "was" : "were"} posted (not committed). ` : "";
    return { patch, message: prefix + failure };
  }
  let status = `${plural(kept.length, "change")} posted to ${table}`;
  if (autoCommit) await host.commit();
  else status += " — not committed yet (Commit or Rollback)";
  return { patch, status };
}

export function statementsOf(tab: ResultTab, separator = "."): EditStatement[] {
  const edit = tab.edit;
  if (!edit || edit.readOnlyReason) return [];
  return buildStatements(tab, edit, tab.pending ?? [], separator);
}

export { shownTitle };
