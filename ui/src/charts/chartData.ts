// What a chart draws: its settings, the grouped series of the rows the grid
// shows, the value axis' ticks and the texts of its numbers.
import type { ColumnKind } from "../grid/types";

export type ChartType = "bar" | "barH" | "line" | "area" | "pie" | "scatter";
export type ChartAggregate = "sum" | "avg" | "min" | "max" | "count";
export type ChartSort = "rows" | "category" | "valueDesc" | "valueAsc";

export const CHART_TYPES: Array<[ChartType, string]> = [
  ["bar", "Columns"], ["barH", "Bars"], ["line", "Line"], ["area", "Area"], ["pie", "Pie"], ["scatter", "Scatter"],
];
export const AGGREGATES: Array<[ChartAggregate, string]> = [
  ["sum", "Sum"], ["avg", "Average"], ["min", "Minimum"], ["max", "Maximum"], ["count", "Count of rows"],
];
export const SORTS: Array<[ChartSort, string]> = [
  ["rows", "As in the grid"], ["category", "By category"], ["valueDesc", "Largest first"], ["valueAsc", "Smallest first"],
];

export interface ChartSettings {
  type: ChartType;
  x: number;
  ys: number[];
  aggregate: ChartAggregate;
  sort: ChartSort;
  limit: number;
  /** The category and values before a switch to Scatter, given back on leaving it. */
  beforeScatter?: { x: number; ys: number[] };
}

export const MAX_SERIES = 8;
export const MAX_DOTS = 20_000;

/** The cells a chart reads: rows in the grid's order, NULL as null. */
export interface ChartInput {
  columns: string[];
  kinds: ColumnKind[];
  rows: Array<Array<string | null>>;
}

export interface Series {
  name: string;
  values: number[];
}

export interface ChartData {
  categories: string[];
  series: Series[];
  points: Array<[number, number]>;
  leftOut: number;
}

export function defaultSettings(input: Pick<ChartInput, "kinds">): ChartSettings {
  const { kinds } = input;
  const firstText = kinds.findIndex((k) => k !== "number");
  const x = firstText >= 0 ? firstText : 0;
  const y = kinds.findIndex((k, i) => k === "number" && i !== x);
  const date = kinds[x] === "date";
  return { type: date ? "line" : "bar", x, ys: y >= 0 ? [y] : [], aggregate: "sum", sort: date ? "category" : "rows", limit: 30 };
}

/** The settings after choosing a chart type. A scatter plot takes two number
 * columns: the values already chosen become X and Y when the category is no number. */
export function withType(input: Pick<ChartInput, "kinds">, s: ChartSettings, type: ChartType): ChartSettings {
  if (type !== "scatter") {
    const { beforeScatter, ...rest } = s;
    return s.type === "scatter" && beforeScatter ? { ...rest, ...beforeScatter, type } : { ...rest, type };
  }
  if (s.type === "scatter") return s;
  const numbers = input.kinds.map((k, i) => (k === "number" ? i : -1)).filter((i) => i >= 0);
  const chosen = s.ys.filter((y) => input.kinds[y] === "number");
  const x = input.kinds[s.x] === "number" ? s.x : chosen.length >= 2 ? chosen[0] : numbers.find((i) => !chosen.includes(i)) ?? chosen[0] ?? s.x;
  const y = chosen.find((i) => i !== x) ?? numbers.find((i) => i !== x);
  return { ...s, type, x, ys: y === undefined ? [] : [y], beforeScatter: { x: s.x, ys: s.ys } };
}

