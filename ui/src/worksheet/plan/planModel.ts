// PostgreSQL's JSON plans turned into steps with their own cost and time,
// EXPLAIN-like text lines and plan-table rows.

export interface PlanStep {
  id: number;
  depth: number;
  parentId: number | null;
  label: string;
  nodeType: string;
  object: string;
  details: [string, string][];
  totalCost: number;
  selfCost: number;
  planRows: number;
  actualRows?: number;
  loops?: number;
  totalTime?: number;
  selfTime?: number;
  sharedHit?: number;
  sharedRead?: number;
  tempBlocks?: number;
  share: number;
  estimateOff?: number;
  slowest: boolean;
  childIds: number[];
}

export interface ParsedPlan {
  nodes: PlanStep[];
  analyzed: boolean;
  planningTime?: number;
  executionTime?: number;
  triggers: { name: string; time?: number }[];
}

/** A row of the plan table, as the core's shape names it. */
export interface PlanRow {
  id: number;
  parentId: number | null;
  depth: number;
  operation: string;
  options: string;
  object: string;
  cost: number | null;
  cardinality: number | null;
  bytes: number | null;
  accessPredicates: string;
  filterPredicates: string;
  partitionStart: string;
  partitionStop: string;
  parallel: string;
}

export const DETAIL_KEYS = [
  "Index Cond", "Recheck Cond", "Hash Cond", "Merge Cond", "Join Filter", "Filter", "Rows Removed by Filter",
  "Rows Removed by Join Filter", "Rows Removed by Index Recheck", "Sort Key", "Sort Method", "Sort Space Used",
  "Group Key", "Strategy", "Partial Mode", "Workers Planned", "Workers Launched", "Heap Fetches", "Exact Heap Blocks",
  "Lossy Heap Blocks", "Hash Buckets", "Peak Memory Usage", "Subplan Name", "CTE Name", "Function Name", "Output",
] as const;

type Node = Record<string, unknown>;

function num(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

function str(v: unknown): string | undefined {
  return typeof v === "string" && v !== "" ? v : undefined;
}

function detailText(v: unknown): string | undefined {
  if (v == null) return undefined;
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : JSON.stringify(x))).join(", ");
  if (typeof v === "object") return JSON.stringify(v);
  return String(v);
}

export function stepTitle(n: Node): string {
  const nodeType = str(n["Node Type"]) ?? "";
  let title = nodeType;
  if (nodeType === "ModifyTable" && str(n["Operation"])) title = str(n["Operation"])!;
  const join = str(n["Join Type"]);
  if ((nodeType.includes("Join") || nodeType.includes("Nested Loop")) && join && join !== "Inner") title = `${join} ${title}`;
  if (n["Parallel Aware"] === true) title = `Parallel ${title}`;
  const index = str(n["Index Name"]);
  if (index) title += ` using ${index}`;
  const rel = str(n["Relation Name"]);
  if (rel) {
    const schema = str(n["Schema"]);
    const alias = str(n["Alias"]);
    title += ` on ${schema ? `${schema}.` : ""}${rel}${alias && alias !== rel ? ` ${alias}` : ""}`;
  } else if (str(n["CTE Name"])) title += ` on ${str(n["CTE Name"])}`;
  else if (str(n["Function Name"])) title += ` on ${str(n["Function Name"])}`;
  return title;
}

function objectOf(n: Node): string {
  const rel = str(n["Relation Name"]);
  if (rel) return `${str(n["Schema"]) ? `${str(n["Schema"])}.` : ""}${rel}`;
  return str(n["Index Name"]) ?? "";
}

