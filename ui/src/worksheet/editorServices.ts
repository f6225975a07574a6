// What the SQL window's extra commands need of the application: a copy of a
// window, printing, and preference changes.
import { setPreferences } from "../shell/preferenceSource";
import { printHtml } from "../shell/services/print";
import { listWindows, updateWindow } from "../shell/services/windowManager";
import { editorPortOf } from "./editor/ports";
import { fileDeps } from "./filing/appFiles";
import { printableSource } from "./printText";
import { sqlWindows } from "./store";
import type { ExtraContext } from "./editorCommands";

function textOf(id: string): string {
  return editorPortOf(id)?.getText() ?? String(listWindows().find((w) => w.id === id)?.start?.text ?? "");
}

/** A new window with the text, connection, notes, variables and read-only mode of another; it has no file. */
export function duplicateWindow(id: string): string | null {
  const w = listWindows().find((x) => x.id === id);
  const r = sqlWindows.get(id);
  if (!w || !r) return null;
  const text = textOf(id);
  const copy = fileDeps().openWindow({
    text,
    title: `${w.title} (copy)`,
    filePath: null,
    state: {
      notes: r.notes, savedNotes: "", savedText: "", modified: text.trim() !== "" || r.notes !== "",
      defines: { ...r.defines }, scriptVariables: { ...r.scriptVariables }, binds: { ...r.binds }, bindTypes: { ...r.bindTypes },
      readOnlyMode: r.readOnlyMode, dbmsOutputEnabled: r.dbmsOutputEnabled, encoding: r.encoding, lineEnding: r.lineEnding,
    },
  });
  updateWindow(copy, { followsActive: w.followsActive, connectionId: w.connectionId ?? null, connectionLabel: w.connectionLabel ?? null });
  return copy;
}

export function printWindow(id: string): void {
  const w = listWindows().find((x) => x.id === id);
  const r = sqlWindows.get(id);
  printHtml(printableSource(w?.title ?? "SQL Window", textOf(id), r?.filePath ?? ""));
}

export function extraServices(): Pick<ExtraContext, "setPrefs" | "duplicate" | "print"> {
  return {
    setPrefs: (values) => void setPreferences(values),
    duplicate: duplicateWindow,
    print: printWindow,
  };
}
