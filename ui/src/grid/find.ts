// Find in fetched rows and comparison of two results.
import { isNull, rowIndexes } from "./columns";
import type { ResultTab } from "./types";
import { NULL_MARKER } from "./types";

export interface FindOptions {
  caseSensitive: boolean;
  wholeValue: boolean;
  regex: boolean;
}

export interface Match {
  row: number;
  column: number;
}

/** A test of one display text, or null for an invalid expression (finds nothing). */
export function matcher(query: string, o: FindOptions): ((text: string) => boolean) | null {
  if (o.regex) {
    try {
      const re = new RegExp(o.wholeValue ? `^(?:${query})$` : query, o.caseSensitive ? "u" : "iu");
      return (t) => re.test(t);
    } catch {
      return null;
    }
  }
  const q = o.caseSensitive ? query : query.toLowerCase();
  return (t) => {
    const s = o.caseSensitive ? t : t.toLowerCase();
    return o.wholeValue ? s === q : s.includes(q);
  };
}

/** Matches over shown rows and the given columns, in display order. */
export function findMatches(
  rows: number[], columns: number[], text: (row: number, col: number) => string, query: string, o: FindOptions,
): Match[] {
  if (!query) return [];
  const test = matcher(query, o);
  if (!test) return [];
  const out: Match[] = [];
  for (const row of rows) for (const column of columns) if (test(text(row, column))) out.push({ row, column });
  return out;
}

export interface RowPair {
  left?: number;
  right?: number;
  differing: number[];
}

type Side = Pick<ResultTab, "rows" | "nulls" | "columns">;

function cellKey(r: Side, row: number, col: number): string {
  return isNull(r, row, col) ? NULL_MARKER : r.rows.cell(row, col);
}

/** Pairs rows of two results by key columns (names), or by position without keys. */
export function compareResults(a: Side, b: Side, keyColumns: string[]): RowPair[] {
  const shared = a.columns.map((name, i) => [i, b.columns.indexOf(name)] as const).filter(([, j]) => j >= 0);
  const differing = (l: number, r: number) =>
    shared.filter(([i, j]) => isNull(a, l, i) !== isNull(b, r, j) || (!isNull(a, l, i) && a.rows.cell(l, i) !== b.rows.cell(r, j))).map(([i]) => i);
  if (keyColumns.length === 0) {
    const n = Math.max(a.rows.length, b.rows.length);
    return Array.from({ length: n }, (_, k) => {
      const left = k < a.rows.length ? k : undefined;
      const right = k < b.rows.length ? k : undefined;
      return { left, right, differing: left !== undefined && right !== undefined ? differing(left, right) : [] };
    });
  }
  const ka = keyColumns.map((n) => a.columns.indexOf(n));
  const kb = keyColumns.map((n) => b.columns.indexOf(n));
  const keyOf = (s: Side, cols: number[], row: number) => cols.map((c) => cellKey(s, row, c)).join("\u0001");
  const right = new Map<string, number>();
  rowIndexes(b).forEach((r) => right.set(keyOf(b, kb, r), r));
  const used = new Set<number>();
  const out: RowPair[] = [];
  rowIndexes(a).forEach((l) => {
    const r = right.get(keyOf(a, ka, l));
    if (r === undefined || used.has(r)) out.push({ left: l, differing: [] });
    else {
      used.add(r);
      out.push({ left: l, right: r, differing: differing(l, r) });
    }
  });
  rowIndexes(b).forEach((r) => {
    if (!used.has(r)) out.push({ right: r, differing: [] });
  });
  return out;
}
