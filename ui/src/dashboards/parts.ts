// What each part type runs and shows: the Top N query, card and comparison
// values, number formats and percent changes.
import type { Part, NumberFormat } from "./model";
import type { Metric } from "./metrics";

export interface MetricResult {
  columns: string[];
  kinds: string[];
  rows: (string | null)[][];
  truncated: boolean;
  elapsedMs: number;
}

export type PartResult =
  | { state: "running" }
  | { state: "failed"; error: string }
  | { state: "card"; value: number | null; ms: number }
  | { state: "comparison"; comparison: Comparison; ms: number }
  | { state: "topN"; rows: TopRow[]; truncated: boolean; ms: number };

export interface Comparison {
  primary: number | null;
  comparison: number | null;
  difference: number | null;
  percent: number | null;
  percentNote?: string;
}
export interface TopRow {
  dimension: string | null;
  value: number | null;
  rank: number;
}

const AGGREGATES = new Set(["sum", "count", "avg", "min", "max"]);
export const quoted = (name: string) => `"${name.replace(/"/g, '""')}"`;

/** The metric's query without a final ";" (and blanks) and without a final line holding only "/". */
export function bareQuery(sql: string): string {
  let q = sql.trim().replace(/;\s*$/, "");
  q = q.replace(/(^|\n)[ \t]*\/[ \t]*$/, "");
  return q.trimEnd();
}

/** The Top N query of a part; only the five aggregate words reach the text, `n` must be whole. */
export function topNQuery(part: Part, metric: Metric): string {
  const c = part.config;
  const dim = c.dimension;
  const measure = c.measure;
  if (!dim || !metric.columns.some((x) => x.name === dim)) throw new Error("Choose the column the rows are ranked by (the dimension).");
  if (!measure || !metric.columns.some((x) => x.name === measure)) throw new Error("Choose the value the rows are ranked on (the measure).");
  const n = Number(c.n ?? 10);
  if (!Number.isInteger(n) || n < 1) throw new Error("N must be a whole number from 1.");
  const aggregate = AGGREGATES.has(String(c.aggregate)) ? c.aggregate : "sum";
  const rowNumber = c.ties === false;
  const fn = rowNumber ? "row_number" : "rank";
  const tie = rowNumber ? ", tazlo_dimension" : "";
  const dir = c.sort === "asc" ? "asc" : "desc";
  return [
    "select tazlo_dimension, tazlo_value, tazlo_rank from (",
    "  select tazlo_dimension, tazlo_value,",
    `         ${fn}() over (order by tazlo_value ${dir} nulls last${tie}) as tazlo_rank`,
    `    from (select ${quoted(dim)} as tazlo_dimension, ${aggregate}(${quoted(measure)}) as tazlo_value`,
    "            from (",
    bareQuery(metric.sql),
    `) as tazlo_metric group by ${quoted(dim)}) as tazlo_groups`,
    `) as tazlo_ranked where tazlo_rank <= ${n}`,
    "order by tazlo_rank, tazlo_dimension",
  ].join("\n");
}

function numberOf(v: string | null | undefined): number | null {
  if (v == null || v === "") return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

export function cardValue(result: MetricResult, part: Part, metric: Metric): number | null {
  if (!result.rows.length) return null;
  const named = part.config.valueColumn || metric.valueColumn;
  let index: number;
  if (named) {
    index = result.columns.indexOf(named);
    if (index < 0) throw new Error(`The query has no column ${named}.`);
  } else {
    index = result.kinds.indexOf("number");
    if (index < 0) throw new Error("The query returns no number column.");
  }
  return numberOf(result.rows[0][index]);
}

export function compare(primary: number | null, comparison: number | null): Comparison {
  if (primary == null || comparison == null) return { primary, comparison, difference: null, percent: null, percentNote: "n/a" };
  const difference = primary - comparison;
  if (comparison === 0) return { primary, comparison, difference, percent: null, percentNote: primary === 0 ? "no change" : "new" };
  return { primary, comparison, difference, percent: (difference / Math.abs(comparison)) * 100 };
}

export function topRows(result: MetricResult): TopRow[] {
  return result.rows.map((r) => ({ dimension: r[0] ?? null, value: numberOf(r[1]), rank: Number(r[2]) }));
}

// ---- formats ------------------------------------------------------------

const us = (min: number, max: number) => new Intl.NumberFormat("en-US", { minimumFractionDigits: min, maximumFractionDigits: max });

export function formatNumber(v: number | null, f: NumberFormat): string {
  if (v == null) return "—";
  const d = Math.min(6, Math.max(0, Math.round(Number(f.decimals) || 0)));
  let text: string;
  const abs = Math.abs(v);
  if (f.compact && abs >= 1000) {
    const steps: [number, string][] = [[1e12, "T"], [1e9, "B"], [1e6, "M"], [1e3, "K"]];
    const [div, letter] = steps.find(([s]) => abs >= s)!;
    text = us(0, Math.max(1, d)).format(v / div) + letter;
  } else text = us(d, d).format(v);
  if (f.prefix) text = `${f.prefix} ${text}`;
  if (f.suffix) text = `${text} ${f.suffix}`;
  return text;
}

export function percentText(c: Comparison): string {
  if (c.percent == null) return c.percentNote ?? "n/a";
  const r = Math.round(c.percent * 10) / 10;
  return `${r > 0 ? "+" : ""}${us(0, 1).format(r)}%`;
}

/** "good", "bad" or "neutral" for a change. */
export function changeTone(c: Comparison, higherIsBetter: boolean): "good" | "bad" | "neutral" {
  if (c.difference == null || c.difference === 0) return "neutral";
  return c.difference > 0 === higherIsBetter ? "good" : "bad";
}
export function arrowOf(c: Comparison): string {
  if (c.difference == null || c.difference === 0) return "►";
  return c.difference > 0 ? "▲" : "▼";
}