/** A cell as a number: commas removed; null when it is none. */
export function numberOf(text: string | null): number | null {
  if (text === null) return null;
  const t = text.replace(/,/g, "").trim();
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

const AGG_NAME: Record<ChartAggregate, string> = { sum: "sum", avg: "avg", min: "min", max: "max", count: "count" };

function seriesName(column: string, aggregate: ChartAggregate): string {
  return aggregate === "sum" ? column : `${AGG_NAME[aggregate]}(${column})`;
}

const collator = new Intl.Collator(undefined, { numeric: true });

export function chartData(input: ChartInput, s: ChartSettings): ChartData {
  const limitSetting = Math.max(2, Math.min(500, Math.round(s.limit) || 30));
  if (s.type === "scatter") {
    const y = s.ys[0];
    const points: Array<[number, number]> = [];
    if (y !== undefined)
      for (const row of input.rows) {
        const a = numberOf(row[s.x] ?? null);
        const b = numberOf(row[y] ?? null);
        if (a !== null && b !== null) points.push([a, b]);
      }
    return { categories: [], series: [], points, leftOut: 0 };
  }
  // Groups in the order of first appearance.
  const index = new Map<string, number>();
  const groups: number[][] = [];
  input.rows.forEach((row, r) => {
    const cell = row[s.x];
    const key = cell === null || cell === undefined ? "(null)" : cell;
    let g = index.get(key);
    if (g === undefined) {
      g = groups.length;
      index.set(key, g);
      groups.push([]);
    }
    groups[g].push(r);
  });
  let categories = [...index.keys()];
  const ys = s.ys.slice(0, MAX_SERIES);
  let series: Series[] = ys.length
    ? ys.map((col) => ({
        name: seriesName(input.columns[col] ?? `column ${col + 1}`, s.aggregate),
        values: groups.map((rows) => aggregateOf(rows.map((r) => numberOf(input.rows[r][col] ?? null)).filter((n): n is number => n !== null), s.aggregate)),
      }))
    : [{ name: "Rows", values: groups.map((rows) => rows.length) }];

  // Order
  const order = categories.map((_, i) => i);
  if (s.sort === "category") {
    if (input.kinds[s.x] === "number") order.sort((a, b) => (numberOf(categories[a]) ?? 0) - (numberOf(categories[b]) ?? 0));
    else order.sort((a, b) => collator.compare(categories[a], categories[b]));
  } else if (s.sort === "valueDesc") order.sort((a, b) => series[0].values[b] - series[0].values[a]);
  else if (s.sort === "valueAsc") order.sort((a, b) => series[0].values[a] - series[0].values[b]);
  const pick = (idx: number[]) => {
    categories = idx.map((i) => categories[i]);
    series = series.map((se) => ({ ...se, values: idx.map((i) => se.values[i]) }));
  };
  pick(order);

  // Limit
  const shown = s.type === "pie" ? Math.min(limitSetting, 8) : limitSetting;
  let leftOut = 0;
  if (categories.length > shown) {
    leftOut = categories.length - shown;
    if (s.type === "pie") {
      const byValue = categories.map((_, i) => i).sort((a, b) => series[0].values[b] - series[0].values[a]);
      const keep = new Set(byValue.slice(0, shown - 1));
      const kept = categories.map((_, i) => i).filter((i) => keep.has(i));
      const rest = categories.map((_, i) => i).filter((i) => !keep.has(i));
      leftOut = rest.length;
      categories = [...kept.map((i) => categories[i]), "Other"];
      series = series.map((se) => ({ ...se, values: [...kept.map((i) => se.values[i]), rest.reduce((sum, i) => sum + se.values[i], 0)] }));
    } else {
      categories = categories.slice(0, shown);
      series = series.map((se) => ({ ...se, values: se.values.slice(0, shown) }));
    }
  }
  return { categories, series, points: [], leftOut };
}

function aggregateOf(values: number[], a: ChartAggregate): number {
  if (a === "count") return values.length;
  if (!values.length) return 0;
  switch (a) {
    case "sum": return values.reduce((x, y) => x + y, 0);
    case "avg": return values.reduce((x, y) => x + y, 0) / values.length;
    case "min": return values.reduce((x, y) => Math.min(x, y));
    case "max": return values.reduce((x, y) => Math.max(x, y));
  }
}

const round12 = (v: number) => Number(v.toPrecision(12));

/** Nice ticks over [min, max] for about `intervals` steps. */
export function niceTicks(min: number, max: number, intervals = 5): number[] {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return [0, 1];
  if (min > max) [min, max] = [max, min];
  if (min === max) {
    if (min === 0) max = 1;
    else if (min > 0) min = 0;
    else max = 0;
  }
  const step = (max - min) / intervals;
  const power = Math.pow(10, Math.floor(Math.log10(step)));
  let tick = power * 10;
  for (const m of [1, 2, 5, 10]) if (m * power >= step * (1 - 1e-12)) { tick = m * power; break; }
  const first = Math.floor(min / tick + 1e-9);
  const last = Math.ceil(max / tick - 1e-9);
  const out: number[] = [];
  for (let k = first; k <= last && out.length < 1000; k++) out.push(round12(k * tick));
  return out;
}

/** The value axis of columns, bars, lines and areas: always holding 0. */
export function valueTicks(series: Series[]): number[] {
  let min = 0;
  let max = 0;
  for (const s of series) for (const v of s.values) { if (v < min) min = v; if (v > max) max = v; }
  return niceTicks(min, max, 5);
}

const grouped = (v: number, decimals: number) => v.toLocaleString("en-US", { maximumFractionDigits: decimals });

/** Tick and tooltip numbers: B, M and K for the large ones. */
export function chartNumber(v: number): string {
  const a = Math.abs(v);
  const scaled = (div: number, oneDecimalBelow: number, suffix: string) =>
    `${(v / div).toLocaleString("en-US", { maximumFractionDigits: a < oneDecimalBelow ? 1 : 0 })}${suffix}`;
  if (a >= 1e9) return scaled(1e9, 1e10, "B");
  if (a >= 1e6) return scaled(1e6, 1e7, "M");
  if (a >= 1e4) return scaled(1e3, 1e5, "K");
  return grouped(v, a < 1 ? 4 : 2);
}

export function chartTitle(input: Pick<ChartInput, "columns">, s: ChartSettings): string {
  const values = s.type === "scatter" ? (input.columns[s.ys[0]] ?? "rows") : s.ys.length ? s.ys.slice(0, MAX_SERIES).map((c) => input.columns[c]).join(", ") : "rows";
  return `${values} by ${input.columns[s.x] ?? ""}`;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The line under the options. */
export function rowsNote(rows: number, data: ChartData, type: ChartType): string {
  let t = `${rows.toLocaleString("en-US")} row${rows === 1 ? "" : "s"} of the grid (its filter applies).`;
  if (data.leftOut > 0) {
    const k = data.leftOut;
    t += type === "pie"
      ? ` ${k} more ${plural(k, "category is", "categories are")} in Other.`
      : ` ${k} more ${plural(k, "category is", "categories are")} not shown.`;
  }
  return t;
}

/** A chart title as a file name: runs of unsafe characters as one underscore, 80 characters. */
export function chartFileName(title: string, extension: string): string {
  return `${[...title.replace(/[<>:"/\\|?*]+/g, "_")].slice(0, 80).join("")}.${extension}`;
}

export function cut(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max - 1).join("") + "…" : text;
}

// A generous width of a label in the 11 px axis text.
export function labelWidth(text: string): number {
  let w = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    w += c >= 0x2e80 ? 11 : /[MWmw@%]/.test(ch) ? 10.5 : /[A-Z]/.test(ch) ? 8 : /[il.,:;'|!]/.test(ch) ? 3.5 : 6.5;
  }
  return w;
}

/**
 * The category axis's labels: whole and level while every one fits its
 * band, else turned and cut (the full text is in the tooltip), every k-th
 * one only where bands are too narrow to keep turned labels apart.
 */
export function categoryLabels(categories: string[], bandwidth: number, horizontal: boolean): { labels: string[]; rotate: boolean } {
  if (horizontal) {
    const every = Math.max(1, Math.ceil(14 / bandwidth));
    return { labels: categories.map((c, i) => (i % every === 0 ? cut(c, 18) : "")), rotate: false };
  }
  if (categories.every((c) => labelWidth(c) <= bandwidth - 6)) return { labels: [...categories], rotate: false };
  const every = Math.max(1, Math.ceil(18 / bandwidth));
  return { labels: categories.map((c, i) => (i % every === 0 ? cut(c, 14) : "")), rotate: true };
}
