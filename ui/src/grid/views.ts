// The view a new or refreshed result starts with.
import type { StoredLayout } from "./layouts";
import type { ResultView } from "./types";
import { freshView } from "./types";

function byName<T>(m: Record<number, T>, from: string[], to: string[]): Record<number, T> {
  const out: Record<number, T> = {};
  for (const [k, v] of Object.entries(m)) {
    const at = to.indexOf(from[Number(k)]);
    if (at >= 0) out[at] = v;
  }
  return out;
}

/** Order, hidden columns, widths, totals and formats carried over by column name. */
export function mapViewByName(old: ResultView, oldColumns: string[], columns: string[]): ResultView {
  const v = freshView(columns.length);
  const order: number[] = [];
  for (const i of old.order) {
    const at = columns.indexOf(oldColumns[i]);
    if (at >= 0 && !order.includes(at)) order.push(at);
  }
  for (let i = 0; i < columns.length; i++) if (!order.includes(i)) order.push(i);
  v.order = order;
  v.hidden = old.hidden.map((i) => columns.indexOf(oldColumns[i])).filter((i) => i >= 0);
  v.widths = byName(old.widths, oldColumns, columns);
  v.totals = byName(old.totals, oldColumns, columns);
  v.formats = byName(old.formats, oldColumns, columns);
  return v;
}

export function viewFromLayout(layout: StoredLayout, columns: string[]): ResultView {
  const idx = (names: string[]) => names.map((n) => columns.indexOf(n)).filter((i) => i >= 0);
  const rec = <T,>(m: Record<string, T>) => {
    const out: Record<number, T> = {};
    for (const [n, v] of Object.entries(m ?? {})) {
      const at = columns.indexOf(n);
      if (at >= 0) out[at] = v;
    }
    return out;
  };
  const v = freshView(columns.length);
  const order = idx(layout.order ?? []);
  for (let i = 0; i < columns.length; i++) if (!order.includes(i)) order.push(i);
  v.order = order;
  v.hidden = idx(layout.hidden ?? []);
  v.widths = rec(layout.widths);
  v.totals = rec(layout.totals);
  v.formats = rec(layout.formats);
  v.frozenLeft = layout.frozenLeft ?? 0;
  v.frozenRight = layout.frozenRight ?? 0;
  return v;
}

export interface PreviousResult {
  view: ResultView;
  columns: string[];
}

export interface NewView {
  view: ResultView;
  /** The view was reset and the old one had formats: ask whether to keep them. */
  askFormats: boolean;
  oldFormats?: Record<number, { name: string; format: ResultView["formats"][number] }>;
}

export function viewOfNewResult(
  columns: string[], previous: PreviousResult | undefined, keepView: boolean, remembered: StoredLayout | undefined,
): NewView {
  if (previous) {
    const same = previous.columns.length === columns.length && previous.columns.every((c, i) => c === columns[i]);
    if (keepView && same) return { view: { ...previous.view, collapsedGroups: [] }, askFormats: false };
    if (keepView) return { view: mapViewByName(previous.view, previous.columns, columns), askFormats: false };
    const v = freshView(columns.length);
    v.widths = byName(previous.view.widths, previous.columns, columns);
    const had = Object.keys(previous.view.formats).length > 0;
    return { view: v, askFormats: had };
  }
  if (remembered) return { view: viewFromLayout(remembered, columns), askFormats: false };
  return { view: freshView(columns.length), askFormats: false };
}

/** The "Keep Formats" question's text. */
export function keepFormatsQuestion(title: string, names: string[]): string {
  const which =
    names.length === 1
      ? `the column ${names[0]}`
      : `${names.length} columns (${names.slice(0, 5).join(", ")}${names.length > 5 ? ", …" : ""})`;
  return `${title} ran again: its filters, sort and column choices were reset.\n\nKeep the format you set for ${which}?`;
}
