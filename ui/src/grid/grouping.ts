// Grouping of shown rows by one or more columns.
import { isNull } from "./columns";
import { sortIndexes } from "./sort";
import type { ColumnKind, ResultTab } from "./types";
import { NULL_MARKER } from "./types";

type Rows = Pick<ResultTab, "rows" | "nulls" | "iso" | "columnMeta" | "columns">;

export interface GroupItem {
  kind: "group";
  key: string;
  level: number;
  column: number;
  value: string;
  isNull: boolean;
  rows: number[];
  collapsed: boolean;
}

export type DisplayItem = GroupItem | { kind: "row"; row: number; level: number };

/** Group rows and plain rows in display order; collapsed groups hide their subtree. */
export function groupItems(
  r: Rows, kinds: ColumnKind[], rows: number[], groupBy: number[], collapsed: ReadonlySet<string>,
): DisplayItem[] {
  const out: DisplayItem[] = [];
  const walk = (subset: number[], level: number, parent: string) => {
    if (level >= groupBy.length) {
      for (const row of subset) out.push({ kind: "row", row, level });
      return;
    }
    const col = groupBy[level];
    const sorted = sortIndexes(r, [{ column: col, direction: "asc", nulls: "default" }], subset, kinds);
    let i = 0;
    while (i < sorted.length) {
      const nul = isNull(r, sorted[i], col);
      const value = nul ? "" : r.rows.cell(sorted[i], col);
      let j = i + 1;
      while (j < sorted.length && isNull(r, sorted[j], col) === nul && (nul || r.rows.cell(sorted[j], col) === value)) j++;
      const members = sorted.slice(i, j);
      // Members keep their display order inside the group.
      const inOrder = subset.filter((x) => members.includes(x));
      const key = parent + "\u0001" + (nul ? NULL_MARKER : value);
      const item: GroupItem = { kind: "group", key, level, column: col, value, isNull: nul, rows: inOrder, collapsed: collapsed.has(key) };
      out.push(item);
      if (!item.collapsed) walk(inOrder, level + 1, key);
      i = j;
    }
  };
  walk(rows, 0, "");
  return out;
}

/**
 * The grid's lines in display order. Without grouping a line is a row and
 * the list is the row numbers themselves: a million rows would otherwise
 * hold a million line objects.
 */
export class DisplayItems {
  private constructor(private readonly rows: readonly number[] | null, private readonly list: readonly DisplayItem[]) {}

  static plain(rows: readonly number[]): DisplayItems {
    return new DisplayItems(rows, []);
  }

  static of(list: readonly DisplayItem[]): DisplayItems {
    return new DisplayItems(null, list);
  }

  get length(): number {
    return this.rows ? this.rows.length : this.list.length;
  }

  at(i: number): DisplayItem | undefined {
    if (!this.rows) return this.list[i];
    return i >= 0 && i < this.rows.length ? { kind: "row", row: this.rows[i], level: 0 } : undefined;
  }

  /** The result row of line `i`; -1 for a group's line or outside the lines. */
  rowAt(i: number): number {
    if (this.rows) return i >= 0 && i < this.rows.length ? this.rows[i] : -1;
    const it = this.list[i];
    return it?.kind === "row" ? it.row : -1;
  }

  /** The result rows of the given lines, in their order, groups' lines left out. */
  rowsOf(lines: readonly number[]): number[] {
    return lines.map((i) => this.rowAt(i)).filter((r) => r >= 0);
  }

  /** Each line's result row (-1 for a group's line). */
  rowPerLine(): readonly number[] {
    return this.rows ?? this.list.map((it) => (it.kind === "row" ? it.row : -1));
  }

  /** The result rows of all lines. */
  allRows(): number[] {
    return this.rows ? [...this.rows] : this.rowsOf(this.list.map((_, i) => i));
  }

  hasRows(): boolean {
    return this.rows ? this.rows.length > 0 : this.list.some((it) => it.kind === "row");
  }

  /** The line of a result row, or -1. */
  lineOf(row: number): number {
    if (this.rows) return this.rows.indexOf(row);
    return this.list.findIndex((it) => it.kind === "row" && it.row === row);
  }
}
