// Opening the chart and map dialogs on the rows a grid shows.
import { create } from "zustand";
import { isNull } from "../grid/columns";
import type { ColumnKind, ColumnMeta, ResultTab } from "../grid/types";
import { geometryColumns } from "./mapData";

export interface ChartRequest {
  kind: "chart" | "map";
  title: string;
  columns: string[];
  kinds: ColumnKind[];
  meta?: ColumnMeta[];
  /** The cells of the rows shown, in the grid's order; NULL as null. */
  rows: Array<Array<string | null>>;
  geometry: number[];
}

export const useChartRequest = create<{ request: ChartRequest | null }>(() => ({ request: null }));

/** The rows a grid shows as cells, without rows inserted but not saved. */
export function shownCells(tab: Pick<ResultTab, "rows" | "nulls" | "pending">, shown: number[]): Array<Array<string | null>> {
  const inserted = new Set((tab.pending ?? []).filter((p) => p.kind === "insert").map((p) => p.row));
  const out: Array<Array<string | null>> = [];
  for (const r of shown) {
    if (inserted.has(r)) continue;
    const row = tab.rows.at(r);
    if (!row) continue;
    out.push(row.map((v, c) => (isNull(tab, r, c) ? null : v)));
  }
  return out;
}

export function requestOf(kind: "chart" | "map", title: string, tab: ResultTab, kinds: ColumnKind[], shown: number[]): ChartRequest {
  const rows = shownCells(tab, shown);
  return { kind, title, columns: tab.columns, kinds, meta: tab.columnMeta, rows, geometry: geometryColumns(tab.columns, tab.columnMeta, rows) };
}

export function openChart(request: ChartRequest): void {
  useChartRequest.setState({ request });
}

export function closeChart(): void {
  useChartRequest.setState({ request: null });
}
