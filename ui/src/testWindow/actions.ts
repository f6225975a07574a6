// What a Test Window does: open, read its targets, keep the script in step
// with the values, run, profile and debug it in the window's own session.
import { call } from "../commands/client";
import { debug } from "../debugger/app";
import type { DebugState } from "../debugger/types";
import { splitStatements } from "../code";
import { connectionOf, openSession, query, windowSessionId } from "../programUnit/actions";
import { oidOf, unitSql } from "../programUnit/sql";
import { shellExtensions } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { activateWindow, addWindow, listWindows, openSqlWindow, useWorkspace } from "../shell/services/windowManager";
import { monaco } from "../editor/monaco";
import { LANGUAGE_ID, registerSqlLanguage } from "../editor/language";
import type { Outcome } from "../worksheet/script/pipeline";
import { sqlWindows } from "../worksheet/store";
import { difference, inUsersTransaction, REFUSAL, SNAPSHOT_SQL } from "./profile";
import {
  extraBinds, FREE_SCRIPT, freeTitle, generate, guardedText, pushResult, record, startValues, targetKey, targetsOf, toRun, withValues,
  type Generated, type RunOutcome, type Target, type TestResult,
} from "./script";
import { freshTest, tests, type TestRecord, type TestRef } from "./store";
import { mayOpenCursors, readCursors as readCursorsOf } from "./cursors";
import { compileBeforeDebug } from "./compileFirst";

export const KIND = "plsqlTest";
let counter = 0;

export function scriptModel(id: string): monaco.editor.ITextModel {
  const uri = monaco.Uri.from({ scheme: "tazlo", authority: "test-window", path: `/${encodeURIComponent(id)}`, fragment: "test" });
  registerSqlLanguage();
  return monaco.editor.getModel(uri) ?? monaco.editor.createModel("", LANGUAGE_ID, uri);
}

export const unitName = (r: TestRecord) => (r.free ? "the test script" : `${r.ref.owner ? `${r.ref.owner}.` : ""}${r.ref.name}`);

const isOpen = (id: string) => listWindows().some((w) => w.id === id);

/** Opens the routine's Test Window, or brings its open one forward. */
export function openTestWindow(ref: TestRef): string {
  const open = tests.entries().find(([id, r]) => !r.free && r.ref.owner === ref.owner && r.ref.name === ref.name && r.ref.type === ref.type && isOpen(id));
  if (open) {
    activateWindow(open[0]);
    return open[0];
  }
  counter += 1;
  const id = `test-w${counter}-${Date.now().toString(36)}`;
  tests.set(id, freshTest(ref, false));
  const conn = useWorkspace.getState().connection;
  addWindow({ id, kind: KIND, title: `Test ${ref.name}`, connectionId: conn?.id ?? null, followsActive: true, start: { owner: ref.owner, name: ref.name, type: ref.type, signature: ref.signature } });
  setStatus(`Test Window of ${ref.owner}.${ref.name}: enter the values, then Execute (F8) or Debug (F9)`);
  return id;
}

export function openBlankTestWindow(script = FREE_SCRIPT, owner = ""): string {
  const titles = tests.entries().filter(([id, r]) => r.free && isOpen(id)).map(([id]) => listWindows().find((w) => w.id === id)?.title ?? "");
  const title = freeTitle(titles);
  counter += 1;
  const id = `test-w${counter}-${Date.now().toString(36)}`;
  tests.set(id, { ...freshTest({ owner, name: "", type: "PROCEDURE", signature: null }, true), block: script, savedBlock: script });
  scriptModel(id).setValue(script);
  const conn = useWorkspace.getState().connection;
  addWindow({ id, kind: KIND, title, connectionId: conn?.id ?? null, followsActive: true, start: { free: true } });
  setStatus(`${title}: write your SQL, then Execute (F8) or Debug (F9)`);
  return id;
}

export function targetOf(r: TestRecord): Target | null {
  return r.targets?.find((t) => targetKey(t) === r.targetKey) ?? null;
}

export function generatedOf(r: TestRecord): Generated {
  const t = targetOf(r);
  if (r.free || !t) return { block: "", binds: {}, outBinds: {}, shape: "row" };
  return generate(r.ref, t, r.values);
}

/** The script, regenerated unless the user changed it. */
export function regenerate(id: string): void {
  const r = tests.get(id);
  if (!r || r.free || r.blockEdited) return;
  const g = generatedOf(r);
  tests.patch(id, { block: g.block });
  const m = scriptModel(id);
  if (m.getValue() !== g.block) m.setValue(g.block);
}

