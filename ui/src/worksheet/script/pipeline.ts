// The walk of a run: script items one by one, each statement through its
// steps (directives, substitution, read-only rule, confirmation, guard,
// binds, execution, reporting), each client command through the table.
import { excludedFromRecords, historyRecord } from "../history/record";
import type { RunMode, RunRecord } from "../history/historyStore";
import type { Connection } from "../../connection/model";
import { profileIds } from "../../code/formatter/options";
import { shortError } from "../../shell/services/messages";
import type { WindowDeps } from "../session/deps";
import { statementGuard } from "../session/guard";
import { sessionIdOf } from "../session/sessions";
import { endExecution, startExecution } from "../session/executions";
import { COMMIT_OF_FAILED } from "../session/operations";
import { allQueries, normalizeSql, statementsOf, wordsOf } from "../../code/sqlText";
import { MAX_EXECUTED, MAX_MESSAGES, type ExecutedSql, type SqlWindowState, type WindowMessage } from "../state";
import { tabOfPage, type PageTab } from "../../results/store";
import type { QueryResult, ResultTab } from "../../results/types";
import { runCommand, writeSpool } from "./commands";
import { addPlan } from "../plan/explain";
import { analyseDirectives, type DirectiveAnalysis, type DirectiveValues } from "../../code/directives";
import { bindNames, dateContext, parseScript, substitute, textTable, type CommandItem, type ScriptItem } from "./parse";

export type { RunMode };

export interface ScriptRequest {
  documentText: string;
  text: string;
  startOffset: number;
  mode: RunMode;
  documentPath?: string | null;
  autotrace?: boolean;
  statistics?: boolean;
  /** The caller ran the statement guard on this text and the user chose to run it: it asks no second time. */
  asked?: boolean;
}

export interface Totals {
  statements: number;
  failed: number;
  cancelled: boolean;
  durationMs: number;
}

export interface Outcome {
  result: QueryResult | null;
  error: { message: string; code: number; offset: number; line: number | null; column: number | null } | null;
  durationMs: number;
  dbmsOutput: string[];
  transactionOpen: boolean;
  transactionFailed: boolean;
  connectionLost: boolean;
  notes: string[];
  outBinds?: Record<string, string | null>;
  plan?: string[];
  statistics?: Record<string, string> | [string, string][];
}

export interface Spool {
  path: string;
  lines: string[];
  append: boolean;
}

export interface ScriptSettings {
  serverOutput: boolean;
  substitution: boolean;
  prefix: string;
  timing: boolean;
  feedback: boolean;
  echo: boolean;
  autoCommit: boolean;
  stopOnError: boolean;
  exitAction: "commit" | "rollback" | null;
  headings: Record<string, string>;
  spool: Spool | null;
}

/** Where an item stands: its document offset (none inside a nested script), file, depth and folder. */
export interface Place {
  depth: number;
  folder: string | null;
  file: string | null;
}

export interface RunState {
  deps: WindowDeps;
  id: string;
  c: Connection;
  request: ScriptRequest;
  settings: ScriptSettings;
  totals: Totals;
  analysis: DirectiveAnalysis;
  answers: Record<string, string>;
  bindAnswers: Record<string, string>;
  resultCounter: number;
  resultsAdded: boolean;
  errorProblem: boolean;
  lost: boolean;
  /** Set by a failure with stop-on-error, EXIT and refused prompts. */
  stop: boolean;
  stoppedAtError: boolean;
  left: number;
  isCancelled(): boolean;
  /** Results of the last run by their comparison form, whose grid views new results take over. */
  previous: Map<string, ResultTab>;
  firstTabDone?: boolean;
  /** The window was told of the run's start (it has taken a moment, or it is over). */
  startShown: boolean;
  pending: { messages: WindowMessage[]; lines: string[]; executed: ExecutedSql[]; history: RunRecord[]; at: number; started: number };
}

function pref<T>(st: RunState, key: string, fallback: T): T {
  const v = st.deps.pref(key, st.c.id);
  return v === undefined || v === null ? fallback : (v as T);
}

