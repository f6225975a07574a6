// Explain Plan and Explain Analyze of the statement at the caret: the plan
// goes to the Plan tab, a failure to the Messages tab.
import type { EditorPort } from "../editor/port";
import { statementAtCaret } from "../editor/commands";
import type { WindowDeps } from "../session/deps";
import { MAX_PLANS, type PlanEntry } from "../state";
import { completeExplain, type ExplainAnswer } from "./planModel";
import { dateContext, substitute } from "../script/parse";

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

/** Asks for the substitution variables the statement names; null when cancelled. */
export async function substituted(deps: Pick<WindowDeps, "store" | "prompt" | "pref">, id: string, text: string, label: string, connectionId: string): Promise<string | null> {
  if (deps.pref("sqlwindow.script.substitution", connectionId) === false) return text;
  const found = substitute(text, null);
  if (!found.names.length) return text;
  const answers: Record<string, string> = { ...(deps.store.get(id)?.defines ?? {}) };
  for (const name of found.names) {
    if (name in answers) continue;
    const kind = dateContext(text, name);
    const answer = await deps.prompt({
      title: `Substitution variables — ${label}`,
      label: kind.type === "text" ? name : `${name} (${kind.type}, ${kind.format})`,
      placeholder: kind.type === "text" ? "" : kind.format,
    });
    if (answer === null) return null;
    answers[name] = answer;
    if (found.permanent.includes(name)) deps.store.patch(id, (r) => ({ defines: { ...r.defines, [name]: answer } }));
  }
  return substitute(text, answers).text;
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
  const line = s.line;
  const text = await substituted(deps, id, s.text, `Line ${line}`, c.id);
  if (text === null) return;
  if (analyze && !isQueryText(text)) {
    const ok = await deps.confirm({ message: ANALYZE_QUESTION, confirmText: "Run and roll back", cancelText: "Cancel", messageType: "warning" });
    if (!ok) return;
  }
  deps.setStatus(analyze ? "Running and explaining…" : "Explaining…");
  try {
    const a = await explain(deps, c, text, analyze, {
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
