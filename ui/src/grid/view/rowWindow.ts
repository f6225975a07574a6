// The rows and columns a pane draws. Every row has the pane's row height, so the shown
// ones follow from the offset alone: no record per row is kept, where a
// virtual list that measures its items holds one for each (a million rows,
// a million records).

export interface ShownRow {
  index: number;
  /** The row's top in the full height of all rows. */
  start: number;
  key: number;
}

/** Rows from `overscan` above the view to `overscan` below it. */
export function shownRows(count: number, rowH: number, offset: number, viewH: number, overscan: number): ShownRow[] {
  if (count <= 0 || rowH <= 0) return [];
  const first = Math.max(0, Math.floor(offset / rowH) - overscan);
  const last = Math.min(count - 1, Math.ceil((offset + viewH) / rowH) - 1 + overscan);
  const out: ShownRow[] = [];
  for (let i = Math.min(first, last); i <= last; i++) out.push({ index: i, start: i * rowH, key: i });
  return out;
}

/** The offset that brings row `index` into view with the least move (the offset itself when it is in view). */
export function offsetShowing(index: number, rowH: number, offset: number, viewH: number): number {
  const top = index * rowH;
  if (top < offset) return top;
  if (top + rowH > offset + viewH) return Math.max(0, top + rowH - viewH);
  return offset;
}

/**
 * Columns (by position) that reach within `margin` pixels of the view; `starts`
 * holds each column's left edge and, last, the right edge of the last one.
 * The widths are known, so nothing is read from the page.
 */
export function shownColumns(starts: readonly number[], left: number, viewW: number, margin: number): number[] {
  const out: number[] = [];
  const lo = left - margin;
  const hi = left + viewW + margin;
  for (let i = 0; i + 1 < starts.length; i++) if (starts[i + 1] > lo && starts[i] < hi) out.push(i);
  return out;
}
