// Exports of all rows that the core writes itself: the query runs once as a
// cursor and its rows go straight to the file, so no row count is bound by
// what the grid can hold.
import type { DisplaySettings } from "../grid/display";
import type { ResultTab } from "../grid/types";
import type { DialogSettings } from "./settings";
import type { ExportTable } from "./table";
import { DELIMITED_FORMATS, delimiterOf, keepsEmpty } from "./writers";

/** The core's record of how delimited lines are written. */
export interface DelimitedFormat {
  delimiter: string;
  quote: string;
  escape: "double" | "backslash";
  quoteAll: boolean;
  header: boolean;
  keepEmpty: boolean;
  nullText: string;
  lineTerminator: string;
  encoding: "utf8" | "utf8bom" | "ansi";
}

export interface StreamPlan {
  /** The result's column positions in export order, and their names. */
  columns: number[];
  names: string[];
  format: DelimitedFormat;
  /** Export positions of date columns shown without time when no value has one. */
  shortDates: number[];
}

/** The pattern a date column is displayed with ("" for the server's text). */
function datePatternOf(tab: ResultTab, c: number, ds: DisplaySettings): string {
  const own = tab.view.formats[c]?.datePattern;
  if (own) return own;
  const meta = tab.columnMeta?.[c];
  const base = (meta?.baseType ?? "").toUpperCase();
  if (base === "DATE") return ds.datePattern;
  if ((base + " " + (meta?.dataType ?? "")).toUpperCase().includes("TIME ZONE")) return ds.timestampTzPattern || ds.timestampPattern;
  if (base.startsWith("TIMESTAMP")) return ds.timestampPattern;
  return "";
}

/**
 * The plan when the core can write this export as the page's writer would:
 * all rows of a result with more in the database, a delimited format, cells
 * as the server gives them (full numbers, dates as displayed without a
 * pattern) and no edits waiting to be posted. Null otherwise.
 */
export function streamPlanFor(tab: ResultTab, t: ExportTable, columns: number[], s: DialogSettings, ds: DisplaySettings): StreamPlan | null {
  if (s.scope !== "all" || !tab.hasNextPage || !DELIMITED_FORMATS.includes(s.format)) return null;
  if ((tab.pending?.length ?? 0) > 0) return null;
  const shortDates: number[] = [];
  for (let k = 0; k < columns.length; k++) {
    const kind = t.kinds[k];
    if (kind === "number" && s.numberFormat !== "raw") return null;
    if (kind !== "date") continue;
    if (s.dateFormat !== "display" || datePatternOf(tab, columns[k], ds)) return null;
    const base = (tab.columnMeta?.[columns[k]]?.baseType ?? "").toUpperCase();
    if (ds.shortDates && base !== "DATE") shortDates.push(k);
  }
  // The core rewrites dates-only columns from its own quoted, UTF-8 lines.
  if (shortDates.length && (!s.quote || s.escape !== "double" || s.encoding === "ansi")) return null;
  return {
    columns,
    names: t.columns,
    shortDates,
    format: {
      delimiter: delimiterOf(s), quote: s.quote, escape: s.escape, quoteAll: s.quoteAll, header: s.header,
      keepEmpty: keepsEmpty(s), nullText: s.nullText, lineTerminator: s.lineTerminator, encoding: s.encoding,
    },
  };
}
