// A pass's batch of rows arrives column by column (ROW_BATCH): per column
// one text whose cells each end with a NUL. Splitting it is one native call
// per column, where a JSON value per cell cost a parse and a collection of
// each cell's array.
import type { ColumnCells, QueryResult, RowBatch } from "./wire";

/** The rows of a batch, as a page holds them. */
export type BatchRows = Pick<QueryResult, "rows" | "nulls" | "partial" | "iso" | "offset" | "hasNextPage" | "fetchMs" | "columnMeta" | "message"> & {
  /** The characters of all cells. */
  chars: number;
};

/** The `count` cells of a NUL-ended text; a text that does not hold exactly that many is refused. */
export function cellsOf(text: string, count: number): string[] {
  if (count === 0 && text === "") return [];
  const parts = text.split("\0");
  if (parts.length !== count + 1 || parts[count] !== "") throw new Error(`A batch column holds ${parts.length - 1} cells where ${count} were sent.`);
  parts.length = count;
  return parts;
}

// Per row, the columns a per-column row list names; rows without any share one empty list.
function perRow(cells: ColumnCells[], count: number, pick: (c: ColumnCells) => number[]): number[][] {
  const out: number[][] = new Array<number[]>(count);
  for (let c = 0; c < cells.length; c++)
    for (const k of pick(cells[c])) {
      if (k >= count) throw new Error(`A batch column names row ${k} of ${count}.`);
      (out[k] ??= []).push(c);
    }
  const none: number[] = [];
  for (let k = 0; k < count; k++) out[k] ??= none;
  return out;
}

/** A batch as rows; throws when its columns do not agree with its count. */
export function rowsOfBatch(b: RowBatch): BatchRows {
  const n = b.count;
  const columns = b.cells.map((c) => cellsOf(c.text, n));
  const isoColumns = b.cells.map((c) => (c.iso === null ? null : cellsOf(c.iso, n)));
  const withIso = isoColumns.some((c) => c !== null);
  const width = columns.length;
  const rows: string[][] = new Array<string[]>(n);
  const iso: string[][] = withIso ? new Array<string[]>(n) : [];
  for (let k = 0; k < n; k++) {
    const row = new Array<string>(width);
    for (let c = 0; c < width; c++) row[c] = columns[c][k];
    rows[k] = row;
    if (withIso) {
      const forms = new Array<string>(width);
      for (let c = 0; c < width; c++) forms[c] = isoColumns[c]?.[k] ?? "";
      iso[k] = forms;
    }
  }
  let chars = 0;
  for (const c of b.cells) chars += c.text.length - n;
  return {
    chars, rows, iso, nulls: perRow(b.cells, n, (c) => c.nulls), partial: perRow(b.cells, n, (c) => c.partial),
    offset: b.offset, hasNextPage: b.hasNextPage, fetchMs: b.fetchMs, columnMeta: b.columnMeta, message: b.message,
  };
}

/** The batch form of rows (what the core sends), for sides that play the core. */
export function batchOfRows(page: Omit<BatchRows, "chars"> & Pick<QueryResult, "columns">): RowBatch {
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
