// The report as workbook sheets: header lines, each grid with its fills,
// merges and outline, the footer, and widths from the cell texts.
import type { CellStyle, SheetCell, SheetMerge, WorkbookSheet } from "../exports/workbook";
import type { Cell, GridModel } from "./layout";
import type { ReportDefinition } from "./model";
import { accentOf, fillPlaceholders, runLine, tint, type RunContext } from "./render";

export interface SheetSection { title?: string; pageBreakBefore?: boolean; grid: GridModel | null }

/** Names cut to 28 characters ("Report" when blank), unique without regard to case. */
export function reportSheetNames(wanted: string[]): string[] {
  const used = new Set<string>();
  return wanted.map((w) => {
    const base = [...(w.replace(/[[\]:*?/\\]/g, " ").trim() || "Report")].slice(0, 28).join("").trim() || "Report";
    let name = base;
    for (let k = 2; used.has(name.toLowerCase()); k++) name = `${base} ${k}`;
    used.add(name.toLowerCase());
    return name;
  });
}

const HEADER_ROLES = new Set(["colHeader", "valueHeader", "corner"]);

function styleOf(c: Cell, accent: string, zebra: boolean, rtl: boolean, head = false): CellStyle {
  const align = c.align === "end" ? (rtl ? "left" : "right") : c.align === "center" ? "center" : rtl ? "right" : "left";
  const base: CellStyle = { align };
  if (c.role === "corner") return { ...base, fill: tint(accent, 0.85), color: "#ffffff", bold: true };
  // a matrix's total columns are headed in a lighter accent
  if (head && (c.role === "subtotalLabel" || c.role === "totalLabel")) return { ...base, fill: tint(accent, 0.7), color: "#ffffff", bold: true };
  if (HEADER_ROLES.has(c.role)) return { ...base, fill: accent, color: "#ffffff", bold: true };
  if (c.role === "groupHeader") return { ...base, fill: tint(accent, [0.16, 0.1, 0.06, 0.04][Math.min(c.level ?? 0, 3)]), color: accent, bold: true };
  if (c.role === "rowHeader") return { ...base, fill: tint(accent, 0.08), bold: true };
  if (c.role === "subtotal" || c.role === "subtotalLabel") return { ...base, fill: tint(accent, 0.1), bold: true };
  if (c.role === "total" || c.role === "totalLabel") return { ...base, fill: tint(accent, 0.22), bold: true };
  return zebra ? { ...base, fill: "#f5f7fa" } : base;
}

function sheetCell(c: Cell, style: CellStyle): SheetCell {
  if (c.number !== undefined && Number.isFinite(c.number))
    return { type: "number", value: c.exact ?? String(c.number), style: c.numFmt ? { ...style, numFmt: c.numFmt } : style };
  if (c.iso) return { type: "date", iso: c.iso, withTime: !c.dateOnly, style };
  return { type: "text", value: c.text, style };
}

