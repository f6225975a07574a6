import { afterEach, describe, expect, it, vi } from "vitest";
import { bindsOf, clock, comparisonLabel, comparisonRange, periodLabel, periodProblem, periodRange, type Period } from "./periods";
import { dashboardProblems, isChanged, newDashboard, newPart, newTab, placeParts, readDashboard, tabSummary, toJsonText, type Dashboard, type Part, type Tab } from "./model";
import { MetricLibrary, metricProblems, newMetric, paramsFromQuery, libraryText, type Metric } from "./metrics";
import { bareQuery, cardValue, compare, formatNumber, percentText, topNQuery, type MetricResult } from "./parts";
import { DashboardStore, runTab, type QueryClient, type WindowState } from "./runs";
import { partNumberFormat, tabSheet } from "./exporting";

const at = (iso: string) => vi.spyOn(clock, "now").mockReturnValue(new Date(iso));
afterEach(() => vi.restoreAllMocks());

describe("periods", () => {
  it("gives ranges of comparison periods", () => {
    at("2024-06-15T12:00:00");
    const cases: [Period, "previous" | "lastYear", string, string][] = [
      [{ type: "quarter", year: 2024, quarter: 1 }, "previous", "2023-10-01", "2023-12-31"],
      [{ type: "quarter", year: 2024, quarter: 1 }, "lastYear", "2023-01-01", "2023-03-31"],
      [{ type: "month", year: 2024, month: 2 }, "lastYear", "2023-02-01", "2023-02-28"],
      [{ type: "month", year: 2024, month: 1 }, "previous", "2023-12-01", "2023-12-31"],
      [{ type: "custom", start: "2024-03-10", end: "2024-03-16" }, "previous", "2024-03-03", "2024-03-09"],
      [{ type: "ytd", year: 2024 }, "previous", "2023-01-01", "2023-06-15"],
      [{ type: "year", year: 2024 }, "previous", "2023-01-01", "2023-12-31"],
    ];
    for (const [p, mode, start, end] of cases) expect(comparisonRange({ mode }, p), JSON.stringify([p, mode])).toEqual({ start, end });
  });

  it("checks periods", () => {
    at("2024-06-15T12:00:00");
    const cases: [Period | null, string | null][] = [
      [null, "Choose a period."],
      [{ type: "month", year: 1899, month: 1 }, "Enter a year (1900–2999)."],
      [{ type: "quarter", year: 2024 }, "Choose a quarter."],
      [{ type: "month", year: 2024, month: 13 }, "Choose a month."],
      [{ type: "ytd", year: 2025 }, "The year to date of a future year has no days yet."],
      [{ type: "custom", start: "2023-02-29", end: "2023-03-01" }, "Choose the first day."],
      [{ type: "custom", start: "2023-03-02", end: "" }, "Choose the last day."],
      [{ type: "custom", start: "2023-03-02", end: "2023-03-01" }, "The first day must not be after the last day."],
      [{ type: "ytd", year: 2020 }, null],
    ];
    for (const [p, message] of cases) expect(periodProblem(p), JSON.stringify(p)).toBe(message);
    expect(periodRange({ type: "ytd", year: 2020 })).toEqual({ start: "2020-01-01", end: "2020-12-31" });
    expect(periodRange({ type: "ytd", year: 2024 }).end).toBe("2024-06-15");
  });

  it("labels periods", () => {
    expect(periodLabel({ type: "month", year: 2024, month: 2 })).toBe("February 2024");
    expect(periodLabel({ type: "quarter", year: 2024, quarter: 3 })).toBe("Q3 2024");
    expect(periodLabel({ type: "custom", start: "2024-01-01", end: "2024-01-01" })).toBe("1 Jan 2024");
    expect(comparisonLabel({ mode: "lastYear" }, { type: "month", year: 2024, month: 2 })).toBe("Same period last year (1 Feb 2023 – 28 Feb 2023)");
  });

  it("sends an empty part value as it is, not the default", () => {
    const params = paramsFromQuery("select :p_start, :p_end, :customer_id", []);
    params[2].defaultValue = "7";
    expect(bindsOf(params, { start: "2024-01-01", end: "2024-01-31" }, { CUSTOMER_ID: "" })).toEqual([
      { name: "P_START", kind: "date", value: "2024-01-01" },
      { name: "P_END", kind: "date", value: "2024-01-31" },
      { name: "CUSTOMER_ID", kind: "number", value: "" },
    ]);
    expect(bindsOf(params, { start: "a", end: "b" })[2].value).toBe("7");
  });
});

function part(tab: Tab, patch: Partial<Part>): Part {
  const p = { ...newPart(tab), label: "x", ...patch };
  tab.parts.push(p);
  return p;
}
function valueMetric(patch: Partial<Metric> = {}): Metric {
  return { ...newMetric("Sales"), sql: "select count(*) as n from t where d >= :p_start", params: paramsFromQuery("select :p_start", []), columns: [{ name: "n", kind: "number" }], ...patch };
}

