// Program Unit windows and the debugger join the shell: the window kind,
// the debugger's host hooks and key probe, the bridge to the separate
// debugger window, the opener command and the value hover.
import { setDebuggingProbe } from "../commands/keyListener";
import { debug, breakpoints } from "../debugger/app";
import { MainBridge } from "../debugger/bridge";
import { DebuggerWindow } from "../debugger/DebuggerWindow";
import type { DebugLocation } from "../debugger/types";
import { emitTo, listen } from "../platform/event";
import { createWindow, windowByLabel } from "../platform/window";
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner } from "../shell/services/commands";
import { setDebuggerView } from "../shell/services/debuggerView";
import { pickFromList } from "../shell/services/dialogs";
import { extendShell } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { currentConnection, listWindows, onWindowClosed, updateWindow } from "../shell/services/windowManager";
import { LANGUAGE_ID, registerSqlLanguage } from "../editor/language";
import { monaco } from "../editor/monaco";
import { sqlWindows } from "../worksheet/store";
import { connectionOf, modelOf, openProgramUnit, query, settleUnits, windowSessionId } from "./actions";
import { localOps, setCaretSource } from "./debugOps";
import { ProgramUnitWindow } from "./ProgramUnitWindow";
import { ROUTINES_SQL, sqlLiteral } from "./sql";
import { installUnitRecovery } from "./recovery";
import { units, unitTitle } from "./units";

let installed = false;

export const bridge = new MainBridge({
  listen,
  emitTo: (t, e, p) => emitTo(t, e, p),
  createWindow: (label, title) =>
    createWindow(label, { url: "index.html?view=debugger", title, width: 980, height: 640, minWidth: 520, minHeight: 320, center: true }),
  probe: (label) => windowByLabel(label).isVisible(),
  focus: (label) => windowByLabel(label).setFocus(),
  close: (label) => windowByLabel(label).close(),
  session: () => debug.state,
  breakpoints: () => breakpoints.list(),
  every: (ms, fn) => {
    const t = setInterval(fn, ms);
    return () => clearInterval(t);
  },
});

function windowOf(l: DebugLocation): string | undefined {
  return units.entries().find(([id, r]) => r.loaded && r.ref.owner === l.owner && r.ref.name === l.name && r.ref.type === l.unitType && listWindows().some((w) => w.id === id))?.[0];
}

async function sourceOf(l: DebugLocation): Promise<string | null> {
  const open = windowOf(l);
  if (open) return modelOf(open).getValue();
  const c = currentConnection();
  if (!c) return null;
  const kinds = l.unitType === "PROCEDURE" ? "'p'" : "'f', 'w'";
  const sig = l.signature ? ` and pg_get_function_identity_arguments(p.oid) = ${sqlLiteral(l.signature)}` : "";
  const rows = await query(
    c,
    `select pg_get_functiondef(p.oid) from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = ${sqlLiteral(l.owner)} and p.proname = ${sqlLiteral(l.name)} and p.prokind in (${kinds})${sig} order by p.oid limit 1`,
  );
  const def = rows[0]?.[0];
  return def == null ? null : `${def.replace(/\s+$/u, "")}\n`;
}

async function openByName(): Promise<void> {
  const c = currentConnection();
  if (!c) {
    notify.warning("Please connect to a database first.");
    return;
  }
  let rows: (string | null)[][];
  try {
    rows = await query(c, ROUTINES_SQL);
  } catch (e) {
    showError(e);
    return;
  }
  const picked = await pickFromList({
    title: "Open Program Unit",
    placeholder: "Filter by schema or name",
    items: rows.map((r, i) => ({
      id: String(i),
      label: `${r[0]}.${r[1]}(${r[2] ?? ""})`,
      description: r[3] === "PROCEDURE" ? "Procedure" : "Function",
    })),
  });
  if (picked == null) return;
  const r = rows[Number(picked)];
  if (!r) return;
  await openProgramUnit({ owner: r[0] ?? "", name: r[1] ?? "", type: r[3] === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: r[2] ?? "" });
}

const NO_VALUE = /scope|no debug|bogus|cannot show/i;

