// The layout engine: a definition and its data become a grid model of
// header and body cells, shared by the preview, the HTML and the exports.
import { formatDatePattern } from "../grid/display";
import { decimalOf, decimalText, divideDecimal, parseDecimal, type Dec } from "../grid/decimal";
import { matrixLayout } from "./matrix";
import { displayName, type ColumnFormat, type ReportDefinition } from "./model";

export type Kind = "number" | "date" | "text";
export interface ReportData {
  columns: string[]; kinds: Kind[]; rows: (string | null)[][]; iso: string[][]; dateOnly: Set<string>;
  truncated: boolean; elapsedMs: number; fetchedAt: number;
}
export type Role = "colHeader" | "corner" | "valueHeader" | "rowHeader" | "groupHeader" | "detail" | "value" | "subtotal" | "subtotalLabel" | "total" | "totalLabel";
export interface Cell {
  text: string; role: Role; colSpan?: number; rowSpan?: number; level?: number; align?: "start" | "center" | "end";
  number?: number; iso?: string; dateOnly?: boolean; group?: string;
  /** A number's exact decimal text and the sheet format that shows it as the report does. */
  exact?: string; numFmt?: string;
}
export interface OutlineRow { level: number; group: string | null; parents: string[]; summary: string | null }
export interface GridModel {
  head: (Cell | null)[][]; body: (Cell | null)[][]; columnCount: number; rowCount: number; bodyRowCount: number; problem: string | null;
  outline?: OutlineRow[]; outlineSummary?: "below" | "above";
}

const problemGrid = (problem: string): GridModel => ({ head: [], body: [], columnCount: 0, rowCount: 0, bodyRowCount: 0, problem });

// ---- formatting -----------------------------------------------------------

// One formatter per set of options: making one per number costs more than the layout itself.
const formatters = new Map<string, Intl.NumberFormat>();
function usNumber(n: number, min: number, max: number, grouping: boolean): string {
  const key = `${min}:${max}:${grouping}`;
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.NumberFormat("en-US", { minimumFractionDigits: min, maximumFractionDigits: max, useGrouping: grouping })));
  return f.format(n);
}

function groupDigits(n: number, decimals: number | null, thousands: boolean): string {
  return decimals == null ? usNumber(n, 0, 20, thousands) : usNumber(n, decimals, decimals, thousands);
}

/**
 * Whether a number column's values are grouped in thousands: as chosen, else
 * as its total is (grouped), so a column's rows and totals read alike.
 */
export function groupsThousands(f: ColumnFormat | undefined, totalled: boolean): boolean {
  return f?.thousands ?? totalled;
}

/** The column's format with its thousands grouping settled. */
function settled(f: ColumnFormat | undefined, totalled: boolean): ColumnFormat | undefined {
  return totalled && f?.thousands === undefined ? { ...f, thousands: true } : f;
}

export function formatValue(text: string | null, iso: string | undefined, kind: Kind, f: ColumnFormat | undefined, dateOnly: boolean): string {
  if (text == null) return "";
  if (kind === "date") {
    if (!iso) return text;
    return formatDatePattern(iso, f?.datePattern || (dateOnly ? "YYYY-MM-DD" : "YYYY-MM-DD HH24:MI:SS"));
  }
  if (kind === "number") {
    const n = Number(text);
    if (!Number.isFinite(n) || text.trim() === "") return text;
    if (f?.decimals != null) return groupDigits(n, f.decimals, !!f.thousands);
    if (!f?.thousands) return text;
    // Stored digits stay as they are (trailing zeros, digits past a double's reach).
    const plain = /^([+-]?)(\d+)(\.\d*)?$/.exec(text.trim());
    return plain ? `${plain[1] === "-" ? "-" : ""}${plain[2].replace(/\B(?=(\d{3})+$)/g, ",")}${plain[3] ?? ""}` : groupDigits(n, null, true);
  }
  return text;
}

// ---- accumulators ---------------------------------------------------------

const PLAIN_NUMBER = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/** Scaled units as decimal text: 12345n at scale 2 is "123.45". */
function unitsText(units: bigint, scale: number): string {
  if (!scale) return units.toString();
  const neg = units < 0n;
  const digits = (neg ? -units : units).toString().padStart(scale + 1, "0");
  return decimalText(decimalOf(`${neg ? "-" : ""}${digits.slice(0, -scale)}.${digits.slice(-scale)}`));
}

