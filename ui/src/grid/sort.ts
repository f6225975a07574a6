// Local sort and the display order of rows.
import { columnKinds, compareText, isNull } from "./columns";
import { parseDecimal } from "./decimal";
import { matchesTree } from "./filter";
import type { ColumnKind, ResultTab, SortKey } from "./types";

type Rows = Pick<ResultTab, "rows" | "nulls" | "iso" | "columnMeta" | "columns">;

export function compareRows(r: Rows, kinds: ColumnKind[], keys: SortKey[], a: number, b: number): number {
  for (const key of keys) {
    const c = key.column;
    const na = isNull(r, a, c);
    const nb = isNull(r, b, c);
    if (na && nb) continue;
    if (na || nb) {
      const nullsFirst = key.nulls === "first" || (key.nulls === "default" && key.direction === "desc");
      // Placed by the NULLs rule alone: the direction does not flip it.
      return (na ? -1 : 1) * (nullsFirst ? 1 : -1);
    }
    let cmp = 0;
    const ta = compareText(r, a, c);
    const tb = compareText(r, b, c);
    if (kinds[c] === "number") {
      const da = parseDecimal(ta);
      const db = parseDecimal(tb);
      if (da && db) cmp = da.comparedTo(db);
      else cmp = ta < tb ? -1 : ta > tb ? 1 : 0;
    } else cmp = ta < tb ? -1 : ta > tb ? 1 : 0;
    if (cmp !== 0) return key.direction === "desc" ? -cmp : cmp;
  }
  return a - b;
}

export function sortIndexes(r: Rows, keys: SortKey[], indexes: number[], kinds = columnKinds(r)): number[] {
  if (keys.length === 0) return indexes;
  return [...indexes].sort((a, b) => compareRows(r, kinds, keys, a, b));
}

/** Rows in display order: local filter, local sort, pending inserts put back. */
export function rowOrder(tab: ResultTab, kinds = columnKinds(tab)): number[] {
  const inserts = (tab.pending ?? []).filter((p) => p.kind === "insert");
  const insertRows = new Set(inserts.map((p) => p.row));
  let rows: number[] = [];
  for (let i = 0; i < tab.rows.length; i++) if (!insertRows.has(i)) rows.push(i);
  const filter = tab.view.filter;
  if (filter) rows = rows.filter((i) => matchesTree(tab, kinds, filter, i));
  if (tab.view.sortMode === "local") rows = sortIndexes(tab, tab.view.sort, rows, kinds);
  for (const p of inserts) {
    const at = p.after === undefined ? -1 : rows.indexOf(p.after);
    if (at < 0) rows.push(p.row);
    else rows.splice(at + 1, 0, p.row);
  }
  return rows;
}

/**
 * A header double-click: without Alt the sort becomes that column only,
 * cycling ascending, descending, none; with Alt the column is added, flipped
 * or removed within the keys.
 */
export function cycleSort(keys: SortKey[], column: number, alt: boolean): SortKey[] {
  const at = keys.findIndex((k) => k.column === column);
  if (!alt) {
    const only = keys.length === 1 && at === 0 ? keys[0] : null;
    if (!only) return [{ column, direction: "asc", nulls: "default" }];
    if (only.direction === "asc") return [{ ...only, direction: "desc" }];
    return [];
  }
  if (at < 0) return [...keys, { column, direction: "asc", nulls: "default" }];
  if (keys[at].direction === "asc") return keys.map((k, i) => (i === at ? { ...k, direction: "desc" } : k));
  return keys.filter((_, i) => i !== at);
}
