// The content of one column's profile, shared by the window, Print, Word
// and PDF: tiles, then sections of figures, notes, histograms and tables.
import type { Bin, ColumnProfile } from "./profileColumn";
import { cardinalityWords } from "./profileColumn";
import { countText, cutText, dateText, daysText, figure, percent, rate } from "./texts";

export interface Figure {
  label: string;
  value: string;
  tip?: string;
}

export interface CountTable {
  caption: string;
  rows: Array<{ value: string; full: string; count: number; whole: string }>;
  whole: number;
  mono?: boolean;
}

export interface HistogramView {
  bins: Bin[];
  label(v: number): string;
  single: boolean;
}

export interface Section {
  title: string;
  intro?: string;
  figures: Figure[];
  note?: string;
  histogram?: HistogramView;
  table?: CountTable;
  /** The window adds a bar of this share. */
  bar?: number;
}

export interface Tile {
  label: string;
  value: string;
  note: string;
  tip: string;
  ring?: number;
}

const measureWhat = (p: ColumnProfile) => (p.measure === "date" ? "dates" : p.measure === "length" ? "lengths (characters)" : "values");

function measureText(p: ColumnProfile, v: number): string {
  return p.measure === "date" ? dateText(v) : figure(v);
}
function measureDiff(p: ColumnProfile, v: number): string {
  return p.measure === "date" ? daysText(v) : figure(v);
}

export function tiles(p: ColumnProfile): Tile[] {
  const out: Tile[] = [
    { label: "Complete", value: percent(p.values, p.rows), note: `${countText(p.nulls)} NULL of ${countText(p.rows)}`, tip: "Values that are not NULL", ring: p.rows ? p.values / p.rows : 0 },
    { label: "Distinct", value: countText(p.distinct), note: `${countText(p.unique)} unique`, tip: "Different values; unique: values that appear exactly once" },
    { label: "Cardinality", value: p.cardinality.toFixed(3), note: cardinalityWords(p), tip: "Distinct values ÷ values (1: every value is different)" },
  ];
  if ((p.kind === "number" || p.kind === "date") && p.spread)
    out.push({ label: "Median", value: measureText(p, p.spread.median), note: `${measureText(p, p.spread.min)} … ${measureText(p, p.spread.max)}`, tip: "The middle value, between the minimum and the maximum" });
  return out;
}

export const PARTIAL_NOTE = "Some values are large (CLOB): their length and shape are of the part Tazlo IDE fetched.";

function table(caption: string, rows: Array<{ value: string; count: number }>, whole: number, mono = false): CountTable {
  return { caption, rows: rows.map((r) => ({ value: cutText(r.value, 60), full: [...r.value].slice(0, 1500).join(""), whole: r.value, count: r.count })), whole, mono };
}

function histogramView(bins: Bin[], dates: boolean): HistogramView {
  const single = bins.length > 0 && bins.every((b) => b.from === b.to);
  return { bins, single, label: (v) => (dates ? dateText(v) : figure(v)) };
}

