// Profiling one column of rows already read: counts, shapes, lengths,
// statistics, histogram bins, formats and outliers. Distinct values are
// counted once per column in one map that every measure reuses.
import type { ColumnKind } from "../grid/types";

export interface Bin {
  from: number;
  to: number;
  count: number;
}

export interface Spread {
  min: number;
  max: number;
  mean: number;
  median: number;
  q1: number;
  q3: number;
  stddev: number;
  variance: number;
}

export interface Outliers {
  low: number;
  high: number;
  below: number;
  above: number;
  beyond3Sigma: number;
  examples: string[];
}

export interface Counted {
  value: string;
  count: number;
}

export type Measure = "value" | "date" | "length";

export interface ColumnProfile {
  column: number;
  name: string;
  dataType: string;
  kind: ColumnKind;
  rows: number;
  nulls: number;
  values: number;
  distinct: number;
  unique: number;
  repeated: number;
  nullRate: number;
  cardinality: number;
  top: Counted[];
  partial: boolean;
  patterns: Counted[];
  patternCount: number;
  mode?: Counted;
  formats: Counted[];
  digits?: { integer: number; fraction: number };
  withTime?: number;
  padded: number;
  blank: number;
  measure: Measure;
  spread?: Spread;
  length?: { min: number; max: number; mean: number; median: number; bins: Bin[] };
  histogram: Bin[];
  outliers?: Outliers;
}

export interface ColumnInput {
  column: number;
  name: string;
  dataType: string;
  kind: ColumnKind;
  /** The cells of the chosen rows: null for NULL. */
  cells: Array<string | null>;
  /** ISO forms of date cells, by the same index. */
  iso?: Array<string | undefined>;
  /** Indexes of cells that are only a preview of a large value. */
  partialCells?: boolean;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Values seen as often come in the column's own order, as the database's
// mode() takes the first of them: numbers by value, dates by time.
function topOf(map: Map<string, number>, n: number, order: (a: string, b: string) => number = byText): Counted[] {
  const all: Counted[] = [];
  for (const [value, count] of map) all.push({ value, count });
  all.sort((a, b) => b.count - a.count || order(a.value, b.value));
  return all.slice(0, n);
}

function valueOrder(kind: ColumnInput["kind"], isoOf: Map<string, string>): (a: string, b: string) => number {
  if (kind === "number") return (a, b) => Number(a) - Number(b) || byText(a, b);
  if (kind === "date") {
    const at = (v: string) => { const iso = isoOf.get(v); const t = iso ? dateMs(iso) : NaN; return Number.isNaN(t) ? Infinity : t; };
    return (a, b) => at(a) - at(b) || byText(a, b);
  }
  return byText;
}

/** The shape of a text: A upper-case, a other letters, 9 digits. */
export function shapeOf(value: string): string {
  const chars = [...value];
  let out = "";
  for (const ch of chars.slice(0, 30)) {
    if (/\p{Lu}/u.test(ch)) out += "A";
    else if (/\p{L}/u.test(ch)) out += "a";
    else if (/\p{Nd}/u.test(ch)) out += "9";
    else out += ch;
  }
  return chars.length > 30 ? out + "…" : out;
}

export function quantile(sorted: number[], p: number): number {
  if (!sorted.length) return NaN;
  const pos = (sorted.length - 1) * p;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
}

export function spreadOf(sorted: number[]): Spread | undefined {
  const n = sorted.length;
  if (!n) return undefined;
  let sum = 0;
  for (const v of sorted) sum += v;
  const mean = sum / n;
  let sq = 0;
  for (const v of sorted) sq += (v - mean) * (v - mean);
  const variance = n > 1 ? sq / (n - 1) : 0;
  return {
    min: sorted[0], max: sorted[n - 1], mean, median: quantile(sorted, 0.5), q1: quantile(sorted, 0.25), q3: quantile(sorted, 0.75),
    stddev: Math.sqrt(variance), variance,
  };
}

function niceStep(raw: number): number {
  if (!(raw > 0)) return 1;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * power >= raw * (1 - 1e-12)) return m * power;
  return 10 * power;
}

/** Histogram bins of a sorted list; `round` false for dates. */
export function histogram(sorted: number[], round = true): Bin[] {
  const n = sorted.length;
  if (!n) return [];
  const min = sorted[0];
  const max = sorted[n - 1];
  if (min === max) return [{ from: min, to: max, count: n }];
  const target = Math.min(30, Math.max(5, Math.ceil(Math.floor(Math.log2(n)) + 1)));
  const integer = round && sorted.every((v) => Number.isInteger(v));
  let start: number;
  let width: number;
  let single = false;
  if (integer && max - min + 1 <= 30) {
    start = min;
    width = 1;
    single = true;
  } else if (!round) {
    start = min;
    width = (max - min) / target;
  } else {
    width = niceStep((max - min) / target);
    if (integer) width = Math.max(1, Math.round(width));
    start = Math.floor(min / width) * width;
  }
  const count = !round ? target : Math.max(1, Math.min(60, Math.floor((max - start) / width) + 1));
  const bins: Bin[] = [];
  for (let i = 0; i < count; i++) {
    const from = start + i * width;
    bins.push({ from, to: single ? from : !round && i === count - 1 ? max : from + width, count: 0 });
  }
  for (const v of sorted) {
    let i = Math.floor((v - start) / width);
    if (i < 0) i = 0;
    if (i >= count) i = count - 1;
    bins[i].count++;
  }
  return bins;
}

