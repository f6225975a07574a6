// The matrix layout (a crosstab): row and column group trees, one set of
// accumulators per pair of prefixes, headers spanning their entries.
import { Accumulator, aggregateNumber, columnComparer, formatAggregate, formatValue, type Cell, type GridModel, type OutlineRow, type ReportData, type Role } from "./layout";
import { aggregateName, displayName, type ReportDefinition } from "./model";

const problemGrid = (problem: string): GridModel => ({ head: [], body: [], columnCount: 0, rowCount: 0, bodyRowCount: 0, problem });
const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export interface TreeNode { id: number; key: string; label: string; first: number; pos: number; rows: number[]; children: TreeNode[] }
type EntryKind = "leaf" | "subtotal" | "summary" | "total";
/** A row or column of the matrix: the groups on its path and what it stands for. */
interface Entry { kind: EntryKind; path: TreeNode[] }

const keyOf = (v: string | null) => (v == null ? "\u0000" : `=${v}`);
const prefixKey = (path: TreeNode[], n = path.length) => path.slice(0, n).map((g) => g.key).join("\u0002");

export function matrixLayout(def: ReportDefinition, data: ReportData, limit = Infinity): GridModel {
  if (!def.values.length) return problemGrid("Add at least one value to aggregate (Layout › Values).");
  if (!def.rowGroups.length && !def.columnGroups.length) return problemGrid("Choose row groups and / or column groups (Layout › Rows, Columns).");
  const named = [...def.rowGroups, ...def.columnGroups, ...def.values.map((v) => v.field), ...def.sortBy.map((k) => k.field)];
  const missing = named.find((c) => !data.columns.includes(c));
  if (missing) return problemGrid(`The query has no column ${missing}. Run the query again or remove it from the layout.`);
  const idx = (c: string) => data.columns.indexOf(c);
  const kind = (c: string) => data.kinds[idx(c)];
  const fmt = (c: string) => def.formats[c];
  const labelOf = (c: string) => fmt(c)?.label || displayName(c);
  const text = (r: number, c: string) => {
    const i = idx(c);
    return formatValue(data.rows[r][i], data.iso[r]?.[i], kind(c), fmt(c), data.dateOnly.has(c));
  };
  const R = def.rowGroups.length, C = def.columnGroups.length, V = def.values.length;

  let order = data.rows.map((_, i) => i);
  const sorters = def.sortBy.map((k) => ({ cmp: columnComparer(data, idx(k.field)), desc: k.desc }));
  if (sorters.length) order = [...order].sort((a, b) => {
    for (const s of sorters) { const r = s.cmp(a, b); if (r) return s.desc ? -r : r; }
    return a - b;
  });
  const position = new Map<number, number>(order.map((r, p) => [r, p]));
  const comparers = new Map<string, (a: number, b: number) => number>();
  const comparer = (c: string) => {
    let f = comparers.get(c);
    if (!f) comparers.set(c, (f = columnComparer(data, idx(c))));
    return f;
  };

  const aggregateOf = (rows: number[], field: string, aggregate: string) => {
    const acc = new Accumulator(kind(field), aggregate === "countDistinct");
    const i = idx(field);
    for (const r of rows) acc.add(data.rows[r][i], data.iso[r]?.[i]);
    return acc.result(aggregate);
  };
  const build = (rows: number[], cols: string[], depth: number, rowSide: boolean): TreeNode[] => {
    if (depth >= cols.length) return [];
    const col = cols[depth];
    const i = idx(col);
    const byKey = new Map<string, TreeNode>();
    for (const r of rows) {
      const v = data.rows[r][i];
      const key = keyOf(v);
      let g = byKey.get(key);
      if (!g) byKey.set(key, (g = { id: 0, key, label: v == null ? "(blank)" : text(r, col), first: r, pos: position.get(r)!, rows: [], children: [] }));
      g.rows.push(r);
    }
    const groups = [...byKey.values()];
    const steps: ((a: TreeNode, b: TreeNode) => number)[] = [];
    for (const k of def.sortBy) {
      const dir = k.desc ? -1 : 1;
      if (k.field === col) { const cmp = comparer(col); steps.push((a, b) => dir * cmp(a.first, b.first)); continue; }
      if (!rowSide || def.rowGroups.includes(k.field)) continue;
      const value = def.values.find((v) => v.field === k.field);
      if (value) {
        const cache = new Map<TreeNode, number | string | null>();
        const agg = (g: TreeNode) => { if (!cache.has(g)) cache.set(g, aggregateOf(g.rows, value.field, value.aggregate)); return cache.get(g)!; };
        steps.push((a, b) => {
          const x = agg(a), y = agg(b);
          if (x == null || y == null) return x == null ? (y == null ? 0 : 1) : -1;
          return dir * (typeof x === "number" && typeof y === "number" ? x - y : collator.compare(String(x), String(y)));
        });
      } else steps.push((a, b) => a.pos - b.pos);
    }
    if (def.sortGroups !== "query") {
      const cmp = comparer(col);
      const dir = def.sortGroups === "desc" ? -1 : 1;
      steps.push((a, b) => dir * cmp(a.first, b.first));
    }
    if (steps.length) groups.sort((a, b) => { for (const s of steps) { const r = s(a, b); if (r) return r; } return 0; });
    for (const g of groups) g.children = build(g.rows, cols, depth + 1, rowSide);
    return groups;
  };

  const entries = (cols: string[], rowSide: boolean): Entry[] => {
    if (!cols.length) return [{ kind: rowSide ? "total" : "leaf", path: [] }];
    const out: Entry[] = [];
    const walk = (groups: TreeNode[], path: TreeNode[]) => {
      for (const g of groups) {
        const p = [...path, g];
        const start = out.length;
        if (!g.children.length) out.push({ kind: "leaf", path: p });
        else {
          walk(g.children, p);
          if (def.subtotals) out.push({ kind: "subtotal", path: p });
        }
        if (rowSide && !path.length && def.collapseGroups && !def.subtotals && out.length - start > 1) out.push({ kind: "summary", path: p });
      }
    };
    walk(build(order, cols, 0, rowSide), []);
    if (def.grandTotals) out.push({ kind: "total", path: [] });
    return out;
  };
  const rowEntries = entries(def.rowGroups, true);
  const colEntries = entries(def.columnGroups, false);

  // accumulators per pair of prefixes, every level including the empty one
  // (id 0); each group gets a number, and each data row the group it is in at each level
  const number = (entriesOf: Entry[], levels: number) => {
    const at = Array.from({ length: levels }, () => new Int32Array(data.rows.length));
    let next = 0;
    const seen = new Set<TreeNode>();
    for (const e of entriesOf) e.path.forEach((g, l) => {
      if (seen.has(g)) return;
      seen.add(g);
      g.id = ++next;
      for (const r of g.rows) at[l][r] = g.id;
    });
    return { at, count: next + 1 };
  };
  const rowIds = number(rowEntries, R), colIds = number(colEntries, C);
  const accs = new Map<number, Accumulator[]>();
  const valueCols = def.values.map((v) => idx(v.field));
  const valueKinds = def.values.map((v) => kind(v.field));
  const rk = new Int32Array(R + 1), ck = new Int32Array(C + 1);
  for (const r of order) {
    const row = data.rows[r];
    for (let l = 0; l < R; l++) rk[l + 1] = rowIds.at[l][r];
    for (let l = 0; l < C; l++) ck[l + 1] = colIds.at[l][r];
    for (const a of rk) for (const b of ck) {
      const key = a * colIds.count + b;
      let set = accs.get(key);
      if (!set) accs.set(key, (set = valueKinds.map((k, v) => new Accumulator(k, def.values[v].aggregate === "countDistinct"))));
      for (let v = 0; v < V; v++) set[v].add(row[valueCols[v]], data.iso[r]?.[valueCols[v]]);
    }
  }
  const idOf = (e: Entry) => (e.kind === "total" || !e.path.length ? 0 : e.path[e.path.length - 1].id);

  const rh = Math.max(1, R);
  const width = rh + colEntries.length * V;
  const headRows = C + (V > 1 || !C ? 1 : 0);
  const head: (Cell | null)[][] = Array.from({ length: headRows }, () => Array<Cell | null>(width).fill(null));
  if (headRows > 1) head[0][0] = { text: "", role: "corner", colSpan: rh, rowSpan: headRows - 1 };
  const last = head[headRows - 1];
  for (let c = 0; c < rh; c++) last[c] = { text: R ? labelOf(def.rowGroups[c]) : "", role: "colHeader" };
  for (let l = 0; l < C; l++) {
    for (let e = 0; e < colEntries.length;) {
      const en = colEntries[e];
      const at = rh + e * V;
      if (l < en.path.length) {
        const key = prefixKey(en.path, l + 1);
        let f = e + 1;
        while (f < colEntries.length && colEntries[f].path.length > l && prefixKey(colEntries[f].path, l + 1) === key) f++;
        head[l][at] = { text: en.path[l].label, role: "colHeader", colSpan: (f - e) * V };
        e = f;
        continue;
      }
      if (l === en.path.length) {
        const total = en.kind === "total";
        head[l][at] = { text: total ? "Total" : `Total ${en.path[l - 1].label}`, role: total ? "totalLabel" : "subtotalLabel", colSpan: V, rowSpan: C - l };
      }
      e++;
    }
  }
  if (V > 1 || !C) {
    const names = def.values.map((v) => v.label || `${aggregateName(v.aggregate)} of ${labelOf(v.field)}`);
    colEntries.forEach((_, e) => names.forEach((t, v) => { last[rh + e * V + v] = { text: t, role: "valueHeader", align: "end" }; }));
  }
  for (const row of head) for (const c of row) if (c && (c.colSpan ?? 1) < 2) delete c.colSpan;
  for (const row of head) for (const c of row) if (c && (c.rowSpan ?? 1) < 2) delete c.rowSpan;

  // the row headers: one column per row group, repeated prefixes merged
  const body: (Cell | null)[][] = [];
  const outline: OutlineRow[] = [];
  const foldable = def.collapseGroups && R > 1;
  const lines: { cells: (Cell | null)[]; o: OutlineRow }[] = [];
  let groupCount = 0;
  const openAt: { key: string; line: number }[] = [];
  let group = null as { key: string; id: string | null; line: number } | null;
  for (const en of rowEntries) {
    const cells: (Cell | null)[] = Array(width).fill(null);
    const covered = en.kind === "leaf" ? R : en.kind === "subtotal" ? en.path.length - 1 : en.kind === "summary" ? 1 : 0;
    for (let l = 0; l < covered; l++) {
      const key = prefixKey(en.path, l + 1);
      const open = openAt[l];
      if (open && open.key === key) {
        const c = lines[open.line].cells[l]!;
        c.rowSpan = (c.rowSpan ?? 1) + 1;
      } else {
        openAt[l] = { key, line: lines.length };
        openAt.length = l + 1;
        cells[l] = en.kind === "summary" ? { text: "", role: "rowHeader" } : { text: en.path[l].label, role: "rowHeader" };
      }
    }
    openAt.length = covered;
    if (en.kind === "subtotal") cells[covered] = { text: `Total ${en.path[covered].label}`, role: "subtotalLabel", colSpan: rh - covered };
    else if (en.kind === "total") cells[0] = { text: "Total", role: "totalLabel", colSpan: rh };
    else if (en.kind === "summary" && rh > 1) cells[1] = { text: "", role: "rowHeader", colSpan: rh - 1 };
    const rowKey = idOf(en) * colIds.count;
    colEntries.forEach((ce, e) => {
      const set = accs.get(rowKey + idOf(ce));
      const kinds = [en.kind, ce.kind];
      const role: Role = kinds.includes("total") ? "total" : kinds.some((k) => k === "subtotal" || k === "summary") ? "subtotal" : "value";
      def.values.forEach((v, vi) => {
        const res = set ? set[vi].result(v.aggregate) : null;
        const cell: Cell = { text: res == null ? def.emptyCell : formatAggregate(res, v.aggregate, valueKinds[vi], fmt(v.field), data.dateOnly.has(v.field), set?.[vi].scale), role, align: "end" };
        if (set && typeof res === "number") Object.assign(cell, aggregateNumber(set[vi], v.aggregate, fmt(v.field)));
        cells[rh + e * V + vi] = cell;
      });
    });
    // a top-level group's run folds when it holds more than one entry
    let o: OutlineRow = { level: 0, group: null, parents: [], summary: null };
    if (foldable) {
      const top = en.path.length && en.kind !== "total" ? en.path[0].key : null;
      const inRun = top != null && (en.kind === "leaf" || (en.kind === "subtotal" && en.path.length > 1));
      if (inRun && group?.key !== top) group = { key: top!, id: null, line: lines.length };
      if (inRun) {
        const g = group!;
        if (!g.id && lines.length > g.line) {
          g.id = `g${++groupCount}`;
          lines[g.line].o = { level: 1, group: g.id, parents: [g.id], summary: null };
          lines[g.line].cells[0]!.group = g.id;
        }
        o = g.id ? { level: 1, group: null, parents: [g.id], summary: null } : o;
      } else if (en.kind === "summary" && group?.key === top && group.id) o = { level: 0, group: null, parents: [], summary: group.id };
      else if (en.kind === "subtotal" && group?.key === top && group.id) { o = { level: 0, group: null, parents: [], summary: null }; cells[0]!.group = group.id; }
    }
    lines.push({ cells, o });
  }
  let bodyRowCount = 0;
  for (const l of lines) {
    bodyRowCount++;
    if (body.length < limit) { body.push(l.cells); outline.push(l.o); }
  }
  for (const row of body) for (const c of row) {
    if (c && (c.rowSpan ?? 1) < 2) delete c.rowSpan;
    if (c && (c.colSpan ?? 1) < 2) delete c.colSpan;
  }
  const grid: GridModel = { head, body, columnCount: width, rowCount: data.rows.length, bodyRowCount, problem: null };
  if (foldable && groupCount) {
    grid.outline = outline;
    grid.outlineSummary = def.subtotals ? "below" : "above";
  }
  return grid;
}
