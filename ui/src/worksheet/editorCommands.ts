// The SQL window's structure moves, zoom, clearing, variables, directives,
// notes, compile and the file modes (duplicate, read-only file).
import { statementAt, statementsOf } from "../code/sqlText";
import type { EditorPort } from "./editor/port";
import type { WindowDeps } from "./session/deps";
import { adjacentStatement, matchingBlockTarget, scriptObjects, statementStops, structureOf } from "./editor/navigation";
import { parseDirectives, directiveEntry } from "../code/directives";
import { isRoutineDefinition } from "../code";
import { zoomStep } from "../shell/main/zoom";

export const READ_ONLY_FILE_TEXT = "This file is read-only. Use Save As, or turn off File › Read-only File.";

export { editorFontSize } from "./editor/options";

export interface ExtraContext {
  deps: WindowDeps;
  id: string;
  port: EditorPort | null;
  setPrefs(values: Record<string, unknown>): void;
  /** Opens a copy of the window; answers the new window's id. */
  duplicate(id: string): string | null;
  /** Runs another command of the window (Compile runs the statement). */
  run(cmd: string): Promise<boolean>;
  print(id: string): void;
}

export const EXTRA_COMMANDS: ReadonlySet<string> = new Set([
  "editor.nextStatement", "editor.previousStatement", "editor.goToStatement", "editor.matchingBlock", "editor.goToObject",
  "editor.zoomIn", "editor.zoomOut", "editor.zoomReset", "editor.clear", "editor.clearVariables", "editor.listDirectives",
  "editor.notes", "editor.compile", "file.duplicate", "file.toggleReadOnlyFile", "file.print",
]);

function moveTo(port: EditorPort, offset: number): void {
  port.setSelection({ start: offset, end: offset });
  port.reveal({ start: offset, end: offset });
  port.focus();
}

/** A pick list of places; the caret goes to the one picked. */
async function pickAndGo(
  deps: WindowDeps, port: EditorPort, none: string, options: { title: string; placeholder?: string },
  places: { at: number; label: string; description?: string; detail?: string }[],
): Promise<void> {
  if (!places.length) return deps.setStatus(none);
  const picked = await deps.pick({ ...options, items: places.map(({ at: _at, ...item }, i) => ({ id: String(i), ...item })) });
  const p = picked == null ? undefined : places[Number(picked)];
  if (p) moveTo(port, p.at);
}

function structure(port: EditorPort) {
  return structureOf(port.getText(), port.textVersion?.());
}

/** Runs one of the commands above; false when it is not one of them. */
export async function runExtraCommand(ctx: ExtraContext, cmd: string): Promise<boolean> {
  if (!EXTRA_COMMANDS.has(cmd)) return false;
  const { deps, id, port } = ctx;
  const rec = deps.store.get(id);
  switch (cmd) {
    case "editor.nextStatement":
    case "editor.previousStatement": {
      if (!port) return true;
      const to = adjacentStatement(structure(port), port.getCaret(), cmd === "editor.nextStatement" ? 1 : -1);
      if (to) moveTo(port, to.start);
      else deps.setStatus(cmd === "editor.nextStatement" ? "No statement after this one" : "No statement before this one");
      return true;
    }
    case "editor.goToStatement":
      if (port)
        await pickAndGo(deps, port, "There are no statements in this window", { title: "Go to Statement", placeholder: "Number or text of the statement" },
          statementStops(structure(port)).map((s) => ({ at: s.start, label: `${s.index + 1}  ${s.preview}`, description: `line ${s.line}` })));
      return true;
    case "editor.matchingBlock": {
      if (!port) return true;
      const at = matchingBlockTarget(structure(port), port.getCaret());
      if (at === null) deps.setStatus("The caret is not in a block, body or parenthesis");
      else moveTo(port, at);
      return true;
    }
    case "editor.goToObject":
      if (port)
        await pickAndGo(deps, port, "This script creates or declares no objects", { title: "Go to Object" },
          scriptObjects(structure(port)).map((o) => ({ at: o.start, label: o.label, description: o.kind, detail: `line ${o.line}` })));
      return true;
    case "editor.zoomIn":
    case "editor.zoomOut":
    case "editor.zoomReset": {
      const now = Number(deps.pref("editor.font.zoom")) || 100;
      const next = cmd === "editor.zoomReset" ? 100 : zoomStep(now, cmd === "editor.zoomIn" ? 1 : -1);
      if (next !== now) ctx.setPrefs({ "editor.font.zoom": next });
      deps.setStatus(`Editor zoom ${next}%`);
      return true;
    }
    case "editor.clear":
      if (!port) return true;
      if (rec?.readOnlyFile || port.isReadOnly()) {
        deps.setStatus(READ_ONLY_FILE_TEXT);
        return true;
      }
      // one undo step brings the text back
      port.replaceRange({ start: 0, end: port.getText().length }, "", false, "clear");
      port.focus();
      return true;
    case "editor.clearVariables": {
      if (!rec) return true;
      const n = Object.keys(rec.defines ?? {}).length;
      deps.store.patch(id, { defines: {} });
      deps.setStatus(n ? `${n} substitution variable${n === 1 ? "" : "s"} cleared` : "There were no substitution variables to clear");
      return true;
    }
    case "editor.listDirectives": {
      if (!port) return true;
      const found = parseDirectives(port.getText());
      if (!found.length) {
        deps.setStatus("This script has no --@ directives");
        return true;
      }
      const picked = await deps.pick({
        title: "Script Directives",
        items: found.map((d, i) => ({
          id: String(i),
          label: `--@${d.name}${d.value ? ` ${d.value}` : ""}`,
          description: `line ${d.line}`,
          detail: directiveEntry(d.name) ? undefined : "not a known directive",
        })),
      });
      const d = picked == null ? undefined : found[Number(picked)];
      if (d) moveTo(port, port.lineRange(d.line).start);
      return true;
    }
    case "editor.notes":
      if (rec) deps.store.patch(id, { notesOpen: !rec.notesOpen });
      return true;
    case "editor.compile": {
      if (!port) return true;
      const s = statementAt(statementsOf(port.getText()), port.getCaret());
      if (!s || !/^\s*CREATE\b/i.test(s.text) || !isRoutineDefinition(s.text)) {
        deps.setStatus("Compile: put the caret in a CREATE FUNCTION or CREATE PROCEDURE statement");
        return true;
      }
      return ctx.run("editor.runStatement");
    }
    case "file.duplicate": {
      const copy = ctx.duplicate(id);
      if (copy) deps.setStatus(`${deps.windowTitle(copy)} opened`);
      return true;
    }
    case "file.toggleReadOnlyFile": {
      if (!rec) return true;
      const on = !rec.readOnlyFile;
      deps.store.patch(id, { readOnlyFile: on });
      deps.setStatus(on ? "Read-only file: the editor refuses edits" : "The file can be edited again");
      return true;
    }
    case "file.print":
      ctx.print(id);
      return true;
  }
  return false;
}