export class Accumulator {
  count = 0; numbers = 0; min: number | string | null = null; max: number | string | null = null; distinct = new Set<string>();
  /** Fraction digits of the most precise number added. */
  scale = 0;
  // numbers add up exactly, as the database does: a float sum of cents is off in the last digits.
  // The total is kept in units of the finest scale seen; forms with an exponent add up apart.
  private units = 0n;
  private other: Dec | null = null;
  private minText = "";
  private maxText = "";
  /** `distinct` is kept only when asked for: on large reports it is most of the memory. */
  constructor(readonly kind: Kind, readonly keepDistinct = true) {}
  get sum(): number { return Number(this.sumText() ?? 0); }
  add(text: string | null, iso?: string): void {
    if (text == null) return;
    this.count++;
    if (this.keepDistinct) this.distinct.add(text);
    if (this.kind === "number" && text.trim() !== "") {
      const t = text.trim();
      const n = Number(t);
      if (Number.isFinite(n)) {
        const m = PLAIN_NUMBER.exec(t);
        if (m) {
          const frac = m[3] ?? "";
          if (frac.length > this.scale) {
            this.units *= 10n ** BigInt(frac.length - this.scale);
            this.scale = frac.length;
          }
          this.units += BigInt(`${m[1]}${m[2] || "0"}${frac.padEnd(this.scale, "0")}`);
        } else {
          const d = parseDecimal(t);
          if (d) this.other = this.other ? this.other.plus(d) : d;
        }
        this.numbers++;
        if (this.min == null || n < (this.min as number)) { this.min = n; this.minText = t; }
        if (this.max == null || n > (this.max as number)) { this.max = n; this.maxText = t; }
        return;
      }
    }
    const v = this.kind === "date" && iso ? iso : text;
    if (this.min == null || v < this.min) this.min = v;
    if (this.max == null || v > this.max) this.max = v;
  }
  private sumText(): string | null {
    if (!this.numbers) return null;
    const plain = unitsText(this.units, this.scale);
    return this.other ? decimalText(this.other.plus(decimalOf(plain))) : plain;
  }
  /** The exact decimal text of a numeric aggregate (null when it has none). */
  exact(a: string): string | null {
    switch (a) {
      case "count": return String(this.count);
      case "countDistinct": return String(this.distinct.size);
      case "sum": return this.sumText();
      case "avg": { const t = this.sumText(); return t == null ? null : decimalText(divideDecimal(decimalOf(t), this.numbers)); }
      case "min": return typeof this.min === "number" ? decimalText(decimalOf(this.minText)) : null;
      case "max": return typeof this.max === "number" ? decimalText(decimalOf(this.maxText)) : null;
    }
    return null;
  }
  result(a: string): number | string | null {
    switch (a) {
      case "count": return this.count;
      case "countDistinct": return this.distinct.size;
      case "sum":
      case "avg": { const t = this.exact(a); return t == null ? null : Number(t); }
      case "min": return this.min;
      case "max": return this.max;
    }
    return null;
  }
}

/** The sheet format showing a number as the report shows it: its decimals, its thousands separators. */
export function sheetFormat(decimals: number, thousands: boolean): string | undefined {
  if (decimals <= 0 && !thousands) return undefined;
  return `${thousands ? "#,##0" : "0"}${decimals > 0 ? `.${"0".repeat(Math.min(decimals, 30))}` : ""}`;
}

/** The number fields of an aggregate's cell: its exact value and the format its text has. */
export function aggregateNumber(acc: Accumulator, a: string, f: ColumnFormat | undefined): Pick<Cell, "number" | "exact" | "numFmt"> {
  const exact = acc.kind === "number" || a === "count" || a === "countDistinct" ? acc.exact(a) : null;
  if (exact == null) return {};
  const counted = a === "count" || a === "countDistinct";
  const decimals = counted ? 0 : f?.decimals ?? (a === "avg" ? 2 : Math.min(acc.scale, 4));
  return { number: Number(exact), exact, numFmt: sheetFormat(decimals, counted || f?.thousands !== false) };
}

/** `scale`: the most decimals among the values summed, the fewest the result shows. */
export function formatAggregate(v: number | string | null, a: string, kind: Kind, f: ColumnFormat | undefined, dateOnly: boolean, scale = 0): string {
  if (v == null) return "";
  if (typeof v === "string") return kind === "date" ? formatValue(v, v, kind, f, dateOnly) : v;
  if (a === "count" || a === "countDistinct") return usNumber(v, 0, 0, true);
  const thousands = f?.thousands !== false;
  if (f?.decimals != null) return groupDigits(v, f.decimals, thousands);
  return usNumber(v, scale, Math.max(scale, a === "avg" ? 2 : 4), thousands);
}

