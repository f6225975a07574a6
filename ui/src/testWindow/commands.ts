// The window commands of a Test Window, from keys, menus and its toolbar.
import { call } from "../commands/client";
import { breakpoints, debug } from "../debugger/app";
import { readSourceFile, writeSourceFile } from "../files/sourceFiles";
import { connectionOf, openProgramUnit, windowSessionId } from "../programUnit/actions";
import { open as openDialog, save as saveDialog } from "../platform/dialog";
import { notify, setStatus, showError } from "../shell/services/messages";
import { currentConnection } from "../shell/services/windowManager";
import type { monaco } from "../editor/monaco";
import { endTransaction } from "../worksheet/session/operations";
import { appDeps } from "../worksheet/windowDeps";
import { checkStatistics, copyScript, debugTest, generatedOf, loadTargets, openBlankTestWindow, openInSqlWindow, openTestWindow, regenerate, runTest, scriptModel, targetOf } from "./actions";
import { extraBinds, targetKey } from "./script";
import { tests } from "./store";
import { readTestFile, writeTestFile } from "./testFile";
import { caseId, fitCase, parseCases, remap, remapQuestion, upsertCase, type CaseDocument, type TestCase } from "./testCases";
import { loadAppDocument, saveAppDocument } from "../files/documents";
import { confirm, prompt } from "../shell/services/dialogs";
import { unitKey } from "../programUnit/sql";

type Editor = monaco.editor.IStandaloneCodeEditor | null;
const FOLDER = "tazlo.folder.plsql";
const FILTER = [{ name: "Tazlo IDE test", extensions: ["tazlotest"] }];

/** Why a step does nothing now. */
function notPausedText(id: string): string {
  if (debug.isActive(id)) return "The test is running in the debugger: steps work once it stops at a line (a breakpoint).";
  if (debug.isActive()) return "Another window is debugging: step there, or stop it first.";
  return "Not debugging: Debug (F9) starts the test and stops on its first line; then Step Into, Over and Out go on from there.";
}

export async function runTestCommand(id: string, cmd: string, editor: () => Editor): Promise<boolean> {
  const r = tests.get(id);
  if (!r) return false;
  const paused = debug.state?.phase === "paused" && debug.isActive(id);
  const e = editor();
  const shownSrc = r.sources.find((s) => `${s.owner}.${s.name}.${s.unitType}` === r.shownSource);
  switch (cmd) {
    case "session.run":
    case "programUnit.run":
      await runTest(id, "run");
      return true;
    case "programUnit.profile":
      await runTest(id, "profile");
      return true;
    case "programUnit.debug":
      await debugTest(id);
      return true;
    case "programUnit.continue":
      if (paused) await debug.step("resume");
      else setStatus(notPausedText(id));
      return true;
    case "programUnit.stepInto":
    case "programUnit.stepOver":
    case "programUnit.stepOut":
      if (paused) await debug.step(cmd.slice("programUnit.".length) as "stepInto");
      else setStatus(notPausedText(id));
      return true;
    case "programUnit.runToCursor": {
      const line = e?.getPosition()?.lineNumber ?? 1;
      if (paused) {
        if (shownSrc) await debug.runToCursor({ owner: shownSrc.owner, name: shownSrc.name, unitType: shownSrc.unitType, line });
        else setStatus("Run to Cursor works in the code of a unit: step into it first.");
      } else if (!debug.isActive() && shownSrc && !r.free && shownSrc.name === r.ref.name && shownSrc.owner === r.ref.owner) {
        if (line >= 1 && line <= r.definitionLines) await debugTest(id, line);
        else setStatus(`Run to Cursor stays in ${r.ref.name}: put the cursor on one of its lines (1–${r.definitionLines}).`);
      } else setStatus("Run to Cursor works in the code of the tested procedure: Show Code (toolbar), put the cursor on a line, then Run to Cursor.");
      return true;
    }
    case "programUnit.stop":
      if (debug.isActive(id)) await debug.stop();
      else {
        const sid = windowSessionId(id);
        if (sid) await call("cancel_worksheet_execution", { sessionId: sid }).catch(() => {}); // a statement that has ended has nothing to cancel
      }
      return true;
    case "programUnit.showExecutionPoint":
      if (paused) await debug.selectFrame(0);
      else notify.info("No program is paused in the debugger.");
      return true;
    case "programUnit.toggleBreakpoint":
      if (!shownSrc) setStatus("Breakpoints are set in the units' code: step into the routine, or open it (Edit) and set them there.");
      else {
        const line = e?.getPosition()?.lineNumber ?? 1;
        breakpoints.toggle(shownSrc.owner, shownSrc.name, shownSrc.unitType, line, e?.getModel()?.getLineContent(line) ?? "");
        await debug.sync();
      }
      return true;
    case "programUnit.addWatch":
    case "programUnit.evaluate": {
      const sel = e?.getSelection();
      const m = e?.getModel();
      const w = (m && sel && !sel.isEmpty() ? m.getValueInRange(sel) : (e?.getPosition() && m?.getWordAtPosition(e.getPosition()!)?.word)) || "";
      if (!w) return true;
      if (cmd === "programUnit.addWatch") {
        await debug.addWatch(w);
        tests.patch(id, { testTab: "debugger" });
      } else {
        const v = await debug.evaluate(w);
        setStatus(`${w} = ${v.error ?? (v.value === null ? "NULL" : v.value)}`);
      }
      return true;
    }
    case "test.showCode": {
      const t = targetOf(r);
      if (!t) {
        setStatus("Choose the procedure or function to test first");
        return true;
      }
      if (!r.definition) {
        setStatus("The code of the tested procedure was not found in the unit");
        return true;
      }
      const key = `${r.ref.owner}.${r.ref.name}.${r.ref.type}`;
      tests.patch(id, (x) => ({
        sources: x.sources.some((s) => `${s.owner}.${s.name}.${s.unitType}` === key) ? x.sources : [...x.sources, { owner: r.ref.owner, name: r.ref.name, unitType: r.ref.type, text: r.definition }],
        shownSource: key,
      }));
      setTimeout(() => editor()?.setPosition({ lineNumber: 1, column: 1 }), 0);
      return true;
    }
    case "test.editUnit":
      if (!r.free) await openProgramUnit({ owner: r.ref.owner, name: r.ref.name, type: r.ref.type, signature: r.ref.signature }, { reuse: false });
      return true;
    case "test.setup":
      tests.patch(id, (x) => ({ setupOpen: !x.setupOpen }));
      return true;
    case "test.reloadSignatures":
      await loadTargets(id);
      return true;
    case "test.resetScript":
      tests.patch(id, { blockEdited: false });
      regenerate(id);
      return true;
    case "test.copyScript":
      copyScript(id);
      return true;
    case "test.openSql":
      openInSqlWindow(id);
      return true;
    case "test.checkProfiler":
      await checkStatistics(id);
      return true;
    case "test.saveCase":
      await saveCase(id);
      return true;
    case "test.deleteCase":
      await deleteCase(id);
      return true;
    case "file.save":
    case "file.saveAs":
    case "test.saveFile":
      await saveTestFile(id);
      return true;
    case "editor.commit":
    case "editor.rollback":
      await endTransaction(appDeps(), id, cmd === "editor.commit" ? "commit" : "rollback");
      return true;
    default:
      return false;
  }
}

