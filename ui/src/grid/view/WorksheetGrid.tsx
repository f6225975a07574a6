// The grid in an SQL window's result tab: takes the window's result in,
// tells the model where the window's rows come from, and draws the grid.
import { useEffect } from "react";
import { registerWindowTarget } from "../env";
import { registerEditHost } from "../edit/host";
import { appDeps } from "../../worksheet/windowDeps";
import { statementGuard } from "../../worksheet/session/guard";
import { endTransaction } from "../../worksheet/session/operations";
import { sqlWindows } from "../../worksheet/store";
import { adoptResult, useResults } from "../results";
import type { QueryResult } from "../types";
import { ResultGrid } from "./ResultGrid";
import { registerResultSink } from "../related/related";

export interface WindowLink {
  /** The window's connection and worksheet session id, or null. */
  target(): { connection: unknown; sessionId: string } | null;
  executing(): boolean;
}

export function WorksheetGrid({ windowId, tab, link, maximized, onToggleMaximize }: {
  windowId: string;
  tab: QueryResult & { resultId: number; customTitle?: string; pinned?: boolean };
  link: WindowLink;
  maximized?: boolean;
  onToggleMaximize?(): void;
}) {
  useEffect(() => registerWindowTarget(windowId, link.target, link.executing), [windowId]);
  useEffect(() => registerEditHost(windowId, editHostOf(windowId)), [windowId]);
  // results the grid opens itself (related records) become tabs of the window
  useEffect(() => registerResultSink(windowId, (t) => sqlWindows.patch(windowId, (s) => ({ results: [...s.results, t as never], activeResultId: t.resultId }))), [windowId]);
  useEffect(() => void adoptResult(windowId, tab), [windowId, tab.resultId]);
  const present = useResults((s) => !!s.windows[windowId]?.tabs.some((t) => t.resultId === tab.resultId));
  if (!present) return <div className="tg-empty">Loading the result…</div>;
  return <ResultGrid windowId={windowId} resultId={tab.resultId} maximized={maximized} onToggleMaximize={onToggleMaximize} />;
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
