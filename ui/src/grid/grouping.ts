// Grouping of shown rows by one or more columns.
import { isNull } from "./columns";
import { sortIndexes } from "./sort";
import type { ColumnKind, QueryResult } from "./types";
import { NULL_MARKER } from "./types";

type Rows = Pick<QueryResult, "rows" | "nulls" | "iso" | "columnMeta" | "columns">;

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
      const value = nul ? "" : r.rows[sorted[i]][col];
      let j = i + 1;
      while (j < sorted.length && isNull(r, sorted[j], col) === nul && (nul || r.rows[sorted[j]][col] === value)) j++;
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