export function outliersOf(sorted: number[], s: Spread, example: (v: number) => string): Outliers | undefined {
  if (sorted.length < 4) return undefined;
  const iqr = s.q3 - s.q1;
  const low = s.q1 - 1.5 * iqr;
  const high = s.q3 + 1.5 * iqr;
  let below = 0;
  let above = 0;
  let beyond = 0;
  for (const v of sorted) {
    if (v < low) below++;
    if (v > high) above++;
    if (s.stddev > 0 && Math.abs(v - s.mean) > 3 * s.stddev) beyond++;
  }
  const examples: string[] = [];
  const seen = new Set<number>();
  for (let i = 0; i < sorted.length && examples.length < 5 && sorted[i] < low; i++) {
    if (seen.has(sorted[i])) continue;
    seen.add(sorted[i]);
    examples.push(example(sorted[i]));
  }
  for (let i = sorted.length - 1; i >= 0 && examples.length < 10 && sorted[i] > high; i--) {
    if (seen.has(sorted[i])) continue;
    seen.add(sorted[i]);
    examples.push(example(sorted[i]));
  }
  return { low, high, below, above, beyond3Sigma: beyond, examples };
}

// Named formats of texts, in the order they are tried.
const DATE = String.raw`(?:\d{4}[-/.]\d{1,2}[-/.]\d{1,2}|\d{1,2}[-/.]\d{1,2}[-/.]\d{2,4}|\d{1,2}-[A-Za-z]{3}-\d{2,4})`;
const TIME = String.raw`\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:\s?[AaPp][Mm])?`;
const FORMAT_TESTS: Array<[string, RegExp]> = [
  ["Whole numbers", /^[+-]?\d+$/],
  ["Decimal numbers", /^[+-]?(?:\d+[.,]\d*|[.,]\d+|\d+)(?:[eE][+-]?\d+)?$/],
  ["Dates", new RegExp(`^${DATE}$`)],
  ["Dates with time", new RegExp(`^${DATE}[ T]${TIME}(?:Z|[+-]\\d{2}(?::?\\d{2})?)?$`)],
  ["Times", new RegExp(`^${TIME}$`)],
  ["Yes/No", /^(?:y|n|yes|no|true|false|t|f)$/i],
  ["E-mail addresses", /^[^\s@]+@[^\s@]+\.[^\s@]+$/],
  ["Web addresses", /^(?:https?|ftps?):\/\/\S+$/i],
  ["UUIDs", /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-f]{32})$/i],
  ["Hexadecimal", /^(?:0x)?[0-9a-f]{16,}$/i],
  ["JSON", /^(?:\{[\s\S]*\}|\[[\s\S]*\])$/],
  ["Codes (letters and digits)", /^(?=[\w-]*\p{L})(?=[\w-]*\d)[\p{L}\d_-]+$/u],
  ["Words", /^[\p{L}'-]+$/u],
];

export function formatName(value: string): string {
  const t = value.trim();
  if (!t) return "Spaces only";
  for (const [name, re] of FORMAT_TESTS) if (re.test(t)) return name;
  return "Text";
}

/** A date cell's ISO form as local time in ms (a bare date is local midnight). */
export function dateMs(iso: string): number {
  const bare = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(iso);
  if (bare) return new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3])).getTime();
  const t = /^(\d{4,})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$/.exec(iso);
  if (!t) return Date.parse(iso);
  if (t[8]) return Date.parse(iso.replace(" ", "T"));
  const ms = t[7] ? Number(t[7].slice(0, 3).padEnd(3, "0")) : 0;
  return new Date(Number(t[1]), Number(t[2]) - 1, Number(t[3]), Number(t[4]), Number(t[5]), Number(t[6] ?? 0), ms).getTime();
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDateText(ms: number): string {
  const d = new Date(ms);
  const day = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  const midnight = d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0 && d.getMilliseconds() === 0;
  return midnight ? day : `${day} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

const codePoints = (s: string) => {
  let n = 0;
  for (const _ of s) n++;
  return n;
};

export function profileColumn(input: ColumnInput): ColumnProfile {
  const { kind } = input;
  const rows = input.cells.length;
  const counts = new Map<string, number>();
  const isoOf = new Map<string, string>();
  const valueIdx: number[] = [];
  input.cells.forEach((v, i) => {
    if (v === null) return;
    valueIdx.push(i);
    counts.set(v, (counts.get(v) ?? 0) + 1);
    const iso = input.iso?.[i];
    if (kind === "date" && iso && !isoOf.has(v)) isoOf.set(v, iso);
  });
  const values = valueIdx.length;
  const nulls = rows - values;
  let unique = 0;
  for (const c of counts.values()) if (c === 1) unique++;
  const distinct = counts.size;
  const top = topOf(counts, 10, valueOrder(kind, isoOf));
  const p: ColumnProfile = {
    column: input.column, name: input.name, dataType: input.dataType, kind, rows, nulls, values, distinct, unique,
    repeated: distinct - unique, nullRate: rows ? nulls / rows : 0, cardinality: values ? distinct / values : 0, top,
    partial: !!input.partialCells, patterns: [], patternCount: 0, mode: top[0] && top[0].count > 1 ? top[0] : undefined,
    formats: [], padded: 0, blank: 0, measure: kind === "number" ? "value" : kind === "date" ? "date" : "length", histogram: [],
  };

  if (kind !== "binary") {
    const shapes = new Map<string, number>();
    for (const [v, c] of counts) {
      const s = shapeOf(v);
      shapes.set(s, (shapes.get(s) ?? 0) + c);
    }
    p.patterns = topOf(shapes, 10);
    p.patternCount = shapes.size;
  }

  // Lengths in code points.
  const lengths: number[] = [];
  for (const [v, c] of counts) {
    const n = codePoints(v);
    for (let k = 0; k < c; k++) lengths.push(n);
  }
  lengths.sort((a, b) => a - b);
  if (lengths.length) {
    const s = spreadOf(lengths)!;
    p.length = { min: s.min, max: s.max, mean: s.mean, median: s.median, bins: histogram(lengths) };
  }

  if (kind === "number") {
    const nums: number[] = [];
    let whole = 0;
    // how many values have each count of digits before and after the point
    const shapes = new Map<string, number>();
    for (const i of valueIdx) {
      const text = input.cells[i]!;
      const n = Number(text);
      if (Number.isFinite(n)) nums.push(n);
      const bare = text.trim().replace(/^[+-]/, "").replace(/[eE][+-]?\d+$/, "");
      const [ip, fp = ""] = bare.split(".");
      const integer = ip.replace(/^0+(?=\d)/, "");
      if (!fp.length) whole++;
      const key = `${integer.length}.${fp.length}`;
      shapes.set(key, (shapes.get(key) ?? 0) + 1);
    }
    let seen: [string, number] = ["0.0", 0];
    for (const e of shapes) if (e[1] > seen[1]) seen = e;
    const [intDigits, fracDigits] = seen[0].split(".").map(Number);
    nums.sort((a, b) => a - b);
    p.formats = [{ value: "Whole numbers", count: whole }, { value: "Decimal numbers", count: values - whole }].filter((f) => f.count > 0);
    p.digits = { integer: intDigits, fraction: fracDigits };
    p.spread = spreadOf(nums);
    p.histogram = histogram(nums);
    if (p.spread) p.outliers = outliersOf(nums, p.spread, (v) => String(Number(v.toPrecision(15))));
  } else if (kind === "date") {
    const times: number[] = [];
    let withTime = 0;
    for (const i of valueIdx) {
      const iso = input.iso?.[i] || input.cells[i]!;
      const t = dateMs(iso);
      if (!Number.isFinite(t)) continue;
      times.push(t);
      const d = new Date(t);
      if (d.getHours() || d.getMinutes() || d.getSeconds() || d.getMilliseconds()) withTime++;
    }
    times.sort((a, b) => a - b);
    p.withTime = withTime;
    p.formats = [{ value: "Dates", count: times.length - withTime }, { value: "Dates with time", count: withTime }].filter((f) => f.count > 0);
    p.spread = spreadOf(times);
    p.histogram = histogram(times, false);
    if (p.spread) p.outliers = outliersOf(times, p.spread, localDateText);
  } else {
    if (kind !== "binary") {
      const formats = new Map<string, number>();
      for (const [v, c] of counts) {
        const name = formatName(v);
        formats.set(name, (formats.get(name) ?? 0) + c);
      }
      p.formats = topOf(formats, 15);
    }
    for (const [v, c] of counts) {
      if (v !== v.trim()) p.padded += c;
      if (!v.trim()) p.blank += c;
    }
    p.spread = spreadOf(lengths);
    p.histogram = p.length?.bins ?? [];
    if (p.spread) p.outliers = outliersOf(lengths, p.spread, (v) => `${v} characters`);
  }
  return p;
}

export function cardinalityWords(p: Pick<ColumnProfile, "values" | "distinct" | "unique">): string {
  if (!p.values) return "No values";
  if (p.distinct === 1) return "One value (constant)";
  if (p.unique === p.values) return "All values different (a key?)";
  const r = p.distinct / p.values;
  if (r >= 0.9) return "High: nearly all different";
  if (r >= 0.1) return "Medium";
  return p.distinct <= 50 ? "Low: a few categories" : "Low: many repeats";
}