function numberPref(st: RunState, key: string, fallback: number): number {
  const v = st.deps.pref(key, st.c.id);
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

export function message(st: RunState, kind: "info" | "success" | "warning" | "error", text: string, source: string, extra: { line?: number; column?: number; endColumn?: number; file?: string } = {}): void {
  st.pending.messages.push({ kind, text, source, ...extra, id: st.deps.store.nextId(), at: st.deps.now() });
}

/** One line to the script output, and to the active spool. */
export function out(st: RunState, ...lines: string[]): void {
  if (!lines.length) return;
  st.pending.lines.push(...lines);
  st.settings.spool?.lines.push(...lines);
}

function joinExecuted(had: ExecutedSql[], added: ExecutedSql[]): ExecutedSql[] {
  const list = had.length && had[had.length - 1].sql === added[0].sql ? had.slice(0, -1) : [...had];
  list.push(...added);
  return list.length > MAX_EXECUTED ? list.slice(list.length - MAX_EXECUTED) : list;
}

/** A statement for the window's executed list, handed over with the next batch, and for the SQL history. */
function record(st: RunState, sql: string, status: ExecutedSql["status"], run: { durationMs?: number; rows?: number | null; error?: string } = {}): void {
  const text = sql.trim();
  if (excludedFromRecords(st.deps, st.id, text)) return;
  const entry = st.deps.history ? historyRecord(st.deps, st.id, { sql: text, status, mode: st.request.mode, durationMs: run.durationMs ?? 0, rows: run.rows ?? null, error: run.error }) : null;
  if (entry) st.pending.history.push(entry);
  const list = st.pending.executed;
  if (list.length && list[list.length - 1].sql === text) list.pop();
  list.push({ sql: text, at: st.deps.now(), status });
  if (list.length > MAX_EXECUTED) list.splice(0, list.length - MAX_EXECUTED);
}

// The first batches come quickly; a long run redraws once a second, or
// redrawing the output lists takes the time of the statements.
const FLUSH_MS = 200;
const FLUSH_LONG_MS = 1000;

/**
 * Messages and script output reach the window in batches: one change per
 * statement would redraw the output lists ten thousand times in a long script.
 */
export function flush(st: RunState, force = false): void {
  const out = takeOutput(st, force);
  if (out) st.deps.store.patch(st.id, out);
}

/** The messages, script output and executed statements not yet written, as a patch (null: none, or not yet due). */
function takeOutput(st: RunState, force: boolean): ((r: SqlWindowState) => Partial<SqlWindowState>) | null {
  const p = st.pending;
  // the history as the statements run: a batch's statements in one change
  if (p.history.length) {
    const runs = p.history;
    p.history = [];
    st.deps.history?.()?.recordAll(runs);
  }
  if (!p.messages.length && !p.lines.length && !p.executed.length) return null;
  const now = Date.now();
  if (!force && now - p.at < (now - p.started < 2000 ? FLUSH_MS : FLUSH_LONG_MS)) return null;
  p.at = now;
  const messages = p.messages;
  const lines = p.lines;
  const executed = p.executed;
  p.messages = [];
  p.lines = [];
  p.executed = [];
  return (r) => ({
    ...(executed.length ? { executedSql: joinExecuted(r.executedSql, executed) } : {}),
    ...(messages.length ? { messages: [...r.messages, ...messages].slice(-MAX_MESSAGES) } : {}),
    ...(lines.length ? { scriptOutput: [...r.scriptOutput, ...lines].slice(-20000) } : {}),
  });
}

function dirname(path: string | null | undefined): string | null {
  if (!path) return null;
  const at = path.lastIndexOf("/");
  return at <= 0 ? (at === 0 ? "/" : null) : path.slice(0, at);
}

/** "commit" or "rollback" for a statement that ends the transaction that way (not ROLLBACK TO a savepoint). */
export function endingWord(text: string): "commit" | "rollback" | null {
  const w = wordsOf(text);
  if ((w[0] === "COMMIT" || w[0] === "END") && w[1] !== "PREPARED") return "commit";
  if ((w[0] === "ROLLBACK" || w[0] === "ABORT") && !w.includes("TO") && w[1] !== "PREPARED") return "rollback";
  return null;
}

function timing(ms: number): string {
  return ms < 1000 ? ` (${Math.round(ms)} ms)` : ` (${(ms / 1000).toFixed(2)} s)`;
}

function lineOf(text: string, offset: number): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0 && i < offset; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

function positionOf(text: string, offset: number): { line: number; column: number } {
  const line = lineOf(text, offset);
  const lineStart = text.lastIndexOf("\n", offset - 1) + 1;
  return { line, column: offset - lineStart + 1 };
}

function tokenLengthAt(text: string, offset: number): number {
  const ch = text[offset];
  if (ch === undefined) return 1;
  if (ch === '"' || ch === "'") {
    const close = text.indexOf(ch, offset + 1);
    return close < 0 ? text.length - offset : close - offset + 1;
  }
  const m = /^[\p{L}\p{N}_$#.]+/u.exec(text.slice(offset, offset + 256));
  return m ? m[0].length : 1;
}

export function startSettings(deps: WindowDeps, id: string, c: Connection): ScriptSettings {
  const p = (k: string) => deps.pref(k, c.id);
  return {
    serverOutput: !!deps.store.get(id)?.dbmsOutputEnabled,
    substitution: p("sqlwindow.script.substitution") !== false,
    prefix: "&",
    timing: p("sql.execution.showDuration") !== false,
    feedback: true,
    echo: p("sqlwindow.script.echo") === true,
    autoCommit: false,
    stopOnError: (p("sql.execution.onError") ?? "stop") === "stop",
    exitAction: null,
    headings: {},
    spool: null,
  };
}

/** The whole run of a request: analyse, walk, and end. */
export async function runScript(deps: WindowDeps, id: string, c: Connection, request: ScriptRequest, isCancelled: () => boolean): Promise<Totals> {
  const store = deps.store;
  const runStarted = deps.now();
  const keepAll = request.mode === "script" || deps.pref("grid.results.retention", c.id) === "keep";
  const previous = new Map<string, ResultTab>();
  for (const r of store.results.of(id).tabs) if (!r.pinned) previous.set(normalizeSql(r.sql), r);
  const docStatements = statementsOf(request.documentText);
  const enabled = deps.pref("sqlwindow.directives.enabled", c.id) !== false;
  const analysis = analyseDirectives(request.documentText, docStatements.map((s) => s.line), safeProfiles(), enabled);
  store.patchUnheard(id, () => ({
    executionState: "executing",
    executionStartedAt: runStarted,
    dbProblems: analysis.problems.map((p) => ({ ...p, source: "Directive", endLine: p.line, id: store.nextId() })),
    outputVisible: true,
  }));
  const st: RunState = {
    deps, id, c, request, settings: startSettings(deps, id, c), totals: { statements: 0, failed: 0, cancelled: false, durationMs: 0 }, analysis,
    answers: {}, bindAnswers: {}, resultCounter: 0, resultsAdded: false, errorProblem: false, lost: false, stop: false, stoppedAtError: false,
    left: 0, isCancelled, previous, startShown: false, pending: { messages: [], lines: [], executed: [], history: [], at: Date.now(), started: Date.now() },
  };
  const items = parseScript(request.text, deps.pref("sql.execution.sqlplusCompatibility", c.id) !== false);
  const folder = dirname(request.documentPath ?? store.get(id)?.filePath ?? null);
  // A run that is over within a frame or two is not shown starting: its first
  // frame is its results, not the last ones cleared away first.
  const shown = setTimeout(() => showStart(st), START_SHOWN_MS);
  // its results too: a quick run's are drawn with its end (the finally lets
  // them go), so the last run's tabs go in the change that shows the new ones
  store.results.hold(id);
  if (!keepAll) store.results.retain(id, (t) => !!t.pinned);
  try {
    await walk(st, items, { depth: 0, folder, file: null }, request.startOffset);
    await endRun(st, runStarted);
  } finally {
    clearTimeout(shown);
    showStart(st);
    flush(st, true);
  }
  return st.totals;
}

/** How long a run's start stays unseen. */
export const START_SHOWN_MS = 60;

/** The run's start reaches the window: its results so far, and that it is running. */
function showStart(st: RunState): void {
  st.startShown = true;
  st.deps.store.results.release(st.id);
  st.deps.store.announce();
}

/** Marks the statements running now in the editor, unseen while the run's start is. */
function showRunning(st: RunState, span: { start: number; end: number }): void {
  if (st.startShown) st.deps.store.patch(st.id, { runningSource: span });
  else st.deps.store.patchUnheard(st.id, { runningSource: span });
}

function safeProfiles(): string[] {
  try {
    return profileIds().map((p) => p.toLowerCase());
  } catch {
    return [];
  }
}

/** Walk items; `base` is the document offset of the text (null inside a nested script). */
export async function walk(st: RunState, items: ScriptItem[], place: Place, base: number | null): Promise<void> {
  const lineAt = lineCounter(st.request.documentText);
  const placeOf = (i: number): StatementPlace => {
    const offset = base === null ? null : base + items[i].start;
    return { line: offset === null ? items[i].line : lineAt(offset), offset, place };
  };
  for (let i = 0; i < items.length; i++) {
    if (st.stop || st.isCancelled()) {
      if (st.isCancelled()) st.totals.cancelled = true;
      if (place.depth === 0 && st.stoppedAtError) st.left = items.slice(i).filter((x) => x.kind === "sql").length;
      return;
    }
    const item = items[i];
    if (item.kind === "sql") {
      const done = await runBatch(st, items, i, placeOf);
      if (done > 0) {
        i += done - 1;
        flush(st, true);
        continue;
      }
      await runStatement(st, item.text, placeOf(i));
    } else await runCommand(st, item as CommandItem, placeOf(i));
    flush(st);
  }
}

/** Line numbers of offsets in a text, counted on from the last one asked (a walk asks in order). */
function lineCounter(text: string): (offset: number) => number {
  let known = { offset: 0, line: 1 };
  return (offset) => {
    if (offset < known.offset) known = { offset: 0, line: 1 };
    let n = known.line;
    for (let i = text.indexOf("\n", known.offset); i >= 0 && i < offset; i = text.indexOf("\n", i + 1)) n++;
    known = { offset, line: n };
    return n;
  };
}

export interface StatementPlace {
  line: number;
  offset: number | null;
  place: Place;
}

function fail(st: RunState): void {
  st.totals.failed += 1;
  if (st.settings.stopOnError) {
    st.stop = true;
    st.stoppedAtError = true;
  }
}

function cancelRun(st: RunState): void {
  st.totals.cancelled = true;
  st.stop = true;
}

/** A statement made ready to run: its text after substitution, binds and options. */
interface Prepared {
  original: string;
  text: string;
  at: StatementPlace;
  values: DirectiveValues;
  label: string;
  file: string | undefined;
  substituted: boolean;
  queriesOnly: () => boolean;
  binds: Record<string, string>;
  options: Record<string, unknown> & { dbmsOutputMaxLines: number };
  output: string;
  srcStart: number | null;
  srcEnd: number | null;
}

type Say = (kind: "info" | "success" | "warning" | "error", text: string, source: string, extra?: { line?: number; column?: number; endColumn?: number }) => void;

function sayFor(st: RunState, at: StatementPlace, file: string | undefined): Say {
  return (kind, text, source, extra = {}) =>
    message(st, kind, text, source, { line: at.offset === null ? at.line : extra.line ?? at.line, ...(extra.column ? { column: extra.column, endColumn: extra.endColumn } : {}), ...(file ? { file } : {}) });
}

/**
 * Steps 1 to 8 of a statement. Null when it is not to run (refused,
 * declined, cancelled). `quiet`: null instead of anything that needs the
 * page (a prompt, a question, a refusal to report), with nothing said or
 * changed, so the statement can go in a batch with its neighbours.
 */
async function prepare(st: RunState, original: string, at: StatementPlace, quiet: boolean): Promise<Prepared | null> {
  const { deps, id, c, settings } = st;
  const store = deps.store;
  // 1. directive values
  const values: DirectiveValues = at.offset === null ? { params: [] } : st.analysis.valuesFor(at.line);
  const label = values.name ? `${values.name} (line ${at.line})` : `Line ${at.line}`;
  const file = at.place.file ?? undefined;
  const msg = sayFor(st, at, file);
  // 2. substitution
  let text = original;
  // a text without the prefix (or a colon) names no variable (or bind)
  if (settings.substitution && text.includes(settings.prefix)) {
    const found = substitute(text, null, settings.prefix);
    const defines = store.get(id)?.defines ?? {};
    for (const name of found.names) {
      if (name in defines || name in st.answers) continue;
      if (quiet) return null;
      const kind = dateContext(text, name, settings.prefix);
      flush(st, true);
      const answer = await deps.prompt({
        title: `Substitution variables — ${label}`,
        label: kind.type === "text" ? name : `${name} (${kind.type}, ${kind.format})`,
        placeholder: kind.type === "text" ? "" : kind.format,
      });
      if (answer === null) {
        msg("warning", `${label}: cancelled while entering substitution variables.`, "Tazlo IDE");
        cancelRun(st);
        return null;
      }
      st.answers[name] = answer;
      if (found.permanent.includes(name)) store.patch(id, (r) => ({ defines: { ...r.defines, [name]: answer } }));
    }
    text = substitute(text, { ...(store.get(id)?.defines ?? {}), ...st.answers }, settings.prefix).text;
  }
  const substituted = text !== original;
  // 3. read-only rule: the text check first, the server's read-only frame after it
  const rec = store.get(id);
  const readOnly = !!rec?.readOnlyMode || !!values.readonly;
  // read by the text's lexer only where it is asked
  let onlyQueries: boolean | undefined;
  const queriesOnly = () => (onlyQueries ??= allQueries(text));
  if (readOnly && !queriesOnly()) {
    if (quiet) return null;
    msg("error", values.readonly && !rec?.readOnlyMode ? `${label}: refused — --@readonly allows queries only.` : `${label}: refused — this SQL Window is read-only.`, "Tazlo IDE");
    fail(st);
    return null;
  }
  // 4. confirmation
  if (values.confirm !== undefined) {
    if (quiet) return null;
    flush(st, true);
    const ok = await deps.confirm({
      message: `${label}: ${values.confirm === true ? "confirm execution." : values.confirm}\n\nRun it?`,
      confirmText: "Run",
      cancelText: "Cancel",
      messageType: "confirm",
    });
    if (!ok) {
      msg("warning", `${label}: not run (--@confirm).`, "Directive");
      return null;
    }
  }
  // 5. guard
  if (!st.request.asked && !(await statementGuard(deps, c, id, text, quiet))) {
    if (!quiet) cancelRun(st);
    return null;
  }
  // 6. binds
  const binds: Record<string, string> = {};
  for (const name of text.includes(":") ? bindNames(text) : []) {
    if (quiet) return null;
    const sv = store.get(id)?.scriptVariables?.[name];
    if (sv) binds[name.toLowerCase()] = sv.value ?? "";
    else if (name in st.bindAnswers) binds[name.toLowerCase()] = st.bindAnswers[name];
    else {
      const param = values.params.find((p) => p.name === name);
      const type = store.get(id)?.bindTypes?.[name] ?? param?.type ?? "varchar2";
      flush(st, true);
      const answer = await deps.prompt({ title: `Bind variables — ${label}`, label: `:${name} (${param ? "param" : "bind"}, ${type})`, value: param?.defaultValue ?? "" });
      if (answer === null) {
        msg("warning", `${label}: cancelled while entering bind variables.`, "Tazlo IDE");
        cancelRun(st);
        return null;
      }
      st.bindAnswers[name] = answer;
      binds[name.toLowerCase()] = answer;
    }
  }
  // an automatic commit after it is a statement of its own
  if (quiet && (values.commit === "auto" || settings.autoCommit)) return null;
  // 7.
  if (st.isCancelled()) {
    if (!quiet) cancelRun(st);
    return null;
  }
  const srcStart = at.offset;
  const srcEnd = at.offset === null ? null : at.offset + original.length;
  if (srcStart !== null && !quiet) showRunning(st, { start: srcStart, end: srcEnd! });
  // 8. options
  const lobOnDemand = deps.pref("sql.fetch.lobOnDemand", c.id) !== false;
  const output = values.output ?? (st.request.mode === "script" || values.execute === "script" ? "script" : "grid");
  const dbmsOutput = values.dbmsOutput ?? settings.serverOutput;
  const options = {
    pageSize: values.fetch === "all" ? 100000 : typeof values.fetch === "number" ? values.fetch : numberPref(st, "sql.fetch.pageSize", 100),
    timeoutSeconds: values.timeoutSeconds ?? numberPref(st, "sql.execution.queryTimeout", 0),
    dbmsOutput,
    dbmsOutputMaxLines: numberPref(st, "dbmsOutput.maxLines", 10000),
    autotrace: values.autotrace ?? st.request.autotrace ?? false,
    statistics: values.statistics ?? st.request.statistics ?? false,
    lobMode: output === "grid" ? (lobOnDemand ? "placeholder" : "preview") : "full",
    ...(readOnly ? { readOnly: true } : {}),
  };
  return { original, text, at, values, label, file, substituted, queriesOnly, binds, options, output, srcStart, srcEnd };
}

function echo(st: RunState, p: Prepared): void {
  if (st.settings.echo) out(st, ...`SQL> ${p.text}`.split("\n").map((l, i) => (i === 0 ? l : `  2 ${l}`)));
}

function sessionOf(st: RunState): string {
  return sessionIdOf(st.c.id, st.deps.store.get(st.id)?.sessionKey ?? st.id);
}

async function execOne(st: RunState, p: Prepared): Promise<Outcome> {
  const executionId = startExecution(st.id);
  try {
    return await st.deps.call<Outcome>("execute_worksheet_statement", { connection: st.c, sessionId: sessionOf(st), sql: p.text, binds: p.binds, options: { ...p.options, executionId } });
  } finally {
    endExecution(st.id, executionId);
  }
}

/** Step 9 after the first try: once more after a lost session when that is safe, or after an unlock. */
async function retried(st: RunState, p: Prepared, first: Outcome, openBefore: boolean): Promise<Outcome> {
  const { deps, id, c } = st;
  let o = first;
  if (o.connectionLost && !openBefore && p.queriesOnly() && pref<unknown>(st, "oracle.connection.autoReconnect", true) !== false && !st.isCancelled()) {
    sayFor(st, p.at, p.file)("info", `${p.label}: the database closed the session (${o.error?.message || "connection lost"}). Reconnecting and running the statement again.`, "Tazlo IDE");
    deps.store.patchSession(id, { sessionStatus: "connecting" });
    o = await execOne(st, p);
    if (!o.connectionLost) deps.store.patchSession(id, { sessionStatus: "connected" });
  }
  // a locked protected connection's server refused a hidden write: unlocked on request, it runs again
  if (o.error && deps.unlockAfterRefusal && (await deps.unlockAfterRefusal(c, p.text, o.error.message, { windowTitle: deps.windowTitle(id) })))
    o = await execOne(st, p);
  return o;
}

/** The command itself failed: no outcome for the statement. */
function callFailed(st: RunState, p: Prepared, e: unknown): void {
  st.totals.failed += 1;
  st.stop = true;
  st.stoppedAtError = true;
  st.lost = true;
  st.deps.store.patchSession(st.id, { sessionStatus: "lost" });
  sayFor(st, p.at, p.file)("error", `${p.label}: ${String(e)}`, "Database");
  record(st, p.text, "failed", { error: String(e) });
}

/** The steps of one statement. */
export async function runStatement(st: RunState, original: string, at: StatementPlace): Promise<void> {
  const p = await prepare(st, original, at, false);
  if (!p) return;
  echo(st, p);
  const store = st.deps.store;
  const openBefore = !!store.get(st.id)?.transactionOpen;
  const failedBefore = !!store.get(st.id)?.transactionFailed;
  let o: Outcome;
  try {
    o = await retried(st, p, await execOne(st, p), openBefore);
  } catch (e) {
    callFailed(st, p, e);
    return;
  }
  await report(st, p, o, openBefore, failedBefore);
}

/**
 * Most statements of one batch call: with brief answers a call of this many
 * still answers in well under a second, and the window redraws once per call.
 */
const BATCH_MAX = 5000;

/** The statements that answered only a count, in order: each is a null among the outcomes. */
export interface BriefOutcomes {
  messages: string[];
  affectedRows: (number | null)[];
  durationMs: number[];
  /** 1: a transaction is open after it, 2: it has failed. */
  states: number[];
}

export interface BatchAnswer {
  outcomes: (Outcome | null)[];
  brief?: BriefOutcomes;
  failure: string | null;
  cancelled: boolean;
}

const NO_BRIEF: BriefOutcomes = { messages: [], affectedRows: [], durationMs: [], states: [] };

/** The statement as the core names it in a brief outcome (see the core's brief form). */
export function briefText(sql: string): string {
  const blank = (ch: string) => ch === " " || ch === "\t" || ch === "\n" || ch === "\r";
  let a = 0;
  let b = sql.length;
  while (a < b && blank(sql[a])) a++;
  while (b > a && (blank(sql[b - 1]) || sql[b - 1] === ";")) b--;
  return sql.slice(a, b);
}

/** The whole outcome a brief entry stands for: what the core would have answered for the statement. */
function fromBrief(brief: BriefOutcomes, at: number, p: Prepared): Outcome {
  const sql = briefText(p.text);
  const asked = Number(p.options.pageSize);
  const state = brief.states[at] ?? 0;
  const durationMs = brief.durationMs[at] ?? 0;
  return {
    result: {
      statementIndex: 0, title: "Result 1", sql, kind: "statement", columns: [], rows: [], nulls: [], message: brief.messages[at] ?? "", page: 0,
      pageSize: Number.isFinite(asked) ? Math.min(Math.max(asked, 1), 100000) : 100, hasNextPage: false, binds: {}, debugSql: sql, debugExecutedSql: sql,
      columnMeta: [], partial: [], iso: [], offset: 0, fetchMs: durationMs, affectedRows: brief.affectedRows[at] ?? null,
    },
    error: null, durationMs, dbmsOutput: [], transactionOpen: (state & 1) !== 0, transactionFailed: (state & 2) !== 0, connectionLost: false, notes: [],
  };
}

/** The statements of a batch for the call: options that all share travel once. */
function batchArgs(group: Prepared[]): { statements: Record<string, unknown>[]; options: Record<string, unknown> } {
  const options = group[0].options;
  const shared = JSON.stringify(options);
  const statements = group.map((p) => {
    const own = JSON.stringify(p.options) === shared ? {} : { options: p.options };
    return { sql: p.text, ...(Object.keys(p.binds).length ? { binds: p.binds } : {}), ...own };
  });
  return { statements, options };
}

/**
 * The SQL items from `from` on that need nothing of the page, run as one
 * call; each outcome is then reported as a statement run alone would be.
 * Answers how many items were dealt with (0: none could go in a batch).
 */
async function runBatch(st: RunState, items: ScriptItem[], from: number, placeOf: (i: number) => StatementPlace): Promise<number> {
  const group: Prepared[] = [];
  for (let i = from; i < items.length && group.length < BATCH_MAX; i++) {
    const item = items[i];
    if (item.kind !== "sql") break;
    const p = await prepare(st, item.text, placeOf(i), true);
    if (!p) break;
    group.push(p);
  }
  if (group.length < 2) return 0;
  const { deps, id, c } = st;
  const store = deps.store;
  const first = group[0];
  const last = group[group.length - 1];
  if (first.srcStart !== null && last.srcEnd !== null) showRunning(st, { start: first.srcStart, end: last.srcEnd });
  const executionId = startExecution(id);
  let answer: BatchAnswer;
  try {
    answer = await deps.call<BatchAnswer>("execute_worksheet_batch", { connection: c, sessionId: sessionOf(st), executionId, brief: true, ...batchArgs(group) });
  } catch (e) {
    echo(st, first);
    callFailed(st, first, e);
    return 1;
  } finally {
    endExecution(id, executionId);
  }
  const outcomes = answer.outcomes ?? [];
  let briefAt = 0;
  for (let k = 0; k < outcomes.length; k++) {
    const p = group[k];
    echo(st, p);
    const openBefore = !!store.get(id)?.transactionOpen;
    const failedBefore = !!store.get(id)?.transactionFailed;
    const given = outcomes[k];
    let o = given ?? fromBrief(answer.brief ?? NO_BRIEF, briefAt++, p);
    if (o.error || o.connectionLost) {
      try {
        o = await retried(st, p, o, openBefore);
      } catch (e) {
        callFailed(st, p, e);
        return k + 1;
      }
    }
    await report(st, p, o, openBefore, failedBefore);
    if (st.stop) return k + 1;
  }
  if (answer.failure != null && outcomes.length < group.length) {
    const p = group[outcomes.length];
    echo(st, p);
    callFailed(st, p, answer.failure);
    return outcomes.length + 1;
  }
  if (outcomes.length === 0 || (answer.cancelled && outcomes.length < group.length)) cancelRun(st);
  return Math.max(1, outcomes.length);
}

/** Steps 10 to 16: what an outcome tells the window. */
async function report(st: RunState, p: Prepared, o: Outcome, openBefore: boolean, failedBefore: boolean): Promise<void> {
  const { deps, id, c, settings } = st;
  const store = deps.store;
  const { at, values, label, text, original, options, output, srcStart, srcEnd, substituted, queriesOnly } = p;
  const msg = sayFor(st, at, p.file);
  // 10.
  st.totals.statements += 1;
  if (o.dbmsOutput?.length) {
    const max = options.dbmsOutputMaxLines;
    const stamp = deps.pref("dbmsOutput.timestamps", c.id) === true ? `[${new Date(deps.now()).toLocaleTimeString()}] ` : "";
    store.patch(id, (r) => ({ dbmsOutput: [...r.dbmsOutput, ...o.dbmsOutput.map((l) => stamp + l)].slice(-max) }));
    if (st.request.mode === "script") out(st, ...o.dbmsOutput);
  }
  for (const note of o.notes ?? []) msg("warning", `${label}: ${note}`, "Database");
  const stats = Array.isArray(o.statistics) ? o.statistics : Object.entries(o.statistics ?? {});
  if (o.plan?.length || stats.length)
    addPlan(deps, id, { kind: "autotrace", title: `Autotrace — ${label}`, line: at.line, lines: o.plan ?? [], rows: [], json: null, analyzed: false, statistics: stats });
  const now = store.get(id);
  if (now?.transactionOpen !== o.transactionOpen || now?.transactionFailed !== o.transactionFailed)
    store.patchSession(id, { transactionOpen: o.transactionOpen, transactionFailed: o.transactionFailed });
  // 11. lost
  if (o.connectionLost) {
    st.totals.failed += 1;
    st.stop = true;
    st.lost = true;
    const rolledBack = openBefore || !queriesOnly() ? " The database rolled back the uncommitted changes of this window." : "";
    store.patchSession(id, { sessionStatus: "lost", transactionOpen: false, transactionFailed: false, sid: null });
    msg("error", `${label}: the connection was lost (${o.error?.message ?? "connection lost"}).${rolledBack} Reconnect to continue; your SQL is kept.`, "Database");
    record(st, text, "failed", { durationMs: o.durationMs, error: o.error?.message ?? "connection lost" });
    return;
  }
  // 12.
  const t = (values.timing ?? settings.timing) ? timing(o.durationMs) : "";
  for (const [name, value] of Object.entries(o.outBinds ?? {})) {
    const key = name.replace(/^:/, "").toUpperCase();
    store.patch(id, (r) => (r.scriptVariables[key] ? { scriptVariables: { ...r.scriptVariables, [key]: { ...r.scriptVariables[key], value } } } : {}));
  }
  // 13. failure
  if (o.error) {
    const err = o.error;
    const cancelled = err.code === 1013;
    let line = at.line;
    let column = 1;
    let endColumn = 2;
    if (err.line != null) line = at.line + err.line - 1;
    else if (at.offset !== null) {
      const docAt = err.offset === 0 || substituted ? at.offset : at.offset + Math.min(err.offset, original.length);
      const p = positionOf(st.request.documentText, docAt);
      line = p.line;
      column = p.column;
      endColumn = column + Math.max(1, tokenLengthAt(st.request.documentText, docAt));
    }
    if (st.request.mode === "script") out(st, cancelled ? "Cancelled." : `Error at line ${line}: ${err.message}`);
    if (cancelled) {
      msg("warning", `${label}: cancelled by user${t}`, "Database");
      cancelRun(st);
      record(st, text, "cancelled", { durationMs: o.durationMs, error: err.message });
      return;
    }
    if (at.offset !== null) {
      st.errorProblem = true;
      store.patch(id, (r) => ({
        dbProblems: [...r.dbProblems, { severity: "error", message: shortError(err.message).short, source: "Database", line, column, endLine: line, endColumn, id: store.nextId() }],
      }));
    }
    // Named by the line of the error itself, as Problems and the squiggle are.
    const where = line === at.line ? label : values.name ? `${values.name} (line ${line})` : `Line ${line}`;
    msg("error", `${where}: ${err.message}${t}`, "Database", { line, column, endColumn });
    if (st.request.mode === "all" || st.request.mode === "selection") {
      st.resultCounter += 1;
      await addTab(st, {
        ...emptyResult(text, values.name ?? `Result ${st.resultCounter}`, err.message),
        fetchState: "error", error: err.message, errorLine: line, errorColumn: column, errorEndColumn: endColumn,
        sourceStart: srcStart ?? 0, sourceEnd: srcEnd ?? 0, sourceLine: at.line, elapsedMs: o.durationMs,
      });
    }
    record(st, text, "failed", { durationMs: o.durationMs, error: err.message });
    fail(st);
    return;
  }
  // 14. success
  const r = o.result;
  msg("success", `${label}: ${r?.message ?? "Statement executed."}${t}`, "Database");
  const ending = endingWord(text);
  if (ending === "rollback" && !openBefore)
    msg("warning", `${label}: no transaction was open, nothing was rolled back; statements that ran outside a transaction are already committed.`, "Database");
  else if (ending === "commit" && failedBefore) msg("warning", `${label}: ${COMMIT_OF_FAILED}`, "Database");
  const place = { sourceStart: srcStart ?? 0, sourceEnd: srcEnd ?? 0, sourceLine: at.line, elapsedMs: o.durationMs };
  if (r && r.kind === "query" && output === "grid") {
    st.resultCounter += 1;
    const prior = st.previous.get(normalizeSql(r.sql || text));
    await addTab(st, { ...r, title: values.name ?? `Result ${st.resultCounter}`, fetchState: r.hasNextPage ? "more" : "complete", ...place, ...(prior?.customTitle ? { customTitle: prior.customTitle } : {}) }, prior);
  } else if (r && output === "grid" && (st.request.mode === "all" || st.request.mode === "selection") && deps.pref("grid.results.statementTabs", c.id) !== false) {
    st.resultCounter += 1;
    await addTab(st, { ...r, title: values.name ?? `Result ${st.resultCounter}`, fetchState: "complete", ...place });
  } else if (r && r.kind === "query" && output === "script") {
    const rows = r.rows.slice(0, 5000);
    const nullText = String(deps.pref("grid.null.display", c.id) ?? "(null)");
    out(st, ...textTable({ columns: r.columns, rows, nulls: r.nulls }, settings.headings, nullText));
    if (settings.feedback) {
      const n = rows.length;
      out(st, "", `${n}${r.hasNextPage || r.rows.length > 5000 ? "+" : ""} ${n === 1 ? "row" : "rows"} selected.${t}`);
    }
  } else if (st.request.mode === "script" && settings.feedback && r) out(st, `${r.message}${t}`);
  record(st, text, "success", { durationMs: o.durationMs, rows: r?.kind === "query" ? r.rows.length : r?.affectedRows ?? null });
  // 15. automatic commit
  if ((values.commit === "auto" || settings.autoCommit) && o.transactionOpen && (await statementGuard(deps, c, id, "COMMIT"))) {
    await commitOrRollback(st, "commit", label, at);
  }
}

/** A COMMIT or ROLLBACK the runner sends itself; messages never claim more than happened. */
async function commitOrRollback(st: RunState, what: "commit" | "rollback", label: string, at: StatementPlace | null): Promise<Outcome | null> {
  const { deps, id, c } = st;
  const failedBefore = !!deps.store.get(id)?.transactionFailed;
  try {
    const sessionId = sessionIdOf(c.id, deps.store.get(id)?.sessionKey ?? id);
    const o = await deps.call<Outcome>("execute_worksheet_statement", { connection: c, sessionId, sql: what, binds: {}, options: {} });
    deps.store.patchSession(id, { transactionOpen: o.transactionOpen, transactionFailed: o.transactionFailed });
    if (at) {
      const line = at.line;
      if (o.error) message(st, "error", `${label}: ${o.error.message}`, "Database", { line });
      else if (failedBefore) message(st, "warning", `${label}: ${COMMIT_OF_FAILED}`, "Database", { line });
      else message(st, "info", `${label}: Commit complete (automatic).`, "Database", { line });
    }
    return o;
  } catch (e) {
    if (at) message(st, "error", `${label}: ${String(e)}`, "Database", { line: at.line });
    return null;
  }
}

async function endRun(st: RunState, runStarted: number): Promise<void> {
  const { deps, id } = st;
  const store = deps.store;
  await writeSpool(st);
  if (st.stoppedAtError && !st.totals.cancelled && st.left > 0 && !st.lost) {
    message(st, "warning", st.left === 1 ? "Stopped at the error: the statement after it was not run." : `Stopped at the error: the ${st.left} statements after it were not run.`, "Tazlo IDE");
  }
  if (st.stoppedAtError && st.settings.exitAction && st.totals.failed > 0 && !st.lost) {
    const open = !!store.get(id)?.transactionOpen;
    const failed = !!store.get(id)?.transactionFailed;
    if (st.settings.exitAction === "rollback" && !open) {
      message(st, "warning", "WHENEVER SQLERROR EXIT: nothing to roll back; the statements before the error were committed as they ran.", "Script");
    } else {
      await commitOrRollback(st, st.settings.exitAction, "", null);
      if (st.settings.exitAction === "commit" && failed) message(st, "warning", `WHENEVER SQLERROR EXIT: ${COMMIT_OF_FAILED}`, "Script");
      else message(st, "info", st.settings.exitAction === "commit" ? "WHENEVER SQLERROR EXIT: committed." : "WHENEVER SQLERROR EXIT: rolled back.", "Script");
    }
  }
  const end = deps.now();
  const rec = store.get(id);
  const state = rec?.sessionStatus === "lost" ? "disconnected" : st.totals.cancelled ? "ready" : st.totals.failed ? "failed" : "completed";
  const hasError = (rec?.dbProblems ?? []).some((p) => p.severity === "error" && p.source === "Database");
  let tab = rec?.outputTab ?? "messages";
  if (st.resultsAdded && (st.request.mode === "all" || st.request.mode === "selection" || !hasError)) tab = "results";
  else if (hasError) tab = "problems";
  else if (st.request.mode === "script") tab = "script";
  else if (!((rec?.dbmsOutput.length ?? 0) > 0 && rec?.dbmsOutputEnabled)) tab = "messages";
  // told in the same turn, the output in the same change: one drawing of the results, the messages and the end
  const out = takeOutput(st, true);
  store.results.release(id);
  store.patch(id, (r) => ({
    ...out?.(r),
    executionState: state, runningSource: null, lastDurationMs: end - runStarted, lastCompletedAt: end, outputTab: tab, outputVisible: true,
  }));
}

function emptyResult(sql: string, title: string, messageText: string): QueryResult {
  return {
    statementIndex: 0, title, sql, kind: "statement", columns: [], rows: [], nulls: [], message: messageText, page: 0, pageSize: 0,
    hasNextPage: false, binds: {}, debugSql: sql, debugExecutedSql: sql, columnMeta: [], partial: [], iso: [], offset: 0, fetchMs: 0, affectedRows: null,
  };
}

/** Opens a tab; the first of a run becomes the current one. `prior` is the same statement's result of the last run. */
async function addTab(st: RunState, tab: PageTab, prior?: ResultTab): Promise<void> {
  st.resultsAdded = true;
  const first = !st.firstTabDone;
  st.firstTabDone = true;
  await st.deps.store.results.open(st.id, tabOfPage(tab), { before: prior, activate: first });
}
