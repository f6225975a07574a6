// What every export writer receives, and how it is built from a result.
import { columnKinds } from "../grid/columns";
import { dateOnlyColumns, displayText, type DisplaySettings } from "../grid/display";
import type { ColumnKind, ColumnMeta, ResultTab } from "../grid/types";
import { shownTitle } from "../grid/types";

export interface ExportCell {
  text: string;
  display: string;
  isNull: boolean;
  iso?: string;
}

export interface ExportTable {
  title: string;
  columns: string[];
  kinds: ColumnKind[];
  meta: (ColumnMeta | undefined)[];
  tableName: string;
  rows: ExportCell[][];
  dateOnly?: boolean[];
}

/** The first identifier after FROM in the SQL, else "TABLE_NAME". */
export function tableNameOf(sql: string): string {
  const m = /\bfrom\s+([A-Za-z0-9_$#."]+)/i.exec(sql);
  return m ? m[1] : "TABLE_NAME";
}

/** An export table of the given rows and columns of a result. */
export function exportTableOf(tab: ResultTab, rows: number[], columns: number[], s: DisplaySettings, opts: { numberDisplay?: boolean } = {}): ExportTable {
  const kinds = columnKinds(tab);
  const dateOnlyAll = s.shortDates ? dateOnlyColumns(kinds, tab.iso, rows) : kinds.map(() => false);
  const dateOnly = columns.map((c) => dateOnlyAll[c] && !tab.view.formats[c]?.datePattern);
  const numberDisplay = opts.numberDisplay;
  // What each column needs, worked out once rather than per cell.
  const plan = columns.map((c, k) => ({
    c,
    // Text shows as it is; numbers are formatted only when a writer may show them so.
    plain: kinds[c] === "text" || (kinds[c] === "number" && numberDisplay === false),
    how: { kind: kinds[c], meta: tab.columnMeta?.[c], format: tab.view.formats[c], dateOnly: dateOnly[k], noLimit: true },
  }));
  const out: ExportCell[][] = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    const values = tab.rows.row(r);
    const nulls = tab.nulls.at(r);
    const isos = tab.iso.at(r);
    const cells: ExportCell[] = new Array(plan.length);
    for (let k = 0; k < plan.length; k++) {
      const { c, plain, how } = plan[k];
      const nul = !!nulls && nulls.includes(c);
      const text = nul ? "" : values?.[c] ?? "";
      const iso = isos?.[c] || undefined;
      const display = nul ? "" : plain ? text : displayText(text, iso, how, s);
      cells[k] = { text, display, isNull: nul, iso };
    }
    out[i] = cells;
  }
  return {
    title: shownTitle(tab),
    columns: columns.map((c) => tab.columns[c]),
    kinds: columns.map((c) => kinds[c]),
    meta: columns.map((c) => tab.columnMeta?.[c]),
    tableName: tableNameOf(tab.sql),
    dateOnly,
    rows: out,
  };
}
