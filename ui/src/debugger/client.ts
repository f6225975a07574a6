// The one debug session of the interface: start, attach, steps, stop, and
// what each answer of the core turns into (skipped lines, hit counts and
// conditions, the stack, variables and watches).
import type { Connection } from "../connection/model";
import { BreakpointStore, RUN_TO_CURSOR_ID } from "./breakpoints";
import { conditionHelp, conditionName, evaluateCondition } from "./condition";
import type {
  DebugLocation, DebugState, Phase, SessionState, StackFrame, StepAction, TargetRange, Variable, VariableValue, WatchRow,
} from "./types";
import { routineKey, sameRoutine } from "./types";

export type ExecutionPatch = { state: "executing" | "completed" | "failed" | "ready"; startedAt?: number | null; transactionOpen?: boolean };

export interface DebugHost {
  source(l: DebugLocation): Promise<string | null>;
  reveal(l: DebugLocation): void;
  finished(windowId: string, state: DebugState): void;
}

export interface ClientDeps {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  pref(key: string, connectionId?: string): unknown;
  loadWatches(): Promise<string | null>;
  saveWatches(text: string): Promise<unknown>;
  notice(text: string): void;
  errorToast(text: string): void;
  /** A message of the window's list, source "Tazlo IDE". */
  message(windowId: string, kind: "info" | "warning" | "error", text: string): void;
  execution(windowId: string, patch: ExecutionPatch): void;
  now(): number;
}

export interface StartRequest {
  windowId: string;
  sessionId: string;
  connection: Connection;
  block: string;
  binds: Record<string, string> | null;
  dbmsOutput: boolean;
  unit: string;
  target: TargetRange | null;
  runTo: number | null;
}

const ACTIVE = new Set<Phase>(["starting", "running", "paused"]);
const STRUCTURAL = /^\s*(begin|declare|else|loop|then|end(\s+(if|loop|case))?)\s*;?\s*(--.*)?$/i;
const STEP_LIMIT = 200;
const WALK_LIMIT = 200;

