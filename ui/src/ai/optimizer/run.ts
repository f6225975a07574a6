// One Optimize with AI run per SQL window: explain, facts, the model's
// answer, the rewrite's check and one correction round. Updates of a run
// that was cleared or replaced are dropped.
import { create } from "zustand";
import type { Connection } from "../../connection/model";
import { splitStatements } from "../../code/splitter";
import type { EditorPort } from "../../worksheet/editor/port";
import { statementAtCaret } from "../../worksheet/editor/commands";
import { explain, substituted } from "../../worksheet/plan/explain";
import type { WindowDeps } from "../../worksheet/session/deps";
import { optimizerConfig } from "../features";
import {
  correctionMessage, fitPrompt, nullWarnings, readAnswer, releaseName, tableName,
  type Answer, type ChatMessage, type DatabaseVersion, type NullWarning, type TableFacts,
} from "./prompt";
import type { Comparison } from "./compare";

export type Phase = "explaining" | "facts" | "loading" | "answering" | "checking" | "correcting" | "done" | "failed" | "stopped";

export const PHASE_LABELS: Record<Phase, string> = {
  explaining: "Explaining the statement…",
  facts: "Reading the tables' statistics and indexes…",
  loading: "Loading the model (the first time takes up to a minute)…",
  answering: "The model is reviewing the statement…",
  checking: "Explaining the rewritten query…",
  correcting: "The rewrite was not right (PostgreSQL's error or NULL handling); the model is correcting it…",
  done: "Done",
  failed: "Failed",
  stopped: "Stopped",
};

export interface Run {
  id: number;
  windowId: string;
  connectionId: string;
  connection: Connection;
  original: string;
  sql: string;
  line: number;
  start: number;
  phase: Phase;
  text: string;
  answer: Answer;
  originalCost: number | null;
  originalPlan: string[];
  version: string | null;
  tables: string[];
  facts: TableFacts[];
  corrected: boolean;
  nullWarnings: NullWarning[];
  rewriteCost: number | null;
  rewritePlan: string[];
  rewriteError: string | null;
  error: string | null;
  elapsedMs: number | null;
  startedAt: number;
  comparison: Comparison | null;
}

export const isActive = (r: Run | null | undefined): boolean => !!r && !["done", "failed", "stopped"].includes(r.phase);

const EMPTY: Answer = { findings: [], rewrite: null, indexes: [], why: "" };

export const useRuns = create<{ runs: Record<string, Run> }>(() => ({ runs: {} }));
let counter = 0;

export function runOf(windowId: string): Run | null {
  return useRuns.getState().runs[windowId] ?? null;
}

/** Applies a change only while the run is still its window's run. */
export function patchRun(run: Pick<Run, "id" | "windowId">, patch: Partial<Run> | ((r: Run) => Partial<Run>)): boolean {
  const cur = runOf(run.windowId);
  if (!cur || cur.id !== run.id) return false;
  const p = typeof patch === "function" ? patch(cur) : patch;
  useRuns.setState((s) => ({ runs: { ...s.runs, [run.windowId]: { ...cur, ...p } } }));
  return true;
}

export function dropRun(windowId: string): void {
  useRuns.setState((s) => {
    const { [windowId]: _gone, ...rest } = s.runs;
    return { runs: rest };
  });
}

export interface ChatChannel {
  arg: unknown;
  close(): void;
}

export interface OptimizerDeps {
  win: WindowDeps;
  channel(onRecord: (r: { kind: string; text?: string }) => void): ChatChannel;
  /** Whether the optimizer's model is there; tells the user otherwise. */
  ready(name: string, action: string): Promise<boolean>;
}