describe("the dashboard model", () => {
  it("places parts on the grid", () => {
    const tab = newTab();
    [2, 2, 1, 3].forEach((span, i) => part(tab, { span, orderNo: i + 1 }));
    const { placed, rowsNeeded } = placeParts(tab);
    expect(placed.map((p) => p.row)).toEqual([1, 2, 2, 3]);
    expect(rowsNeeded).toBe(3);
    expect(tabSummary(tab)).toBe("6 places · the parts take 8 in 3 rows");
    const wide = newTab();
    part(wide, { span: 0 });
    part(wide, { span: 9, orderNo: 2 });
    expect(placeParts(wide).placed.map((p) => [p.row, p.width])).toEqual([[1, 1], [2, 3]]);
  });

  it("checks a dashboard, field by field", () => {
    const m = valueMetric();
    const d = newDashboard();
    const tab = d.tabs[0];
    const a = part(tab, { metricId: m.id, orderNo: 1, createdAt: "2" });
    const b = part(tab, { metricId: m.id, orderNo: 1, createdAt: "1" });
    part(tab, { metricId: "metric-gone", orderNo: 3, label: "" });
    const problems = dashboardProblems(d, [m]);
    expect(problems[0]).toEqual({ field: "name", message: "Enter the dashboard's name." });
    expect(problems.filter((p) => p.field === "orderNo").map((p) => p.partId)).toEqual([a.id, b.id]);
    expect(problems.some((p) => p.message === "The metric is not in the Metric Library (it was deleted, or the library is another one).")).toBe(true);
    expect(problems.some((p) => p.message === "Enter the part's label.")).toBe(true);
    expect(placeParts(tab).placed[0].part.id).toBe(b.id);
  });

  it("needs a valid comparison period only with comparison cards", () => {
    const m = valueMetric();
    const d: Dashboard = { ...newDashboard(), name: "D", comparisonPeriod: { mode: "custom", period: { type: "custom", start: "x", end: "y" } } };
    part(d.tabs[0], { metricId: m.id });
    expect(dashboardProblems(d, [m])).toEqual([]);
    d.tabs[0].parts[0].type = "comparison";
    expect(dashboardProblems(d, [m])[0].message).toBe("Choose the first day.");
  });

  it("opens the one-tab form of earlier files and fills defaults", () => {
    const { dashboard } = readDashboard({ name: "Old", parts: [{ id: "part-1", label: "A", config: { format: { decimals: 2 } } }], columns: 4, rows: 1 });
    expect(dashboard.tabs).toHaveLength(1);
    expect([dashboard.tabs[0].columns, dashboard.tabs[0].rows]).toEqual([4, 1]);
    expect(dashboard.tabs[0].parts[0].config.format).toEqual({ decimals: 2, compact: false, prefix: "", suffix: "" });
    expect(dashboard.tabs[0].parts[0].config.n).toBe(10);
    expect(dashboard.version).toBe(1);
    expect(() => readDashboard({ name: "x" })).toThrow("This is not a Tazlo IDE dashboard file.");
  });

  it("knows when a dashboard changed", () => {
    const d = newDashboard();
    expect(isChanged(d, "")).toBe(false);
    expect(isChanged({ ...d, name: "n" }, "")).toBe(true);
    expect(isChanged(d, toJsonText(d))).toBe(false);
  });
});

