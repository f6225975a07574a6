// The History tab's filters over the SQL history store.
import type { HistoryEntry } from "../history/historyStore";

export const MAX_HISTORY_SHOWN = 500;
export const SQL_PREVIEW_LINES = 8;
export const SQL_PREVIEW_CHARS = 1200;

export interface HistoryFilter {
  text: string;
  allConnections: boolean;
  status: "any" | "success" | "failed" | "cancelled";
  date: "any" | "today" | "7" | "30";
  pinned: boolean;
}

export const DEFAULT_FILTER: HistoryFilter = { text: "", allConnections: false, status: "any", date: "any", pinned: false };

const DAY = 86_400_000;

export function sinceOf(date: HistoryFilter["date"], now: number): number | undefined {
  if (date === "today") {
    const d = new Date(now);
    d.setHours(0, 0, 0, 0);
    return d.getTime();
  }
  if (date === "7") return now - 7 * DAY;
  if (date === "30") return now - 30 * DAY;
  return undefined;
}

/** Newest first, at most 500. */
export function filterHistory(entries: readonly HistoryEntry[], f: HistoryFilter, connectionId: string | null, now: number): HistoryEntry[] {
  const since = sinceOf(f.date, now);
  const text = f.text.trim().toLowerCase();
  const out: HistoryEntry[] = [];
  for (let i = entries.length - 1; i >= 0 && out.length < MAX_HISTORY_SHOWN; i--) {
    const e = entries[i];
    if (!f.allConnections && e.connectionId !== connectionId) continue;
    if (f.status !== "any" && e.status !== f.status) continue;
    if (since !== undefined && e.at < since) continue;
    if (f.pinned && !e.pinned) continue;
    if (text && ![e.sql, e.name ?? "", e.description ?? "", ...(e.tags ?? []), e.schema ?? ""].join("\n").toLowerCase().includes(text)) continue;
    out.push(e);
  }
  return out;
}

/** The first lines of the SQL, cut with "…" when longer. */
export function sqlPreview(sql: string): { text: string; cut: boolean } {
  const lines = sql.split("\n");
  let text = lines.slice(0, SQL_PREVIEW_LINES).join("\n");
  if (text.length > SQL_PREVIEW_CHARS) text = text.slice(0, SQL_PREVIEW_CHARS);
  const cut = text.length < sql.length;
  return { text: cut ? `${text}…` : text, cut };
}

export function historyDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}
