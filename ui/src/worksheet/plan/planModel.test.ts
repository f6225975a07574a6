// Plans captured from the fixture PostgreSQL 15 (tests/worksheet/plans/capture.sh)
// and small hand-written ones for exact numbers.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { completeExplain, parsePlan, planLines, planRows, planSummary, planTime } from "./planModel";
import { isQueryText } from "./explain";
import { planCopyText } from "./PlanTab";

const data = (name: string) => readFileSync(join(__dirname, "testdata", `${name}.json`), "utf8");
const CASES = ["join", "nested", "sort", "cte", "insert"];

describe("captured plans", () => {
  it.each(CASES)("%s: estimated and analysed forms parse into the same steps", (name) => {
    const est = parsePlan(data(`${name}-estimated`));
    const ana = parsePlan(data(`${name}-analyzed`));
    expect(est.analyzed).toBe(false);
    expect(ana.analyzed).toBe(true);
    expect(ana.nodes.map((n) => n.label)).toEqual(est.nodes.map((n) => n.label));
    // ids in pre-order, parents before children
    est.nodes.forEach((n, i) => {
      expect(n.id).toBe(i + 1);
      if (n.parentId !== null) expect(n.parentId).toBeLessThan(n.id);
    });
    // an estimated plan has no actual figures and shares by own cost
    for (const n of est.nodes) {
      expect(n.actualRows).toBeUndefined();
      expect(n.loops).toBeUndefined();
      expect(n.totalTime).toBeUndefined();
      expect(n.estimateOff).toBeUndefined();
      expect(n.slowest).toBe(false);
    }
    const costShare = est.nodes.reduce((s, n) => s + n.selfCost, 0);
    for (const n of est.nodes) expect(n.share).toBeCloseTo(costShare ? n.selfCost / costShare : 0, 9);
    expect(est.nodes.reduce((s, n) => s + n.share, 0)).toBeCloseTo(1, 9);
    expect(ana.nodes.every((n) => n.loops! >= 1 && n.actualRows !== undefined)).toBe(true);
    expect(ana.executionTime).toBeGreaterThan(0);
    expect(ana.planningTime).toBeGreaterThan(0);
    expect(planSummary(est)).toMatch(/^Estimated \(the statement did not run\)/);
    expect(planSummary(ana)).toMatch(/^Ran in [\d.]+ ms \(planned in [\d.]+ ms\); the bars show each step's own share of the time\.$/);
    // the bare object gives the same steps as the array around it
    const bare = JSON.stringify(JSON.parse(data(`${name}-analyzed`))[0]);
    expect(parsePlan(bare)).toEqual(ana);
  });

  it("titles name the index, the qualified relation with its alias, the CTE and the operation", () => {
    expect(parsePlan(data("nested-estimated")).nodes.map((n) => n.label)).toEqual([
      "Nested Loop",
      "Index Scan using plan_orders_pkey on public.plan_orders o",
      "Index Scan using plan_items_pkey on public.plan_items i",
    ]);
    expect(parsePlan(data("insert-estimated")).nodes[0].label).toBe("Insert on public.plan_orders");
    expect(parsePlan(data("cte-estimated")).nodes.map((n) => n.label)).toContain("CTE Scan on recent");
  });

  it("counts an inner index scan's time over its loops, and the loop's own time without it", () => {
    const raw = JSON.parse(data("nested-analyzed"))[0].Plan;
    const inner = raw.Plans[1];
    const outer = raw.Plans[0];
    const p = parsePlan(data("nested-analyzed"));
    const [loop, o, i] = p.nodes;
    expect(i.loops).toBe(inner["Actual Loops"]);
    expect(i.totalTime).toBeCloseTo(inner["Actual Total Time"] * inner["Actual Loops"], 9);
    expect(loop.selfTime).toBeCloseTo(Math.max(0, raw["Actual Total Time"] - outer["Actual Total Time"] - inner["Actual Total Time"] * inner["Actual Loops"]), 9);
    expect(o.sharedHit).toBe(outer["Shared Hit Blocks"]);
  });

  it("makes text lines and plan rows", () => {
    const p = parsePlan(data("nested-analyzed"));
    const lines = planLines(p);
    expect(lines[0]).toMatch(/^Nested Loop {2}\(cost=\d+\.\d{2} rows=\d+\) \(actual rows=\d+ loops=1 self=\d+\.\d{3} ms\)$/);
    expect(lines[1]).toMatch(/^ {2}-> {2}Index Scan using plan_orders_pkey/);
    expect(lines.at(-2)).toMatch(/^Planning Time: \d+\.\d{3} ms$/);
    expect(lines.at(-1)).toMatch(/^Execution Time: \d+\.\d{3} ms$/);
    const rows = planRows(p);
    expect(rows.map((r) => [r.id, r.parentId, r.depth, r.operation, r.object])).toEqual([
      [0, null, 0, "Nested Loop", ""],
      [1, 0, 1, "Index Scan", "public.plan_orders"],
      [2, 0, 1, "Index Scan", "public.plan_items"],
    ]);
    expect(rows[2].accessPredicates).toBe("((i.order_id = o.id) AND (i.line = 2))");
    expect(rows[0].cost).toBe(Math.round(p.nodes[0].totalCost));
    // the wrapper fills lines and rows of a JSON-only answer and leaves others alone
    const a = completeExplain({ lines: [], rows: [], json: data("nested-analyzed"), analyzed: true });
    expect(a.lines).toEqual(lines);
    expect(a.rows).toEqual(rows);
    expect(completeExplain({ lines: ["x"], rows: [], json: "{", analyzed: false }).lines).toEqual(["x"]);
    expect(completeExplain({ lines: [], rows: [], json: "not json", analyzed: false }).lines).toEqual([]);
  });
});

const node = (over: Record<string, unknown>) => ({ "Node Type": "Seq Scan", "Total Cost": 10, "Plan Rows": 100, ...over });

describe("hand-written plans", () => {
  it("a plan of one step has no slowest step", () => {
    const p = parsePlan(JSON.stringify({ Plan: node({ "Actual Total Time": 5, "Actual Rows": 100, "Actual Loops": 1 }) }));
    expect(p.nodes).toHaveLength(1);
    expect(p.nodes[0].slowest).toBe(false);
    expect(p.nodes[0].share).toBe(1);
  });

  it("1,000 loops of 0.01 ms count 10 ms; the parent keeps the rest; the slowest is marked", () => {
    const p = parsePlan(JSON.stringify([{
      Plan: node({
        "Node Type": "Nested Loop", "Total Cost": 500, "Actual Total Time": 25, "Actual Rows": 1000, "Actual Loops": 1,
        Plans: [
          node({ "Actual Total Time": 2, "Actual Rows": 1000, "Actual Loops": 1 }),
          node({ "Node Type": "Index Scan", "Index Name": "t_pkey", "Total Cost": 0.3, "Plan Rows": 1, "Actual Total Time": 0.01, "Actual Rows": 1, "Actual Loops": 1000 }),
        ],
      }),
      "Planning Time": 0.5, "Execution Time": 150,
    }]));
    const [loop, scan, inner] = p.nodes;
    expect(inner.totalTime).toBeCloseTo(10, 9);
    expect(inner.selfTime).toBeCloseTo(10, 9);
    expect(loop.selfTime).toBeCloseTo(13, 9);
    expect(scan.selfTime).toBeCloseTo(2, 9);
    expect(loop.slowest).toBe(true);
    expect(p.nodes.filter((n) => n.slowest)).toHaveLength(1);
    expect(loop.share).toBeCloseTo(13 / 25, 9);
    expect(inner.label).toBe("Index Scan using t_pkey");
    expect(planSummary(p)).toBe("Ran in 150 ms (planned in 0.50 ms); the bars show each step's own share of the time.");
  });

  it("0 actual rows against 500 planned give estimate ×500; non-numeric values count as absent", () => {
    const p = parsePlan(JSON.stringify({ Plan: node({ "Plan Rows": 500, "Actual Total Time": 1, "Actual Rows": 0, "Actual Loops": "2", "Total Cost": "lots" }) }));
    expect(p.nodes[0].estimateOff).toBe(500);
    expect(p.nodes[0].loops).toBe(1);
    expect(p.nodes[0].totalCost).toBe(0);
  });

  it("details follow the fixed key order, arrays joined; join types and parallel lead the title", () => {
    const p = parsePlan(JSON.stringify({ Plan: node({
      "Node Type": "Hash Join", "Join Type": "Left", "Parallel Aware": true, "Filter": "(a > 1)", "Hash Cond": "(a = b)", "Output": ["a", "b"],
    }) }));
    expect(p.nodes[0].label).toBe("Parallel Left Hash Join");
    expect(p.nodes[0].details).toEqual([["Hash Cond", "(a = b)"], ["Filter", "(a > 1)"], ["Output", "a, b"]]);
    expect(parsePlan(JSON.stringify({ Plan: node({ "Node Type": "Nested Loop", "Join Type": "Inner" }) })).nodes[0].label).toBe("Nested Loop");
  });

  it("triggers join the summary; times under 100 ms keep 2 decimals", () => {
    const p = parsePlan(JSON.stringify([{ Plan: node({ "Actual Total Time": 1, "Actual Rows": 1 }), Triggers: [{ "Trigger Name": "audit", Time: 2.5 }], "Execution Time": 3 }]));
    expect(planSummary(p)).toMatch(/ Triggers: audit 2\.50 ms\.$/);
    expect(planTime(99.994)).toBe("99.99 ms");
    expect(planTime(100.4)).toBe("100 ms");
    expect(() => parsePlan("{")).toThrow();
  });

  it("copies the text lines of a JSON plan, the JSON when it does not parse, else lines and statistics", () => {
    const base = { id: 1, kind: "explain" as const, title: "t", line: 1, rows: [], analyzed: false, at: 0 };
    const json = JSON.stringify({ Plan: node({}) });
    expect(planCopyText({ ...base, lines: [], json, statistics: [] })).toBe("Seq Scan  (cost=10.00 rows=100)");
    expect(planCopyText({ ...base, lines: [], json: "{oops", statistics: [] })).toBe("{oops");
    expect(planCopyText({ ...base, lines: ["a", "b"], json: null, statistics: [["reads", "3"]] })).toBe("a\nb\n\nreads: 3");
  });
});

describe("Explain Analyze asks first for statements that are not queries", () => {
  it.each<[string, boolean]>([
    ["select 1", true],
    ["  -- note\n/* block */ WITH x as (select 1) select * from x", true],
    ["values (1)", true],
    ["table t", true],
    ["insert into t values (1)", false],
    ["-- select\ndelete from t", false],
    ["selectx from t", false],
  ])("%j → %s", (sql, query) => expect(isQueryText(sql)).toBe(query));
});