/** Reads the targets and the stored definition. */
export async function loadTargets(id: string): Promise<void> {
  const r = tests.get(id);
  const c = connectionOf(id);
  if (!r || r.free || !c) return;
  try {
    const oid = oidOf(r.ref);
    const head = await query(c, `select p.pronargs::text, p.pronargdefaults::text, coalesce(pg_get_function_result(p.oid), ''), format_type(p.prorettype, null), case when p.proretset then 'Y' else 'N' end, case p.prokind when 'p' then 'P' else 'F' end from pg_proc p where p.oid = ${oid}`);
    const args = await query(c, `select a.ord::text, coalesce(p.proargnames[a.ord], ''), coalesce(p.proargmodes[a.ord]::text, 'i'), format_type(a.t, null) from pg_proc p cross join lateral unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality a(t, ord) where p.oid = ${oid} order by a.ord`);
    const def = await query(c, unitSql(r.ref));
    const targets = targetsOf(head[0], args);
    const cur = tests.get(id)!;
    const keep = targets.find((t) => targetKey(t) === cur.targetKey);
    const chosen = keep ?? targets[0] ?? null;
    const definition = def[0]?.[2] ? `${def[0][2].replace(/\s+$/u, "")}\n` : "";
    tests.patch(id, {
      targets,
      targetKey: chosen ? targetKey(chosen) : null,
      values: keep ? cur.values : chosen ? { ...startValues(chosen), ...pick(cur.values, chosen) } : {},
      definition,
      definitionLines: definition ? definition.split("\n").length - 1 : 0,
      ref: def[0] ? { ...cur.ref, owner: def[0][0] ?? cur.ref.owner, signature: def[0][1] ?? cur.ref.signature } : cur.ref,
    });
    regenerate(id);
  } catch (e) {
    tests.patch(id, { targets: [], warning: String(e instanceof Error ? e.message : e) });
  }
}

const pick = (v: TestRecord["values"], t: Target) => Object.fromEntries(Object.entries(v).filter(([k]) => t.parameters.some((p) => p.name === k)));

export async function ensureSession(id: string): Promise<void> {
  if (!windowSessionId(id) || !sqlWindows.get(id)?.sid) await openSession(id);
}

function refusal(id: string, action: string): string | null {
  const r = tests.get(id)!;
  if (!connectionOf(id)) return `Connect to a database to ${action}.`;
  if (!r.free && !targetOf(r)) return "Choose the procedure or function to run first.";
  if (debug.isActive(id)) return "A debug session of this window is running: stop it first.";
  if (sqlWindows.isBusy(id)) return "The session of this window is busy: wait for the running call or cancel it.";
  return null;
}

const numberPref = (k: string, d: number) => {
  const v = Number(prefs().get(k));
  return Number.isFinite(v) && prefs().get(k) !== undefined ? v : d;
};

async function exec(id: string, sql: string, binds: Record<string, string>, options: Record<string, unknown> | null): Promise<Outcome> {
  const o = await call<Outcome>("execute_worksheet_statement", { connection: connectionOf(id), sessionId: windowSessionId(id), sql, binds, options });
  sqlWindows.patch(id, { transactionOpen: o.transactionOpen });
  return o;
}

/** Each statement of the setup or cleanup SQL; the first error's text. */
async function runBlock(id: string, sql: string): Promise<string | null> {
  for (const s of splitStatements(sql)) {
    const text = s.text.trim().replace(/;\s*$/u, "");
    if (!text) continue;
    const o = await exec(id, text, {}, null);
    if (o.error) return o.error.message;
  }
  return null;
}

const scriptOf = (id: string, r: TestRecord) => (r.free || r.blockEdited ? scriptModel(id).getValue() : generatedOf(r).block);

function bindsToRun(id: string, r: TestRecord) {
  const g = generatedOf(r);
  const script = scriptOf(id, r);
  const extras = extraBinds(script, g);
  return { g, extras, ...toRun(script, g, extras, r.scriptValues) };
}

const titleOf = (id: string) => listWindows().find((w) => w.id === id)?.title ?? "Test";

