// The dashboard document: ids, defaults, placing parts on a tab's grid, the
// checks before save, run and export, the file form and the changed state.
import { comparisonProblem, currentMonth, periodProblem, type ComparisonPeriod, type Period } from "./periods";
import type { Metric } from "./metrics";

export type PartType = "card" | "comparison" | "topN";
export const PART_TYPES: [PartType, string][] = [
  ["card", "Card"],
  ["comparison", "Card with Comparison"],
  ["topN", "Top N Table"],
];

export interface NumberFormat {
  decimals: number;
  compact: boolean;
  prefix: string;
  suffix: string;
}
export interface PartConfig {
  format: NumberFormat;
  higherIsBetter: boolean;
  n: number;
  sort: "desc" | "asc";
  ties: boolean;
  aggregate: "sum" | "count" | "avg" | "min" | "max";
  dimension?: string;
  measure?: string;
  valueColumn?: string;
  params: Record<string, string>;
}
export interface Part {
  id: string;
  label: string;
  type: PartType;
  orderNo: number;
  metricId: string;
  span: number;
  config: PartConfig;
  createdAt: string;
  modifiedAt: string;
}
export interface Tab {
  id: string;
  name: string;
  columns: number;
  rows: number;
  parts: Part[];
}
export interface Dashboard {
  version: 1;
  id: string;
  name: string;
  reportPeriod: Period;
  comparisonPeriod: ComparisonPeriod | null;
  tabs: Tab[];
  direction?: "rtl";
  createdBy: string;
  modifiedBy: string;
  createdAt: string;
  modifiedAt: string;
}

const B36 = "0123456789abcdefghijklmnopqrstuvwxyz";
export function newId(prefix: "dash" | "tab" | "part" | "metric"): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  let r = "";
  for (const b of bytes) r += B36[b % 36];
  return `${prefix}-${Date.now().toString(36)}-${r}`;
}
export const nowIso = () => new Date().toISOString();

export function defaultFormat(): NumberFormat {
  return { decimals: 0, compact: false, prefix: "", suffix: "" };
}
export function defaultConfig(): PartConfig {
  return { format: defaultFormat(), higherIsBetter: true, n: 10, sort: "desc", ties: true, aggregate: "sum", params: {} };
}
export function newTab(name = ""): Tab {
  return { id: newId("tab"), name, columns: 3, rows: 2, parts: [] };
}
export function newPart(tab: Tab, type: PartType = "card"): Part {
  const t = nowIso();
  const orderNo = Math.max(0, ...tab.parts.map((p) => (Number.isFinite(p.orderNo) ? p.orderNo : 0))) + 1;
  return { id: newId("part"), label: "", type, orderNo, metricId: "", span: 1, config: defaultConfig(), createdAt: t, modifiedAt: t };
}
export function newDashboard(user = ""): Dashboard {
  const t = nowIso();
  return { version: 1, id: newId("dash"), name: "", reportPeriod: currentMonth(), comparisonPeriod: null, tabs: [newTab()], createdBy: user, modifiedBy: user, createdAt: t, modifiedAt: t };
}

export function tabName(d: Dashboard, tab: Tab): string {
  const own = (tab.name ?? "").trim();
  if (own) return own;
  const dash = (d.name ?? "").trim();
  if (dash) return dash;
  const i = d.tabs.findIndex((t) => t.id === tab.id);
  return i <= 0 ? "Dashboard" : `Tab ${i + 1}`;
}

// ---- placing ------------------------------------------------------------

