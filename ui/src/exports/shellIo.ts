// Exports wired to the shell: dialogs, files, status and the grid's reads.
import { gridEnv } from "../grid/env";
import { fetchAll, stopFetch } from "../grid/results";
import { getPreference } from "../shell/preferenceSource";
import { openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { setStatus, showError } from "../shell/services/messages";
import { listWindows } from "../shell/services/windowManager";
import { openFileDefault, writeBinaryFile, writeExportText } from "./io";
import { runExport, type ExportIo, type ExportRequest } from "./run";

export const shellExportIo: ExportIo = {
  pref: (key) => getPreference(key),
  saveDialog: (o) => saveFileDialog(o),
  folderDialog: async (o) => {
    const picked = await openFileDialog({ directory: true, title: o.title, defaultPath: o.defaultPath });
    return Array.isArray(picked) ? picked[0] ?? null : picked;
  },
  writeText: (path, text, encoding, lineEnding) => writeExportText(path, text, encoding, lineEnding),
  writeBytes: (path, bytes) => writeBinaryFile(path, bytes),
  open: async (path) => { await openFileDefault(path); },
  status: (text) => setStatus(text),
  error: (text) => showError(text),
  fetchAll: (windowId, resultId) => fetchAll(windowId, resultId, gridEnv(), { ask: false }),
  cancel: async (windowId, resultIds) => {
    for (const id of resultIds) await stopFetch(windowId, id).catch(() => undefined);
    const target = gridEnv().target(windowId);
    if (target) await gridEnv().call("cancel_worksheet_execution", { sessionId: target.sessionId }).catch(() => undefined);
  },
};

/** The SQL window's file name without extension, else its title. */
export function windowBaseName(windowId: string): string {
  const w = listWindows().find((x) => x.id === windowId);
  const file = w?.filePath ? w.filePath.slice(w.filePath.lastIndexOf("/") + 1).replace(/\.[^.]*$/, "") : "";
  return file || w?.title || "";
}

export function startExport(req: Omit<ExportRequest, "baseName">, started?: () => void): Promise<number | null> {
  return runExport({ ...req, baseName: windowBaseName(req.windowId) }, shellExportIo, started);
}
