// What a Program Unit window does: open, load, compile, reload, save to a
// file, breakpoints in the margin. The editor text lives in the window's
// model; the window's worksheet session is that of its SQL window record.
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import { debug, breakpoints } from "../debugger/app";
import { loadAppDocument, saveAppDocument } from "../files/documents";
import { writeSourceFile } from "../files/sourceFiles";
import { save as saveDialog } from "../platform/dialog";
import { choose } from "../shell/services/dialogs";
import { shellExtensions } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { desktopNotify } from "../shell/services/desktop";
import { prefs } from "../shell/services/prefs";
import { activateWindow, addWindow, listWindows, removeWindow, updateWindow, useWorkspace } from "../shell/services/windowManager";
import { monaco } from "../editor/monaco";
import { LANGUAGE_ID, registerSqlLanguage } from "../editor/language";
import { refreshSession, sessionIdOf } from "../worksheet/session/sessions";
import type { Outcome } from "../worksheet/script/pipeline";
import { sqlWindows } from "../worksheet/store";
import { appDeps, connectionOfRecord } from "../worksheet/windowDeps";
import { countsText, makeDefinition, problemOf } from "./compile";
import { addSnapshot, keepCount } from "./snapshots";
import { existsSql, unitKey, unitSql, type UnitRef } from "./sql";
import { freshUnit, partWord, units, unitTitle, type Activity, type ActivityStep } from "./units";

export const KIND = "programUnit";
const BUSY = "The session of this window is busy. Wait for the running call or cancel it.";
const DEBUGGED = "This unit is being debugged. Stop the debug session before compiling it (PU-083).";
const READ_ONLY = "This window is read-only. Switch to edit mode (if you have the privileges) to replace the unit.";

let counter = 0;

interface Batch {
  results: { rows: (string | null)[][] }[];
}

export async function query(connection: Connection, sql: string, binds?: Record<string, string>): Promise<(string | null)[][]> {
  const b = await call<Batch>("execute_query", { connection, sql, maxRows: 100000, ...(binds ? { binds } : {}) });
  return b.results?.[0]?.rows ?? [];
}

export function connectionOf(id: string): Connection | null {
  return connectionOfRecord(listWindows().find((w) => w.id === id));
}

export function modelOf(id: string): monaco.editor.ITextModel {
  const uri = monaco.Uri.from({ scheme: "tazlo", authority: "program-unit", path: `/${encodeURIComponent(id)}`, fragment: "routine" });
  registerSqlLanguage();
  return monaco.editor.getModel(uri) ?? monaco.editor.createModel("", LANGUAGE_ID, uri);
}

const sameRef = (a: UnitRef, b: UnitRef) =>
  a.owner === b.owner && a.name === b.name && a.type === b.type && (a.signature ?? "") === (b.signature ?? "");

export interface OpenOptions {
  line?: number;
  readOnly?: boolean;
  reuse?: boolean;
  /** The text kept over a crash, shown instead of the database's once loaded. */
  restoredText?: string;
}

export const RECOVERED_EDITS = "Recovered edits from the last session. They are not in the database until you compile them.";

/** Texts to show instead of the database's at a window's first load (crash recovery). */
const restoredTexts = new Map<string, string>();