function installHover(): void {
  registerSqlLanguage();
  monaco.languages.registerHoverProvider(LANGUAGE_ID, {
    provideHover: async (model, position) => {
      if (debug.state?.phase !== "paused" || prefs().get("debugger.hoverValues") === false) return null;
      const word = model.getWordAtPosition(position);
      if (!word || !/^[A-Za-z_]/.test(word.word)) return null;
      const before = model.getLineContent(position.lineNumber).slice(0, word.startColumn - 1);
      const q = /([A-Za-z_][\w$]*)\s*\.\s*$/.exec(before);
      const name = q ? `${q[1]}.${word.word}` : word.word;
      const r = await debug.evaluate(name);
      if (r.error && NO_VALUE.test(r.error)) return null;
      if (r.error?.endsWith("the debugger reads variables, not expressions.")) return null;
      const shown = r.error ? `_${r.error}_` : r.value === null ? "_NULL_" : `\`${r.value.replace(/`/g, "'")}\``;
      return {
        range: new monaco.Range(position.lineNumber, word.startColumn, position.lineNumber, word.endColumn),
        contents: [{ value: `**${name}** = ${shown}` }],
      };
    },
  });
}

/** A handle for the end-to-end tests, installed only when a driver runs the page. */
function installAutomationHandle(): void {
  if (!(navigator as Navigator & { webdriver?: boolean }).webdriver) return;
  (window as unknown as Record<string, unknown>).__tazloDebugAutomation = {
    start: (windowId: string, block: string) => {
      const c = connectionOf(windowId);
      const sid = windowSessionId(windowId);
      const r = units.get(windowId);
      if (!c || !sid || !r) return Promise.reject(new Error("The window has no session."));
      return debug.start({ windowId, sessionId: sid, connection: c, block, binds: null, dbmsOutput: true, unit: r.ref.name.toUpperCase(), target: null, runTo: null });
    },
    register: (windowId: string) => {
      const r = units.get(windowId);
      bridge.register(windowId, r ? `Test ${unitTitle(r.ref)}` : "Test script", localOps(windowId), () => !!connectionOf(windowId));
    },
    detach: (windowId: string) => bridge.detach(windowId),
    state: () => debug.state,
  };
}

export function installProgramUnits(): void {
  if (installed) return;
  installed = true;
  installUnitRecovery();
  setDebuggerView(() => <DebuggerWindow />);
  if (new URLSearchParams(window.location.search).get("view") === "debugger") return;
  registerWindowKind("programUnit", ProgramUnitWindow);
  setDebuggingProbe(() => debug.isActive());
  debug.host = {
    source: sourceOf,
    reveal: (l) => {
      const open = windowOf(l);
      if (open) return;
      void openProgramUnit({ owner: l.owner, name: l.name, type: l.unitType === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: l.signature }, { line: l.line, reuse: false });
    },
    finished: (_windowId, state) => setStatus(`Debugging ${state.status}${state.message ? `: ${state.message}` : ""}`),
  };
  extendShell({
    settleProgramUnits: (verb, o) => settleUnits(verb, o.close, o.ids),
    debuggingWindow: () => (debug.isActive() ? (debug.state?.windowId ?? null) : null),
    openProgramUnit: (ref, options) =>
      openProgramUnit({ owner: ref.owner, name: ref.name, type: ref.type === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: ref.signature ?? null }, options),
  }, "program units");
  registerCommandOwner("file.openProgramUnit", () => openByName());
  debug.subscribe(() => bridge.push());
  breakpoints.subscribe(() => bridge.push());
  onWindowClosed((id) => {
    if (!units.get(id)) return;
    bridge.unregister(id);
    setCaretSource(id, null);
    setTimeout(() => {
      units.remove(id);
      sqlWindows.remove(id);
      modelOf(id).dispose();
    }, 0);
  });
  // the shell's window records follow the windows' sessions
  sqlWindows.subscribe(() => {
    for (const w of listWindows()) {
      if (w.kind !== "programUnit") continue;
      const s = sqlWindows.get(w.id);
      if (!s) continue;
      const running = s.executionState === "executing" || s.executionState === "cancelling";
      const sessionId = windowSessionId(w.id);
      if (!!w.transactionOpen !== s.transactionOpen || !!w.running !== running || (w.sessionId ?? null) !== sessionId)
        updateWindow(w.id, { transactionOpen: s.transactionOpen, running, sessionId });
    }
  });
  installHover();
  installAutomationHandle();
}