interface ExplainRow {
  id: number;
  object: string;
  cost: number | null;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

function planObjects(rows: ExplainRow[]): string[] {
  const out: string[] = [];
  for (const r of rows) {
    const o = (r.object ?? "").trim();
    if (!o || /^(SYS\.|VW_|\$)/.test(o) || o.includes(":") || out.includes(o)) continue;
    out.push(o);
  }
  return out;
}

function explainOptions(deps: WindowDeps, c: Connection) {
  return {
    showCost: deps.pref("explainPlan.showCost", c.id) !== false,
    showCardinality: deps.pref("explainPlan.showCardinality", c.id) !== false,
    showPredicates: deps.pref("explainPlan.showPredicates", c.id) !== false,
  };
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Starts a run at the caret of a window; nothing while its run is active. */
export async function startRun(d: OptimizerDeps, windowId: string, port: EditorPort | null): Promise<void> {
  if (isActive(runOf(windowId)) || !port || starting.has(windowId)) return;
  starting.add(windowId);
  try {
    await begin(d, windowId, port);
  } finally {
    starting.delete(windowId);
  }
}

const starting = new Set<string>();

async function begin(d: OptimizerDeps, windowId: string, port: EditorPort): Promise<void> {
  const deps = d.win;
  if (!(await d.ready("The AI query optimizer", "Optimize with AI"))) return;
  const s = statementAtCaret(port);
  if (!s) {
    deps.setStatus("There is no statement at the caret to optimize a statement");
    return;
  }
  const c = deps.connectionOf(windowId);
  if (!c) {
    deps.setStatus("Connect to a database first.");
    return;
  }
  const sql = await substituted(deps, windowId, s.text, `Line ${s.line}`, c.id);
  if (sql === null) return;
  const started = deps.now();
  const run: Run = {
    id: ++counter, windowId, connectionId: c.id, connection: c, original: s.text, sql, line: s.line, start: s.start,
    phase: "explaining", text: "", answer: EMPTY, originalCost: null, originalPlan: [], version: null, tables: [], facts: [],
    corrected: false, nullWarnings: [], rewriteCost: null, rewritePlan: [], rewriteError: null, error: null, elapsedMs: null,
    startedAt: started, comparison: null,
  };
  useRuns.setState((st) => ({ runs: { ...st.runs, [windowId]: run } }));
  starting.delete(windowId);
  deps.store.patch(windowId, { outputVisible: true, outputCollapsed: false, outputTab: "optimizer" });
  deps.setStatus("Optimize with AI: explaining the statement…");
  const elapsed = () => deps.now() - started;
  try {
    const plan = await explain(deps, c, sql, false, explainOptions(deps, c));
    const rows = (plan.rows ?? []) as unknown as ExplainRow[];
    const originalCost = rows.find((r) => r.id === 0)?.cost ?? null;
    if (!patchRun(run, { originalCost, originalPlan: plan.lines, phase: "facts" })) return;
    const facts = await deps.call<{ version: DatabaseVersion; tables: TableFacts[] }>("ai_optimizer_facts", { connection: c, objects: planObjects(rows) });
    const version = facts.version && facts.version.major ? facts.version : null;
    if (!patchRun(run, { tables: facts.tables.map(tableName), facts: facts.tables, version: version ? releaseName(version) : null, phase: "loading" })) return;
    const context = num(deps.pref("ai.optimizer.context"), 16384);
    const maxTokens = num(deps.pref("ai.optimizer.maxTokens"), 1500);
    const messages = fitPrompt({ sql, planLines: plan.lines, tables: facts.tables, version: facts.version, budget: Math.max(1500, context - maxTokens - 200) });
    const first = await chat(d, run, messages, maxTokens);
    if (!first) return;
    let answer = first.answer;
    let warnings = nullWarnings(sql, answer.rewrite, facts.tables);
    let check = await checkRewrite(d, run, c, answer.rewrite);
    if (check === undefined) return;
    if (answer.rewrite && (check.rewriteError || warnings.length)) {
      if (!patchRun(run, { phase: "correcting", corrected: true, text: "", nullWarnings: warnings })) return;
      const again = await chat(d, run, [...messages, { role: "assistant", content: first.text }, { role: "user", content: correctionMessage(check.rewriteError, warnings) }], maxTokens, first.answer);
      if (!again) return;
      answer = again.answer;
      warnings = nullWarnings(sql, answer.rewrite, facts.tables);
      if (!patchRun(run, { rewriteCost: null, rewritePlan: [], rewriteError: null })) return;
      check = await checkRewrite(d, run, c, answer.rewrite);
      if (check === undefined) return;
    }
    if (patchRun(run, { ...check, nullWarnings: warnings, phase: "done", elapsedMs: elapsed() })) deps.setStatus("Optimize with AI: done");
  } catch (e) {
    if (patchRun(run, { phase: "failed", error: errorText(e), elapsedMs: elapsed() })) deps.setStatus("Optimize with AI failed");
  }
}

/** One chat; null when the run is gone or stopped. Failures throw. */
async function chat(d: OptimizerDeps, run: Run, messages: ChatMessage[], maxTokens: number, keep?: Answer): Promise<{ text: string; answer: Answer } | null> {
  const read = (text: string) => {
    const a = readAnswer(text, run.sql);
    return keep && !a.findings.length ? { ...a, findings: keep.findings } : a;
  };
  const ch = d.channel((r) => {
    if (r.kind === "loading") patchRun(run, { phase: "loading" });
    else if (r.kind === "text" && typeof r.text === "string") {
      const t = r.text;
      patchRun(run, (cur) => {
        const text = cur.text + t;
        return { text, answer: read(text), phase: cur.phase === "loading" ? "answering" : cur.phase };
      });
    }
  });
  try {
    const res = await d.win.call<{ text: string; cancelled: boolean }>("ai_chat", { config: optimizerConfig((k) => d.win.pref(k)), messages, maxTokens, events: ch.arg });
    if (res.cancelled) {
      patchRun(run, (cur) => ({ phase: "stopped", text: res.text, answer: read(res.text), elapsedMs: d.win.now() - cur.startedAt }));
      return null;
    }
    const answer = read(res.text);
    return patchRun(run, { text: res.text, answer }) ? { text: res.text, answer } : null;
  } finally {
    ch.close();
  }
}

type Check = Pick<Run, "rewriteCost" | "rewritePlan" | "rewriteError">;

/** Explain Plan of the rewrite (one statement only, never analyzed); undefined when the run is gone. */
async function checkRewrite(d: OptimizerDeps, run: Run, c: Connection, rewrite: string | null): Promise<Check | undefined> {
  const none: Check = { rewriteCost: null, rewritePlan: [], rewriteError: null };
  if (!rewrite || d.win.pref("ai.optimizer.checkRewrite") === false) return none;
  if (!patchRun(run, { phase: "checking" })) return undefined;
  const stmts = splitStatements(rewrite);
  if (stmts.length !== 1) {
    const check = { ...none, rewriteError: `The rewritten query holds ${stmts.length} statements; it must be one statement.` };
    return patchRun(run, check) ? check : undefined;
  }
  let check: Check;
  try {
    const a = await explain(d.win, c, rewrite.replace(/;\s*$/, ""), false, explainOptions(d.win, c));
    const rows = (a.rows ?? []) as unknown as ExplainRow[];
    check = { rewriteCost: rows.find((r) => r.id === 0)?.cost ?? null, rewritePlan: a.lines, rewriteError: null };
  } catch (e) {
    check = { ...none, rewriteError: errorText(e) };
  }
  return patchRun(run, check) ? check : undefined;
}

/** Stop: ends every running chat of the engine. */
export function stopRun(d: Pick<OptimizerDeps, "win">): void {
  void d.win.call("ai_chat_cancel", {}).catch(() => {}); // the engine may have stopped already
}

/** Clear: stops a running chat and forgets the window's run with its comparison. */
export function clearRun(d: Pick<OptimizerDeps, "win">, windowId: string): void {
  const r = runOf(windowId);
  if (isActive(r)) stopRun(d);
  if (r?.comparison?.state === "running") void d.win.call("cancel_worksheet_execution", { sessionId: compareSessionId(r) }).catch(() => {}); // a statement that has ended has nothing to cancel
  dropRun(windowId);
}

export function compareSessionId(r: Pick<Run, "connectionId" | "windowId">): string {
  return `${r.connectionId}:ai-compare:${r.windowId}`;
}