/** Runs or profiles the test script. */
export async function runTest(id: string, mode: "run" | "profile"): Promise<void> {
  const r0 = tests.get(id);
  if (!r0) return;
  const why = refusal(id, mode === "run" ? "run the unit" : "profile the unit");
  if (why) {
    showError(why);
    return;
  }
  await ensureSession(id);
  const c = connectionOf(id)!;
  const run = bindsToRun(id, r0);
  const guard = shellExtensions().guard;
  if (guard && !(await guard(c, guardedText(r0.pre, run.sql, r0.post), { windowTitle: titleOf(id) }))) return;
  if (mode === "profile" && !(await checkStatistics(id))) {
    tests.patch(id, { testTab: "profile" });
    return;
  }
  const unit = unitName(r0);
  const started = Date.now();
  sqlWindows.patch(id, { executionState: "executing", executionStartedAt: started });
  setStatus(mode === "run" ? `Running ${unit}…` : `Profiling ${unit}…`);
  const options = {
    pageSize: 1000,
    dbmsOutput: r0.dbmsOutput,
    dbmsOutputMaxLines: numberPref("dbmsOutput.maxLines", 10000),
    timeoutSeconds: numberPref("sql.execution.queryTimeout", 0),
  };
  let outcome: RunOutcome;
  let cursors: TestResult["cursors"] = {};
  let profileError: string | null = null;
  try {
    const setupError = r0.pre.trim() ? await runBlock(id, r0.pre) : null;
    if (setupError) throw new Error(`Setup: ${setupError}`);
    if (mode === "run") {
      // the cursors are read in the call's transaction, before the cleanup SQL
      ({ outcome, cursors } = await runWithCursors(id, run, options));
    } else {
      const p = await profileRun(id, run.sql, run.binds, options, (o) => readCursors(id, run.g, o).then((c) => void (cursors = c)));
      outcome = p.outcome;
      profileError = p.error;
      if (p.profile) tests.patch(id, { profile: p.profile, testTab: "profile" });
    }
    const cleanupError = r0.post.trim() ? await runBlock(id, r0.post) : null;
    if (cleanupError && !outcome.error) outcome = { ...outcome, error: { message: `Cleanup: ${cleanupError}` } };
  } catch (e) {
    outcome = { result: null, error: { message: String(e instanceof Error ? e.message : e) }, durationMs: Date.now() - started, dbmsOutput: [], transactionOpen: !!sqlWindows.get(id)?.transactionOpen };
  }
  const target = targetOf(tests.get(id)!);
  const res = record(outcome, run.g, target, run.extras, mode, Date.now());
  res.cursors = { ...res.cursors, ...cursors };
  if (outcome.error) {
    res.outValues = {};
    res.cursors = {};
    res.returnValue = null;
  }
  finishRecord(id, res);
  if (profileError) tests.patch(id, { warning: `Profiler: ${profileError}` });
  if (mode === "run") tests.patch(id, { testTab: res.dbmsOutput.length && !Object.keys(run.g.outBinds).length && !res.cursors["@result"] ? "output" : "variables" });
  sqlWindows.patch(id, { executionState: outcome.error ? "failed" : "completed", transactionOpen: outcome.transactionOpen });
  setStatus(mode === "run" ? `${unit}: run finished` : `${unit}: profiled`);
}

function finishRecord(id: string, res: ReturnType<typeof record>): void {
  const max = numberPref("dbmsOutput.maxLines", 10000);
  tests.patch(id, (r) => ({ results: pushResult(r.results, res), notices: [...r.notices, ...res.dbmsOutput].slice(-max) }));
  const s = (res.durationMs / 1000).toFixed(2);
  const word = res.mode === "run" ? "Test" : res.mode === "profile" ? "Profile" : "Debug run";
  const tx = res.transactionOpen ? ". The session has uncommitted changes: Commit or Roll back." : "";
  void sqlWindows.addMessage(id, { kind: res.error ? "error" : "info", text: `${word}: ${res.error ?? "completed"} (${s} s)${tx}`, source: "Tazlo IDE" });
}

/** Whether function statistics can be had in this session; the refusal shown otherwise. */
export async function checkStatistics(id: string): Promise<boolean> {
  const c = connectionOf(id);
  if (!c) return false;
  tests.patch(id, { profilerReady: "checking" });
  let ok = false;
  try {
    const v = (await query(c, "select current_setting('track_functions')"))[0]?.[0] ?? "";
    ok = v === "pl" || v === "all";
    if (!ok) {
      await query(c, "select set_config('track_functions', 'pl', true)");
      ok = true;
    }
  } catch {
    ok = false;
  }
  tests.patch(id, { profilerReady: ok ? "ready" : "refused", profilerError: ok ? null : REFUSAL });
  return ok;
}

/** Whether the session's transaction has written anything: the server took a transaction id for it. Unknown counts as written. */
async function wroteAnything(id: string): Promise<boolean> {
  const r = await exec(id, "select case when txid_current_if_assigned() is null then 'none' else 'wrote' end", {}, { pageSize: 1 }).catch(() => null); // a failed check counts as written: the caller keeps the transaction
  return !!r?.error || r?.result?.rows?.[0]?.[0] !== "none";
}