export interface Placed {
  part: Part;
  row: number;
  col: number;
  width: number;
}
export function orderedParts(parts: Part[]): Part[] {
  return [...parts].sort((a, b) => a.orderNo - b.orderNo || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}
export function widthOf(part: Part, columns: number): number {
  const c = Math.max(1, Math.floor(Number(columns)) || 1);
  const s = Math.round(Number(part.span));
  return Math.min(c, Math.max(1, Number.isFinite(s) ? s : 1));
}
export function placeParts(tab: Tab): { placed: Placed[]; rowsNeeded: number } {
  const c = Math.max(1, Math.floor(Number(tab.columns)) || 1);
  let row = 1;
  let col = 1;
  const placed: Placed[] = [];
  for (const part of orderedParts(tab.parts)) {
    const width = widthOf(part, c);
    if (col + width - 1 > c) {
      row++;
      col = 1;
    }
    placed.push({ part, row, col, width });
    col += width;
    if (col > c) {
      row++;
      col = 1;
    }
  }
  const rowsNeeded = placed.reduce((m, p) => Math.max(m, p.row), 0);
  return { placed, rowsNeeded };
}
export function tabSummary(tab: Tab): string {
  const { placed, rowsNeeded } = placeParts(tab);
  const used = placed.reduce((s, p) => s + p.width, 0);
  const base = `${tab.columns * tab.rows} places · the parts take ${used}`;
  return placed.length ? `${base} in ${rowsNeeded} row${rowsNeeded === 1 ? "" : "s"}` : base;
}

// ---- checks -------------------------------------------------------------

export interface Problem {
  field: string;
  message: string;
  tabId?: string;
  partId?: string;
}
const isWholeFrom1 = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v >= 1;
const DATE_VALUE = /^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}(:\d{2})?)?$/;

export function dashboardProblems(d: Dashboard, library: Metric[]): Problem[] {
  const out: Problem[] = [];
  if (!(d.name ?? "").trim()) out.push({ field: "name", message: "Enter the dashboard's name." });
  const rp = periodProblem(d.reportPeriod);
  if (rp) out.push({ field: "reportPeriod", message: rp });
  if (d.tabs.some((t) => t.parts.some((p) => p.type === "comparison"))) {
    const cp = comparisonProblem(d.comparisonPeriod);
    if (cp) out.push({ field: "comparisonPeriod", message: cp });
  }
  if (!d.tabs.length) out.push({ field: "tabs", message: "Add a tab." });
  for (const tab of d.tabs) out.push(...tabProblems(d, tab, library));
  return out;
}

export function tabProblems(d: Dashboard, tab: Tab, library: Metric[]): Problem[] {
  const out: Problem[] = [];
  const name = tabName(d, tab);
  const at = (field: string, message: string) => out.push({ field, message, tabId: tab.id });
  if (!isWholeFrom1(tab.columns)) at("columns", `${name}: columns must be a whole number from 1.`);
  if (!isWholeFrom1(tab.rows)) at("rows", `${name}: rows must be a whole number from 1.`);
  if (!tab.parts.length) at("parts", `${name}: add at least one part (or delete the tab).`);
  else if (isWholeFrom1(tab.columns)) {
    const { rowsNeeded } = placeParts(tab);
    if (rowsNeeded > tab.rows)
      at("rows", `${name}: the parts need ${rowsNeeded} row${rowsNeeded === 1 ? "" : "s"} of ${tab.columns} columns; the grid has ${tab.rows}. Add rows or columns, narrow parts, or remove parts.`);
  }
  for (const part of tab.parts) out.push(...partProblems(tab, part, library).map((p) => ({ ...p, tabId: tab.id, partId: part.id })));
  return out;
}

export function partProblems(tab: Tab, part: Part, library: Metric[]): Problem[] {
  const out: Problem[] = [];
  const at = (field: string, message: string) => out.push({ field, message, partId: part.id });
  if (!(part.label ?? "").trim()) at("label", "Enter the part's label.");
  if (!PART_TYPES.some(([t]) => t === part.type)) at("type", "Choose the part's type.");
  if (!isWholeFrom1(part.orderNo)) at("orderNo", "Order No must be a whole number from 1.");
  else if (tab.parts.some((p) => p.id !== part.id && p.orderNo === part.orderNo)) at("orderNo", `Order No ${part.orderNo} is used by another part of this tab.`);
  if (!(isWholeFrom1(part.span) && part.span <= tab.columns)) at("span", `Width must be 1 to ${tab.columns} columns (the tab's columns).`);
  const metric = part.metricId ? library.find((m) => m.id === part.metricId) : undefined;
  if (!part.metricId) at("metricId", "Choose the metric.");
  else if (!metric) at("metricId", "The metric is not in the Metric Library (it was deleted, or the library is another one).");
  else {
    if (part.type === "topN" && metric.kind !== "ranking") at("metricId", "A Top N table needs a ranking metric.");
    if (part.type !== "topN" && metric.kind !== "value") at("metricId", "A card needs a value metric.");
    const vc = part.config.valueColumn;
    if (part.type !== "topN" && vc && metric.columns.length && !metric.columns.some((c) => c.name === vc && c.kind === "number"))
      at("valueColumn", `The metric has no number column ${vc} (any more): choose another.`);
    for (const p of metric.params) {
      if (p.role !== "value") continue;
      const v = Object.prototype.hasOwnProperty.call(part.config.params, p.name) ? part.config.params[p.name] : p.defaultValue;
      if (!v || !String(v).trim()) continue;
      const label = p.label || p.name;
      if (p.type === "number" && !Number.isFinite(Number(String(v).trim()))) at(`param:${p.name}`, `${label} must be a number.`);
      if (p.type === "date" && !DATE_VALUE.test(String(v).trim())) at(`param:${p.name}`, `${label} must be a date.`);
    }
  }
  if (part.type === "topN") {
    if (!isWholeFrom1(part.config.n)) at("n", "N must be a whole number from 1.");
    if (metric && metric.kind === "ranking") {
      if (!metric.columns.some((c) => c.name === part.config.dimension)) at("dimension", "Choose the dimension (the rows' names).");
      if (!metric.columns.some((c) => c.name === part.config.measure)) at("measure", "Choose the measure (the value ranked).");
    }
  }
  return out;
}

