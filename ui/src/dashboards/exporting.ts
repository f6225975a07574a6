// A dashboard's tabs as workbook sheets and as the HTML document printed to PDF.
import type { SheetCell, SheetMerge, WorkbookSheet } from "../exports/workbook";
import { placeParts, tabName, orderedParts, type Dashboard, type NumberFormat, type Tab } from "./model";
import type { Metric } from "./metrics";
import { arrowOf, changeTone, formatNumber, percentText, type PartResult } from "./parts";
import { comparisonLabel, periodLabel } from "./periods";

export interface ExportContext {
  ranAt: number | null;
  connection: string;
  user: string;
}

export function infoLines(d: Dashboard, ctx: ExportContext): string[] {
  const lines = [`Report Period: ${periodLabel(d.reportPeriod)}`];
  const hasComparison = d.tabs.some((t) => t.parts.some((p) => p.type === "comparison"));
  if (d.comparisonPeriod && hasComparison) lines.push(`Comparison Period: ${comparisonLabel(d.comparisonPeriod, d.reportPeriod)}`);
  const words = [
    ctx.ranAt ? `Values of ${new Date(ctx.ranAt).toLocaleString()}` : "",
    ctx.connection ? `on ${ctx.connection}` : "",
    ctx.user ? `exported by ${ctx.user}` : "",
  ].filter(Boolean);
  if (words.length) lines.push(words.join(" "));
  return lines;
}

const text = (value: string, bold = false): SheetCell => ({ type: "text", value, bold });
const num = (v: number | null, numFmt?: string): SheetCell | null =>
  v == null ? null : { type: "number", value: String(v), ...(numFmt ? { style: { numFmt } } : {}) };

/** The sheet format of a part's values: its prefix, decimals and suffix, as the part shows them. */
export function partNumberFormat(f: NumberFormat): string {
  const d = Math.min(6, Math.max(0, Math.round(Number(f.decimals) || 0)));
  // a format's literal text sits in quotes, which it cannot hold itself
  const literal = (t: string) => `"${t.replace(/"/g, "")}"`;
  return `${f.prefix ? literal(`${f.prefix} `) : ""}#,##0${d ? `.${"0".repeat(d)}` : ""}${f.suffix ? literal(` ${f.suffix}`) : ""}`;
}
const firstLine = (s: string) => s.split("\n")[0];

export function tabSheet(d: Dashboard, tab: Tab, results: Record<string, PartResult>, library: Metric[], ctx: ExportContext): WorkbookSheet {
  const rows: (SheetCell | null)[][] = [];
  const merges: SheetMerge[] = [];
  const merged = (cell: SheetCell) => {
    merges.push({ top: rows.length, col: 0, bottom: rows.length, right: 4 });
    rows.push([cell]);
  };
  merged(text(`${d.name.trim() || "Dashboard"} — ${tabName(d, tab)}`, true));
  for (const line of infoLines(d, ctx)) merged(text(line));
  for (const part of orderedParts(tab.parts)) {
    rows.push([]);
    rows.push([text(part.label, true)]);
    const r = results[part.id];
    const metric = library.find((m) => m.id === part.metricId);
    const f = partNumberFormat(part.config.format);
    if (!r || r.state === "running") rows.push([text("Not run")]);
    else if (r.state === "failed") rows.push([text("Failed"), text(firstLine(r.error))]);
    else if (r.state === "card") rows.push([text("Value"), num(r.value, f)]);
    else if (r.state === "comparison") {
      const c = r.comparison;
      rows.push([text("Value", true), text("Comparison", true), text("Difference", true), text("Change %", true)]);
      rows.push([num(c.primary, f), num(c.comparison, f), num(c.difference, f), c.percent == null ? text(c.percentNote ?? "n/a") : num(Math.round(c.percent * 10) / 10)]);
    } else {
      rows.push([text("#", true), text(part.config.dimension ?? metric?.name ?? "", true), text(part.config.measure ?? "", true)]);
      for (const row of r.rows) rows.push([num(row.rank), text(row.dimension ?? "(none)"), num(row.value, f)]);
    }
  }
  return { name: tabName(d, tab), header: null, rows, widths: [34, 30, 16, 14, 12], merges, rightToLeft: d.direction === "rtl" };
}

