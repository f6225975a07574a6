// Comparing fetched data: two rows of one result, and two results row by
// row, matched by position or by key columns.

import { rowIndexes } from "../columns";
import type { RowList } from "../../results/rowList";
import type { RowMarks } from "../../results/rowMarks";

export interface CompareSide {
  columns: string[];
  rows: RowList;
  nulls: RowMarks;
}

export interface CompareCell {
  text: string;
  isNull: boolean;
  missing: boolean;
}

export interface RowPair {
  left: number | null;
  right: number | null;
}

export function cellOf(side: CompareSide, row: number | null, col: number, nullText: string): CompareCell {
  if (row == null || col < 0 || row >= side.rows.length) return { text: "", isNull: false, missing: true };
  const isNull = side.nulls.has(row, col);
  return { text: isNull ? nullText : side.rows.cell(row, col), isNull, missing: false };
}

export function cellsDiffer(a: CompareCell, b: CompareCell): boolean {
  return a.text !== b.text || a.isNull !== b.isNull || a.missing !== b.missing;
}

export interface RowComparisonLine {
  column: string;
  left: CompareCell;
  right: CompareCell;
  differs: boolean;
}

export function compareRows(side: CompareSide, a: number, b: number, nullText: string): { lines: RowComparisonLine[]; differing: number } {
  const lines = side.columns.map((column, c) => {
    const left = cellOf(side, a, c, nullText);
    const right = cellOf(side, b, c, nullText);
    return { column, left, right, differs: cellsDiffer(left, right) };
  });
  return { lines, differing: lines.filter((l) => l.differs).length };
}

/** Pairs rows by position up to the longer side. */
export function pairByPosition(leftCount: number, rightCount: number): RowPair[] {
  const n = Math.max(leftCount, rightCount);
  return Array.from({ length: n }, (_, i) => ({ left: i < leftCount ? i : null, right: i < rightCount ? i : null }));
}

const keyPart = (side: CompareSide, row: number, col: number) => (side.nulls.has(row, col) ? "\u0000NULL" : `=${side.rows.cell(row, col)}`);

/**
 * Pairs rows by the values of key columns (NULL matches NULL): a left row
 * takes the last right row of its key; unpaired right rows follow in order.
 */
export function pairByKeys(left: CompareSide, right: CompareSide, keys: string[]): RowPair[] {
  const lk = keys.map((k) => left.columns.indexOf(k));
  const rk = keys.map((k) => right.columns.indexOf(k));
  const keyOf = (side: CompareSide, cols: number[], row: number) => JSON.stringify(cols.map((c) => keyPart(side, row, c)));
  const byKey = new Map<string, number>();
  rowIndexes(right).forEach((r) => byKey.set(keyOf(right, rk, r), r));
  const used = new Set<number>();
  const pairs: RowPair[] = rowIndexes(left).map((l) => {
    const r = byKey.get(keyOf(left, lk, l));
    if (r === undefined) return { left: l, right: null };
    used.add(r);
    return { left: l, right: r };
  });
  rowIndexes(right).forEach((r) => {
    if (!used.has(r)) pairs.push({ left: null, right: r });
  });
  return pairs;
}

export function sharedColumns(left: CompareSide, right: CompareSide): string[] {
  return left.columns.filter((c, i) => right.columns.includes(c) && left.columns.indexOf(c) === i);
}

/** The left result's columns, then the right one's that the left lacks. */
export function shownColumns(left: CompareSide, right: CompareSide): string[] {
  return [...left.columns, ...right.columns.filter((c) => !left.columns.includes(c))];
}

export type PairKind = "onlyLeft" | "onlyRight" | "different" | "equal";

export interface ComparedPair {
  pair: RowPair;
  kind: PairKind;
  cells: { left: CompareCell; right: CompareCell; differs: boolean }[];
}

export const MAX_PAIRS = 2000;

export function compareResults(left: CompareSide, right: CompareSide, keys: string[], nullText: string) {
  const pairs = keys.length ? pairByKeys(left, right, keys) : pairByPosition(left.rows.length, right.rows.length);
  const columns = shownColumns(left, right);
  const counts = { equal: 0, different: 0, onlyLeft: 0, onlyRight: 0 };
  const compared: ComparedPair[] = pairs.map((pair) => {
    const cells = columns.map((name) => {
      const l = cellOf(left, pair.left, left.columns.indexOf(name), nullText);
      const r = cellOf(right, pair.right, right.columns.indexOf(name), nullText);
      return { left: l, right: r, differs: cellsDiffer(l, r) };
    });
    const kind: PairKind = pair.right == null ? "onlyLeft" : pair.left == null ? "onlyRight" : cells.some((c) => c.differs) ? "different" : "equal";
    counts[kind] += 1;
    return { pair, kind, cells };
  });
  return { columns, pairs: compared, counts };
}

export function summaryText(c: { equal: number; different: number; onlyLeft: number; onlyRight: number }): string {
  return `${c.equal} equal · ${c.different} different · ${c.onlyLeft} only left · ${c.onlyRight} only right`;
}