describe("metrics", () => {
  it("derives parameters from the query", () => {
    const params = paramsFromQuery("select :customer_id, :region, :due_date, :n, :p_from, :date_to", []);
    expect(params.map((p) => [p.name, p.role, p.type])).toEqual([
      ["CUSTOMER_ID", "value", "number"],
      ["REGION", "value", "text"],
      ["DUE_DATE", "value", "date"],
      ["N", "value", "number"],
      ["P_FROM", "periodStart", "date"],
      ["DATE_TO", "periodEnd", "date"],
    ]);
    const before = paramsFromQuery("select :p_start", []);
    before[0].label = "First";
    expect(paramsFromQuery("select :p_start, ':x' -- :y", before)).toEqual(before);
    expect(paramsFromQuery("select :p_from", before).map((p) => p.name)).toEqual(["P_FROM"]);
  });

  it("checks a metric", () => {
    const other = valueMetric({ name: "Sales " });
    const cases: [Partial<Metric>, string][] = [
      [{ name: "" }, "Enter the metric's name."],
      [{ name: "sales" }, "Another metric has this name."],
      [{ name: "M", sql: "-- only\n/* c */" }, "Enter the metric's query."],
      [{ name: "M", sql: "/* c */ update t set x = 1" }, "A metric is a query (SELECT or WITH): it never changes data."],
      [{ name: "M", columns: [] }, "Press Test once, so Tazlo IDE knows the query's columns."],
      [{ name: "M", columns: [{ name: "t", kind: "text" }] }, "A value metric needs a number column to show."],
    ];
    for (const [patch, message] of cases) expect(metricProblems(valueMetric(patch), [other])[0]?.message, message).toBe(message);
  });

  it("keeps another window's write between two saves", async () => {
    let doc: string | null = null;
    const io = { load: async () => doc, save: async (t: string) => void (doc = t), locked: () => false };
    const one = new MetricLibrary(io);
    const two = new MetricLibrary(io);
    await one.load();
    await two.load();
    await one.saveMetric(valueMetric({ id: "metric-a", name: "A" }));
    await two.saveMetric(valueMetric({ id: "metric-b", name: "B" }));
    expect(JSON.parse(doc!).metrics.map((m: Metric) => m.id)).toEqual(["metric-a", "metric-b"]);
    await one.saveMetric(valueMetric({ id: "metric-a", name: "A2" }));
    expect(JSON.parse(doc!).metrics.map((m: Metric) => m.name)).toEqual(["A2", "B"]);
  });

  it("refuses writes of a read-only library with the count", async () => {
    const io = { load: async () => libraryText([]), save: vi.fn(), locked: () => true };
    const lib = new MetricLibrary(io);
    await expect(lib.saveMetric(valueMetric())).rejects.toThrow("The Metric Library is read-only (Preferences › Data › Dashboards).");
    await expect(lib.addMissing([valueMetric(), valueMetric()])).rejects.toThrow("2 metrics of this dashboard are not in the Metric Library, which is read-only.");
    expect(io.save).not.toHaveBeenCalled();
  });
});

describe("part queries and formats", () => {
  const ranking = (): Metric => ({ ...newMetric("R"), kind: "ranking", sql: "select region, amount from sales;  ", columns: [{ name: "region", kind: "text" }, { name: "amount", kind: "number" }] });
  const topPart = (patch: Partial<Part["config"]>): Part => {
    const p = newPart(newTab(), "topN");
    p.config = { ...p.config, dimension: "region", measure: "amount", ...patch };
    return p;
  };
  it("builds the Top N query line by line", () => {
    const q = topNQuery(topPart({ n: 3 }), ranking());
    expect(q.split("\n")).toEqual([
      "select tazlo_dimension, tazlo_value, tazlo_rank from (",
      "  select tazlo_dimension, tazlo_value,",
      "         rank() over (order by tazlo_value desc nulls last) as tazlo_rank",
      '    from (select "region" as tazlo_dimension, sum("amount") as tazlo_value',
      "            from (",
      "select region, amount from sales",
      ') as tazlo_metric group by "region") as tazlo_groups',
      ") as tazlo_ranked where tazlo_rank <= 3",
      "order by tazlo_rank, tazlo_dimension",
    ]);
    const off = topNQuery(topPart({ ties: false, sort: "asc", aggregate: "sum(x)); drop table t; --" as never }), ranking());
    expect(off).toContain("row_number() over (order by tazlo_value asc nulls last, tazlo_dimension)");
    expect(off).toContain('sum("amount")');
    expect(off).not.toContain("drop");
    expect(() => topNQuery(topPart({ n: 2.5 }), ranking())).toThrow("N must be a whole number from 1.");
    expect(bareQuery("select 1\n/\n")).toBe("select 1");
    expect(bareQuery("select 1 ;  ")).toBe("select 1");
  });

  it("reads card values and formats numbers", () => {
    const m = valueMetric();
    const p = newPart(newTab());
    const r: MetricResult = { columns: ["label", "n"], kinds: ["text", "number"], rows: [["a", "12.50"]], truncated: false, elapsedMs: 1 };
    expect(cardValue(r, p, m)).toBe(12.5);
    const fmt = (v: number | null, decimals: number, compact = false) => formatNumber(v, { decimals, compact, prefix: "", suffix: "" });
    expect([fmt(12.5, 0), fmt(12.5, 2), fmt(1234, 0, true), fmt(1500000, 2, true), fmt(999, 0, true), fmt(null, 0), fmt(1234567.891, 2)]).toEqual(["13", "12.50", "1.2K", "1.5M", "999", "—", "1,234,567.89"]);
    expect(formatNumber(5, { decimals: 0, compact: false, prefix: "AED", suffix: "units" })).toBe("AED 5 units");
    expect(() => cardValue({ ...r, kinds: ["text", "text"] }, p, m)).toThrow("The query returns no number column.");
  });

  it("writes comparison notes", () => {
    expect(percentText(compare(0, 0))).toBe("no change");
    expect(percentText(compare(5, 0))).toBe("new");
    expect(percentText(compare(110, 100))).toBe("+10%");
    expect(percentText(compare(null, 100))).toBe("n/a");
    expect(percentText(compare(90, 120))).toBe("-25%");
  });
});

