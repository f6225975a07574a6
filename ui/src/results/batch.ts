// A pass's batch of rows arrives column by column (ROW_BATCH): per column
// one text whose cells each end with a NUL. The texts are kept as they came
// (RowList), where a JSON value per cell cost a parse and a string each.
import type { ColumnCells, QueryResult, RowBatch } from "./wire";
import { RowList } from "./rowList";
import { RowMarks } from "./rowMarks";

/** The rows of a batch, as a page holds them. */
export type BatchRows = Pick<QueryResult, "offset" | "hasNextPage" | "fetchMs" | "columnMeta" | "message"> & {
  nulls: RowMarks;
  partial: RowMarks;
  /** The cells, kept as the batch's column texts. */
  rows: RowList;
  /** ISO forms, column by column; empty when no column has them. */
  iso: RowList;
  /** The characters of all cells. */
  chars: number;
};

/** A batch as rows; throws when its columns do not agree with its count. */
export function rowsOfBatch(b: RowBatch): BatchRows {
  const n = b.count;
  const rows = RowList.ofColumns(n, b.cells.map((c) => c.text));
  const withIso = b.cells.some((c) => c.iso !== null);
  // A date column's ISO forms are mostly its text: the text is held once.
  const iso = withIso ? RowList.ofColumns(n, b.cells.map((c) => c.iso), rows) : RowList.of();
  let chars = 0;
  for (const c of b.cells) chars += c.text.length - n;
  return {
    chars, rows, iso, nulls: RowMarks.ofColumns(n, b.cells.map((c) => c.nulls)), partial: RowMarks.ofColumns(n, b.cells.map((c) => c.partial)),
    offset: b.offset, hasNextPage: b.hasNextPage, fetchMs: b.fetchMs, columnMeta: b.columnMeta, message: b.message,
  };
}

/** The batch form of rows (what the core sends), for sides that play the core. */
export function batchOfRows(page: Pick<QueryResult, "rows" | "iso" | "nulls" | "partial" | "offset" | "hasNextPage" | "fetchMs" | "columnMeta" | "message" | "columns">): RowBatch {
  const n = page.rows.length;
  const cells: ColumnCells[] = page.columns.map((_, c) => {
    const isoKind = /^(date|timestamp)/.test(page.columnMeta[c]?.dataType ?? "");
    const list = (lists: number[][]) => lists.flatMap((l, k) => (l.includes(c) ? [k] : []));
    return {
      text: page.rows.map((r) => `${r[c] ?? ""}\0`).join(""),
      nulls: list(page.nulls), partial: list(page.partial),
      iso: isoKind ? page.rows.map((_, k) => `${page.iso[k]?.[c] ?? ""}\0`).join("") : null,
    };
  });
  return {
    offset: page.offset, count: n, hasNextPage: page.hasNextPage, fetchMs: page.fetchMs, message: page.message,
    columns: page.columns, columnMeta: page.columnMeta, cells,
  };
}