/** The rows of each cursor the call handed back, read on the window's session. */
const readCursors = (id: string, g: Generated, o: RunOutcome) =>
  readCursorsOf((sql, options) => exec(id, sql, {}, options), targetOf(tests.get(id)!), g, o);

const AROUND = { pageSize: 100000 };

/** A transaction this run begins unless the user's own is open; ending it commits, rolls back or, when it wrote with auto-commit off, leaves it to the user. */
async function ownTransaction(id: string) {
  const openBefore = !!sqlWindows.get(id)?.transactionOpen;
  const begin = await exec(id, "begin", {}, AROUND);
  if (begin.error) throw new Error(begin.error.message);
  // inside the user's own transaction nothing is committed or rolled back
  const inside = openBefore || inUsersTransaction([...(begin.dbmsOutput ?? []), ...(begin.notes ?? [])]);
  const rollback = async () => {
    if (!inside) await exec(id, "rollback", {}, AROUND).catch(() => null); // the run's own failure is the one reported; a failed rollback ends the transaction too
  };
  /** The outcome with the transaction's state after the end; a failed commit becomes its error. */
  const end = async (outcome: RunOutcome): Promise<RunOutcome> => {
    let transactionOpen = outcome.transactionOpen;
    let notCommitted: string | null = null;
    if (!inside) {
      if (outcome.error) {
        await rollback();
        transactionOpen = false;
      } else if (prefs().get("sql.transaction.autoCommit") !== false || !(await wroteAnything(id))) {
        // a run that changed nothing ends the transaction it began; a commit
        // can fail (a deferred constraint): the run's changes are then gone
        const done = await exec(id, "commit", {}, AROUND).catch((e: unknown) => ({ error: { message: e instanceof Error ? e.message : String(e) } }));
        if (done.error) notCommitted = `The changes were not committed: ${done.error.message}`;
        transactionOpen = false;
      } else transactionOpen = true;
    }
    sqlWindows.patch(id, { transactionOpen });
    const failed = notCommitted ? { error: { message: notCommitted, code: 0, offset: 0, line: null, column: null } } : {};
    return { ...outcome, transactionOpen, ...failed };
  };
  return { rollback, end };
}

/** A call that hands back cursors runs in a transaction of its own, so that they are still open when they are read. */
async function runWithCursors(id: string, run: ReturnType<typeof bindsToRun>, options: Record<string, unknown>): Promise<{ outcome: RunOutcome; cursors: TestResult["cursors"] }> {
  if (!mayOpenCursors(targetOf(tests.get(id)!))) return { outcome: await exec(id, run.sql, run.binds, options), cursors: {} };
  const tx = await ownTransaction(id);
  const outcome = await exec(id, run.sql, run.binds, options);
  const cursors = outcome.error ? {} : await readCursors(id, run.g, outcome);
  return { outcome: await tx.end(outcome), cursors };
}

async function profileRun(id: string, sql: string, binds: Record<string, string>, options: Record<string, unknown>, afterCall: (o: RunOutcome) => Promise<void>) {
  const tx = await ownTransaction(id);
  // a plain role may not SET it even where the database already has it on
  const v = (await exec(id, "select current_setting('track_functions')", {}, AROUND)).result?.rows?.[0]?.[0];
  if (v !== "pl" && v !== "all") {
    const set = await exec(id, "set local track_functions = 'pl'", {}, AROUND);
    if (set.error) {
      await tx.rollback();
      throw new Error(set.error.message);
    }
  }
  const before = await exec(id, SNAPSHOT_SQL, {}, AROUND);
  const outcome: RunOutcome = await exec(id, sql, binds, options);
  const after = outcome.error ? null : await exec(id, SNAPSHOT_SQL, {}, AROUND);
  // before the transaction this run began ends, which closes the cursors
  if (!outcome.error) await afterCall(outcome);
  const ended = await tx.end(outcome);
  const error = before.error?.message ?? after?.error?.message ?? null;
  const profile = !error && after ? difference(before.result?.rows ?? [], after.result?.rows ?? [], Date.now()) : null;
  return { outcome: ended, profile, error: outcome.error ? null : error };
}