describe("running a tab", () => {
  function setup(kinds: Part["type"][], sameMetric = true) {
    const m = valueMetric({ columns: [{ name: "n", kind: "number" }, { name: "m", kind: "number" }] });
    const d: Dashboard = { ...newDashboard(), name: "D" };
    const tab = d.tabs[0];
    tab.columns = 4;
    kinds.forEach((type, i) => part(tab, { type, orderNo: i + 1, metricId: m.id, label: `p${i}`, config: { ...newPart(tab).config, valueColumn: sameMetric ? (i % 2 ? "m" : "n") : undefined, params: sameMetric ? {} : { X: String(i) } } }));
    const store = new DashboardStore();
    const state: WindowState = { dashboard: d, saved: "", filePath: null, mode: "design", activeTabId: tab.id, results: {}, ranAt: {}, running: [], ranOn: "", showProblems: false, status: "" };
    store.set("w", state);
    return { m, d, tab, store };
  }
  const answer = (v: string): MetricResult => ({ columns: ["n", "m"], kinds: ["number", "number"], rows: [[v, v]], truncated: false, elapsedMs: 0 });

  it("sends one query for three cards of one metric and values", async () => {
    const { m, tab, store } = setup(["card", "card", "card"]);
    const client: QueryClient = { query: vi.fn(async () => answer("4")) };
    expect(await runTab({ store, client, library: () => [m], parallel: 4, connectionName: "c" }, "w", tab.id)).toBe(true);
    expect(client.query).toHaveBeenCalledTimes(1);
    expect(Object.values(store.get("w")!.results).map((r) => r.state)).toEqual(["card", "card", "card"]);
  });

  it("runs parts in placing order one at a time with parallel 1", async () => {
    const { m, tab, store } = setup(["card", "card", "card"], false);
    m.params = paramsFromQuery("select :x", []);
    const order: string[] = [];
    let inFlight = 0;
    const client: QueryClient = {
      query: async (_sql, binds) => {
        inFlight++;
        expect(inFlight).toBe(1);
        order.push(binds[0].value);
        await new Promise((r) => setTimeout(r, 5));
        inFlight--;
        return answer("1");
      },
    };
    await runTab({ store, client, library: () => [m], parallel: 1, connectionName: "c" }, "w", tab.id);
    expect(order).toEqual(["0", "1", "2"]);
  });

  it("keeps only the second run when Refresh is pressed twice", async () => {
    const { m, tab, store } = setup(["card"]);
    const gates: ((v: MetricResult) => void)[] = [];
    const client: QueryClient = { query: () => new Promise((r) => gates.push(r)) };
    const deps = { store, client, library: () => [m], parallel: 4, connectionName: "c" };
    const first = runTab(deps, "w", tab.id);
    const second = runTab(deps, "w", tab.id);
    gates[1](answer("2"));
    await second;
    expect(store.get("w")!.running).toEqual([]);
    gates[0](answer("1"));
    await first;
    const r = store.get("w")!.results[tab.parts[0].id];
    expect(r).toMatchObject({ state: "card", value: 2 });
  });

  it("does not start with problems and switches to Design", async () => {
    const { tab, store } = setup(["card"]);
    const client: QueryClient = { query: vi.fn() };
    expect(await runTab({ store, client, library: () => [], parallel: 4, connectionName: "c" }, "w", tab.id)).toBe(false);
    expect(store.get("w")!.mode).toBe("design");
    expect(client.query).not.toHaveBeenCalled();
  });
});

describe("workbook of a tab", () => {
  it.each([
    [{ decimals: 2, compact: false, prefix: "$", suffix: "" }, '"$ "#,##0.00'],
    [{ decimals: 0, compact: false, prefix: "", suffix: "kg" }, '#,##0" kg"'],
    [{ decimals: 9, compact: true, prefix: 'a"b', suffix: "" }, '"ab "#,##0.000000'],
  ])("the part's format %j becomes %s", (f, code) => expect(partNumberFormat(f)).toBe(code));

  it("a card's value is a number with the part's prefix and decimals", () => {
    const d = newDashboard("u");
    const part = newPart(d.tabs[0]);
    part.config.format = { decimals: 2, compact: false, prefix: "$", suffix: "" };
    d.tabs[0].parts = [part];
    const sheet = tabSheet(d, d.tabs[0], { [part.id]: { state: "card", value: 4375548.11, ms: 1 } }, [], { ranAt: null, connection: "", user: "" });
    expect(sheet.rows.flat().find((c) => c?.type === "number")).toEqual({ type: "number", value: "4375548.11", style: { numFmt: '"$ "#,##0.00' } });
  });
});
