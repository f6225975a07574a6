// Copies of the grid's selection through the Copy as writers.
import { copyAs } from "../../exports/copyAs";
import { exportTableOf, type ExportTable } from "../../exports/table";
import { writeText, type ExportFormat } from "../../exports/writers";
import type { DisplaySettings } from "../display";
import { gridEnv } from "../env";
import type { DisplayItems } from "../grouping";
import type { ColumnKind, ResultTab } from "../types";
import { selectionBlock, type Selection } from "./selection";
import type { OwnCopy } from "../edit/paste";

/** The selected rows and columns (in display order) as an export table. */
export function selectionTable(tab: ResultTab, items: DisplayItems, visible: number[], s: Selection, ds: DisplaySettings): ExportTable {
  const block = selectionBlock(s, items.length, visible.length);
  const rows = items.rowsOf(block.items);
  const t = exportTableOf(tab, rows, block.cols.map((c) => visible[c]), ds);
  // Dates are copied from their ISO form, "T" as a space, an all-zero fraction dropped.
  for (const row of t.rows)
    row.forEach((cell, c) => {
      if (t.kinds[c] === "date" && cell.iso && !cell.isNull) cell.display = cell.iso.replace("T", " ").replace(/\.0+(?=$|[+-])/, "");
    });
  return t;
}

function clipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

const env = () => gridEnv();

/** The last tab-separated copy: a paste of that same text takes its columns and values, NULLs included. */
export let lastGridCopy: OwnCopy | null = null;

export async function copySelection(
  tab: ResultTab, items: DisplayItems, visible: number[], s: Selection, header: boolean, ds: DisplaySettings, nullText: string, _kinds: ColumnKind[],
  format: ExportFormat = "tsv",
): Promise<void> {
  if (!s.rects.length) return;
  const t = selectionTable(tab, items, visible, s, ds);
  // Escape gives up a long copy, built in chunks.
  const cancel = { cancelled: false };
  const onKey = (e: KeyboardEvent) => { if (e.key === "Escape") cancel.cancelled = true; };
  window.addEventListener("keydown", onKey, true);
  try {
    const text = await copyAs(t, { format, header, nullText: format === "tsv" ? "" : nullText, cancel }, {
      writeClipboard: clipboard, status: (m) => env().status(m), error: (m) => env().status("Copy failed: " + m),
    });
    if (text !== false && format === "tsv")
      lastGridCopy = { text, columns: t.columns, values: t.rows.map((r) => r.map((c) => (c.isNull ? null : c.text))) };
  } catch (e) {
    env().status("Copy failed: " + String(e));
  } finally {
    window.removeEventListener("keydown", onKey, true);
  }
}

/** Copy Special's column-wise forms. */
export async function copyValues(t: ExportTable, forIn: boolean): Promise<void> {
  const lines = t.columns.map((_, c) => {
    const cells = t.rows.map((r) => r[c]);
    if (!forIn) return cells.map((x) => (x.isNull ? "" : x.text)).join(", ");
    return cells.filter((x) => !x.isNull).map((x) => (t.kinds[c] === "number" ? x.text : "'" + x.text.replace(/'/g, "''") + "'")).join(", ");
  });
  const count = t.rows.length * t.columns.length;
  try {
    await clipboard(lines.join("\n"));
    env().status(`${count} ${count === 1 ? "value" : "values"} copied, comma separated`);
  } catch (e) {
    env().status("Copy failed: " + String(e));
  }
}

export async function copyNames(names: string[]): Promise<void> {
  try {
    await clipboard(names.join(",\n"));
    env().status(`${names.length} ${names.length === 1 ? "column name" : "column names"} copied`);
  } catch (e) {
    env().status("Copy failed: " + String(e));
  }
}

export { writeText };
