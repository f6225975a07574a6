// Settling windows before they close or lose their sessions: unsaved
// reports, data editors, running imports and open transactions.
import type { ConfirmOptions, ChoiceOptions } from "../services/dialogs";
import type { ShellExtensions } from "../services/extensions";
import type { WindowRecord } from "../services/windowManager";

export interface SettleDeps {
  pref(key: string, connectionId?: string | null): unknown;
  confirm(options: ConfirmOptions): Promise<boolean>;
  choose(options: ChoiceOptions): Promise<string | null>;
  ext: ShellExtensions;
}

export type TransactionAnswer = "commit" | "rollback" | null;

/** Unsaved reports and dashboards, one question each; false stops. */
export async function settleReports(deps: SettleDeps, windows: WindowRecord[]): Promise<boolean> {
  for (const w of windows) {
    if ((w.kind !== "report" && w.kind !== "dashboard") || !w.modified) continue;
    const title = w.title || (w.kind === "dashboard" ? "Dashboard" : "Report");
    const answer = await deps.choose({
      message: `${title} has unsaved changes.`,
      messageType: "warning",
      choices: [
        { id: "save", label: "Save", variant: "primary" },
        { id: "discard", label: "Don't save" },
        { id: "cancel", label: "Cancel" },
      ],
    });
    if (answer === "save") {
      const saved = deps.ext.saveReportWindow ? await deps.ext.saveReportWindow(w.id, w.kind) : false;
      if (!saved) return false;
    } else if (answer !== "discard") return false;
  }
  return true;
}

/** Unsaved data-editor edits; false when the user keeps them. */
export async function settleDataEditors(deps: SettleDeps, windows: WindowRecord[]): Promise<boolean> {
  const n = windows.filter((w) => w.dataEditorEdits).length;
  if (n === 0) return true;
  const message =
    n === 1
      ? "A data editor has changes that were not saved. Discard them?"
      : `${n} data editors have changes that were not saved. Discard them?`;
  return deps.confirm({ message, confirmText: "Discard", cancelText: "Cancel", messageType: "warning" });
}

/** Running imports into tables of a connection; true when none run or they were stopped. */
export async function stopImports(deps: SettleDeps, connectionId: string, verb: string): Promise<boolean> {
  // a preview must not be committed with the answer given for the SQL windows
  await deps.ext.rollBackPreviews?.(connectionId);
  const running = deps.ext.runningImports?.(connectionId) ?? [];
  if (running.length === 0) return true;
  const head =
    running.length === 1
      ? `An import into ${running[0].title} is still running. Stop it to ${verb}?`
      : `${running.length} imports are still running. Stop them to ${verb}?`;
  const ok = await deps.confirm({
    message: `${head}\n\nRows committed so far stay in the table; the rows since the last commit are rolled back.`,
    confirmText: "Stop import",
    cancelText: "Cancel",
    messageType: "warning",
  });
  if (!ok) return false;
  await deps.ext.stopImports?.(connectionId);
  return true;
}

/** Commit or roll back the open transactions of `windows`; null is cancel. */
export async function resolveTransactions(
  deps: SettleDeps,
  windows: WindowRecord[],
  verb: string,
  connectionId?: string | null,
): Promise<TransactionAnswer> {
  const open = windows.filter((w) => w.transactionOpen);
  if (open.length === 0) return "rollback";
  const action = deps.pref("sql.transaction.disconnectAction", connectionId);
  if (action === "commit" || action === "rollback") return action;
  if (deps.pref("general.confirm.activeTransaction") === false || deps.pref("sql.transaction.promptOnClose") === false)
    return "rollback";
  const titles = open.map((w) => w.title).join(", ");
  const commit = await deps.confirm({
    message: `${titles} ${open.length > 1 ? "have" : "has"} uncommitted changes.\n\nCommit them before you ${verb}?`,
    confirmText: "Commit",
    cancelText: "Don't commit",
    messageType: "warning",
  });
  if (commit) return "commit";
  const rollback = await deps.confirm({
    message: `Roll back the uncommitted changes and ${verb}?`,
    confirmText: "Roll back",
    cancelText: "Cancel",
    messageType: "warning",
  });
  return rollback ? "rollback" : null;
}