export function sections(p: ColumnProfile): Section[] {
  const out: Section[] = [];
  const completeness: Figure[] = [
    { label: "Rows", value: countText(p.rows) },
    { label: "Values", value: countText(p.values) },
    { label: "NULL", value: countText(p.nulls) },
    { label: "NULL rate", value: rate(p.nullRate) },
    { label: "Complete", value: percent(p.values, p.rows) },
  ];
  if (p.blank > 0) completeness.push({ label: "Spaces only", value: countText(p.blank), tip: "Text values that are only spaces" });
  if (p.padded > 0) completeness.push({ label: "Spaces around", value: countText(p.padded), tip: "Text values with spaces before or after" });
  out.push({ title: "Completeness", figures: completeness, bar: p.rows ? p.values / p.rows : 0 });

  out.push({
    title: "Distinct and unique values",
    figures: [
      { label: "Distinct", value: countText(p.distinct), tip: "Different values" },
      { label: "Unique", value: countText(p.unique), tip: "Values that appear exactly once" },
      { label: "Repeated", value: countText(p.repeated), tip: "Different values that appear more than once" },
      { label: "Cardinality", value: p.cardinality.toFixed(3) },
    ],
    note: cardinalityWords(p),
  });

  const typeFigures: Figure[] = [{ label: "Declared", value: p.dataType || p.kind }];
  if (p.digits) typeFigures.push({ label: "Digits", value: `${p.digits.integer} before, ${p.digits.fraction} after the point (most seen)` });
  if (p.withTime !== undefined) typeFigures.push({ label: "With a time of day", value: countText(p.withTime) });
  out.push({ title: "Data type and formats", figures: typeFigures, table: p.formats.length ? table("The values look like", p.formats, p.values) : undefined });

  const s = p.spread;
  if (s) {
    const f: Figure[] = [
      { label: "Minimum", value: measureText(p, s.min) },
      { label: "Maximum", value: measureText(p, s.max) },
      { label: "Range", value: measureDiff(p, s.max - s.min) },
      { label: "Mean", value: measureText(p, s.mean) },
      { label: "Median", value: measureText(p, s.median) },
    ];
    if (p.measure !== "length") f.push({ label: "Mode", value: p.mode ? `${cutText(p.mode.value, 30)} (${countText(p.mode.count)}×)` : "none (no value repeats)" });
    f.push(
      { label: "1st quartile", value: measureText(p, s.q1) },
      { label: "3rd quartile", value: measureText(p, s.q3) },
      { label: "Interquartile range", value: measureDiff(p, s.q3 - s.q1) },
      { label: "Std deviation", value: measureDiff(p, s.stddev), tip: "Sample standard deviation, as STDDEV" },
    );
    if (p.measure !== "date") {
      f.push({ label: "Variance", value: figure(s.variance), tip: "Sample variance, as VARIANCE" });
      if (s.mean !== 0) f.push({ label: "Coefficient of variation", value: percent(s.stddev, Math.abs(s.mean)), tip: "Std deviation ÷ mean" });
    }
    out.push({ title: `Central tendency and dispersion (${measureWhat(p)})`, figures: f });
  }
  if ((p.kind === "number" || p.kind === "date") && p.histogram.length)
    out.push({ title: "Distribution", figures: [], histogram: histogramView(p.histogram, p.kind === "date") });
  if (p.length)
    out.push({
      title: "Length distribution",
      figures: [
        { label: "Shortest", value: countText(p.length.min) },
        { label: "Longest", value: countText(p.length.max) },
        { label: "Mean", value: figure(p.length.mean) },
        { label: "Median", value: figure(p.length.median) },
      ],
      histogram: histogramView(p.length.bins, false),
    });
  if (p.patterns.length)
    out.push({
      title: `Patterns (${countText(p.patternCount)} different)`,
      intro: "A: upper-case letter · a: lower-case letter · 9: digit · other characters as they are.",
      figures: [],
      table: table("Pattern", p.patterns, p.values, true),
    });
  if (p.top.length) out.push({ title: "Frequency distribution (most frequent values)", figures: [], table: table("Value", p.top, p.values) });
  const o = p.outliers;
  if (o && s)
    out.push({
      title: `Outlier flags (${measureWhat(p)})`,
      figures: [
        { label: "Below", value: `${countText(o.below)} under ${measureText(p, o.low)}`, tip: "Below the 1st quartile − 1.5 × the interquartile range" },
        { label: "Above", value: `${countText(o.above)} over ${measureText(p, o.high)}`, tip: "Above the 3rd quartile + 1.5 × the interquartile range" },
        { label: "Beyond 3 std deviations", value: countText(o.beyond3Sigma), tip: "More than 3 standard deviations from the mean" },
      ],
      note: o.examples.length ? "Most extreme: " + o.examples.map((e) => cutText(e, 30)).join(" · ") : "No outliers.",
    });
  return out.map((sec) => ({ ...sec, figures: sec.figures.filter((f) => f.value !== "" && f.value !== undefined) }));
}

/** The histogram's axis labels: first start, middle start, last end. */
export function axisLabels(h: HistogramView): string[] {
  const b = h.bins;
  if (!b.length) return [];
  const last = b[b.length - 1];
  const out = [h.label(b[0].from)];
  if (b.length > 2) out.push(h.label(b[Math.floor(b.length / 2)].from));
  out.push(h.label(h.single ? last.from : last.to));
  return out;
}

export function binTip(h: HistogramView, bin: Bin, whole: number): string {
  const range = bin.from === bin.to ? h.label(bin.from) : `${h.label(bin.from)} – ${h.label(bin.to)}`;
  return `${range}: ${countText(bin.count)} (${percent(bin.count, whole)})`;
}

/** The share bar of a table row, in percent (at least 1 for a non-zero count). */
export function shareWidth(count: number, whole: number): number {
  if (!count || !whole) return 0;
  return Math.max(1, (count / whole) * 100);
}