/** Starts the debugger on the test script; it stops in the tested routine. */
export async function debugTest(id: string, runTo: number | null = null): Promise<void> {
  const r = tests.get(id);
  if (!r) return;
  if (debug.state?.phase === "paused" && debug.isActive(id)) {
    await debug.step("resume");
    return;
  }
  const why = refusal(id, "debug");
  if (why) {
    showError(why);
    return;
  }
  if (!r.free && !(await compileBeforeDebug(r.ref))) return;
  await ensureSession(id);
  const c = connectionOf(id)!;
  const sid = windowSessionId(id);
  if (!sid) return;
  const run = bindsToRun(id, r);
  // the debugged script runs for real: the same question as Run
  const guard = shellExtensions().guard;
  if (guard && !(await guard(c, guardedText(r.pre, run.sql, ""), { windowTitle: titleOf(id) }))) return;
  if (prefs().get("debugger.autoPanels") !== false) tests.patch(id, { testTab: "debugger" });
  if (r.pre.trim()) {
    const e = await runBlock(id, r.pre).catch((x) => String(x));
    if (e) showError(`Setup: ${e}`);
  }
  // the cursors a debugged call hands back are read, as after a run, before its transaction ends
  let tx: Transaction | null = null;
  if (mayOpenCursors(targetOf(r))) {
    try {
      tx = await ownTransaction(id);
    } catch (e) {
      showError(e);
      return;
    }
  }
  pendingDebugs.set(id, { run, tx });
  const target = !r.free && r.definitionLines
    ? { owner: r.ref.owner, name: r.ref.name, unitType: r.ref.type, fromLine: 1, toLine: r.definitionLines, label: r.ref.name, signature: r.ref.signature ?? "" }
    : null;
  try {
    await debug.start({ windowId: id, sessionId: sid, connection: c, block: run.sql, binds: run.binds, dbmsOutput: r.dbmsOutput, unit: (r.free ? "Test script" : r.ref.name).toUpperCase(), target, runTo });
  } finally {
    // a start that never ran leaves no transaction of ours behind
    if (pendingDebugs.get(id)?.tx === tx && tx && !debug.isActive(id)) {
      pendingDebugs.delete(id);
      await tx.rollback();
      sqlWindows.patch(id, { transactionOpen: false });
    }
  }
}

type Transaction = Awaited<ReturnType<typeof ownTransaction>>;
const pendingDebugs = new Map<string, { run: ReturnType<typeof bindsToRun>; tx: Transaction | null }>();

/** The end of a debugged run of a Test Window. */
export function debugFinished(id: string, state: DebugState): void {
  const pending = pendingDebugs.get(id);
  pendingDebugs.delete(id);
  const r = tests.get(id);
  if (!r || !pending) return;
  const { run, tx } = pending;
  // the script comes back once the run has left the routines
  tests.patch(id, { shownSource: "" });
  void (async () => {
    if (state.outcome) {
      const raw = state.outcome as unknown as RunOutcome;
      let o: RunOutcome = { ...raw, result: (raw.result as RunOutcome["result"]) ?? null };
      // each cursor's own failure is in its result; anything else is shown, and the transaction still ends
      const cursors = tx && !o.error ? await readCursors(id, run.g, o).catch((e: unknown) => (showError(e), {})) : {};
      if (tx) o = await tx.end(o);
      const res = record(o, run.g, targetOf(r), run.extras, "debug", Date.now());
      res.cursors = { ...res.cursors, ...cursors };
      finishRecord(id, res);
      tests.patch(id, { testTab: "variables" });
    } else {
      if (tx) await tx.rollback();
      if (tx) sqlWindows.patch(id, { transactionOpen: false });
      if (state.status === "failed") showError(state.message ?? "Debug session ended");
      else notify.warning(state.status === "terminated" ? "Debug session stopped" : state.message ?? "Debug session ended");
    }
    if (r.post.trim()) await runBlock(id, r.post).then((e) => e && showError(`Cleanup: ${e}`)).catch((e) => showError(e));
  })();
}

export function copyScript(id: string): void {
  const r = tests.get(id);
  if (!r) return;
  const run = bindsToRun(id, r);
  void navigator.clipboard.writeText(withValues(run.sql, run.g.binds)).then(
    () => setStatus("Test script copied to the clipboard"),
    (e) => showError(e),
  );
}

export function openInSqlWindow(id: string): void {
  const r = tests.get(id);
  if (!r) return;
  const blocks = [r.pre.trim() ? `-- Setup\n${r.pre.trim()}` : "", scriptOf(id, r).trim(), r.post.trim() ? `-- Cleanup\n${r.post.trim()}` : ""].filter(Boolean);
  openSqlWindow({ text: `${blocks.join("\n\n")}\n`, title: `Test ${r.free ? titleOf(id) : r.ref.name}` });
}
