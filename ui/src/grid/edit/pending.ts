// The pending changes of a result: one change a row, updates that return to
// the fetched values disappear, inserts are rows appended at the end.
import { RowList, RowMarks, type ResultTab } from "../types";
import type { PendingChange } from "./types";

type Rows = Pick<ResultTab, "rows" | "nulls" | "partial" | "iso">;

export function fetchedValue(r: Rows, row: number, col: number): string | null {
  return r.nulls.has(row, col) ? null : r.rows.cell(row, col);
}

/** The cell as it stands with its pending change. */
export function currentValue(r: Rows, pending: PendingChange[] | undefined, row: number, col: number): string | null {
  const ch = pending?.find((p) => p.row === row);
  if (ch && col in ch.values) return ch.values[col];
  return fetchedValue(r, row, col);
}

export function setValue(r: Rows, pending: PendingChange[], row: number, col: number, value: string | null): PendingChange[] {
  const at = pending.findIndex((p) => p.row === row);
  const ch = at >= 0 ? pending[at] : undefined;
  if (ch?.kind === "delete") return pending;
  if (ch?.kind === "insert") return pending.map((p, i) => (i === at ? { ...p, values: { ...p.values, [col]: value } } : p));
  const values = { ...(ch?.values ?? {}), [col]: value };
  if (fetchedValue(r, row, col) === value || (value === "" && fetchedValue(r, row, col) === "")) delete values[col];
  const next = pending.filter((_, i) => i !== at);
  if (!Object.keys(values).length) return next;
  const change: PendingChange = { kind: "update", row, values };
  return at >= 0 ? [...pending.slice(0, at), change, ...pending.slice(at + 1)] : [...pending, change];
}

/** Appends an empty row (all NULL) to the result and its insert change. */
export function insertRow(r: Rows & { columns: string[] }, pending: PendingChange[], after?: number): { rows: Rows; pending: PendingChange[]; row: number } {
  const row = r.rows.length;
  const n = r.columns.length;
  const rows: Rows = {
    rows: r.rows.plus(Array.from({ length: n }, () => "")),
    nulls: r.nulls.plus(Array.from({ length: n }, (_, i) => i)),
    partial: r.partial.plus([]),
    iso: r.iso.length ? r.iso.plus(Array.from({ length: n }, () => "")) : r.iso,
  };
  return { rows, pending: [...pending, { kind: "insert", row, values: {}, after }], row };
}

/** Removes result rows (sorted or not) and moves later rows' changes down. */
export function removeRows(r: Rows, pending: PendingChange[], gone: number[]): { rows: Rows; pending: PendingChange[] } {
  const set = new Set(gone);
  const keep = (_: unknown, i: number) => !set.has(i);
  const sorted = [...set].sort((a, b) => a - b);
  const shift = (row: number) => row - sorted.filter((g) => g < row).length;
  return {
    rows: { rows: r.rows.filter(keep), nulls: r.nulls.filter(keep), partial: r.partial.filter(keep), iso: r.iso.length ? r.iso.filter(keep) : r.iso },
    pending: pending.filter((p) => !set.has(p.row)).map((p) => ({ ...p, row: shift(p.row) })),
  };
}

/** Marks rows for deletion; inserted rows go at once. */
export function deleteRows(r: Rows, pending: PendingChange[], rows: number[]): { rows: Rows; pending: PendingChange[] } {
  const inserted = rows.filter((row) => pending.some((p) => p.row === row && p.kind === "insert"));
  let next = pending.filter((p) => !rows.includes(p.row) || p.kind === "insert");
  for (const row of rows) if (!inserted.includes(row)) next.push({ kind: "delete", row, values: {} });
  next = next.sort((a, b) => a.row - b.row);
  return inserted.length ? removeRows(r, next, inserted) : { rows: r, pending: next };
}

/** Drops the changes of the rows given (all when none), or one column of their updates. */
export function revert(r: Rows, pending: PendingChange[], rows?: number[], col?: number): { rows: Rows; pending: PendingChange[] } {
  const hit = (p: PendingChange) => !rows || rows.includes(p.row);
  if (col !== undefined) {
    return {
      rows: r,
      pending: pending.flatMap((p) => {
        if (!hit(p) || p.kind !== "update" || !(col in p.values)) return [p];
        const values = { ...p.values };
        delete values[col];
        return Object.keys(values).length ? [{ ...p, values }] : [];
      }),
    };
  }
  const inserted = pending.filter((p) => hit(p) && p.kind === "insert").map((p) => p.row);
  const rest = pending.filter((p) => !hit(p) || p.kind === "insert");
  return inserted.length ? removeRows(r, rest, inserted) : { rows: r, pending: rest };
}

/** Folds posted changes into the rows: values become cells, deleted rows go. */
export function fold(r: Rows, pending: PendingChange[], posted: PendingChange[]): { rows: Rows; pending: PendingChange[] } {
  const rows = r.rows.map((x) => x.slice());
  const nulls = r.nulls.map((x) => x.slice());
  const partial = r.partial.map((x) => x.slice());
  for (const p of posted) {
    if (p.kind === "delete") continue;
    for (const [c, v] of Object.entries(p.values)) {
      const col = Number(c);
      const isNullValue = v === null || v === "";
      rows[p.row][col] = isNullValue ? "" : v!;
      nulls[p.row] = nulls[p.row].filter((x) => x !== col);
      if (isNullValue) nulls[p.row].push(col);
      partial[p.row] = (partial[p.row] ?? []).filter((x) => x !== col);
    }
  }
  const rest = pending.filter((p) => !posted.includes(p));
  const deleted = posted.filter((p) => p.kind === "delete").map((p) => p.row);
  const base = { rows: RowList.of(rows), nulls: RowMarks.of(nulls), partial: RowMarks.of(partial), iso: r.iso };
  return deleted.length ? removeRows(base, rest, deleted) : { rows: base, pending: rest };
}