/** Parses EXPLAIN (FORMAT JSON) text, given as an array or as the bare object. */
export function parsePlan(text: string): ParsedPlan {
  let top: unknown = JSON.parse(text);
  if (Array.isArray(top)) top = top[0];
  if (!top || typeof top !== "object") throw new Error("The plan holds no object");
  const t = top as Node;
  const root = t["Plan"];
  const nodes: PlanStep[] = [];
  const analyzed = !!root && typeof root === "object" && num((root as Node)["Actual Total Time"]) !== undefined;
  const walk = (n: Node, depth: number, parentId: number | null): PlanStep => {
    const loops = analyzed ? num(n["Actual Loops"]) ?? 1 : undefined;
    const step: PlanStep = {
      id: nodes.length + 1,
      depth,
      parentId,
      label: stepTitle(n),
      nodeType: str(n["Node Type"]) ?? "",
      object: objectOf(n),
      details: [],
      totalCost: num(n["Total Cost"]) ?? 0,
      selfCost: 0,
      planRows: num(n["Plan Rows"]) ?? 0,
      share: 0,
      slowest: false,
      childIds: [],
    };
    for (const key of DETAIL_KEYS) {
      const v = detailText(n[key]);
      if (v !== undefined) step.details.push([key, v]);
    }
    if (analyzed) {
      step.actualRows = num(n["Actual Rows"]);
      step.loops = loops;
      const t = num(n["Actual Total Time"]);
      step.totalTime = t === undefined ? undefined : t * (loops ?? 1);
    }
    const hit = num(n["Shared Hit Blocks"]);
    const read = num(n["Shared Read Blocks"]);
    if (hit !== undefined) step.sharedHit = hit;
    if (read !== undefined) step.sharedRead = read;
    const temp = (num(n["Temp Read Blocks"]) ?? 0) + (num(n["Temp Written Blocks"]) ?? 0);
    if (temp > 0) step.tempBlocks = temp;
    nodes.push(step);
    const kids = Array.isArray(n["Plans"]) ? (n["Plans"] as unknown[]).filter((k): k is Node => !!k && typeof k === "object") : [];
    const children = kids.map((k) => walk(k, depth + 1, step.id));
    step.childIds = children.map((c) => c.id);
    step.selfCost = Math.max(0, step.totalCost - children.reduce((s, c) => s + c.totalCost, 0));
    if (analyzed) {
      step.selfTime = Math.max(0, (step.totalTime ?? 0) - children.reduce((s, c) => s + (c.totalTime ?? 0), 0));
      const r = Math.max(step.actualRows ?? 0, 1) / Math.max(step.planRows, 1);
      step.estimateOff = Math.max(r, 1 / r);
    }
    return step;
  };
  if (root && typeof root === "object") walk(root as Node, 0, null);
  const own = (s: PlanStep) => (analyzed ? s.selfTime ?? 0 : s.selfCost);
  const whole = nodes.reduce((sum, s) => sum + own(s), 0);
  for (const s of nodes) s.share = whole > 0 ? own(s) / whole : 0;
  if (analyzed && nodes.length > 1) {
    let best: PlanStep | null = null;
    for (const s of nodes) if (!best || (s.selfTime ?? 0) > (best.selfTime ?? 0)) best = s;
    if (best && (best.selfTime ?? 0) > 0) best.slowest = true;
  }
  const triggers = Array.isArray(t["Triggers"])
    ? (t["Triggers"] as Node[]).filter((x) => x && typeof x === "object").map((x) => ({ name: String(x["Trigger Name"] ?? ""), time: num(x["Time"]) }))
    : [];
  return { nodes, analyzed, planningTime: num(t["Planning Time"]), executionTime: num(t["Execution Time"]), triggers };
}

export function planLines(p: ParsedPlan): string[] {
  const lines = p.nodes.map((s) => {
    const prefix = s.depth === 0 ? "" : `${"      ".repeat(s.depth - 1)}  ->  `;
    let line = `${prefix}${s.label}  (cost=${s.totalCost.toFixed(2)} rows=${s.planRows})`;
    if (p.analyzed) line += ` (actual rows=${s.actualRows ?? "?"} loops=${s.loops ?? 1} self=${(s.selfTime ?? 0).toFixed(3)} ms)`;
    return line;
  });
  if (p.planningTime !== undefined) lines.push(`Planning Time: ${p.planningTime.toFixed(3)} ms`);
  if (p.executionTime !== undefined) lines.push(`Execution Time: ${p.executionTime.toFixed(3)} ms`);
  return lines;
}

export function planRows(p: ParsedPlan): PlanRow[] {
  return p.nodes.map((s) => ({
    id: s.id - 1,
    parentId: s.parentId == null ? null : s.parentId - 1,
    depth: s.depth,
    operation: s.nodeType,
    options: "",
    object: s.object,
    cost: Math.round(s.totalCost),
    cardinality: s.planRows,
    bytes: null,
    accessPredicates: s.details.find(([k]) => k.endsWith("Cond"))?.[1] ?? "",
    filterPredicates: s.details.find(([k]) => k === "Filter")?.[1] ?? "",
    partitionStart: "",
    partitionStop: "",
    parallel: "",
  }));
}

/** "12 ms" from 100 ms on, "1.25 ms" below. */
export function planTime(ms: number): string {
  return ms >= 100 ? `${Math.round(ms)} ms` : `${ms.toFixed(2)} ms`;
}

export function planSummary(p: ParsedPlan): string {
  let s = p.analyzed
    ? `Ran in ${planTime(p.executionTime ?? 0)} (planned in ${planTime(p.planningTime ?? 0)}); the bars show each step's own share of the time.`
    : "Estimated (the statement did not run); the bars show each step's own share of the cost. Explain Analyze runs it for the actual rows and times.";
  if (p.triggers.length) s += ` Triggers: ${p.triggers.map((t) => `${t.name} ${planTime(t.time ?? 0)}`).join(", ")}.`;
  return s;
}

export interface ExplainAnswer {
  lines: string[];
  rows: PlanRow[];
  json?: string | null;
  analyzed: boolean;
}

/** The core answers JSON only: lines and rows are made from it here. */
export function completeExplain(a: ExplainAnswer): ExplainAnswer {
  if (!a.json || a.lines.length) return a;
  try {
    const p = parsePlan(a.json);
    return { ...a, lines: planLines(p), rows: planRows(p) };
  } catch {
    return a;
  }
}

export type AttentionPrefs = { highlightFullScans: boolean; highCostThreshold: number };

export function attentionFlags(r: PlanRow, o: AttentionPrefs): string[] {
  const flags: string[] = [];
  if (o.highlightFullScans && `${r.operation} ${r.options}`.toUpperCase().includes("SEQ SCAN")) flags.push("sequential scan of the whole table");
  if (o.highCostThreshold > 0 && r.cost != null && r.cost > o.highCostThreshold) flags.push(`cost above ${o.highCostThreshold}`);
  return flags;
}