export function problemSummary(problems: Problem[]): string {
  if (!problems.length) return "";
  return `${problems.length} problem${problems.length === 1 ? "" : "s"} to fix: ${problems[0].message}`;
}

// ---- file ---------------------------------------------------------------

export const NOT_A_DASHBOARD = "This is not a Tazlo IDE dashboard file.";

function obj(v: unknown): Record<string, unknown> {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

function readPart(raw: unknown): Part {
  const r = obj(raw);
  const base = newPart({ id: "", name: "", columns: 1, rows: 1, parts: [] });
  const cfg = obj(r.config);
  const config: PartConfig = { ...defaultConfig(), ...cfg, format: { ...defaultFormat(), ...obj(cfg.format) }, params: { ...(obj(cfg.params) as Record<string, string>) } } as PartConfig;
  return { ...base, ...r, config } as Part;
}
function readTab(raw: unknown): Tab {
  const r = obj(raw);
  const t = newTab();
  return { ...t, ...r, parts: Array.isArray(r.parts) ? r.parts.map(readPart) : [] } as Tab;
}

/** A dashboard from parsed JSON, filled from the defaults; the one-tab form of earlier files becomes a tab. */
export function readDashboard(raw: unknown): { dashboard: Dashboard; metrics: Metric[] } {
  const r = obj(raw);
  let tabs: unknown[];
  if (Array.isArray(r.tabs)) tabs = r.tabs;
  else if (Array.isArray(r.parts)) tabs = [{ name: "", columns: r.columns ?? 3, rows: r.rows ?? 2, parts: r.parts }];
  else throw new Error(NOT_A_DASHBOARD);
  const base = newDashboard(typeof r.createdBy === "string" ? r.createdBy : "");
  const { metrics, tabs: _t, parts: _p, columns: _c, rows: _r, ...rest } = r;
  const d = { ...base, ...rest, version: 1, tabs: tabs.map(readTab) } as Dashboard;
  if (!d.tabs.length) d.tabs = [newTab()];
  if (d.comparisonPeriod === undefined) d.comparisonPeriod = null;
  return { dashboard: d, metrics: Array.isArray(metrics) ? (metrics as Metric[]) : [] };
}

export const toJsonText = (v: unknown) => JSON.stringify(v, null, 2);

export function fileText(d: Dashboard, library: Metric[]): string {
  const used = new Set(d.tabs.flatMap((t) => t.parts.map((p) => p.metricId)));
  return toJsonText({ ...d, metrics: library.filter((m) => used.has(m.id)) }) + "\n";
}

export function isChanged(d: Dashboard, saved: string): boolean {
  if (saved) return toJsonText(d) !== saved;
  return d.tabs.some((t) => t.parts.length > 0) || d.tabs.length > 1 || !!(d.name ?? "").trim();
}

/** The dashboard's name made safe for a file name. */
export function safeFileName(name: string): string {
  const s = name.replace(/[\\/:*?"<>|]+/g, " ").trim();
  return s || "dashboard";
}