// ---- comparisons ----------------------------------------------------------

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
const MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];
const TIME = String.raw`(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?\s*([AaPp][Mm])?)?`;
const YMD = new RegExp(String.raw`^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})${TIME}$`);
const DM = new RegExp(String.raw`^(\d{1,2})[-/.](\d{1,2})[-/.](\d{2}|\d{4})${TIME}$`);
const DMON = new RegExp(String.raw`^(\d{1,2})[- ]+([A-Za-z]{3})[A-Za-z]*[- ]+(\d{2}|\d{4})${TIME}$`);

const pad = (n: number, w = 2) => String(n).padStart(w, "0");
const fullYear = (y: string) => (y.length === 2 ? (Number(y) < 50 ? 2000 : 1900) + Number(y) : Number(y));
function timeKey(m: RegExpMatchArray, at: number): string {
  let h = Number(m[at] ?? 0);
  const ampm = m[at + 3]?.toUpperCase();
  if (ampm === "AM" && h === 12) h = 0;
  if (ampm === "PM" && h < 12) h += 12;
  return pad(h) + pad(Number(m[at + 1] ?? 0)) + pad(Number(m[at + 2] ?? 0));
}

/** Comparison keys of a text column when every non-empty value reads as a date, else null. */
export function dateKeys(values: (string | null)[]): (string | null)[] | null {
  const texts = values.map((v) => (v == null ? "" : v.trim()));
  const present = texts.filter((t) => t !== "");
  if (!present.length) return null;
  let dayFirst = true;
  const numeric = present.map((t) => t.match(DM)).filter(Boolean) as RegExpMatchArray[];
  if (numeric.some((m) => Number(m[1]) > 12)) dayFirst = true;
  else if (numeric.some((m) => Number(m[2]) > 12)) dayFirst = false;
  const keys: (string | null)[] = [];
  for (const t of texts) {
    if (!t) { keys.push(null); continue; }
    let m = t.match(YMD);
    let y: number, mo: number, d: number;
    if (m) { y = Number(m[1]); mo = Number(m[2]); d = Number(m[3]); }
    else if ((m = t.match(DM))) { y = fullYear(m[3]); [d, mo] = dayFirst ? [Number(m[1]), Number(m[2])] : [Number(m[2]), Number(m[1])]; }
    else if ((m = t.match(DMON)) && MONTHS.includes(m[2].toUpperCase())) { y = fullYear(m[3]); mo = MONTHS.indexOf(m[2].toUpperCase()) + 1; d = Number(m[1]); }
    else return null;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
    keys.push(pad(y, 4) + pad(mo) + pad(d) + timeKey(m, 4));
  }
  return keys;
}

/** A comparer of row indexes on one column: nulls after values. */
export function columnComparer(data: ReportData, col: number): (a: number, b: number) => number {
  const kind = data.kinds[col];
  const raw = data.rows.map((r) => r[col]);
  let keys: (string | number | null)[];
  let cmp: (x: string | number, y: string | number) => number;
  if (kind === "number") {
    keys = raw.map((v) => (v == null ? null : Number(v)));
    cmp = (x, y) => (x as number) - (y as number);
  } else if (kind === "date") {
    keys = raw.map((v, i) => (v == null ? null : data.iso[i]?.[col] || v));
    cmp = (x, y) => (x < y ? -1 : x > y ? 1 : 0);
  } else {
    const dk = dateKeys(raw);
    keys = dk ? dk.map((k, i) => (raw[i] == null ? null : k ?? "")) : raw;
    cmp = dk ? (x, y) => (x < y ? -1 : x > y ? 1 : 0) : (x, y) => collator.compare(String(x), String(y));
  }
  return (a, b) => {
    const x = keys[a], y = keys[b];
    if (x == null || y == null) return x == null ? (y == null ? 0 : 1) : -1;
    return cmp(x, y);
  };
}

// ---- the table layout -----------------------------------------------------

interface Group { key: string; label: string; first: number; rows: number[]; children: Group[] }

