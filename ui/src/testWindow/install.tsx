// Test Windows join the shell: the window kind, its opener commands, the
// end of a debugged run and the Program Unit window's Run, Debug and Profile.
import { debug } from "../debugger/app";
import { addUnitSettler, query } from "../programUnit/actions";
import { localOps, setDebugStarter, setProgramUnitTester } from "../programUnit/debugOps";
import { bridge } from "../programUnit/install";
import { ROUTINES_SQL } from "../programUnit/sql";
import { units } from "../programUnit/units";
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner } from "../shell/services/commands";
import { choose, pickFromList } from "../shell/services/dialogs";
import { notify, setStatus, showError } from "../shell/services/messages";
import { activateWindow, currentConnection, listWindows, onWindowClosed, updateWindow } from "../shell/services/windowManager";
import { sqlWindows } from "../worksheet/store";
import { connectionOf } from "../programUnit/actions";
import { debugFinished, debugTest, KIND, openBlankTestWindow, openTestWindow, scriptModel } from "./actions";
import { openTestFile, runTestCommand, saveTestFile } from "./commands";
import { runUnitCommand } from "../programUnit/commands";
import { DEBUGGER_COMMANDS } from "../commands/registry";
import { tests, unsavedScript } from "./store";
import { installUnitTests } from "../unitTests/UnitTests";
import { registerObjectWindow } from "../catalogue/install";
import { argumentsOfLabel } from "../catalogue/objectTypes";
import { TestWindow } from "./TestWindow";

let installed = false;

async function newTestWindow(): Promise<void> {
  if (!currentConnection()) {
    notify.warning("Please connect to a database first.");
    return;
  }
  let rows: (string | null)[][] = [];
  try {
    rows = await query(currentConnection()!, ROUTINES_SQL);
  } catch (e) {
    showError(e);
  }
  rows = [...rows].sort((a, b) => (a[1] ?? "").localeCompare(b[1] ?? "") || (a[0] ?? "").localeCompare(b[0] ?? ""));
  const picked = await pickFromList({
    title: "Test procedure, function or package, or a blank Test Window",
    placeholder: "Filter by name",
    items: [
      { id: "blank", label: "Blank Test Window", description: "write your own SQL to run and debug" },
      ...rows.map((r, i) => ({ id: String(i), label: `${r[0]}.${r[1]}(${r[2] ?? ""})`, description: r[3] === "PROCEDURE" ? "Procedure" : "Function" })),
    ],
  });
  if (picked == null) return;
  if (picked === "blank") {
    openBlankTestWindow();
    return;
  }
  const r = rows[Number(picked)];
  if (r) openTestWindow({ owner: r[0] ?? "", name: r[1] ?? "", type: r[3] === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: r[2] ?? null });
}

/** The Test Window of a Program Unit window's routine, doing what was asked. */
const ACTIONS = { run: "Execute (F8)", debug: "Debug (F9)", profile: "Profile" } as const;

// Run, Debug and Profile of a Program Unit window open the Test Window and
// wait there for the argument values: starting at once would pass NULLs.
function fromProgramUnit(puId: string, what: "run" | "debug" | "profile"): boolean {
  const u = units.get(puId);
  if (!u?.loaded) return false;
  openTestWindow({ owner: u.ref.owner, name: u.ref.name, type: u.ref.type, signature: u.ref.signature ?? null });
  setStatus(`Enter the parameter values in the Test Window, then press ${ACTIONS[what]}.`);
  return true;
}

// Closing (or exiting) stops this window's debugging and asks about a free
// script that was never saved: it lives nowhere else.
async function settleTests(verb: string, ids: string[] | null): Promise<boolean> {
  for (const w of listWindows()) {
    if (w.kind !== KIND || (ids && !ids.includes(w.id))) continue;
    const r = tests.get(w.id);
    if (!r) continue;
    if (debug.isActive(w.id)) {
      activateWindow(w.id);
      const a = await choose({
        message: `${w.title} is being debugged. Stop the debug session to ${verb}?`,
        messageType: "warning",
        choices: [{ id: "stop", label: "Stop debugging", variant: "danger" }, { id: "cancel", label: "Cancel" }],
      });
      if (a !== "stop") return false;
      await debug.stop();
    }
    if (!unsavedScript(r)) continue;
    activateWindow(w.id);
    const a = await choose({
      message: "The test script is not saved.",
      messageType: "warning",
      choices: [{ id: "save", label: "Save Test…", variant: "primary" }, { id: "discard", label: "Discard", variant: "danger" }, { id: "cancel", label: "Cancel" }],
    });
    if (a === "save" && !(await saveTestFile(w.id))) return false;
    if (a !== "save" && a !== "discard") return false;
  }
  return true;
}

export function installTestWindows(): void {
  if (installed) return;
  installed = true;
  if (new URLSearchParams(window.location.search).get("view") === "debugger") return;
  registerWindowKind(KIND, TestWindow);
  registerCommandOwner("file.newDebug", () => newTestWindow());
  registerCommandOwner("test.openFile", () => openTestFile());
  // the debugger's commands from another window, while the debugging window's view is not shown
  registerCommandOwner([...DEBUGGER_COMMANDS], async (cmd) => {
    const windowId = debug.isActive() ? debug.state?.windowId : undefined;
    if (!windowId) return;
    if (!(await runTestCommand(windowId, cmd, () => null))) await runUnitCommand(windowId, cmd, () => null);
  });
  const host = debug.host;
  debug.host = {
    source: (l) => host.source(l),
    // a Test Window shows the routines it enters in its own tabs
    reveal: (l) => {
      if (debug.state && tests.get(debug.state.windowId)) return;
      host.reveal(l);
    },
    finished: (windowId, state) => {
      if (tests.get(windowId)) debugFinished(windowId, state);
      host.finished(windowId, state);
    },
  };
  const seen = new Set<string>();
  const follow = () => {
    for (const w of listWindows()) {
      if (w.kind !== KIND) continue;
      if (!seen.has(w.id)) {
        seen.add(w.id);
        setDebugStarter(w.id, () => debugTest(w.id));
        const r = tests.get(w.id);
        bridge.register(w.id, r?.free ? "Test script" : `Test ${r?.ref.owner}.${r?.ref.name}`, localOps(w.id), () => !!connectionOf(w.id));
      }
      const s = sqlWindows.get(w.id);
      if (!s) continue;
      const running = s.executionState === "executing" || s.executionState === "cancelling";
      if (!!w.transactionOpen !== s.transactionOpen || !!w.running !== running) updateWindow(w.id, { transactionOpen: s.transactionOpen, running });
    }
  };
  sqlWindows.subscribe(follow);
  tests.subscribe(follow);
  onWindowClosed((id) => {
    if (!tests.get(id)) return;
    bridge.unregister(id);
    setDebugStarter(id, null);
    seen.delete(id);
    setTimeout(() => {
      tests.remove(id);
      sqlWindows.remove(id);
      scriptModel(id).dispose();
    }, 0);
  });
  setProgramUnitTester(fromProgramUnit);
  addUnitSettler(settleTests);
  installUnitTests();
  // the Objects panel's Test of a function or procedure
  registerObjectWindow("test", (c, r) => {
    if (r.group !== "functions" && r.group !== "procedures") return;
    void (async () => {
      const owner = r.schema || (await query(c, "select current_schema()"))[0]?.[0] || "public";
      openTestWindow({ owner, name: r.name, type: r.group === "procedures" ? "PROCEDURE" : "FUNCTION", signature: argumentsOfLabel(r.name, r.extra ?? undefined) ?? null });
    })().catch(showError);
  });
}

