// Recalled SQL into an editor: insert, replace, cycle through the history
// and page through the window's executed statements. Nothing here runs SQL.
import type { EditorPort } from "../editor/port";
import type { ExecutedSql } from "../state";
import { statementAtCaret } from "../editor/commands";
import { localDateTime, type HistoryEntry } from "./historyStore";

/** Inserts at the caret (after a line break unless the line is blank) or over the selection. */
export function insertRecalled(port: EditorPort, text: string): void {
  const sel = port.getSelection();
  if (sel.end > sel.start) {
    port.replaceRange(sel, text, true);
    return;
  }
  const caret = port.getCaret();
  const line = port.lineRange(port.lineOf(caret));
  const blank = port.getText().slice(line.start, line.end).trim() === "";
  port.replaceRange({ start: caret, end: caret }, blank ? text : `\n${text}`, true);
}

export function replaceRecalled(port: EditorPort, text: string): void {
  port.replaceRange({ start: 0, end: port.getText().length }, text);
  port.setSelection({ start: 0, end: 0 });
}

export const recalledWhat = (n: number) => (n === 1 ? "Statement" : `${n} statements`);

interface Cycle {
  index: number;
  text: string;
  range: { start: number; end: number };
}

const cycles = new Map<string, Cycle>();

/** One step through the history (-1 back, +1 forward); answers the status text. */
export function cycleHistory(windowId: string, port: EditorPort, list: readonly HistoryEntry[], step: -1 | 1): string {
  if (!list.length) return "SQL history is empty";
  const text = port.getText();
  let c = cycles.get(windowId);
  if (c && c.text !== text) c = undefined;
  const index = (c ? c.index : list.length) + step;
  if (index < 0) return "Oldest SQL in history";
  if (index >= list.length) return "Newest SQL in history";
  let range: { start: number; end: number };
  if (c) range = c.range;
  else {
    const sel = port.getSelection();
    if (sel.end > sel.start) range = sel;
    else {
      const s = statementAtCaret(port);
      range = s ? { start: s.start, end: s.end } : { start: port.getCaret(), end: port.getCaret() };
    }
  }
  const e = list[index];
  port.replaceRange(range, e.sql, true);
  const next = { start: range.start, end: range.start + e.sql.length };
  cycles.set(windowId, { index, text: port.getText(), range: next });
  return `History ${index + 1} of ${list.length} · ${localDateTime(e.at)} · ${e.status}`;
}

export interface Draft {
  text: string;
  viewState?: unknown;
}

const drafts = new Map<string, Draft>();

export interface PagingTarget {
  executed: readonly ExecutedSql[];
  page: { index: number } | null | undefined;
  setPage(page: { index: number; total: number; at: number; status: string } | null): void;
  text(): string;
  setText(text: string): void;
  viewState?(): unknown;
  restoreView?(state: unknown): void;
}

/** One step through the window's executed statements; answers the status text, if any. */
export function pageExecuted(windowId: string, t: PagingTarget, step: -1 | 1): string | null {
  if (!t.executed.length) return "No query has been executed in this SQL Window yet";
  const paging = !!t.page;
  const index = (paging ? t.page!.index : t.executed.length) + step;
  if (index < 0) return "This is the oldest executed query";
  if (index >= t.executed.length) {
    if (paging) return backToDraft(windowId, t);
    return "This is your current code; use Previous executed query to look back";
  }
  if (!paging) drafts.set(windowId, { text: t.text(), viewState: t.viewState?.() });
  const e = t.executed[index];
  t.setText(e.sql);
  t.setPage({ index, total: t.executed.length, at: e.at, status: e.status });
  return null;
}

export function backToDraft(windowId: string, t: Pick<PagingTarget, "setPage" | "setText" | "restoreView">): string {
  const d = drafts.get(windowId);
  drafts.delete(windowId);
  t.setPage(null);
  if (d) {
    t.setText(d.text);
    if (d.viewState) t.restoreView?.(d.viewState);
  }
  return "Your code is back";
}

export function keepExecuted(windowId: string, t: Pick<PagingTarget, "setPage">): void {
  drafts.delete(windowId);
  t.setPage(null);
}

export function hasDraft(windowId: string): boolean {
  return drafts.has(windowId);
}