/** Opens a routine's window, or brings the one that has it to the front. */
export async function openProgramUnit(ref: UnitRef, options: OpenOptions = {}): Promise<string> {
  const full: UnitRef = { owner: ref.owner ?? "", name: ref.name, type: ref.type === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: ref.signature ?? null };
  const open = units.entries().find(([id, r]) => sameRef(r.ref, full) || (!full.signature && r.ref.owner === full.owner && r.ref.name === full.name && r.ref.type === full.type && listWindows().some((w) => w.id === id)));
  if (open && listWindows().some((w) => w.id === open[0])) {
    activateWindow(open[0]);
    if (options.line) goToLine(open[0], options.line);
    return open[0];
  }
  if (options.reuse !== false && prefs().get("programUnit.reuseWindow") !== false) {
    const spare = units.entries().find(([id, r]) => {
      const s = sqlWindows.get(id);
      return !r.pinned && !r.parts.routine.modified && !debug.isActive(id) && !s?.transactionOpen && s?.executionState !== "executing" && listWindows().some((w) => w.id === id);
    });
    if (spare) {
      const c = connectionOf(spare[0]);
      const s = sqlWindows.get(spare[0]);
      if (c && s) await call("close_worksheet_session", { sessionId: sessionIdOf(c.id, s.sessionKey), commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
      removeWindow(spare[0]);
    }
  }
  counter += 1;
  const id = `pu-w${counter}-${Date.now().toString(36)}`;
  units.set(id, { ...freshUnit(full), readOnly: !!options.readOnly, outlineOpen: prefs().get("programUnit.showOutline") !== false });
  if (options.restoredText !== undefined) restoredTexts.set(id, options.restoredText);
  const conn = useWorkspace.getState().connection;
  addWindow({ id, kind: KIND, title: full.name, connectionId: conn?.id ?? null, followsActive: true, start: { owner: full.owner, name: full.name, type: full.type, signature: full.signature ?? null, ...(options.line ? { line: options.line } : {}) } });
  setStatus(`${unitTitle(full)} opened`);
  if (options.line) goToLine(id, options.line);
  return id;
}

type Reveal = (id: string, line: number) => boolean;
const revealers = new Map<string, Reveal>();

export function setRevealer(id: string, fn: Reveal | null): void {
  if (fn) revealers.set(id, fn);
  else revealers.delete(id);
}

/** Shows a line once the unit is loaded (tried every 100 ms, at most 100 times). */
export function goToLine(id: string, line: number, tries = 100): void {
  const r = units.get(id);
  const fn = revealers.get(id);
  if (r?.loaded && fn && fn(id, line)) return;
  if (tries > 0) setTimeout(() => goToLine(id, line, tries - 1), 100);
}

function notFound(ref: UnitRef): string {
  const who = `${ref.owner ? `${ref.owner}.` : ""}${ref.name}${ref.signature ? `(${ref.signature})` : ""}`;
  return `${who} (${ref.type.toLowerCase()}) does not exist or you cannot see it.`;
}

/** Reads the routine's definition into the window. */
export async function loadUnit(id: string): Promise<void> {
  const rec = units.get(id);
  const c = connectionOf(id);
  if (!rec) return;
  if (!c) {
    units.patch(id, { loadError: "Connect to a database to open this program unit.", loading: false });
    return;
  }
  units.patch(id, { loading: true, loadError: null });
  try {
    const rows = await query(c, unitSql(rec.ref));
    if (!rows.length) {
      units.patch(id, { loading: false, loadError: notFound(rec.ref) });
      return;
    }
    const [owner, signature, def, canEdit, type] = rows[0];
    const dbSource = `${(def ?? "").replace(/\s+$/u, "")}\n`;
    const ref: UnitRef = { owner: owner ?? rec.ref.owner, name: rec.ref.name, type: type === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: signature ?? "" };
    const model = modelOf(id);
    // edits kept over a crash come back in place of the database's text
    const restored = restoredTexts.get(id);
    restoredTexts.delete(id);
    const text = restored ?? dbSource;
    const modified = restored !== undefined && restored !== dbSource;
    if (model.getValue() !== text) model.setValue(text);
    units.patch(id, {
      ref, loading: false, loaded: true, canEdit: canEdit === "Y", readOnly: rec.readOnly || canEdit !== "Y",
      parts: { routine: { exists: true, dbSource, status: "VALID", modified } },
    });
    updateWindow(id, { title: ref.name, modified });
    if (restored !== undefined) notify.warning(RECOVERED_EDITS);
    await breakpoints.load();
    breakpoints.checkLines(ref.owner, ref.name, ref.type, dbSource);
  } catch (e) {
    units.patch(id, { loading: false, loadError: String(e instanceof Error ? e.message : e) });
  }
}

/** Opens the window's session when it has none; the header shows its PID. */
export async function openSession(id: string): Promise<void> {
  sqlWindows.getOrCreate(id, "");
  await refreshSession(appDeps(), id);
  const s = sqlWindows.get(id);
  const c = connectionOf(id);
  if (s && c) updateWindow(id, { sessionId: sessionIdOf(c.id, s.sessionKey), transactionOpen: s.transactionOpen });
}

export function windowSessionId(id: string): string | null {
  const c = connectionOf(id);
  const s = sqlWindows.get(id);
  return c && s ? sessionIdOf(c.id, s.sessionKey) : null;
}

function refuse(id: string, title: string, text: string): false {
  const now = Date.now();
  units.patch(id, { activity: { kind: "compile", title, state: "error", steps: [], summary: text, startedAt: now, finishedAt: now } });
  showError(text);
  return false;
}

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** Compiles the editor text; answers whether it compiled without errors. */
export async function compileUnit(id: string, forDebug = false): Promise<boolean> {
  const rec = units.get(id);
  const c = connectionOf(id);
  if (!rec || !rec.loaded) return false;
  const unit = unitTitle(rec.ref);
  const title = `Compile ${unit}${forDebug ? " for debug" : ""}`;
  if (!c) return refuse(id, title, "Connect to a database to compile this program unit.");
  const loc = debug.state?.location;
  if (debug.isActive(id) || (debug.isActive() && loc && loc.owner === rec.ref.owner && loc.name === rec.ref.name && loc.unitType === rec.ref.type))
    return refuse(id, title, DEBUGGED);
  sqlWindows.getOrCreate(id, "");
  if (sqlWindows.isBusy(id)) return refuse(id, title, BUSY);
  const model = modelOf(id);
  const editorText = model.getValue();
  const modified = editorText !== rec.parts.routine.dbSource || !rec.parts.routine.exists;
  if (modified && (rec.readOnly || !rec.canEdit)) return refuse(id, title, READ_ONLY);
  const text = modified ? editorText : rec.parts.routine.dbSource;
  const def = makeDefinition(text, rec.ref.owner);
  const guard = shellExtensions().guard;
  if (guard && !(await guard(c, def.sql, { windowTitle: unit }))) return false;

  const part = partWord(rec.ref);
  const started = Date.now();
  const steps: ActivityStep[] = [];
  const activity = (p: Partial<Activity>) =>
    units.patch(id, (r) => ({ activity: { kind: "compile", title, state: "running", steps: [...steps], summary: "working…", startedAt: started, ...(r.activity?.startedAt === started ? r.activity : {}), ...p } }));
  activity({});
  setStatus(`Compiling ${unit}…`);
  sqlWindows.patch(id, { executionState: "executing", executionStartedAt: started });
  let failure: string | null = null;
  let problems = rec.problems.filter((p) => p.part !== "routine");
  const mine: typeof problems = [];
  const run = async (sql: string) => {
    const o = await call<Outcome>("execute_worksheet_statement", { connection: c, sessionId: windowSessionId(id), sql, binds: {}, options: null });
    sqlWindows.patch(id, { transactionOpen: o.transactionOpen });
    updateWindow(id, { transactionOpen: o.transactionOpen });
    return o;
  };
  const endStep = (label: string, o: Outcome | null, e: unknown) => {
    if (e) steps.push({ label, state: "error", detail: String(e instanceof Error ? e.message : e) });
    else if (o?.error) steps.push({ label, state: "error", detail: `${countsText(1, 0)} in the ${part}` });
    else steps.push({ label, state: "done", detail: "compiled" });
    activity({ steps: [...steps] });
  };
  try {
    if (modified) {
      const label = `Compiling the ${part} from the editor (CREATE OR REPLACE)`;
      await addSnapshot(snapshotDocs, unitKey(rec.ref), "routine", rec.parts.routine.dbSource, keepCount(prefs().get("programUnit.snapshots")), Date.now());
      let o: Outcome | null = null;
      try {
        o = await run(def.sql);
      } catch (e) {
        failure = String(e instanceof Error ? e.message : e);
        endStep(label, null, e);
      }
      if (o) {
        if (o.error) mine.push(problemOf(o.error, def, text));
        endStep(label, o, null);
        units.patch(id, (r) => ({ parts: { routine: { ...r.parts.routine, exists: true, dbSource: editorText, modified: false } } }));
        updateWindow(id, { modified: false });
        if (forDebug && !o.error) {
          const l2 = `Adding debug information to the ${part}`;
          try {
            endStep(l2, await run(def.sql), null);
          } catch (e) {
            endStep(l2, null, e);
          }
        }
      }
    } else {
      const label = `Recompiling the ${part}${forDebug ? " with debug information" : ""} (unchanged in the editor)`;
      try {
        const o = await run(def.sql);
        if (o.error) mine.push(problemOf(o.error, def, text));
        endStep(label, o, null);
      } catch (e) {
        failure = String(e instanceof Error ? e.message : e);
        endStep(label, null, e);
      }
    }
  } finally {
    sqlWindows.patch(id, { executionState: "completed", executionStartedAt: undefined });
  }
  problems = [...problems, ...mine];
  const errors = mine.filter((p) => p.severity === "error").length;
  const warnings = mine.filter((p) => p.severity === "warning").length;
  const outcome = failure ?? (countsText(errors, warnings) || "compiled successfully");
  const clean = !failure && !errors;
  // the new status
  try {
    const rows = await query(c, existsSql(units.get(id)!.ref));
    const exists = rows[0]?.[0] !== "0";
    units.patch(id, (r) => ({ parts: { routine: { ...r.parts.routine, exists, status: exists ? "VALID" : undefined } } }));
    steps.push({ label: "Reading the new status", state: "done" });
  } catch (e) {
    steps.push({ label: "Reading the new status", state: "error", detail: String(e) });
  }
  const seconds = ((Date.now() - started) / 1000).toFixed(2);
  const kind = failure ? "failed" : errors ? "errors" : warnings ? "warnings" : "success";
  units.patch(id, {
    problems,
    lastCompile: { at: Date.now(), durationMs: Date.now() - started, part: "routine", debug: forDebug, outcome: kind, message: outcome },
    activity: {
      kind: "compile", title, state: failure || errors ? "error" : warnings ? "warning" : "done", steps: [...steps],
      summary: `${capitalised(outcome)}${forDebug && clean ? " with debug information" : ""} in ${seconds} s`,
      startedAt: started, finishedAt: Date.now(),
    },
    ...(errors || (problems.length && prefs().get("oracle.compiler.showOutput") === true) ? { pane: "errors" as const, paneOpen: true } : {}),
    // read again when next shown
    dependencies: null, references: null, properties: null, grants: null,
  });
  const first = mine.find((p) => p.severity === "error");
  if (first && prefs().get("oracle.compiler.gotoFirstError") !== false) revealers.get(id)?.(id, first.line);
  const r = units.get(id)!;
  breakpoints.checkLines(r.ref.owner, r.ref.name, r.ref.type, r.parts.routine.dbSource);
  const line = `${unit}: ${outcome}${forDebug && clean ? " (with debug information)" : ""} in ${seconds} s.`;
  sqlWindows.addMessage(id, { kind: failure || errors ? "error" : warnings ? "warning" : "success", text: line, source: "Database" });
  setStatus(`${unit}: ${outcome}`);
  if (prefs().get("general.notify.compileComplete") !== false) void desktopNotify(line, !clean);
  return clean;
}

export const snapshotDocs = {
  load: () => loadAppDocument("program-unit-history.json"),
  save: (text: string) => saveAppDocument("program-unit-history.json", text),
  log: (text: string) => void call("write_app_log", { level: "error", message: text }).catch(() => {}), // the log is where failures go: there is nowhere left to report this one
};

export async function reloadUnit(id: string, compare: () => void): Promise<void> {
  const rec = units.get(id);
  if (!rec) return;
  const unit = unitTitle(rec.ref);
  if (rec.parts.routine.modified) {
    const a = await choose({
      message: `${unit} has unsaved changes. Reloading replaces them with the database source.`,
      messageType: "warning",
      choices: [
        { id: "reload", label: "Discard and Reload", variant: "danger" },
        { id: "compare", label: "Compare First" },
        { id: "cancel", label: "Cancel" },
      ],
    });
    if (a === "compare") return compare();
    if (a !== "reload") return;
  }
  await loadUnit(id);
  setStatus(`${unit} reloaded from the database`);
}

/** The definition text as it would be compiled, with ";" and a line feed. */
export function definitionText(id: string): string {
  const rec = units.get(id)!;
  const text = modelOf(id).getValue();
  const body = (connectionOf(id) ? makeDefinition(text, rec.ref.owner).sql : text).replace(/\s+$/u, "");
  return `${body.endsWith(";") ? body : `${body};`}\n`;
}

export async function saveToFile(id: string): Promise<boolean> {
  const rec = units.get(id);
  if (!rec) return false;
  const key = "tazlo.folder.plsql";
  const folder = localStorage.getItem(key) ?? "";
  const path = await saveDialog({
    title: "Save Source to File",
    defaultPath: folder ? `${folder}/${rec.ref.name}.sql` : `${rec.ref.name}.sql`,
    filters: [{ name: "SQL source", extensions: ["sql", "fnc", "prc", "psql", "pgsql"] }],
  });
  if (!path) return false;
  try {
    const ending = prefs().get("files.lineEndings") === "crlf" ? "crlf" : "lf";
    await writeSourceFile(path, definitionText(id), "utf8", ending);
    localStorage.setItem(key, path.replace(/\/[^/]*$/, ""));
    setStatus(`Saved ${path}`);
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}

/** Toggles a breakpoint on a line of the window's routine, then synchronises. */
export function toggleBreakpointAt(id: string, line: number): void {
  const rec = units.get(id);
  if (!rec?.loaded) return;
  const model = modelOf(id);
  if (line < 1 || line > model.getLineCount()) return;
  breakpoints.toggle(rec.ref.owner, rec.ref.name, rec.ref.type, line, model.getLineContent(line));
  void debug.sync();
}

type Settler = (verb: string, ids: string[] | null) => Promise<boolean>;
const settlers: Settler[] = [];

/** Other routine windows (the Test Window) settle along with the program units. */
export function addUnitSettler(s: Settler): void {
  settlers.push(s);
}

/** Closing: stop debugging, then compile, save or discard changes. */
export async function settleUnits(verb: string, close: boolean, ids?: string[]): Promise<boolean> {
  // closing windows settles those; everything else settles them all
  const only = ids ?? (close && verb === "close the window" ? [useWorkspace.getState().activeId ?? ""] : null);
  const open = units.entries().filter(([id]) => listWindows().some((w) => w.id === id) && (!only || only.includes(id)));
  for (const [id, r] of open) {
    const unit = unitTitle(r.ref);
    if (debug.isActive(id)) {
      const a = await choose({
        message: `${unit} is being debugged. Stop the debug session to ${verb}?`,
        messageType: "warning",
        choices: [{ id: "stop", label: "Stop debugging", variant: "danger" }, { id: "cancel", label: "Cancel" }],
      });
      if (a !== "stop") return false;
      await debug.stop();
    }
    if (units.get(id)?.parts.routine.modified) {
      const a = await choose({
        message: `${unit} has changes that are not in the database.`,
        messageType: "warning",
        choices: [
          { id: "compile", label: "Compile", variant: "primary" },
          { id: "file", label: "Save to File…" },
          { id: "discard", label: "Discard", variant: "danger" },
          { id: "cancel", label: "Cancel" },
        ],
      });
      if (a === "compile" && !(await compileUnit(id))) return false;
      if (a === "file" && !(await saveToFile(id))) return false;
      if (a !== "compile" && a !== "file" && a !== "discard") return false;
      if (a === "discard") units.patch(id, (x) => ({ parts: { routine: { ...x.parts.routine, modified: false } } }));
    }
  }
  for (const s of settlers) if (!(await s(verb, only))) return false;
  return true;
}
