// The grid's selection: rectangles over display items and visible column
// positions, a focus cell and an anchor.
export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
  columns?: boolean;
  rows?: boolean;
}

export interface Cell {
  item: number;
  col: number;
}

export interface Selection {
  rects: Rect[];
  focus: Cell | null;
  anchor: Cell | null;
}

export const EMPTY_SELECTION: Selection = { rects: [], focus: null, anchor: null };

export function rectOf(a: Cell, b: Cell): Rect {
  return { top: Math.min(a.item, b.item), bottom: Math.max(a.item, b.item), left: Math.min(a.col, b.col), right: Math.max(a.col, b.col) };
}

export function isSelected(s: Selection, item: number, col: number, itemCount: number): boolean {
  for (const r of s.rects) {
    const bottom = r.columns ? itemCount - 1 : r.bottom;
    if (item >= r.top && item <= bottom && col >= r.left && col <= r.right) return true;
  }
  return false;
}

/** Cells of the selection, each once, in display order. */
export function selectedCells(s: Selection, itemCount: number, colCount: number): Array<[number, number]> {
  const seen = new Set<string>();
  const out: Array<[number, number]> = [];
  for (const r of s.rects) {
    const bottom = Math.min(itemCount - 1, r.columns ? itemCount - 1 : r.bottom);
    for (let i = Math.max(0, r.top); i <= bottom; i++)
      for (let c = Math.max(0, r.left); c <= Math.min(colCount - 1, r.right); c++) {
        const k = i + ":" + c;
        if (!seen.has(k)) {
          seen.add(k);
          out.push([i, c]);
        }
      }
  }
  return out.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

/** Selected items and columns as sorted lists (for copies of a block). */
export function selectionBlock(s: Selection, itemCount: number, colCount: number): { items: number[]; cols: number[] } {
  const items = new Set<number>();
  const cols = new Set<number>();
  for (const [i, c] of selectedCells(s, itemCount, colCount)) {
    items.add(i);
    cols.add(c);
  }
  return { items: [...items].sort((a, b) => a - b), cols: [...cols].sort((a, b) => a - b) };
}

export function selectAll(itemCount: number, colCount: number): Selection {
  if (!itemCount || !colCount) return EMPTY_SELECTION;
  return { rects: [{ top: 0, bottom: itemCount - 1, left: 0, right: colCount - 1 }], focus: { item: 0, col: 0 }, anchor: { item: 0, col: 0 } };
}

/** A click: one cell, Shift extends from the anchor, Ctrl adds a rectangle. */
export function clickCell(s: Selection, cell: Cell, shift: boolean, ctrl: boolean): Selection {
  if (shift && s.anchor) {
    const rects = s.rects.length ? s.rects.slice(0, -1) : [];
    return { rects: [...rects, rectOf(s.anchor, cell)], focus: cell, anchor: s.anchor };
  }
  const r = rectOf(cell, cell);
  return { rects: ctrl ? [...s.rects, r] : [r], focus: cell, anchor: cell };
}

/** The keyboard's moves of the focus, with Shift extending from the anchor. */
export function moveFocus(s: Selection, to: Cell, extend: boolean): Selection {
  if (extend && s.anchor) return { rects: [rectOf(s.anchor, to)], focus: to, anchor: s.anchor };
  return { rects: [rectOf(to, to)], focus: to, anchor: to };
}
