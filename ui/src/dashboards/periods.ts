// Report periods and comparison periods: checks, UTC calendar ranges,
// labels, and the typed binds of a part's metric.
export type PeriodType = "month" | "quarter" | "year" | "ytd" | "custom";

export interface Period {
  type: PeriodType;
  year?: number;
  quarter?: number;
  month?: number;
  start?: string;
  end?: string;
}

export type ComparisonMode = "previous" | "lastYear" | "custom";
export interface ComparisonPeriod {
  mode: ComparisonMode;
  period?: Period;
}

export interface DateRange {
  start: string;
  end: string;
}

export const PERIOD_TYPES: [PeriodType, string][] = [
  ["month", "Month"],
  ["quarter", "Quarter"],
  ["year", "Year"],
  ["ytd", "Year to date"],
  ["custom", "Custom range"],
];
export const COMPARISON_MODES: [ComparisonMode | "none", string][] = [
  ["none", "None"],
  ["previous", "Previous period"],
  ["lastYear", "Same period last year"],
  ["custom", "Another period…"],
];
export const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** The local clock, replaceable in tests. */
export const clock = { now: () => new Date() };

const pad = (n: number, w = 2) => String(n).padStart(w, "0");
const isWhole = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v);

function daysIn(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}
function ymd(y: number, m: number, d: number): string {
  return `${pad(y, 4)}-${pad(m)}-${pad(d)}`;
}
function parts(date: string): [number, number, number] {
  const [y, m, d] = date.split("-").map(Number);
  return [y, m, d];
}
function today(): string {
  const n = clock.now();
  return ymd(n.getFullYear(), n.getMonth() + 1, n.getDate());
}