export async function saveTestFile(id: string): Promise<boolean> {
  const r = tests.get(id);
  if (!r) return false;
  const t = targetOf(r);
  if (!r.free && !t) {
    notify.warning("Choose the procedure or function to test before saving the test.");
    return false;
  }
  const folder = localStorage.getItem(FOLDER) ?? "";
  const file = `${(r.free ? "test_script" : r.ref.name).toLowerCase()}.tazlotest`;
  const path = await saveDialog({ title: "Save the test", defaultPath: folder ? `${folder}/${file}` : file, filters: FILTER });
  if (!path) return false;
  const script = scriptModel(id).getValue();
  const g = generatedOf(r);
  const values = t ? Object.fromEntries(t.parameters.map((p) => [p.name, r.values[p.name] ?? { value: "", isNull: true }])) : {};
  const extras = extraBinds(script, g);
  const text = writeTestFile({
    free: r.free,
    unit: r.free ? { owner: r.ref.owner, name: "", type: "PROCEDURE" } : { owner: r.ref.owner, name: r.ref.name, type: r.ref.type, ...(r.ref.signature !== null ? { signature: r.ref.signature } : {}) },
    member: t ? targetKey(t) : "", signature: t?.signature ?? "", values,
    scriptValues: Object.fromEntries(extras.map((n) => [n, r.scriptValues[n] ?? { value: "", isNull: true }])),
    script: r.free || r.blockEdited ? script : null, pre: r.pre, post: r.post,
  });
  try {
    await writeSourceFile(path, text, "utf8", "lf");
    localStorage.setItem(FOLDER, path.replace(/\/[^/]*$/, ""));
    tests.patch(id, { filePath: path, savedBlock: script });
    setStatus(`Test saved to ${path}`);
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}

export async function openTestFile(): Promise<void> {
  if (!currentConnection()) {
    notify.warning("Please connect to a database first.");
    return;
  }
  const folder = localStorage.getItem(FOLDER) ?? undefined;
  const picked = await openDialog({ title: "Open Test", multiple: false, filters: FILTER, ...(folder ? { defaultPath: folder } : {}) });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return;
  let content: string;
  try {
    content = (await readSourceFile(path)).content;
  } catch (e) {
    showError(e);
    return;
  }
  const f = readTestFile(content);
  if (typeof f === "string") {
    showError(f);
    return;
  }
  if (f.free) {
    const id = openBlankTestWindow(f.script ?? "", f.unit.owner);
    tests.patch(id, { scriptValues: f.scriptValues, pre: f.pre, post: f.post, filePath: path });
    return;
  }
  const id = openTestWindow({ owner: f.unit.owner, name: f.unit.name, type: f.unit.type, signature: f.unit.signature ?? null });
  // applied once the window has read its targets
  for (let i = 0; i < 300; i++) {
    const r = tests.get(id);
    if (!r) return;
    if (r.targets !== null && connectionOf(id)) break;
    await new Promise((res) => setTimeout(res, 100));
  }
  const r = tests.get(id);
  if (!r?.targets) return;
  const applied = await applySaved(id, "the test file", { member: f.member, signature: f.signature, values: f.values, customBlock: f.script ?? undefined, pre: f.pre, post: f.post });
  if (!applied) return;
  tests.patch(id, { scriptValues: f.scriptValues, testCaseId: null, filePath: path });
  setStatus(`Test opened from ${path}`);
}

let caseDoc: CaseDocument | null = null;

async function cases(): Promise<CaseDocument> {
  if (!caseDoc) caseDoc = parseCases(await loadAppDocument("program-unit-tests.json").catch(() => null)); // handled: no saved cases yet
  return caseDoc;
}

const keyOf = (id: string) => {
  const r = tests.get(id)!;
  return unitKey({ owner: r.ref.owner, name: r.ref.name, type: r.ref.type });
};

export async function casesOf(id: string): Promise<TestCase[]> {
  return (await cases())[keyOf(id)] ?? [];
}

async function writeCases(): Promise<void> {
  await saveAppDocument("program-unit-tests.json", `${JSON.stringify(caseDoc ?? {}, null, 2)}\n`);
}

async function saveCase(id: string): Promise<void> {
  const r = tests.get(id)!;
  const t = targetOf(r);
  if (!t) return;
  const list = await casesOf(id);
  const current = list.find((c) => c.id === r.testCaseId);
  const name = await prompt({ title: "Save test case", placeholder: "Test case name", value: current?.name ?? `${r.ref.name} test`, validate: (x) => (x.trim() ? null : "Enter a name.") });
  if (name === null || !name.trim()) return;
  const now = Date.now();
  const c: TestCase = {
    id: current && current.name === name.trim() ? current.id : caseId(now), name: name.trim(), member: targetKey(t), signature: t.signature,
    values: Object.fromEntries(t.parameters.map((p) => [p.name, r.values[p.name] ?? { value: "", isNull: true }])),
    ...(r.blockEdited ? { customBlock: scriptModel(id).getValue() } : {}),
    ...(r.pre ? { pre: r.pre } : {}), ...(r.post ? { post: r.post } : {}), savedAt: now,
  };
  const doc = await cases();
  doc[keyOf(id)] = upsertCase(list, c);
  try {
    await writeCases();
  } catch (e) {
    showError(e);
    return;
  }
  tests.patch(id, { testCaseId: c.id });
  setStatus(`Test case "${c.name}" saved`);
}

async function deleteCase(id: string): Promise<void> {
  const r = tests.get(id)!;
  const list = await casesOf(id);
  const c = list.find((x) => x.id === r.testCaseId);
  if (!c) return;
  if (!(await confirm({ message: `Delete test case "${c.name}"?`, confirmText: "Delete", cancelText: "Cancel" }))) return;
  (await cases())[keyOf(id)] = list.filter((x) => x.id !== c.id);
  try {
    await writeCases();
  } catch (e) {
    showError(e);
    return;
  }
  tests.patch(id, { testCaseId: null });
}

export async function loadCase(id: string, caseIdText: string): Promise<void> {
  if (!caseIdText) {
    tests.patch(id, { testCaseId: null });
    return;
  }
  const c = (await casesOf(id)).find((x) => x.id === caseIdText);
  if (!c) return;
  if (await applySaved(id, c.name, c)) tests.patch(id, { testCaseId: c.id });
}

/** Puts a saved case or test file into the window; asks before remapping. */
async function applySaved(id: string, name: string, saved: { member: string; signature: string; values: TestCase["values"]; customBlock?: string; pre?: string; post?: string }): Promise<boolean> {
  await loadTargets(id);
  const r = tests.get(id);
  if (!r?.targets) return false;
  const fit = fitCase(saved, r.targets);
  if (!fit.target) {
    showError(`Test case "${name}" cannot be used: ${fit.differences.join(" ")}`);
    return false;
  }
  const who = saved.member.split("#")[0] || r.ref.name;
  if (fit.differences.length && !(await confirm({ message: remapQuestion(who, name, fit.differences), confirmText: "Remap values", cancelText: "Cancel" }))) return false;
  const keep = !fit.differences.length && saved.customBlock !== undefined;
  tests.patch(id, { targetKey: targetKey(fit.target), values: remap(fit.target, saved.values), pre: saved.pre ?? "", post: saved.post ?? "", blockEdited: keep });
  if (keep) scriptModel(id).setValue(saved.customBlock!);
  else regenerate(id);
  return true;
}