export function tableLayout(def: ReportDefinition, data: ReportData, limit = Infinity): GridModel {
  if (!def.columns.length) return problemGrid("Choose the columns of the report (Layout › Columns).");
  const named = [...def.columns.map((c) => c.field), ...def.groups, ...def.sortBy.map((k) => k.field)];
  const missing = named.find((n) => !data.columns.includes(n));
  if (missing) return problemGrid(`The query has no column ${missing}. Run the query again or remove it from the layout.`);
  const idx = (c: string) => data.columns.indexOf(c);
  const totalled = new Set(def.columns.filter((c) => c.total).map((c) => c.field));
  const fmt = (c: string) => settled(def.formats[c], totalled.has(c));
  const kind = (c: string) => data.kinds[idx(c)];
  const alignOf = (c: string): "start" | "center" | "end" => {
    const a = fmt(c)?.align;
    return a === "left" ? "start" : a === "right" ? "end" : a === "center" ? "center" : kind(c) === "number" ? "end" : "start";
  };
  const labelOf = (c: string) => fmt(c)?.label || displayName(c);
  const n = def.columns.length;

  // row order
  let order = data.rows.map((_, i) => i);
  const sorters = def.sortBy.map((k) => ({ cmp: columnComparer(data, idx(k.field)), desc: k.desc }));
  if (sorters.length) order = [...order].sort((a, b) => {
    for (const s of sorters) { const r = s.cmp(a, b); if (r) return s.desc ? -r : r; }
    return a - b;
  });

  const cellText = (r: number, c: string) => {
    const i = idx(c);
    return formatValue(data.rows[r][i], data.iso[r]?.[i], kind(c), fmt(c), data.dateOnly.has(c));
  };
  const build = (rows: number[], depth: number): Group[] => {
    if (depth >= def.groups.length) return [];
    const col = def.groups[depth];
    const i = idx(col);
    const byKey = new Map<string, Group>();
    for (const r of rows) {
      const v = data.rows[r][i];
      const key = v == null ? "\u0000null" : v;
      let g = byKey.get(key);
      if (!g) byKey.set(key, (g = { key, label: v == null ? "(blank)" : cellText(r, col), first: r, rows: [], children: [] }));
      g.rows.push(r);
    }
    const groups = [...byKey.values()];
    const cmp = columnComparer(data, i);
    const own = def.sortBy.find((k) => k.field === col);
    if (own || def.sortGroups !== "query") {
      const desc = own ? own.desc : def.sortGroups === "desc";
      groups.sort((a, b) => { const r = cmp(a.first, b.first); return desc ? -r : r; });
    }
    for (const g of groups) g.children = build(g.rows, depth + 1);
    return groups;
  };

  const head: (Cell | null)[][] = [def.columns.map((c) => ({ text: c.label || labelOf(c.field), role: "colHeader" as Role, align: alignOf(c.field) }))];
  const body: (Cell | null)[][] = [];
  const outline: OutlineRow[] = [];
  let bodyRowCount = 0;
  const push = (row: (Cell | null)[], o: OutlineRow) => {
    bodyRowCount++;
    if (body.length < limit) { body.push(row); outline.push(o); }
  };
  const totals = def.columns.filter((c) => c.total);
  const aggregates = (rows: number[], role: Role): Cell[] => def.columns.map((c) => {
    if (!c.total) return { text: "", role };
    const acc = new Accumulator(kind(c.field), c.total === "countDistinct");
    const i = idx(c.field);
    for (const r of rows) acc.add(data.rows[r][i], data.iso[r]?.[i]);
    const v = acc.result(c.total);
    return { text: formatAggregate(v, c.total, kind(c.field), fmt(c.field), data.dateOnly.has(c.field), acc.scale), role, align: alignOf(c.field), ...aggregateNumber(acc, c.total, fmt(c.field)) };
  });
  const labelled = (cells: Cell[], text: string, role: Role): Cell[] => {
    const at = def.columns.findIndex((c) => !c.total);
    if (at >= 0) cells[at] = { text, role, align: "start" };
    return cells;
  };
  const detailCells = (r: number): (Cell | null)[] => def.columns.map((c) => {
    const i = idx(c.field);
    const cell: Cell = { text: cellText(r, c.field), role: "detail", align: alignOf(c.field) };
    const v = data.rows[r][i];
    const t = kind(c.field) === "number" && v != null ? v.trim() : "";
    if (t !== "" && Number.isFinite(Number(t))) {
      const f = fmt(c.field);
      const plain = PLAIN_NUMBER.exec(t);
      // the database's own text is exact; only other forms are written out again
      cell.exact = plain ? t.replace(/^\+/, "") : decimalText(decimalOf(t));
      cell.number = Number(t);
      cell.numFmt = sheetFormat(f?.decimals ?? (plain?.[3]?.length ?? 0), !!f?.thousands);
    }
    if (kind(c.field) === "date" && data.iso[r]?.[i]) { cell.iso = data.iso[r][i]; cell.dateOnly = data.dateOnly.has(c.field); }
    return cell;
  });
  let groupCount = 0;

  // Repeated values of the first columns (up to the first total) merge over
  // their runs, nested column by column; runs may get subtotals or, when
  // folded, a summary row.
  const firstTotal = def.columns.findIndex((c) => c.total);
  const merged = def.mergeRepeated ? Math.min(firstTotal < 0 ? n : firstTotal, n - 1) : 0;
  const runSubtotals = def.subtotals && totals.length > 0;
  type Line = { cells: (Cell | null)[]; o: OutlineRow };
  const mergeRuns = (rows: number[], k: number, parents: string[], outer: number, out: Line[]) => {
    const i = idx(def.columns[k].field);
    for (let a = 0; a < rows.length;) {
      let b = a + 1;
      while (b < rows.length && data.rows[rows[b]][i] === data.rows[rows[a]][i]) b++;
      const run = rows.slice(a, b);
      a = b;
      const foldable = k === 0 && def.collapseGroups && run.length > 1;
      const id = foldable ? `g${++groupCount}` : null;
      const inner = id ? [...parents, id] : parents;
      const at = out.length;
      if (k + 1 < merged) mergeRuns(run, k + 1, inner, run.length, out);
      else for (const r of run) out.push({ cells: detailCells(r), o: { level: inner.length, group: null, parents: inner, summary: null } });
      const value = data.rows[run[0]][i] == null ? "(blank)" : cellText(run[0], def.columns[k].field);
      const subtotal = runSubtotals && run.length > 1 && !(k > 0 && run.length === outer);
      if (id && !subtotal) {
        const sums = aggregates(run, "subtotal");
        out.push({ cells: sums.map((c, j) => (j === 0 ? null : j <= k ? { text: "", role: "subtotal" as Role } : c)), o: { level: parents.length, group: null, parents, summary: id } });
      }
      const head = out[at].cells[k]!;
      const span = out.length - at;
      if (span > 1) head.rowSpan = span;
      for (let j = at + 1; j < out.length; j++) out[j].cells[k] = null;
      if (id) { head.group = id; out[at].o.group = id; }
      if (subtotal) {
        const sums = aggregates(run, "subtotal");
        const label: Cell = { text: `Total ${value}`, role: "subtotalLabel", align: "start" };
        if (firstTotal - k > 1) label.colSpan = firstTotal - k;
        if (id) label.group = id;
        out.push({ cells: sums.map((c, j) => (j < k ? null : j === k ? label : j < firstTotal ? null : c)), o: { level: parents.length, group: null, parents, summary: null } });
      }
    }
  };
  const details = (rows: number[], parents: string[]) => {
    if (merged < 1) { for (const r of rows) push(detailCells(r), { level: parents.length, group: null, parents, summary: null }); return; }
    const lines: Line[] = [];
    mergeRuns(rows, 0, parents, 0, lines);
    for (const l of lines) push(l.cells, l.o);
  };
  const walk = (groups: Group[], depth: number, parents: string[]) => {
    for (const g of groups) {
      const id = `g${++groupCount}`;
      const headCell: Cell = { text: `${labelOf(def.groups[depth])}: ${g.label}`, role: "groupHeader", colSpan: n, level: depth };
      if (def.collapseGroups) headCell.group = id;
      push([headCell, ...Array(n - 1).fill(null)], { level: depth, group: def.collapseGroups ? id : null, parents, summary: null });
      const inner = def.collapseGroups ? [...parents, id] : parents;
      if (g.children.length) walk(g.children, depth + 1, inner);
      else details(g.rows, inner);
      if (def.subtotals && totals.length) push(labelled(aggregates(g.rows, "subtotal"), `Total ${g.label}`, "subtotalLabel"), { level: depth + 1, group: null, parents: inner, summary: null });
    }
  };
  if (def.groups.length) walk(build(order, 0), 0, []);
  else details(order, []);
  if (def.grandTotals && totals.length) push(labelled(aggregates(order, "total"), "Grand total", "totalLabel"), { level: 0, group: null, parents: [], summary: null });

  const grid: GridModel = { head, body, columnCount: n, rowCount: data.rows.length, bodyRowCount, problem: null };
  if (def.collapseGroups && groupCount) {
    grid.outline = outline;
    grid.outlineSummary = !def.groups.length && def.subtotals && totals.length ? "below" : "above";
  }
  return grid;
}

export function layoutGrid(def: ReportDefinition, data: ReportData, limit = Infinity): GridModel {
  if (def.layout === "matrix") return matrixLayout(def, data, limit);
  return tableLayout(def, data, limit);
}
