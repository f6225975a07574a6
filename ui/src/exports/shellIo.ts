// Exports wired to the shell: dialogs, files, status and the grid's reads.
import { gridEnv } from "../grid/env";
import { fetchAll, getTab, patchTab, stopFetch } from "../grid/results";
import { getPreference } from "../shell/preferenceSource";
import { openFileDialog, saveFileDialog } from "../shell/services/desktop";
import { setStatus, showError } from "../shell/services/messages";
import { listWindows } from "../shell/services/windowManager";
import { openFileDefault, writeBinaryFile, writeExportText } from "./io";
import { runExport, type ExportIo, type ExportRequest } from "./run";

function hexOf(base64: string): string {
  const bin = atob(base64);
  let out = "";
  for (let i = 0; i < bin.length; i++) out += bin.charCodeAt(i).toString(16).padStart(2, "0");
  return out;
}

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
  fetchAll: (windowId, resultId) => fetchAll(windowId, resultId, gridEnv(), { ask: false, fullValues: true }),
  completeCells: async (windowId, resultId, cells) => {
    const tab = getTab(windowId, resultId);
    const target = gridEnv().target(windowId);
    if (!tab || !target) throw new Error("the whole large values need the window's connection");
    for (const [row, column] of cells) {
      const v = await gridEnv().call<{ isNull: boolean; isBinary: boolean; text?: string | null; base64?: string | null }>("fetch_cell_value", {
        connection: target.connection, sql: tab.effectiveSql ?? tab.sql, rowIndex: row, column, binds: tab.binds ?? null,
        sessionId: target.sessionId, maxBytes: 2 ** 40,
      });
      const text = v.isBinary ? "\\x" + hexOf(v.base64 ?? "") : v.text ?? "";
      const cells = [...tab.rows.row(row)];
      cells[column] = text;
      tab.rows.set(row, cells);
      tab.partial.set(row, tab.partial.at(row).filter((c) => c !== column));
    }
    patchTab(windowId, resultId, { rows: tab.rows, partial: tab.partial });
  },
  streamRows: async (windowId, resultId, path, plan, runId, progress) => {
    const tab = getTab(windowId, resultId);
    const target = gridEnv().target(windowId);
    if (!tab || !target) throw new Error("reading all rows of the query needs the window's connection");
    const channel = gridEnv().channel<{ kind: string; done?: number }>((r) => { if (r.kind === "rows") progress(Number(r.done ?? 0)); });
    try {
      return await gridEnv().call<{ rows: number; cancelled: boolean }>("export_query_rows", {
        connection: target.connection, sessionId: target.sessionId, binds: tab.binds ?? null, events: channel,
        request: { sql: tab.effectiveSql ?? tab.sql, path, columns: plan.columns, names: plan.names, format: plan.format, shortDates: plan.shortDates, jobId: runId },
      });
    } finally {
      channel.close();
    }
  },
  stopStream: async (runId) => { await gridEnv().call("copy_cancel", { jobId: runId }); },
  cancel: async (windowId, resultIds) => {
    for (const id of resultIds) await stopFetch(windowId, id).catch(() => undefined); // a fetch that has ended has nothing to stop
    const target = gridEnv().target(windowId);
    if (target) await gridEnv().call("cancel_worksheet_execution", { sessionId: target.sessionId }).catch(() => undefined); // a statement that has ended has nothing to cancel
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
