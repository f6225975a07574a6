// Column kinds and cell access of a result.
import { isNumberText } from "./decimal";
import { RowMarks, type ColumnKind, type ResultTab } from "./types";

const SAMPLE = 200;

export function kindOfBaseType(baseType: string): ColumnKind | null {
  const b = baseType.toUpperCase();
  if (!b) return null;
  if (b === "NUMBER" || b === "INTEGER") return "number";
  if (b.startsWith("DATE") || b.startsWith("TIMESTAMP")) return "date";
  if (b === "JSON" || b === "XML") return "lob";
  if (b === "BYTEA") return "binary";
  if (b === "TEXT" || b === "UUID" || b === "ROWID") return "text";
  return "other";
}

type Cells = Pick<ResultTab, "rows" | "nulls" | "columnMeta" | "columns">;

/** Per-row marks as a tab holds them or as a page carries them. */
type Marks = RowMarks | readonly (readonly number[] | undefined)[];

function marked(m: Marks | undefined, row: number, col: number): boolean {
  if (m instanceof RowMarks) return m.has(row, col);
  const l = m?.[row];
  return !!l && l.includes(col);
}

export function isNull(r: { nulls: Marks }, row: number, col: number): boolean {
  return marked(r.nulls, row, col);
}

export function isCut(r: { partial?: Marks }, row: number, col: number): boolean {
  return marked(r.partial, row, col);
}

/** The text a cell sorts and compares by: its ISO copy when it has one. */
export function compareText(r: Pick<ResultTab, "rows" | "iso">, row: number, col: number): string {
  const iso = r.iso.cell(row, col);
  return iso ? iso : r.rows.cell(row, col);
}

export function columnKinds(r: Cells): ColumnKind[] {
  return r.columns.map((_, c) => {
    const meta = r.columnMeta?.[c];
    const k = meta ? kindOfBaseType(meta.baseType) : null;
    if (k) return k;
    let sampled = 0;
    for (let i = 0; i < r.rows.length && sampled < SAMPLE; i++) {
      if (isNull(r, i, c)) continue;
      sampled++;
      if (!isNumberText(r.rows.cell(i, c))) return "text";
    }
    return sampled > 0 ? "number" : "text";
  });
}

/** The positions of a result's rows, for walks that need no cells. */
export function rowIndexes(r: { rows: { length: number } }): number[] {
  return Array.from({ length: r.rows.length }, (_, i) => i);
}

/** Whether every row holds NULL in a column (false for no rows). */
export function isAllNull(r: { rows: { length: number }; nulls: Marks }, col: number): boolean {
  if (!r.rows.length) return false;
  for (let i = 0; i < r.rows.length; i++) if (!isNull(r, i, col)) return false;
  return true;
}

/** Set form of the null lists, for code that looks up many cells. */
export function nullSets(r: Pick<ResultTab, "nulls">): Set<number>[] {
  return r.nulls.map((n) => new Set(n));
}