export const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export function partHtml(part: Dashboard["tabs"][number]["parts"][number], r: PartResult | undefined): string {
  const f = part.config.format;
  if (!r) return `<div class="muted">Not run</div>`;
  switch (r.state) {
    case "running":
      return `<div class="muted">Running…</div>`;
    case "failed":
      return `<div class="error">${escapeHtml(firstLine(r.error))}</div>`;
    case "card":
      return `<div class="value">${escapeHtml(formatNumber(r.value, f))}</div>`;
    case "comparison": {
      const c = r.comparison;
      const tone = changeTone(c, part.config.higherIsBetter);
      const diff = c.difference == null ? "" : ` (${c.difference > 0 ? "+" : ""}${escapeHtml(formatNumber(c.difference, f))})`;
      return `<div class="value">${escapeHtml(formatNumber(c.primary, f))}</div><div class="${tone}">${arrowOf(c)} <b>${escapeHtml(percentText(c))}</b>${diff}</div><div class="muted">was ${escapeHtml(formatNumber(c.comparison, f))}</div>`;
    }
    case "topN": {
      if (!r.rows.length) return `<div class="muted">No rows for this period.</div>`;
      const max = Math.max(...r.rows.map((x) => Math.abs(x.value ?? 0)), 0);
      const body = r.rows
        .map((x) => {
          const share = max ? (Math.abs(x.value ?? 0) / max) * 100 : 0;
          return `<tr><td>${x.rank}</td><td>${escapeHtml(printedName(x.dimension))}</td><td class="bar"><span style="width:${share.toFixed(1)}%"></span><i>${escapeHtml(formatNumber(x.value, f))}</i></td></tr>`;
        })
        .join("");
      return `<table><thead><tr><th>#</th><th>${escapeHtml(part.config.dimension ?? "")}</th><th>${escapeHtml(part.config.measure ?? "")}</th></tr></thead><tbody>${body}</tbody></table>`;
    }
  }
}

// A printed name is cut, so a very long one cannot push its row over pages.
const PRINTED_NAME = 120;
function printedName(name: string | null): string {
  if (name == null) return "(none)";
  const chars = [...name];
  return chars.length > PRINTED_NAME ? chars.slice(0, PRINTED_NAME - 1).join("") + "…" : name;
}

export function dashboardHtml(d: Dashboard, tabs: Tab[], results: Record<string, PartResult>, library: Metric[], ctx: ExportContext): string {
  const title = escapeHtml(d.name.trim() || "Dashboard");
  const sub = tabs.length > 1 || d.tabs.length > 1;
  const pages = tabs.map((tab, i) => {
    const { placed } = placeParts(tab);
    const cells = placed
      .map(({ part, row, col, width }) => {
        const m = library.find((x) => x.id === part.metricId);
        return `<section style="grid-row:${row};grid-column:${col} / span ${width}" title="${escapeHtml(m?.description ?? "")}"><h3>${escapeHtml(part.label)}</h3>${partHtml(part, results[part.id])}</section>`;
      })
      .join("");
    const info = infoLines(d, ctx).map((l) => `<p class="info">${escapeHtml(l)}</p>`).join("");
    return `<div class="page${i < tabs.length - 1 ? " break" : ""}"><h1>${title}</h1>${sub ? `<h2>${escapeHtml(tabName(d, tab))}</h2>` : ""}${info}<div class="grid" style="grid-template-columns:repeat(${Math.max(1, tab.columns)},minmax(0,1fr))">${cells}</div></div>`;
  });
  const style = `@page{size:A4 landscape;margin:12mm}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}body{font-family:sans-serif;font-size:11pt;color:#222}h1{color:#1f4e79;font-size:18pt;margin:0 0 4px}h2{color:#1f4e79;font-size:14pt;margin:0 0 4px}.info{margin:0;color:#555}.break{break-after:page}.grid{display:grid;gap:8px;margin-top:10px}section{border:1px solid #ccc;border-radius:4px;padding:8px}h3{margin:0 0 6px;font-size:11pt}.value{font-size:20pt;font-weight:bold}.good{color:#1a7f37}.bad{color:#cf222e}.neutral,.muted{color:#666}.error{color:#cf222e}section{min-width:0}table{border-collapse:collapse;width:100%;table-layout:fixed}th,td{text-align:start;padding:2px 4px;border-bottom:1px solid #eee;overflow-wrap:anywhere}th:first-child{width:2.5em}th:last-child{width:40%}td:last-child{white-space:nowrap}.bar{position:relative}.bar span{position:absolute;inset:2px auto 2px 0;background:#dbe9f6;z-index:0}.bar i{position:relative;font-style:normal}`;
  return `<!DOCTYPE html><html lang="en"${d.direction === "rtl" ? ' dir="rtl"' : ""}><head><meta charset="utf-8"><title>${title}</title><style>${style}</style></head><body>${pages.join("")}</body></html>`;
}
