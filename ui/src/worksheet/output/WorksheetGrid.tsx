// The grid in an SQL window's result tab: tells the model where the
// window's rows come from and how its edits are posted, and draws the grid.
import { useEffect } from "react";
import { registerWindowTarget } from "../../grid/env";
import { registerEditHost } from "../../grid/edit/host";
import { appDeps } from "../windowDeps";
import { statementGuard } from "../session/guard";
import { endTransaction } from "../session/operations";
import { sqlWindows } from "../store";
import { ResultGrid } from "../../grid/view/ResultGrid";

export interface WindowLink {
  /** The window's connection and worksheet session id, or null. */
  target(): { connection: unknown; sessionId: string } | null;
  executing(): boolean;
}

export function WorksheetGrid({ windowId, resultId, link, maximized, onToggleMaximize }: {
  windowId: string;
  resultId: number;
  link: WindowLink;
  maximized?: boolean;
  onToggleMaximize?(): void;
}) {
  useEffect(() => registerWindowTarget(windowId, link.target, link.executing), [windowId]);
  useEffect(() => registerEditHost(windowId, editHostOf(windowId)), [windowId]);
  return <ResultGrid windowId={windowId} resultId={resultId} maximized={maximized} onToggleMaximize={onToggleMaximize} />;
}

// Posted edits pass the window's statement guard, keep its transaction flag
// and commit as its Commit does.
function editHostOf(id: string) {
  return {
    guard: async (sql: string) => {
      const deps = appDeps();
      const c = deps.connectionOf(id);
      return c ? statementGuard(deps, c, id, sql) : false;
    },
    transactionOpen: () => !!sqlWindows.get(id)?.transactionOpen,
    setTransactionOpen: (open: boolean) => sqlWindows.patchSession(id, { transactionOpen: open }),
    commit: () => endTransaction(appDeps(), id, "commit"),
    autoCommit: () => {
      const deps = appDeps();
      return deps.pref("sql.transaction.autoCommit", deps.connectionOf(id)?.id) === true;
    },
  };
}
