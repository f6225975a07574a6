// The interface's phases of a report over rows the core fetched: decoding
// the answer, the layout (a grouped table with merged values and totals, and
// a matrix) at 20,000 and 200,000 rows, the preview document (first 2,000
// body rows), the full document (print and HTML export) and the workbook.
// Prints JSON. Run through bench/report.sh.
import { readFileSync } from "node:fs";
import { workbook } from "../ui/src/exports/workbook";
import type { QueryResult } from "../ui/src/grid/types";
import { reportSheets } from "../ui/src/reports/excel";
import { layoutGrid, type ReportData } from "../ui/src/reports/layout";
import { newReport, type ReportDefinition } from "../ui/src/reports/model";
import { PREVIEW_LIMIT, reportDocument, type RunContext } from "../ui/src/reports/render";
import { toReportData } from "../ui/src/reports/runs";

const best = (n: number, f: () => unknown) => {
  let ms = Infinity;
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    f();
    ms = Math.min(ms, performance.now() - t);
  }
  return +ms.toFixed(1);
};

const t0 = performance.now();
const answer = JSON.parse(readFileSync(process.argv[2], "utf8")) as QueryResult;
const data = toReportData(answer, 0, Date.now());
const decodeMs = +(performance.now() - t0).toFixed(1);
const first = (n: number): ReportData => ({ ...data, rows: data.rows.slice(0, n), iso: data.iso.slice(0, n) });

const table: ReportDefinition = {
  ...newReport("q"), groups: ["region"], mergeRepeated: true,
  columns: [{ field: "customer", label: "", total: "" }, { field: "day", label: "", total: "" }, { field: "amount", label: "", total: "sum" }, { field: "qty", label: "", total: "avg" }],
};
const matrix: ReportDefinition = {
  ...newReport("q"), layout: "matrix", rowGroups: ["region", "customer"], columnGroups: ["month"],
  values: [{ field: "amount", aggregate: "sum", label: "" }, { field: "qty", aggregate: "count", label: "" }],
};
const ctx: RunContext = { ranAt: new Date(), user: "bench", database: "postgres", rows: data.rows.length, params: [], title: "Report" };
const out: Record<string, number> = { rows: data.rows.length, decodeMs };
for (const [name, def] of [["table", table], ["matrix", matrix]] as const) {
  const small = first(20_000);
  out[`${name}Layout20kMs`] = best(3, () => layoutGrid(def, small));
  out[`${name}Layout200kMs`] = best(3, () => layoutGrid(def, data));
  out[`${name}LayoutPerRowRatio`] = +((out[`${name}Layout200kMs`] / 200_000) / (out[`${name}Layout20kMs`] / 20_000)).toFixed(2);
  out[`${name}PreviewMs`] = best(3, () => reportDocument(def, [{ grid: layoutGrid(def, data, PREVIEW_LIMIT), placeholder: "" }], ctx, { limit: PREVIEW_LIMIT }));
  const grid = layoutGrid(def, data);
  out[`${name}BodyRows`] = grid.bodyRowCount;
  out[`${name}DocumentMs`] = best(2, () => reportDocument(def, [{ grid, placeholder: "" }], ctx));
  let bytes = 0;
  out[`${name}WorkbookMs`] = best(2, () => { bytes = workbook(reportSheets(def, [{ grid }], ctx)).length; });
  out[`${name}WorkbookMB`] = +(bytes / 1e6).toFixed(1);
}
out.peakRssMB = +(process.resourceUsage().maxRSS / 1024).toFixed(0);
console.log(JSON.stringify(out));
