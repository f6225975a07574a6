// The window commands of a Program Unit window, from keys, menus, toolbar and palette.
import { debug } from "../debugger/app";
import { setStatus, notify, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import type { monaco } from "../editor/monaco";
import { openSqlWindow } from "../shell/services/windowManager";
import { compileUnit, connectionOf, definitionText, reloadUnit, saveToFile, toggleBreakpointAt, windowSessionId } from "./actions";
import { call } from "../commands/client";
import { runFormat } from "../worksheet/editor/format";
import { MonacoPort } from "../worksheet/editor/monacoPort";
import { endTransaction } from "../worksheet/session/operations";
import { appDeps } from "../worksheet/windowDeps";
import { findUsages, toggleCompare } from "./panes";
import { testFromProgramUnit } from "./debugOps";
import { NAME_RULE, renamePlan } from "./rename";
import { buildDocumentStructure } from "../code/analysis";
import { pickFromList, prompt } from "../shell/services/dialogs";
import { units } from "./units";
import { commandById } from "../commands/registry";
import { printHtml } from "../shell/services/print";
import { goToImplementation } from "./implementation";
import { printableSource } from "../worksheet/printText";

type Editor = monaco.editor.IStandaloneCodeEditor | null;

const labelOf = (id: string) => commandById(id)?.label ?? id;

function wordAt(editor: Editor): string {
  if (!editor) return "";
  const model = editor.getModel();
  const sel = editor.getSelection();
  if (model && sel && !sel.isEmpty()) return model.getValueInRange(sel).trim();
  const pos = editor.getPosition();
  return (pos && model?.getWordAtPosition(pos)?.word) || "";
}

export async function runUnitCommand(id: string, cmd: string, editor: () => Editor): Promise<boolean> {
  const rec = units.get(id);
  if (!rec) return false;
  const e = editor();
  const caretLine = () => e?.getPosition()?.lineNumber ?? 1;
  const here = () => ({ owner: rec.ref.owner, name: rec.ref.name, unitType: rec.ref.type, line: caretLine() });
  const paused = debug.state?.phase === "paused";
  switch (cmd) {
    case "programUnit.compile":
    case "session.run":
      await compileUnit(id);
      return true;
    case "programUnit.save":
      if (prefs().get("programUnit.saveAction") === "compile") await compileUnit(id);
      else await saveToFile(id);
      return true;
    case "file.save":
    case "file.saveAs":
    case "programUnit.saveToFile":
      await saveToFile(id);
      return true;
    case "programUnit.reload":
      await reloadUnit(id, () => void toggleCompare(id));
      return true;
    case "programUnit.compare":
      await toggleCompare(id);
      return true;
    case "programUnit.findUsages":
      await findUsages(id, wordAt(e));
      return true;
    case "programUnit.copyDdl":
      await navigator.clipboard.writeText(`${definitionText(id)}/\n`).then(
        () => setStatus("DDL copied to the clipboard"),
        (x) => showError(x),
      );
      return true;
    case "programUnit.debug":
      if (paused) await debug.step("resume");
      else if (!testFromProgramUnit(id, "debug")) setStatus(`${labelOf(cmd)} ${NOT_AVAILABLE}`);
      return true;
    case "programUnit.run":
    case "programUnit.profile":
      if (!testFromProgramUnit(id, cmd === "programUnit.run" ? "run" : "profile")) setStatus(`${labelOf(cmd)} ${NOT_AVAILABLE}`);
      return true;
    case "programUnit.continue":
      if (paused) await debug.step("resume");
      return true;
    case "programUnit.stepInto":
      await debug.step("stepInto");
      return true;
    case "programUnit.stepOver":
      await debug.step("stepOver");
      return true;
    case "programUnit.stepOut":
      await debug.step("stepOut");
      return true;
    case "programUnit.runToCursor":
      if (paused) await debug.runToCursor(here());
      return true;
    case "programUnit.stop":
      if (debug.isActive()) await debug.stop();
      else {
        const sid = windowSessionId(id);
        const c = connectionOf(id);
        if (sid && c) await call("cancel_worksheet_execution", { sessionId: sid }).catch(() => {}); // a statement that has ended has nothing to cancel
      }
      return true;
    case "programUnit.showExecutionPoint":
      if (debug.state?.phase === "paused" && debug.state.location) await debug.selectFrame(0);
      else notify.info("No program is paused in the debugger.");
      return true;
    case "programUnit.toggleBreakpoint":
      toggleBreakpointAt(id, caretLine());
      return true;
    case "programUnit.addWatch": {
      const w = wordAt(e);
      if (w) await debug.addWatch(w);
      return true;
    }
    case "programUnit.evaluate": {
      const w = wordAt(e);
      if (!w) return true;
      const r = await debug.evaluate(w);
      setStatus(`${w} = ${r.error ?? (r.value === null ? "NULL" : r.value)}`);
      return true;
    }
    case "programUnit.nextError":
    case "programUnit.previousError": {
      const list = [...rec.problems].sort((a, b) => a.line - b.line || a.column - b.column);
      if (!list.length || !e) {
        setStatus("No compiler errors");
        return true;
      }
      const pos = e.getPosition()!;
      const after = (p: (typeof list)[number]) => p.line > pos.lineNumber || (p.line === pos.lineNumber && p.column > pos.column);
      const next = cmd === "programUnit.nextError" ? list.find(after) ?? list[0] : [...list].reverse().find((p) => !after(p) && !(p.line === pos.lineNumber && p.column === pos.column)) ?? list[list.length - 1];
      e.setPosition({ lineNumber: next.line, column: next.column });
      e.revealLineInCenter(next.line);
      return true;
    }
    case "editor.commit":
    case "editor.rollback":
      await endTransaction(appDeps(), id, cmd === "editor.commit" ? "commit" : "rollback");
      return true;
    case "editor.formatDocument":
    case "editor.formatSelection":
      if (e) setStatus(runFormat(new MonacoPort(e), cmd, (k) => prefs().get(k)));
      return true;
    case "editor.toggleComment":
      e?.trigger("keyboard", "editor.action.commentLine", null);
      return true;
    case "programUnit.rename": {
      if (!e || rec.readOnly) return true;
      const model = e.getModel()!;
      const pos = e.getPosition()!;
      const word = model.getWordAtPosition(pos)?.word ?? "";
      if (!word) return true;
      const plan = renamePlan(model.getValue(), model.getOffsetAt(pos), word);
      if (!plan) {
        notify.info(`${word} is not declared in this unit, so its scope cannot be determined safely. Renaming database objects is not done from the editor.`);
        return true;
      }
      const d = plan.declaration;
      const answer = await prompt({ title: `Rename ${d.kind} ${d.name}`, value: d.name, placeholder: "New name", validate: (t) => (NAME_RULE.test(t.trim()) ? null : "Use a valid PL/SQL identifier.") });
      if (answer === null || !NAME_RULE.test(answer.trim())) return true;
      const to = answer.trim();
      model.pushStackElement();
      model.pushEditOperations(
        e.getSelections() ?? [],
        plan.ranges.map((r) => {
          const a = model.getPositionAt(r.start);
          const b = model.getPositionAt(r.end);
          return { range: { startLineNumber: a.lineNumber, startColumn: a.column, endLineNumber: b.lineNumber, endColumn: b.column }, text: to };
        }),
        () => null,
      );
      model.pushStackElement();
      const n = plan.ranges.length;
      setStatus(`Renamed ${n} occurrence${n === 1 ? "" : "s"} of ${d.name}`);
      return true;
    }
    case "programUnit.goToMember": {
      if (!e) return true;
      const model = e.getModel()!;
      const decls = buildDocumentStructure(model.getValue()).declarations;
      const picked = await pickFromList({
        title: "Go to member",
        items: decls.map((d, i) => ({ id: String(i), label: d.name, description: d.kind, detail: `line ${d.range.startLine}` })),
      });
      const d = picked == null ? undefined : decls[Number(picked)];
      if (d) {
        e.setPosition({ lineNumber: d.range.startLine, column: d.range.startColumn });
        e.revealLineInCenter(d.range.startLine);
        e.focus();
      }
      return true;
    }
    case "programUnit.goToImplementation":
      await goToImplementation(id, e);
      return true;
    case "programUnit.testMember":
      if (!testFromProgramUnit(id, "run")) setStatus(`${rec.ref.name}: wait until the unit has loaded`);
      return true;
    case "programUnit.toggleReadOnly":
      if (rec.canEdit) units.patch(id, { readOnly: !rec.readOnly });
      return true;
    case "file.print": {
      const r = rec.ref;
      printHtml(printableSource(`${r.owner}.${r.name}`, e?.getModel()?.getValue() ?? definitionText(id), `${r.type.toLowerCase()} · ${connectionOf(id)?.name ?? ""}`));
      return true;
    }
    default:
      if (cmd.startsWith("programUnit.")) {
        setStatus(`${labelOf(cmd)} ${NOT_AVAILABLE}`);
        return true;
      }
      return false;
  }
}

const NOT_AVAILABLE = "is not available yet.";

/** Opens the definition followed by "/" in a new SQL window. */
export function openDdl(id: string): void {
  const rec = units.get(id);
  if (rec) openSqlWindow({ text: `${definitionText(id)}/\n`, title: `${rec.ref.name} DDL` });
}
