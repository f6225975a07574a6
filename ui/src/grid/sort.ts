// Local sort and the display order of rows.
import { columnKinds, compareText, isNull } from "./columns";
import { parseDecimal, type Dec } from "./decimal";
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

// A row's sort values of one key, read once: parsing a number's text at each
// comparison made a local sort of a million rows take many seconds.
interface KeyValues {
  /** By row: 1 where the cell is NULL. */
  nulls: Uint8Array;
  text: string[];
  /** Number columns: the value as a double where that keeps its order exactly, else NaN. */
  fast: Float64Array | null;
  /** Number columns: the exact value, read when a comparison needs it (null: not a number). */
  exact: (Dec | null | undefined)[];
}

// Up to 15 significant digits and no exponent, a decimal text's double keeps
// its order and equality among all such texts.
const PLAIN = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;
function fastValue(t: string): number {
  const s = t.trim();
  if (!PLAIN.test(s) || s.replace(/[^0-9]/g, "").replace(/^0+/, "").length > 15) return NaN;
  return Number(s);
}

function keyValues(r: Rows, kinds: ColumnKind[], key: SortKey, indexes: number[]): KeyValues {
  const c = key.column;
  let n = 0;
  for (const i of indexes) if (i >= n) n = i + 1;
  const nulls = new Uint8Array(n);
  const text = new Array<string>(n);
  const fast = kinds[c] === "number" ? new Float64Array(n) : null;
  for (const i of indexes) {
    if (isNull(r, i, c)) {
      nulls[i] = 1;
      continue;
    }
    const t = compareText(r, i, c);
    text[i] = t;
    if (fast) fast[i] = fastValue(t);
  }
  return { nulls, text, fast, exact: [] };
}

function exactOf(v: KeyValues, i: number): Dec | null {
  let d = v.exact[i];
  if (d === undefined) d = v.exact[i] = parseDecimal(v.text[i]);
  return d;
}

/** The same order as compareRows, with each row's values read once. */
export function sortIndexes(r: Rows, keys: SortKey[], indexes: number[], kinds = columnKinds(r)): number[] {
  if (keys.length === 0) return indexes;
  const values = keys.map((k) => keyValues(r, kinds, k, indexes));
  return [...indexes].sort((a, b) => {
    for (let k = 0; k < keys.length; k++) {
      const key = keys[k];
      const v = values[k];
      const na = v.nulls[a] === 1;
      const nb = v.nulls[b] === 1;
      if (na && nb) continue;
      if (na || nb) {
        const nullsFirst = key.nulls === "first" || (key.nulls === "default" && key.direction === "desc");
        return (na ? -1 : 1) * (nullsFirst ? 1 : -1);
      }
      const ta = v.text[a];
      const tb = v.text[b];
      let cmp: number;
      if (v.fast && v.fast[a] === v.fast[a] && v.fast[b] === v.fast[b]) cmp = Math.sign(v.fast[a] - v.fast[b]);
      else {
        const da = v.fast ? exactOf(v, a) : null;
        const db = v.fast ? exactOf(v, b) : null;
        cmp = da && db ? da.comparedTo(db) : ta < tb ? -1 : ta > tb ? 1 : 0;
      }
      if (cmp !== 0) return key.direction === "desc" ? -cmp : cmp;
    }
    return a - b;
  });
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