export function isValidDate(text: unknown): boolean {
  if (typeof text !== "string") return false;
  const t = text.trim();
  if (!/^\d{4}-\d{2}-\d{2}$/.test(t)) return false;
  const [y, m, d] = parts(t);
  return m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

export function periodProblem(p: Period | null | undefined): string | null {
  if (!p) return "Choose a period.";
  if (p.type !== "custom" && !(isWhole(p.year) && p.year >= 1900 && p.year <= 2999)) return "Enter a year (1900–2999).";
  if (p.type === "quarter" && !(isWhole(p.quarter) && p.quarter >= 1 && p.quarter <= 4)) return "Choose a quarter.";
  if (p.type === "month" && !(isWhole(p.month) && p.month >= 1 && p.month <= 12)) return "Choose a month.";
  if (p.type === "ytd" && (p.year as number) > clock.now().getFullYear()) return "The year to date of a future year has no days yet.";
  if (p.type === "custom") {
    if (!isValidDate(p.start)) return "Choose the first day.";
    if (!isValidDate(p.end)) return "Choose the last day.";
    if (p.start!.trim() > p.end!.trim()) return "The first day must not be after the last day.";
  }
  if (!PERIOD_TYPES.some(([t]) => t === p.type)) return "Choose a period.";
  return null;
}

export function periodRange(p: Period): DateRange {
  const y = p.year as number;
  switch (p.type) {
    case "year":
      return { start: ymd(y, 1, 1), end: ymd(y, 12, 31) };
    case "quarter": {
      const first = 3 * ((p.quarter as number) - 1) + 1;
      return { start: ymd(y, first, 1), end: ymd(y, first + 2, daysIn(y, first + 2)) };
    }
    case "month":
      return { start: ymd(y, p.month as number, 1), end: ymd(y, p.month as number, daysIn(y, p.month as number)) };
    case "ytd":
      return { start: ymd(y, 1, 1), end: y === clock.now().getFullYear() ? today() : ymd(y, 12, 31) };
    default:
      return { start: (p.start ?? "").trim(), end: (p.end ?? "").trim() };
  }
}

function yearBack(date: string): string {
  const [y, m, d] = parts(date);
  return ymd(y - 1, m, Math.min(d, daysIn(y - 1, m)));
}
function addDays(date: string, n: number): string {
  const [y, m, d] = parts(date);
  const t = new Date(Date.UTC(y, m - 1, d + n));
  return ymd(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate());
}
function dayNumber(date: string): number {
  const [y, m, d] = parts(date);
  return Date.UTC(y, m - 1, d) / 86400000;
}

export function comparisonRange(c: ComparisonPeriod, report: Period): DateRange {
  if (c.mode === "custom" && c.period) return periodRange(c.period);
  const r = periodRange(report);
  if (c.mode === "lastYear" || report.type === "ytd") return { start: yearBack(r.start), end: yearBack(r.end) };
  const y = report.year as number;
  switch (report.type) {
    case "year":
      return periodRange({ type: "year", year: y - 1 });
    case "quarter":
      return report.quarter === 1 ? periodRange({ type: "quarter", year: y - 1, quarter: 4 }) : periodRange({ type: "quarter", year: y, quarter: (report.quarter as number) - 1 });
    case "month":
      return report.month === 1 ? periodRange({ type: "month", year: y - 1, month: 12 }) : periodRange({ type: "month", year: y, month: (report.month as number) - 1 });
    default: {
      const days = dayNumber(r.end) - dayNumber(r.start) + 1;
      const end = addDays(r.start, -1);
      return { start: addDays(end, -(days - 1)), end };
    }
  }
}

export function comparisonProblem(c: ComparisonPeriod | null | undefined): string | null {
  if (!c) return "Choose a Comparison Period: the dashboard has comparison cards.";
  if (c.mode === "custom") return periodProblem(c.period);
  return null;
}

const SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export function dayLabel(date: string): string {
  const [y, m, d] = parts(date);
  return `${d} ${SHORT[m - 1]} ${y}`;
}
export function rangeLabel(r: DateRange): string {
  return r.start === r.end ? dayLabel(r.start) : `${dayLabel(r.start)} – ${dayLabel(r.end)}`;
}
export function periodLabel(p: Period): string {
  switch (p.type) {
    case "year":
      return String(p.year);
    case "quarter":
      return `Q${p.quarter} ${p.year}`;
    case "month":
      return `${MONTH_NAMES[(p.month as number) - 1]} ${p.year}`;
    case "ytd":
      return `${p.year} to date`;
    default:
      return rangeLabel(periodRange(p));
  }
}
export function comparisonLabel(c: ComparisonPeriod, report: Period): string {
  if (c.mode === "custom" && c.period) return periodLabel(c.period);
  const range = rangeLabel(comparisonRange(c, report));
  return c.mode === "lastYear" ? `Same period last year (${range})` : `Previous period (${range})`;
}

/** The chooser's change of type. */
export function withType(p: Period, type: PeriodType): Period {
  const now = clock.now();
  if (type === "custom") {
    const r = periodProblem(p) ? { start: "", end: "" } : periodRange(p);
    return { ...p, type, start: r.start, end: r.end };
  }
  return {
    ...p,
    type,
    year: p.year ?? now.getFullYear(),
    quarter: p.quarter ?? Math.floor(now.getMonth() / 3) + 1,
    month: p.month ?? now.getMonth() + 1,
  };
}

export function currentMonth(): Period {
  const n = clock.now();
  return { type: "month", year: n.getFullYear(), month: n.getMonth() + 1 };
}

// ---- binds --------------------------------------------------------------

export interface MetricParam {
  name: string;
  label: string;
  type: "date" | "number" | "text";
  role: "periodStart" | "periodEnd" | "value";
  defaultValue: string;
}
export interface TypedBind {
  name: string;
  kind: string;
  value: string;
}

export function bindsOf(params: MetricParam[], range: DateRange, values: Record<string, string> = {}): TypedBind[] {
  return params.map((p) => ({
    name: p.name,
    kind: p.role === "value" ? p.type : "date",
    value:
      p.role === "periodStart"
        ? range.start
        : p.role === "periodEnd"
          ? range.end
          : Object.prototype.hasOwnProperty.call(values, p.name)
            ? String(values[p.name] ?? "")
            : p.defaultValue,
  }));
}