export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class DebugClient {
  state: SessionState | null = null;
  busy = false;
  // the values of a fresh pause are still being read; a step pressed then waits for them rather than being lost
  private idle: Promise<void> | null = null;
  private release: (() => void) | null = null;
  host: DebugHost = { source: async () => null, reveal: () => {}, finished: () => {} };
  private listeners = new Set<() => void>();
  private sources = new Map<string, string | null>();
  private watchList: { expression: string; enabled: boolean }[] | null = null;
  private connectionId: string | undefined;
  // the core checks a change of value against this connection's lock
  private connection: Connection | undefined;

  constructor(private deps: ClientDeps, readonly breakpoints: BreakpointStore) {}

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private emit(): void {
    for (const l of [...this.listeners]) l();
  }

  private patch(p: Partial<SessionState>): void {
    if (!this.state) return;
    this.state = { ...this.state, ...p };
    this.emit();
  }

  isActive(windowId?: string): boolean {
    const s = this.state;
    return !!s && ACTIVE.has(s.phase) && (windowId === undefined || s.windowId === windowId);
  }

  isFinished(): boolean {
    return !this.state || !ACTIVE.has(this.state.phase);
  }

  private async watches(): Promise<WatchRow[]> {
    if (!this.watchList) {
      let list: { expression: string; enabled: boolean }[] = [];
      try {
        const raw = JSON.parse((await this.deps.loadWatches()) ?? "[]");
        if (Array.isArray(raw))
          list = raw
            .filter((w) => w && typeof w.expression === "string")
            .map((w) => ({ expression: w.expression, enabled: w.enabled !== false }));
      } catch {
        list = [];
      }
      // watches added meanwhile stay
      this.watchList = [...list, ...(this.watchList ?? [])];
    }
    return this.watchList.map((w) => ({ ...w, value: null, error: null, changed: false }));
  }

  private saveWatches(): void {
    const list = (this.state?.watches ?? []).map((w) => ({ expression: w.expression, enabled: w.enabled }));
    this.watchList = list;
    void Promise.resolve().then(() => this.deps.saveWatches(JSON.stringify(list))).catch(() => {}); // the watches stay in this window; only keeping them for the next run is lost
  }

  private fresh(windowId: string, sessionId: string, p: Partial<SessionState>): SessionState {
    return {
      windowId, sessionId, phase: "starting", reason: "", location: null, frames: [], selectedFrame: 0,
      variables: [], watches: [], message: null, block: "", unit: "", target: null, startedAt: this.deps.now(), ...p,
    };
  }

  private previewLength(): number {
    const n = Number(this.deps.pref("debugger.maxPreviewLength", this.connectionId));
    return Number.isFinite(n) ? Math.min(100000, Math.max(10, Math.floor(n))) : 200;
  }

  private cut(v: string | null): string | null {
    if (v === null) return null;
    const n = this.previewLength();
    return v.length > n ? `${v.slice(0, n)}…` : v;
  }

  /** Reports the breakpoints the core did not arm. */
  private mergeResults(windowId: string, state: DebugState): void {
    this.breakpoints.merge(state.breakpoints ?? []);
    const bad = (state.breakpoints ?? []).filter((r) => r.status === "unresolved" || r.status === "invalid");
    if (!bad.length) return;
    const msgs = bad.map((r) => r.message).filter(Boolean).slice(0, 3).join("; ");
    const n = bad.length;
    this.deps.message(windowId, "warning", `${n} ${n === 1 ? "breakpoint is" : "breakpoints are"} not active: ${msgs}`);
  }

  async start(req: StartRequest): Promise<void> {
    if (this.isActive()) {
      this.deps.notice("A debug session is already running. Stop it before starting another one.");
      return;
    }
    this.connectionId = req.connection.id;
    this.connection = req.connection;
    const mine = this.fresh(req.windowId, req.sessionId, { block: req.block, unit: req.unit, target: req.target });
    this.state = mine;
    this.hold();
    this.emit();
    try {
      mine.watches = await this.watches();
      this.patch({ watches: mine.watches });
      await this.breakpoints.load();
      this.breakpoints.resetHits();
      this.sources.clear();
      this.deps.execution(req.windowId, { state: "executing", startedAt: this.deps.now() });
      const max = this.deps.pref("dbmsOutput.maxLines", req.connection.id);
      const t = req.target;
      let state = await this.deps.call<DebugState>("debug_start", {
        connection: req.connection,
        sessionId: req.sessionId,
        block: req.block,
        binds: req.binds,
        breakpoints: this.breakpoints.specs(),
        options: {
          dbmsOutput: req.dbmsOutput,
          dbmsOutputMaxLines: typeof max === "number" ? max : null,
          routine: t ? { owner: t.owner, name: t.name, unitType: t.unitType, signature: t.signature || null } : null,
        },
      });
      if (this.isFinished()) {
        await this.deps.call("debug_stop", { sessionId: req.sessionId }).catch(() => {}); // the target session may have ended already
        return;
      }
      this.mergeResults(req.windowId, state);
      if (t && state.status === "paused") {
        this.patch({ reason: `going to the first line of ${t.label}` });
        state = await this.walkInto(state, t);
        if (state.status !== "paused" && !state.message)
          state = { ...state, message: `The debugger did not stop in ${t.label}: the test script ran to its end without calling it.` };
        if (state.status === "paused" && req.runTo != null && inRange(state.location, t) && state.location!.line !== req.runTo) {
          state = await this.deps.call<DebugState>("debug_step", {
            sessionId: req.sessionId,
            action: "runToCursor",
            cursor: { id: RUN_TO_CURSOR_ID, owner: t.owner, name: t.name, unitType: t.unitType, line: req.runTo, enabled: true },
          });
        }
      }
      if (!this.isFinished()) await this.handle(state, null, 0);
    } catch (e) {
      if (!this.isFinished()) {
        const text = errorText(e);
        this.patch({ phase: "failed", message: text, location: null, frames: [] });
        this.deps.execution(req.windowId, { state: "failed", startedAt: null });
        this.deps.message(req.windowId, "error", `Debugger: ${text}`);
        this.deps.errorToast(`The debugger could not start: ${text}`);
      }
      // a session the core still holds would keep the window's session blocked
      await this.deps.call("debug_stop", { sessionId: req.sessionId }).catch(() => {}); // the target session may have ended already
    } finally {
      this.unhold();
      this.emit();
    }
  }

  async attach(windowId: string, connection: Connection, debugId: string): Promise<void> {
    if (this.isActive()) {
      this.deps.notice("A debug session is already running. Stop it before attaching.");
      return;
    }
    this.connectionId = connection.id;
    this.connection = connection;
    const sessionId = `${connection.id}:attach-${windowId}`;
    this.state = this.fresh(windowId, sessionId, { reason: "waiting for the remote session" });
    this.hold();
    this.emit();
    try {
      this.patch({ watches: await this.watches() });
      await this.breakpoints.load();
      this.breakpoints.resetHits();
      this.sources.clear();
      const state = await this.deps.call<DebugState>("debug_attach", {
        connection, sessionId, debugId: debugId.trim(), breakpoints: this.breakpoints.specs(),
      });
      this.mergeResults(windowId, state);
      await this.handle(state, null, 0);
    } catch (e) {
      const text = errorText(e);
      this.patch({ phase: "failed", message: text });
      this.deps.message(windowId, "error", `Debugger: ${text}`);
      await this.deps.call("debug_stop", { sessionId }).catch(() => {}); // the target session may have ended already
    } finally {
      this.unhold();
      this.emit();
    }
  }

  private async walkInto(state: DebugState, t: TargetRange): Promise<DebugState> {
    const sid = this.state!.sessionId;
    for (let n = 0; n < WALK_LIMIT && state.status === "paused" && !this.isFinished(); n++) {
      if (inRange(state.location, t)) break;
      state = await this.deps.call<DebugState>("debug_step", { sessionId: sid, action: state.location ? "stepOut" : "stepOver", cursor: null });
    }
    return state;
  }

  private async sourceOf(l: DebugLocation): Promise<string | null> {
    const key = routineKey(l);
    if (this.sources.has(key)) return this.sources.get(key)!;
    let text: string | null = null;
    try {
      text = await this.host.source(l);
    } catch {
      text = null;
    }
    this.sources.set(key, text);
    return text;
  }

  private async structural(l: DebugLocation): Promise<boolean> {
    const src = await this.sourceOf(l);
    if (src == null) return false;
    const lines = src.replace(/\r\n?/g, "\n").split("\n");
    const text = lines[l.line - 1];
    if (text === undefined || !STRUCTURAL.test(text)) return false;
    let last = lines.length;
    while (last > 0 && !lines[last - 1].trim()) last--;
    if (l.line === last) return false;
    const t = this.state?.target;
    if (t && sameRoutine(l, t) && l.line === t.toLine) return false;
    return true;
  }

  private async autoStep(state: DebugState, action: string, before: DebugLocation | null): Promise<{ state: DebugState; skipped: number }> {
    let skipped = 0;
    let extra = 0;
    const sid = this.state!.sessionId;
    const step = (a: string) => this.deps.call<DebugState>("debug_step", { sessionId: sid, action: a, cursor: null });
    while (state.status === "paused" && !this.isFinished() && skipped + extra < STEP_LIMIT) {
      if (!state.location && state.breakpoint == null) {
        skipped += 1;
        state = await step("stepOver");
        if (action === "stepInto" && before && state.location && sameRoutine(state.location, before) && state.location.line === before.line)
          state = await step("stepInto");
        continue;
      }
      if ((action === "stepOver" || action === "stepInto") && state.breakpoint == null && state.location && (await this.structural(state.location))) {
        extra += 1;
        state = await step(action);
        continue;
      }
      break;
    }
    return { state, skipped };
  }

  private async handle(state: DebugState, origin: DebugLocation | null, skipped: number): Promise<void> {
    for (;;) {
      if (state.status !== "paused") {
        this.finish(state);
        return;
      }
      const bpId = state.breakpoint != null ? this.breakpoints.numbers.get(state.breakpoint) : undefined;
      const bp = bpId ? this.breakpoints.get(bpId) : undefined;
      if (!bp) break;
      const hits = (bp.hits ?? 0) + 1;
      this.breakpoints.mark(bp.id, { hits });
      let stop = bp.hitCount === 0 || hits >= bp.hitCount;
      if (stop && bp.condition.trim()) {
        const name = conditionName(bp.condition);
        let verdict: boolean | null = null;
        if (name) {
          try {
            const [v] = await this.deps.call<VariableValue[]>("debug_values", { sessionId: this.state!.sessionId, names: [name], frame: 0 });
            verdict = evaluateCondition(bp.condition, v && !v.error ? v.value : null);
          } catch {
            verdict = null;
          }
        }
        if (verdict === null) {
          this.breakpoints.mark(bp.id, { status: "invalid", message: conditionHelp(bp.condition) });
          stop = true;
        } else stop = verdict;
      }
      if (stop) break;
      const resumed = await this.deps.call<DebugState>("debug_step", { sessionId: this.state!.sessionId, action: "resume", cursor: null });
      state = (await this.autoStep(resumed, "resume", null)).state;
      if (this.isFinished()) return;
    }
    let frames: StackFrame[] = [];
    try {
      frames = await this.deps.call<StackFrame[]>("debug_backtrace", { sessionId: this.state!.sessionId });
    } catch {
      frames = [];
    }
    let message = state.message;
    if (!message && origin && skipped === 0 && state.location && sameRoutine(state.location, origin) && frames.length >= 1 && frames.length <= (this.state?.frames.length || 1))
      message = "Step Into did not enter another routine: the line called no PL/pgSQL function or procedure (SQL functions and built-in ones are not stepped into).";
    this.patch({ phase: "paused", reason: state.reason, location: state.location, frames, selectedFrame: 0, message: message ?? null });
    if (state.location) this.host.reveal(state.location);
    await this.refreshValues();
  }

  private finish(state: DebugState): void {
    const s = this.state;
    if (!s) return;
    const phase: Phase = state.status === "failed" ? "failed" : state.status === "terminated" ? "terminated" : "completed";
    this.patch({ phase, location: null, frames: [], message: state.message || state.outcome?.error?.message || null });
    this.deps.execution(s.windowId, {
      state: phase === "completed" ? "completed" : phase === "failed" ? "failed" : "ready",
      startedAt: null,
      transactionOpen: !!state.outcome?.transactionOpen,
    });
    this.host.finished(s.windowId, state);
  }

  async refreshValues(): Promise<void> {
    const s = this.state;
    if (!s || s.phase !== "paused") return;
    const frame = s.selectedFrame;
    let vars: Variable[] = [];
    let message = s.message;
    try {
      vars = await this.deps.call<Variable[]>("debug_variables", { sessionId: s.sessionId, frame });
    } catch (e) {
      message = errorText(e);
    }
    const before = new Map(s.variables.map((v) => [v.name, v.value]));
    const rows = vars.map((v) => {
      const value = this.cut(v.value);
      return { name: v.name, category: v.category, value, changed: before.has(v.name) && before.get(v.name) !== value };
    });
    rows.sort((a, b) => Number(a.category !== "parameter") - Number(b.category !== "parameter"));
    const enabled = s.watches.filter((w) => w.enabled).map((w) => w.expression);
    let values: VariableValue[] = [];
    if (enabled.length) {
      try {
        values = await this.deps.call<VariableValue[]>("debug_values", { sessionId: s.sessionId, names: enabled, frame });
      } catch {
        values = [];
      }
    }
    const byName = new Map(values.map((v) => [v.name, v]));
    const cur = this.state;
    if (!cur || cur.sessionId !== s.sessionId) return;
    const watches = cur.watches.map((w) => {
      if (!w.enabled) return w;
      const r = byName.get(w.expression);
      const value = r ? this.cut(r.value) : null;
      return { ...w, value, error: r?.error ?? null, changed: value !== w.value && w.value !== null };
    });
    this.patch({ variables: rows, watches, message });
  }

  async step(action: StepAction): Promise<void> {
    if (!(await this.ready())) return;
    const s = this.state!;
    const before = s.location;
    this.hold();
    this.patch({ phase: "running" });
    try {
      const first = await this.deps.call<DebugState>("debug_step", { sessionId: s.sessionId, action, cursor: null });
      const { state, skipped } = await this.autoStep(first, action, before);
      if (!this.isFinished()) await this.handle(state, action === "stepInto" ? before : null, skipped);
    } catch (e) {
      this.stepFailed(s.windowId, e);
    } finally {
      this.unhold();
      this.emit();
    }
  }

  private hold(): void {
    this.busy = true;
    this.idle = new Promise((r) => (this.release = r));
  }

  private unhold(): void {
    this.busy = false;
    const r = this.release;
    this.idle = this.release = null;
    r?.();
  }

  /** True when a step may start now, after waiting out the value reads of a pause already shown. */
  private async ready(): Promise<boolean> {
    while (this.busy && this.state?.phase === "paused" && this.idle) await this.idle;
    return !!this.state && this.state.phase === "paused" && !this.busy;
  }

  private stepFailed(windowId: string, e: unknown): void {
    const text = errorText(e);
    this.deps.message(windowId, "error", `Debugger: ${text}`);
    if (this.state?.phase === "running") this.patch({ phase: "paused", message: text });
    else this.patch({ message: text });
  }

  async runToCursor(l: { owner: string; name: string; unitType: string; line: number }): Promise<void> {
    if (!(await this.ready())) return;
    const s = this.state!;
    const t = s.target;
    if (t && sameRoutine(l, t) && (l.line < t.fromLine || l.line > t.toLine)) {
      this.patch({ message: `Run to Cursor stays in ${t.label}: put the cursor on one of its lines (${t.fromLine}–${t.toLine}).` });
      return;
    }
    this.hold();
    this.patch({ phase: "running" });
    try {
      const first = await this.deps.call<DebugState>("debug_step", {
        sessionId: s.sessionId,
        action: "runToCursor",
        cursor: { id: RUN_TO_CURSOR_ID, owner: l.owner, name: l.name, unitType: l.unitType, line: l.line, enabled: true },
      });
      const { state } = await this.autoStep(first, "runToCursor", null);
      if (!this.isFinished()) await this.handle(state, null, 0);
    } catch (e) {
      this.stepFailed(s.windowId, e);
    } finally {
      this.unhold();
      this.emit();
    }
  }

  async stop(): Promise<void> {
    const s = this.state;
    if (!s || this.isFinished()) return;
    try {
      const state = await this.deps.call<DebugState>("debug_stop", { sessionId: s.sessionId });
      this.finish(state);
    } catch (e) {
      this.patch({ phase: "terminated", message: errorText(e), location: null });
      this.deps.execution(s.windowId, { state: "ready", startedAt: null });
    }
  }

  async sync(): Promise<void> {
    const s = this.state;
    if (!s || !this.isActive()) return;
    try {
      const results = await this.deps.call<DebugState["breakpoints"]>("debug_sync_breakpoints", { sessionId: s.sessionId, breakpoints: this.breakpoints.specs() });
      this.breakpoints.merge(results);
    } catch {
      // the next synchronisation sends everything again
    }
  }

  async selectFrame(index: number): Promise<void> {
    const s = this.state;
    if (!s || index < 0 || index >= s.frames.length) return;
    this.patch({ selectedFrame: index });
    this.host.reveal(s.frames[index]);
    await this.refreshValues();
  }

  async addWatch(expression: string): Promise<void> {
    const e = expression.trim();
    const s = this.state;
    if (!s || !e || s.watches.some((w) => w.expression === e)) return;
    this.patch({ watches: [...s.watches, { expression: e, enabled: true, value: null, error: null, changed: false }] });
    this.saveWatches();
    await this.refreshValues();
  }

  removeWatch(expression: string): void {
    const s = this.state;
    if (!s) return;
    this.patch({ watches: s.watches.filter((w) => w.expression !== expression) });
    this.saveWatches();
  }

  async toggleWatch(expression: string): Promise<void> {
    const s = this.state;
    if (!s) return;
    this.patch({ watches: s.watches.map((w) => (w.expression === expression ? { ...w, enabled: !w.enabled } : w)) });
    this.saveWatches();
    await this.refreshValues();
  }

  async evaluate(name: string): Promise<{ value: string | null; error: string | null }> {
    const s = this.state;
    if (!s || s.phase !== "paused") return { value: null, error: "The program is not paused." };
    try {
      const [r] = await this.deps.call<VariableValue[]>("debug_values", { sessionId: s.sessionId, names: [name.trim()], frame: s.selectedFrame });
      return { value: r?.value ?? null, error: r?.error ?? null };
    } catch (e) {
      return { value: null, error: errorText(e) };
    }
  }

  async modifyValue(name: string, text: string, quote: boolean): Promise<void> {
    const s = this.state;
    if (!s || s.phase !== "paused") return;
    const value = text === "" ? "NULL" : quote ? `'${text.replace(/'/g, "''")}'` : text;
    try {
      await this.deps.call("debug_set_value", {
        sessionId: s.sessionId,
        assignment: `${name} := ${value};`,
        frame: s.selectedFrame,
        connection: this.connection,
      });
      await this.refreshValues();
    } catch (e) {
      this.deps.errorToast(`${name} could not be changed: ${errorText(e)}`);
    }
  }

  async values(names: string[]): Promise<VariableValue[]> {
    const s = this.state;
    if (!s || !this.isActive()) return [];
    try {
      return await this.deps.call<VariableValue[]>("debug_values", { sessionId: s.sessionId, names, frame: s.selectedFrame });
    } catch {
      return [];
    }
  }
}

function inRange(l: DebugLocation | null, t: TargetRange): boolean {
  return !!l && sameRoutine(l, t) && l.line >= t.fromLine && l.line <= t.toLine;
}

/** The value a user typed for "Modify value": NULL, a number bare, else quoted. */
export function typedValue(input: string): { text: string; quote: boolean } {
  const t = input.trim();
  if (/^null$/i.test(t)) return { text: "", quote: false };
  if (/^-?\d+(\.\d+)?$/.test(t)) return { text: t, quote: false };
  return { text: input, quote: true };
}
