// The Metric Library: the shared list of approved metric queries, one
// application document kept in memory for every window. Every write reads
// the document again first, so another window's save in between is kept.
import { tokenizeSql, asciiUpper } from "../code/lexer";
import type { MetricParam } from "./periods";
import { newId, nowIso } from "./model";

export interface MetricColumn {
  name: string;
  kind: "number" | "date" | "text";
}
export interface Metric {
  id: string;
  name: string;
  description: string;
  kind: "value" | "ranking";
  sql: string;
  params: MetricParam[];
  columns: MetricColumn[];
  valueColumn: string;
  modifiedBy: string;
  modifiedAt: string;
}

export const LIBRARY_DOCUMENT = "dashboard-metrics.json";
export const READ_ONLY = "The Metric Library is read-only (Preferences › Data › Dashboards).";

export function newMetric(name = "New metric"): Metric {
  return { id: newId("metric"), name, description: "", kind: "value", sql: "", params: [], columns: [], valueColumn: "", modifiedBy: "", modifiedAt: nowIso() };
}

export function readMetric(raw: unknown): Metric {
  const r = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const m = { ...newMetric(""), ...r } as Metric;
  m.params = Array.isArray(m.params) ? m.params.map((p) => ({ ...{ label: p.name, type: "text", role: "value", defaultValue: "" }, ...(p as object) }) as MetricParam) : [];
  m.columns = Array.isArray(m.columns) ? m.columns : [];
  return m;
}

export function readLibrary(text: string | null): Metric[] {
  if (!text) return [];
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return [];
  }
  const metrics = doc && typeof doc === "object" && !Array.isArray(doc) ? (doc as { metrics?: unknown }).metrics : null;
  return Array.isArray(metrics) ? metrics.map(readMetric) : [];
}
export const libraryText = (metrics: Metric[]) => JSON.stringify({ version: 1, metrics }, null, 2);

// ---- parameters ---------------------------------------------------------

/** The bind names of a query, upper-cased, once each in order. */
export function bindNames(sql: string): string[] {
  const out: string[] = [];
  for (const t of tokenizeSql(sql)) {
    if (t.type !== "bindVariable") continue;
    const n = asciiUpper(t.text.slice(1));
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

export function paramsFromQuery(sql: string, existing: MetricParam[]): MetricParam[] {
  return bindNames(sql).map((name) => {
    const had = existing.find((p) => asciiUpper(p.name) === name);
    if (had) return had;
    const low = name.toLowerCase();
    const role: MetricParam["role"] = /(^|_)(start|from|begin)(_|$)/.test(low) || low.endsWith("_start") || low.startsWith("start")
      ? "periodStart"
      : /(^|_)(end|to|until)(_|$)/.test(low) || low.endsWith("_end") || low.startsWith("end")
        ? "periodEnd"
        : "value";
    const type: MetricParam["type"] = role !== "value" || low.includes("date") || low.includes("day")
      ? "date"
      : /(^|_)(id|no|year|count|n|max|min|limit)(_|$)/.test(low)
        ? "number"
        : "text";
    return { name, label: name, type, role, defaultValue: "" };
  });
}

function stripComments(sql: string): string {
  return tokenizeSql(sql)
    .filter((t) => t.type !== "lineComment" && t.type !== "blockComment" && t.type !== "whitespace" && t.type !== "newline")
    .map((t) => t.text)
    .join(" ")
    .trim();
}

export interface MetricProblem {
  field: string;
  message: string;
}
export function metricProblems(m: Metric, library: Metric[]): MetricProblem[] {
  const out: MetricProblem[] = [];
  const name = m.name.trim();
  if (!name) out.push({ field: "name", message: "Enter the metric's name." });
  else if (library.some((o) => o.id !== m.id && o.name.trim().toLowerCase() === name.toLowerCase())) out.push({ field: "name", message: "Another metric has this name." });
  const body = stripComments(m.sql);
  if (!body) out.push({ field: "sql", message: "Enter the metric's query." });
  else if (!/^(select|with)\b/i.test(body)) out.push({ field: "sql", message: "A metric is a query (SELECT or WITH): it never changes data." });
  if (m.params.filter((p) => p.role === "periodStart").length > 1 || m.params.filter((p) => p.role === "periodEnd").length > 1)
    out.push({ field: "params", message: "At most one parameter is the period's first day, and one its last day." });
  if (!m.columns.length) out.push({ field: "columns", message: "Press Test once, so Tazlo IDE knows the query's columns." });
  else if (m.kind === "value") {
    const numbers = m.columns.filter((c) => c.kind === "number");
    if (!numbers.length || (m.valueColumn && !numbers.some((c) => c.name === m.valueColumn)))
      out.push({ field: "valueColumn", message: "A value metric needs a number column to show." });
  }
  return out;
}

// ---- the library in memory ---------------------------------------------

export interface LibraryIo {
  load(): Promise<string | null>;
  save(text: string): Promise<unknown>;
  locked(): boolean;
}
export interface LibraryState {
  metrics: Metric[];
  loaded: boolean;
  error: string;
}

export class MetricLibrary {
  state: LibraryState = { metrics: [], loaded: false, error: "" };
  private listeners = new Set<() => void>();
  private first: Promise<void> | null = null;
  constructor(private io: LibraryIo) {}

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private set(s: LibraryState) {
    this.state = s;
    for (const l of [...this.listeners]) l();
  }
  /** Read once on first use. */
  ensure(): Promise<void> {
    this.first ??= this.load();
    return this.first;
  }
  async load(): Promise<void> {
    try {
      const text = await this.io.load();
      this.set({ metrics: readLibrary(text), loaded: true, error: "" });
    } catch (e) {
      this.set({ ...this.state, loaded: true, error: `The Metric Library could not be read: ${e instanceof Error ? e.message : String(e)}` });
    }
  }
  private async write(change: (metrics: Metric[]) => Metric[]): Promise<void> {
    const fresh = readLibrary(await this.io.load());
    const next = change(fresh);
    await this.io.save(libraryText(next));
    this.set({ metrics: next, loaded: true, error: "" });
  }
  async saveMetric(m: Metric): Promise<void> {
    if (this.io.locked()) throw new Error(READ_ONLY);
    await this.write((list) => (list.some((x) => x.id === m.id) ? list.map((x) => (x.id === m.id ? m : x)) : [...list, m]));
  }
  async deleteMetric(id: string): Promise<void> {
    if (this.io.locked()) throw new Error(READ_ONLY);
    await this.write((list) => list.filter((x) => x.id !== id));
  }
  /** Adds the given metrics the document lacks; answers how many. */
  async addMissing(metrics: Metric[]): Promise<number> {
    const fresh = readLibrary(await this.io.load());
    const missing = metrics.map(readMetric).filter((m) => !fresh.some((x) => x.id === m.id));
    if (!missing.length) return 0;
    if (this.io.locked())
      throw new Error(missing.length === 1 ? "1 metric of this dashboard is not in the Metric Library, which is read-only." : `${missing.length} metrics of this dashboard are not in the Metric Library, which is read-only.`);
    const next = [...fresh, ...missing];
    await this.io.save(libraryText(next));
    this.set({ metrics: next, loaded: true, error: "" });
    return missing.length;
  }
}
