// Running a tab: every part's queries through the core, several at a time;
// answers of a run that a newer run replaced are dropped, and identical
// queries of one run are sent once.
import { bindsOf, comparisonProblem, comparisonRange, periodRange, type TypedBind } from "./periods";
import { orderedParts, tabProblems, dashboardProblems, type Dashboard, type Part, type Problem, type Tab } from "./model";
import type { Metric } from "./metrics";
import { cardValue, compare, topNQuery, topRows, type MetricResult, type PartResult } from "./parts";

export interface QueryClient {
  /** `dashboard_query`: noCap sends maxRows 0. */
  query(sql: string, binds: TypedBind[], noCap: boolean): Promise<MetricResult>;
}

export interface WindowState {
  dashboard: Dashboard;
  saved: string;
  filePath: string | null;
  mode: "design" | "view";
  activeTabId: string;
  results: Record<string, PartResult>;
  ranAt: Record<string, number>;
  running: string[];
  ranOn: string;
  showProblems: boolean;
  status: string;
  /** Metrics just added from a file: nothing runs by itself until Refresh. */
  held?: boolean;
}

/** Per-window state with subscribers, and the run counters by window and tab. */
export class DashboardStore {
  private states = new Map<string, WindowState>();
  private counters = new Map<string, number>();
  private listeners = new Set<() => void>();
  get(id: string): WindowState | undefined {
    return this.states.get(id);
  }
  set(id: string, s: WindowState): void {
    this.states.set(id, s);
    this.tell();
  }
  patch(id: string, p: Partial<WindowState> | ((s: WindowState) => Partial<WindowState>)): void {
    const s = this.states.get(id);
    if (!s) return;
    this.states.set(id, { ...s, ...(typeof p === "function" ? p(s) : p) });
    this.tell();
  }
  drop(id: string): void {
    this.states.delete(id);
    for (const k of [...this.counters.keys()]) if (k.startsWith(`${id}\u0000`)) this.counters.delete(k);
    this.tell();
  }
  next(id: string, tabId: string): number {
    const k = `${id}\u0000${tabId}`;
    const n = (this.counters.get(k) ?? 0) + 1;
    this.counters.set(k, n);
    return n;
  }
  counter(id: string, tabId: string): number {
    return this.counters.get(`${id}\u0000${tabId}`) ?? 0;
  }
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private tell() {
    for (const l of [...this.listeners]) l();
  }
}

/** The problems that stop a run of one tab. */
export function runProblems(d: Dashboard, tab: Tab, library: Metric[]): Problem[] {
  const hasComparison = tab.parts.some((p) => p.type === "comparison");
  const own = dashboardProblems({ ...d, tabs: [] }, library).filter((p) => p.field !== "tabs" && p.field !== "comparisonPeriod");
  if (hasComparison) {
    const cp = comparisonProblem(d.comparisonPeriod);
    if (cp) own.push({ field: "comparisonPeriod", message: cp });
  }
  return [...own, ...tabProblems(d, tab, library)];
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** One part's result; `ask` sends one query (shared within the run). */
export async function partResult(d: Dashboard, part: Part, library: Metric[], ask: (sql: string, binds: TypedBind[], noCap: boolean) => Promise<MetricResult>): Promise<PartResult> {
  const started = Date.now();
  const metric = library.find((m) => m.id === part.metricId);
  if (!metric) return { state: "failed", error: "The metric is not in the Metric Library." };
  try {
    const range = periodRange(d.reportPeriod);
    const binds = bindsOf(metric.params, range, part.config.params);
    if (part.type === "topN") {
      const r = await ask(topNQuery(part, metric), binds, true);
      return { state: "topN", rows: topRows(r), truncated: r.truncated, ms: Date.now() - started };
    }
    const sql = metric.sql.trim();
    if (part.type === "comparison") {
      if (!d.comparisonPeriod) return { state: "failed", error: "The dashboard has no Comparison Period." };
      const other = bindsOf(metric.params, comparisonRange(d.comparisonPeriod, d.reportPeriod), part.config.params);
      const [a, b] = await Promise.all([ask(sql, binds, false), ask(sql, other, false)]);
      return { state: "comparison", comparison: compare(cardValue(a, part, metric), cardValue(b, part, metric)), ms: Date.now() - started };
    }
    const r = await ask(sql, binds, false);
    return { state: "card", value: cardValue(r, part, metric), ms: Date.now() - started };
  } catch (e) {
    return { state: "failed", error: errorText(e) };
  }
}

export interface RunDeps {
  store: DashboardStore;
  client: QueryClient;
  library: () => Metric[];
  parallel: number;
  connectionName: string;
}

/** Runs one tab of a window; false when its problems stopped it. */
export async function runTab(deps: RunDeps, windowId: string, tabId: string): Promise<boolean> {
  const { store } = deps;
  const s = store.get(windowId);
  const tab = s?.dashboard.tabs.find((t) => t.id === tabId);
  if (!s || !tab) return false;
  const library = deps.library();
  const problems = runProblems(s.dashboard, tab, library);
  if (problems.length) {
    store.patch(windowId, { showProblems: true, mode: "design", activeTabId: tabId });
    return false;
  }
  const run = store.next(windowId, tabId);
  const stale = () => store.counter(windowId, tabId) !== run || !store.get(windowId);
  const parts = orderedParts(tab.parts);
  store.patch(windowId, (cur) => ({
    running: [...cur.running.filter((t) => t !== tabId), tabId],
    mode: "view",
    ranOn: deps.connectionName,
    results: { ...cur.results, ...Object.fromEntries(parts.map((p) => [p.id, { state: "running" } as PartResult])) },
  }));
  const shared = new Map<string, Promise<MetricResult>>();
  const ask = (sql: string, binds: TypedBind[], noCap: boolean) => {
    const key = JSON.stringify([sql, binds, noCap]);
    let p = shared.get(key);
    if (!p) {
      p = deps.client.query(sql, binds, noCap);
      shared.set(key, p);
    }
    return p;
  };
  const queue = parts.map((p) => p.id);
  const dashboard = s.dashboard;
  const worker = async () => {
    for (;;) {
      if (stale()) return;
      const id = queue.shift();
      if (!id) return;
      const part = parts.find((p) => p.id === id)!;
      const result = await partResult(dashboard, part, library, ask);
      if (stale()) return;
      store.patch(windowId, (cur) => ({ results: { ...cur.results, [id]: result } }));
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.floor(deps.parallel) || 1) }, worker));
  if (!stale()) store.patch(windowId, (cur) => ({ running: cur.running.filter((t) => t !== tabId), ranAt: { ...cur.ranAt, [tabId]: Date.now() } }));
  return true;
}
