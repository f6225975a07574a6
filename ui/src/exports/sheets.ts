// Export tables as worksheets.
import type { ExportTable } from "./table";
import type { SheetCell, SheetMerge, WorkbookSheet } from "./workbook";
import { cellText, type ExportSettings } from "./writers";

/** ORDER_DATE → Order Date. */
export function friendlyHeading(name: string): string {
  const t = name.replace(/_+/g, " ").replace(/\s+/g, " ").trim().toLowerCase();
  return t.replace(/(^|[^\p{L}\p{N}])(\p{L})/gu, (_, pre: string, ch: string) => pre + ch.toUpperCase());
}

/** The whole part of the setting within 10..250, else 100. */
export function wrapLengthOf(v: unknown): number {
  const n = Math.trunc(Number(v));
  return Number.isFinite(n) && n >= 10 && n <= 250 ? n : 100;
}

function sameCell(a: SheetCell | null, b: SheetCell | null): boolean {
  if (!a || !b) return !a && !b;
  if (a.type !== b.type) return false;
  if (a.type === "date" && b.type === "date") return a.iso === b.iso;
  return (a as { value: string }).value === (b as { value: string }).value;
}

/** Vertical merges, each column only inside the runs of the column before it. */
export function repeatedMerges(rows: (SheetCell | null)[][], columns: number): SheetMerge[] {
  const merges: SheetMerge[] = [];
  let bounds: Array<[number, number]> = rows.length ? [[0, rows.length - 1]] : [];
  for (let c = 0; c < columns; c++) {
    const runs: Array<[number, number]> = [];
    for (const [lo, hi] of bounds) {
      let start = lo;
      for (let r = lo + 1; r <= hi + 1; r++) {
        if (r <= hi && sameCell(rows[r][c] ?? null, rows[start][c] ?? null)) continue;
        if (r - 1 > start) {
          runs.push([start, r - 1]);
          merges.push({ top: start, col: c, bottom: r - 1 });
        }
        start = r;
      }
    }
    bounds = runs;
    if (!bounds.length) break;
  }
  return merges;
}

/** The cell format of a column's declared scale ("0.00" for numeric(12,2)); none without one. */
export function scaleFormat(scale: number | null | undefined): string | undefined {
  // a spreadsheet shows at most 30 decimals
  return scale != null && Number.isInteger(scale) && scale > 0 ? `0.${"0".repeat(Math.min(scale, 30))}` : undefined;
}

export function sheetOf(t: ExportTable, s: ExportSettings, alternateRows: boolean): WorkbookSheet {
  const wrapLength = wrapLengthOf(s.wrapLength);
  // a stored number drops its trailing zeros: the column's scale shows them again
  const numberStyles = t.meta.map((m) => {
    const numFmt = scaleFormat(m?.scale);
    return numFmt ? { numFmt } : undefined;
  });
  const rows: (SheetCell | null)[][] = t.rows.map((row) =>
    row.map((cell, c): SheetCell | null => {
      if (cell.isNull) return s.nullText ? { type: "text", value: s.nullText } : null;
      const kind = t.kinds[c];
      if (kind === "number" && s.numberFormat === "raw") {
        const style = numberStyles[c];
        return style ? { type: "number", value: cell.text, style } : { type: "number", value: cell.text };
      }
      if (kind === "date" && cell.iso && s.dateFormat === "display") {
        // A DATE value at midnight has no time of day to show (a PostgreSQL date has none at all).
        const midnightDate = (t.meta[c]?.baseType ?? "").toUpperCase() === "DATE" && /^\d{4}-\d{2}-\d{2}(?:[T ]00:00(?::00(?:\.0+)?)?)?$/.test(cell.iso);
        const withTime = !(t.dateOnly?.[c] || midnightDate);
        return { type: "date", iso: cell.iso, withTime };
      }
      const value = cellText(t, c, cell, s);
      if (s.wrapLongText && (value.length > wrapLength || /[\r\n]/.test(value))) return { type: "text", value, style: { wrap: true, align: "left" } };
      return { type: "text", value };
    }),
  );
  const measured = t.rows.slice(0, 500);
  const cap = s.wrapLongText ? wrapLength : 60;
  const widths = t.columns.map((name, c) => {
    let w = name.length;
    for (const row of measured) {
      const cell = row[c];
      if (!cell) continue;
      const text = cell.isNull ? s.nullText : cellText(t, c, cell, s);
      const len = s.wrapLongText ? Math.max(0, ...text.split(/\r\n|\r|\n/).map((l) => l.length)) : text.length;
      w = Math.max(w, Math.min(cap, len));
    }
    return w + 2;
  });
  return {
    name: t.title,
    header: s.header ? t.columns.map((c) => (s.friendlyHeaders ? friendlyHeading(c) : c)) : null,
    rows,
    widths,
    ...(s.wrapLongText ? { maxWidth: wrapLength + 2 } : {}),
    bordered: { first: 0, last: Math.max(0, rows.length - 1), columns: t.columns.length },
    alternateRows,
    merges: s.mergeRepeated ? repeatedMerges(rows, t.columns.length) : [],
  };
}