export function reportSheets(def: ReportDefinition, sections: SheetSection[], ctx: RunContext): WorkbookSheet[] {
  const accent = accentOf(def.style);
  const rtl = def.style.direction === "rtl";
  const shown = sections.filter((s, i) => i === 0 || (s.grid && !s.grid.problem));
  interface Draft { name: string; rows: (SheetCell | null)[][]; merges: SheetMerge[]; levels: number[]; breaks: number[]; borders: { first: number; last: number; columns: number }[]; width: number }
  const drafts: Draft[] = [];
  const fresh = (name: string): Draft => ({ name, rows: [], merges: [], levels: [], breaks: [], borders: [], width: 1 });
  let sheet = fresh(def.datasets.length ? def.mainName : def.header.title);
  drafts.push(sheet);
  const put = (row: (SheetCell | null)[], level = 0) => { sheet.rows.push(row); sheet.levels.push(level); };
  const headerLines: SheetCell[] = [];
  const title = fillPlaceholders(def.header.title, ctx);
  if (title.trim()) headerLines.push({ type: "text", value: title, style: { bold: true, color: accent, size: 16 } });
  const sub = fillPlaceholders(def.header.subtitle, ctx);
  if (sub.trim()) headerLines.push({ type: "text", value: sub, style: { color: "#4a5563", size: 12 } });
  const text = fillPlaceholders(def.header.text, ctx);
  if (text.trim()) for (const line of text.split("\n")) headerLines.push({ type: "text", value: line });
  const run = runLine(def, ctx);
  if (run) headerLines.push({ type: "text", value: run, style: { color: "#6b7480" } });
  const headerRows: number[] = [];
  for (const h of headerLines) { headerRows.push(sheet.rows.length); put([h]); }
  if (headerLines.length) put([]);
  let rows = 0;
  shown.forEach((s, i) => {
    if (i > 0 && s.pageBreakBefore) {
      sheet = fresh(s.title?.trim() || "Dataset");
      drafts.push(sheet);
    } else if (i > 0) put([]);
    if (s.title?.trim()) put([{ type: "text", value: s.title, style: { bold: true, color: accent, size: 13 } }]);
    const g = s.grid;
    if (!g || g.problem) {
      if (g?.problem) put([{ type: "text", value: g.problem }]);
      return;
    }
    rows += g.rowCount;
    sheet.width = Math.max(sheet.width, g.columnCount);
    const first = sheet.rows.length;
    // summary rows are left out, so spans over them shrink
    const left = (from: number, span: number) => {
      let n = 0;
      for (let k = from + 1; k < from + span; k++) if (g.outline?.[k]?.summary) n++;
      return span - n;
    };
    const emit = (cells: (Cell | null)[], level: number, zebra: boolean, at = -1, head = false) => {
      const r = sheet.rows.length;
      cells.forEach((c, ci) => {
        const rows = c && at >= 0 ? left(at, c.rowSpan ?? 1) : c?.rowSpan ?? 1;
        if (c && ((c.colSpan ?? 1) > 1 || rows > 1)) sheet.merges.push({ top: r, col: ci, bottom: r + rows - 1, right: ci + (c.colSpan ?? 1) - 1 });
      });
      put(cells.map((c) => (c ? sheetCell(c, styleOf(c, accent, zebra, rtl, head)) : null)), level);
    };
    for (const h of g.head) emit(h, 0, false, -1, true);
    let dataRow = 0;
    let topGroups = 0;
    g.body.forEach((cells, bi) => {
      const o = g.outline?.[bi];
      if (o?.summary) return;
      const isData = cells.some((c) => c && (c.role === "detail" || c.role === "value"));
      const zebra = isData && def.style.zebra && dataRow++ % 2 === 1;
      if (cells[0]?.role === "groupHeader" && (cells[0].level ?? 0) === 0 && topGroups++ > 0 && def.pageBreakPerGroup) sheet.breaks.push(sheet.rows.length);
      emit(cells, o ? Math.min(7, o.parents.length) : 0, zebra, bi);
    });
    sheet.borders.push({ first, last: sheet.rows.length - 1, columns: g.columnCount });
  });
  const foot: string[] = [];
  const ft = fillPlaceholders(def.footer.text, ctx);
  if (ft.trim()) foot.push(ft);
  if (def.footer.showRowCount && sections[0]?.grid) foot.push(`${rows.toLocaleString("en-US")} rows`);
  if (foot.length) { put([]); for (const f of foot) put([{ type: "text", value: f, style: { color: "#4a5563" } }]); }
  const names = reportSheetNames(drafts.map((d) => d.name));
  const widthFirst = drafts[0].width;
  for (const r of headerRows) drafts[0].merges.push({ top: r, col: 0, bottom: r, right: Math.max(0, widthFirst - 1) });
  const anyOutline = sections.some((s) => s.grid?.outline);
  const below = sections.find((s) => s.grid?.outline)?.grid?.outlineSummary === "below";
  return drafts.map((d, i) => {
    const widths: number[] = [];
    const wide = new Set(d.merges.filter((m) => (m.right ?? m.col) > m.col).map((m) => `${m.top}:${m.col}`));
    d.rows.slice(0, 2000 + 50).forEach((row, ri) => row.forEach((c, ci) => {
      if (!c || wide.has(`${ri}:${ci}`)) return;
      const t = c.type === "date" ? c.iso : c.value;
      widths[ci] = Math.max(widths[ci] ?? 6, Math.min(60, t.length + 2));
    }));
    for (let ci = 0; ci < d.width; ci++) widths[ci] = widths[ci] ?? 6;
    return {
      name: names[i], header: null, rows: d.rows, widths, merges: d.merges, bordered: d.borders, rightToLeft: rtl,
      ...(anyOutline ? { outlineLevels: d.levels, outlineSummaryBelow: below } : {}),
      ...(d.breaks.length ? { rowBreaks: d.breaks } : {}),
    };
  });
}
