// Explain Plan and Explain Analyze of the statement at the caret: the plan
// goes to the Plan tab, a failure to the Messages tab.
import type { EditorPort } from "../editor/port";
import { statementAtCaret } from "../editor/commands";
import type { WindowDeps } from "../session/deps";
import { MAX_PLANS, type PlanEntry } from "../state";
import { completeExplain, type ExplainAnswer } from "./planModel";

export const ANALYZE_QUESTION =
  "Explain Analyze runs the statement to time it. Its changes are rolled back afterwards (sequences still move on, and what it does outside the database, such as e-mails or files, is not undone).\n\nRun it?";

/** True when the statement, after its leading comments, only reads. */
export function isQueryText(sql: string): boolean {
  let s = sql;
  for (;;) {
    s = s.replace(/^\s+/, "");
    if (s.startsWith("--")) {
      const nl = s.indexOf("\n");
      s = nl < 0 ? "" : s.slice(nl + 1);
    } else if (s.startsWith("/*")) {
      const end = s.indexOf("*/");
      s = end < 0 ? "" : s.slice(end + 2);
    } else break;
  }
  return /^(select|with|values|table)\b/i.test(s) || s.startsWith("(");
}

/** Calls the core; lines and rows are made from the JSON when it answers only that. */
export async function explain(deps: Pick<WindowDeps, "call">, connection: unknown, sql: string, analyze: boolean, prefs: Record<string, unknown> = {}): Promise<ExplainAnswer> {
  const a = await deps.call<ExplainAnswer>("explain_worksheet_statement", { connection, sql, options: { analyze, ...prefs } });
  return completeExplain(a);
}

export function addPlan(deps: Pick<WindowDeps, "store" | "now">, id: string, entry: Omit<PlanEntry, "id" | "at">): void {
  const full: PlanEntry = { ...entry, id: deps.store.nextId(), at: deps.now() };
  deps.store.patch(id, (r) => ({ plans: [...r.plans, full].slice(-MAX_PLANS) }));
}

export async function runExplain(deps: WindowDeps, id: string, port: EditorPort | null, analyze: boolean): Promise<void> {
  if (!port) return;
  const s = statementAtCaret(port);
  if (!s) {
    deps.setStatus("There is no statement at the caret");
    return;
  }
  const c = deps.connectionOf(id);
  if (!c) {
    deps.setStatus("Connect to a database first.");
    return;
  }
  if (analyze && !isQueryText(s.text)) {
    const ok = await deps.confirm({ message: ANALYZE_QUESTION, confirmText: "Run and roll back", cancelText: "Cancel", messageType: "warning" });
    if (!ok) return;
  }
  deps.setStatus(analyze ? "Running and explaining…" : "Explaining…");
  const line = s.line;
  try {
    const a = await explain(deps, c, s.text, analyze, {
      showCost: deps.pref("explainPlan.showCost", c.id) !== false,
      showCardinality: deps.pref("explainPlan.showCardinality", c.id) !== false,
      showPredicates: deps.pref("explainPlan.showPredicates", c.id) !== false,
    });
    addPlan(deps, id, {
      kind: "explain",
      title: `${analyze ? "Explain Analyze" : "Explain Plan"} — line ${line}`,
      line,
      lines: a.lines,
      rows: a.rows,
      json: a.json ?? null,
      analyzed: a.analyzed,
      statistics: [],
    });
    deps.store.patch(id, { outputVisible: true, outputCollapsed: false, outputTab: "plan" });
    deps.setStatus("Explain Plan ready");
  } catch (e) {
    deps.store.addMessage(id, { kind: "error", text: `Explain Plan (line ${line}): ${String(e)}`, source: "Database", line });
    deps.store.patch(id, { outputVisible: true, outputCollapsed: false, outputTab: "messages" });
    deps.setStatus("Explain Plan failed");
  }
}
