// Totals of columns, selection summaries and distinct values of fetched rows.
import { compareText, isNull } from "./columns";
import { decimalText, divideDecimal, parseDecimal, sumDecimals, type Dec } from "./decimal";
import { compareRows } from "./sort";
import type { Aggregate, ColumnKind, ResultTab } from "./types";
import { NULL_MARKER } from "./types";

type Rows = Pick<ResultTab, "rows" | "nulls" | "iso" | "columnMeta" | "columns">;

export const AGGREGATE_LABELS: Record<Aggregate, string> = {
  count: "Count rows",
  countValues: "Count values",
  countDistinct: "Count distinct",
  sum: "Sum",
  min: "Minimum",
  max: "Maximum",
  avg: "Average",
  median: "Median",
  stddev: "Standard deviation",
  variance: "Variance",
};

export const AGGREGATES = Object.keys(AGGREGATE_LABELS) as Aggregate[];
export const NUMBER_ONLY: ReadonlySet<Aggregate> = new Set(["sum", "avg", "median", "stddev", "variance"]);

function numbers(r: Rows, rows: number[], col: number): Dec[] {
  const out: Dec[] = [];
  for (const i of rows) {
    if (isNull(r, i, col)) continue;
    const d = parseDecimal(r.rows.cell(i, col));
    if (d) out.push(d);
  }
  return out;
}

function floatText(x: number): string {
  return String(Number(x.toPrecision(15)));
}

/** One aggregate over the given rows of a column, as text ("" when nothing to count). */
export function aggregate(r: Rows, kinds: ColumnKind[], rows: number[], col: number, agg: Aggregate): string {
  if (agg === "count") return String(rows.length);
  const valued = rows.filter((i) => !isNull(r, i, col));
  if (agg === "countValues") return String(valued.length);
  if (agg === "countDistinct") return String(new Set(valued.map((i) => r.rows.cell(i, col))).size);
  if (valued.length === 0) return "";
  if (agg === "min" || agg === "max") {
    const key = [{ column: col, direction: agg === "min" ? "asc" : "desc", nulls: "last" } as const];
    let best = valued[0];
    for (const i of valued) if (compareRows(r, kinds, key, i, best) < 0) best = i;
    return r.rows.cell(best, col);
  }
  const ds = numbers(r, valued, col);
  if (ds.length === 0) return "";
  switch (agg) {
    case "sum": return decimalText(sumDecimals(ds));
    case "avg": return decimalText(divideDecimal(sumDecimals(ds), ds.length));
    case "median": {
      const sorted = [...ds].sort((a, b) => a.comparedTo(b));
      const mid = Math.floor(sorted.length / 2);
      if (sorted.length % 2) return decimalText(sorted[mid]);
      return decimalText(divideDecimal(sorted[mid - 1].plus(sorted[mid]), 2));
    }
    case "variance":
    case "stddev": {
      if (ds.length < 2) return "0";
      const xs = ds.map((d) => d.toNumber());
      const mean = xs.reduce((a, b) => a + b, 0) / xs.length;
      const v = xs.reduce((a, b) => a + (b - mean) ** 2, 0) / (xs.length - 1);
      return floatText(agg === "variance" ? v : Math.sqrt(v));
    }
  }
  return "";
}

export interface SelectionSummary {
  cells: number;
  values: number;
  distinct: number;
  numeric: number;
  sum?: string;
  avg?: string;
  min?: string;
  max?: string;
}

/** Summary of selected cells (row, column pairs). */
export function selectionSummary(r: Rows, kinds: ColumnKind[], cells: Array<[number, number]>): SelectionSummary {
  const distinct = new Set<string>();
  const nums: Dec[] = [];
  let values = 0;
  for (const [row, col] of cells) {
    if (isNull(r, row, col)) continue;
    values++;
    const t = r.rows.cell(row, col);
    distinct.add(t);
    if (kinds[col] === "number") {
      const d = parseDecimal(t);
      if (d) nums.push(d);
    }
  }
  const out: SelectionSummary = { cells: cells.length, values, distinct: distinct.size, numeric: nums.length };
  if (nums.length) {
    const sum = sumDecimals(nums);
    out.sum = decimalText(sum);
    out.avg = decimalText(divideDecimal(sum, nums.length, 6));
    let min = nums[0];
    let max = nums[0];
    for (const d of nums) {
      if (d.comparedTo(min) < 0) min = d;
      if (d.comparedTo(max) > 0) max = d;
    }
    out.min = decimalText(min);
    out.max = decimalText(max);
  }
  return out;
}

export interface ValueCount {
  value: string;
  count: number;
  label?: string;
}

/** Distinct values of shown rows: NULL first, numbers numerically, at most 5000. */
export function localDistinct(r: Rows, kinds: ColumnKind[], rows: number[], col: number): { values: ValueCount[]; truncated: boolean } {
  const counts = new Map<string, ValueCount>();
  let truncated = false;
  for (const i of rows) {
    const v = isNull(r, i, col) ? NULL_MARKER : kinds[col] === "date" ? compareText(r, i, col) : r.rows.cell(i, col);
    const hit = counts.get(v);
    if (hit) hit.count++;
    else {
      if (counts.size >= 5000) {
        truncated = true;
        continue;
      }
      counts.set(v, { value: v, count: 1, label: kinds[col] === "date" && v !== NULL_MARKER ? r.rows.cell(i, col) : undefined });
    }
  }
  const list = [...counts.values()].sort((a, b) => {
    if (a.value === NULL_MARKER) return -1;
    if (b.value === NULL_MARKER) return 1;
    if (kinds[col] === "number") {
      const da = parseDecimal(a.value);
      const db = parseDecimal(b.value);
      if (da && db) return da.comparedTo(db);
    }
    return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
  });
  return { values: list, truncated };
}
