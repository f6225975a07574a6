// Operations on a SQL window's result tabs: which is current, closing,
// moving, and the texts of a tab.
import type { ResultTab } from "../../results/types";
import { rowCountText } from "../../grid/rowCount";

export type CloseMode = "this" | "others" | "right" | "unpinned";

export function currentResult(results: ResultTab[], activeId: number | null | undefined): ResultTab | undefined {
  return results.find((r) => r.resultId === activeId) ?? results[results.length - 1];
}

/** The tabs left after a close and the one current then. */
export function closeTabs(results: ResultTab[], activeId: number | null | undefined, resultId: number, mode: CloseMode): { results: ResultTab[]; activeResultId: number | null } {
  const at = results.findIndex((t) => t.resultId === resultId);
  const current = currentResult(results, activeId)?.resultId ?? null;
  const keep = results.filter((t, i) => {
    if (mode === "this") return t.resultId !== resultId;
    if (mode === "others") return t.resultId === resultId;
    if (mode === "right") return i <= at;
    return !!t.pinned;
  });
  let next = current;
  if (next === null || !keep.some((t) => t.resultId === next)) {
    const after = results.slice(at + 1).find((t) => keep.includes(t));
    const before = results.slice(0, Math.max(at, 0)).reverse().find((t) => keep.includes(t));
    const self = keep.find((t) => t.resultId === resultId);
    next = (self ?? after ?? before ?? keep[keep.length - 1])?.resultId ?? null;
  }
  return { results: keep, activeResultId: next };
}

export function moveTab(results: ResultTab[], resultId: number, beforeId: number): ResultTab[] {
  const from = results.findIndex((t) => t.resultId === resultId);
  if (from < 0 || resultId === beforeId) return results;
  const list = [...results];
  const [t] = list.splice(from, 1);
  const to = list.findIndex((x) => x.resultId === beforeId);
  list.splice(to < 0 ? list.length : to, 0, t);
  return list;
}

/** Milliseconds below a second, else seconds with 2 decimals. */
export function elapsedOf(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}

export interface TabFacts {
  rows: number;
  hasNextPage: boolean;
  totalRows?: number;
  pending: number;
  fetchState?: string;
}

export function tabTooltip(t: ResultTab, f: TabFacts): string {
  const lines: string[] = [t.customTitle || t.title];
  if (t.customTitle && t.customTitle !== t.title) lines.push(`Original name: ${t.title}`);
  if (t.error) lines.push(`Failed: ${t.error}`);
  else if (t.kind === "query") {
    let s = `${rowCountText(f.rows, f.hasNextPage)} rows fetched`;
    if (f.totalRows != null) s += ` of ${rowCountText(f.totalRows, false)}`;
    else s += f.hasNextPage ? " (more rows remain)" : " (complete)";
    lines.push(s);
  }
  if (t.elapsedMs != null) lines.push(`Elapsed ${elapsedOf(t.elapsedMs)}${t.fetchMs ? ` · fetch ${Math.round(t.fetchMs)} ms` : ""}`);
  if (t.executedAt) lines.push(`Run at ${new Date(t.executedAt).toLocaleTimeString()}`);
  if (t.pinned) lines.push("Pinned: kept when statements run again");
  if (f.pending > 0) lines.push(`${f.pending} change(s) not applied`);
  if (t.sourceLine) lines.push(`Statement at line ${t.sourceLine} (select the tab to highlight it)`);
  return lines.join("\n");
}

/**
 * The element each shown grid is drawn in, by result: a result keeps its
 * element while it is shown; a new one takes the element of a result that
 * went (a run's result in the place of the last run's), so its grid is drawn
 * into elements already built and laid out. `slots` is updated in place.
 */
export function gridSlots(slots: Map<number, number>, shown: readonly number[]): Map<number, number> {
  const want = new Set(shown);
  const free: number[] = [];
  for (const [resultId, slot] of slots) if (!want.has(resultId)) {
    free.push(slot);
    slots.delete(resultId);
  }
  free.sort((a, b) => a - b);
  let next = Math.max(-1, ...slots.values(), ...free) + 1;
  for (const resultId of shown) if (!slots.has(resultId)) slots.set(resultId, free.length ? free.shift()! : next++);
  return slots;
}
