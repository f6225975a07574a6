// The dialog "Save {column} values to files".
import { useRef, useState } from "react";
import { create } from "zustand";
import { SHIFTED_WARNING, cellSource, sameRowAtPosition } from "../grid/values/cellRead";
import { gridEnv } from "../grid/env";
import { isNull } from "../grid/columns";
import { getTab } from "../grid/results";
import { DialogFrame } from "../shell/services/DialogFrame";
import { getPreference } from "../shell/preferenceSource";
import { openFileDialog } from "../shell/services/desktop";
import { setStatus, showError } from "../shell/services/messages";
import { defaultPattern, isBinaryBase, nameFromPattern } from "./columnFiles";
import { uniqueFileName } from "./fileNames";

export interface ColumnFilesRequest {
  windowId: string;
  resultId: number;
  column: number;
  rows: number[];
}

export const useColumnFiles = create<{ request: ColumnFilesRequest | null }>(() => ({ request: null }));

export function openColumnFilesDialog(request: ColumnFilesRequest): void {
  useColumnFiles.setState({ request });
}

const plural = (n: number, word: string) => `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;

export function ColumnFilesHost() {
  const request = useColumnFiles((s) => s.request);
  return request ? <ColumnFilesDialog key={`${request.resultId}:${request.column}`} request={request} /> : null;
}

function ColumnFilesDialog({ request }: { request: ColumnFilesRequest }) {
  const tab = getTab(request.windowId, request.resultId);
  const name = tab?.columns[request.column] ?? "";
  const binary = isBinaryBase(tab?.columnMeta?.[request.column]?.baseType);
  const [pattern, setPattern] = useState(() => defaultPattern(tab?.columns ?? [], request.column, binary));
  const [progress, setProgress] = useState<string | null>(null);
  const cancel = useRef(false);
  const close = () => { if (progress === null) useColumnFiles.setState({ request: null }); };
  if (!tab) return null;
  const others = tab.columns.filter((_, i) => i !== request.column);
  const rowOf = (r: number) => tab.rows.row(r).map((v, c) => (isNull(tab, r, c) ? null : v));
  const example = request.rows.slice(0, 3).map((r) => nameFromPattern(pattern, tab.columns, rowOf(r), r)).join(", ");

  const save = async () => {
    const folderRaw = String(getPreference("files.directory.exports") ?? "");
    const picked = await openFileDialog({ directory: true, title: `Save ${name} values to folder`, defaultPath: folderRaw || undefined });
    const folder = Array.isArray(picked) ? picked[0] : picked;
    if (!folder) return;
    const target = gridEnv().target(request.windowId);
    if (!target) { showError("Connect to a database first."); return; }
    cancel.current = false;
    const used = new Set<string>();
    let written = 0;
    try {
      for (let i = 0; i < request.rows.length; i++) {
        if (cancel.current) break;
        const r = request.rows[i];
        if (isNull(tab, r, request.column)) continue;
        const file = uniqueFileName(nameFromPattern(pattern, tab.columns, rowOf(r), r), used);
        setProgress(`${i + 1} of ${request.rows.length}: ${file}`);
        // By key when the result has one; by position only while the row still reads as fetched.
        const src = cellSource(tab, r, request.column);
        if (!tab.edit?.keyColumns.length && !(await sameRowAtPosition(gridEnv(), target, tab, r, request.column)))
          throw new Error(`row ${r + 1}: ${SHIFTED_WARNING}`);
        await gridEnv().call("save_cell_to_file", {
          connection: target.connection, sql: src.sql, rowIndex: src.rowIndex, column: src.column,
          path: `${folder.replace(/\/+$/, "")}/${file}`, binds: src.binds, sessionId: target.sessionId,
        });
        written++;
      }
      setStatus(`${plural(written, "file")} written to ${folder}${cancel.current ? " (cancelled)" : ""}`);
      setProgress(null);
      useColumnFiles.setState({ request: null });
    } catch (e) {
      setProgress(null);
      showError(`Saving ${name} failed after ${written} file(s): ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  return (
    <DialogFrame
      title={`Save ${name} values to files`}
      width={560}
      onClose={close}
      footer={progress !== null ? (
        <>
          <span className="tx-note" role="status">{progress}</span>
          <button type="button" className="tazlo-button" onClick={() => { cancel.current = true; }}>Cancel</button>
        </>
      ) : (
        <>
          <button type="button" className="tazlo-button" onClick={close}>Cancel</button>
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!request.rows.length || !pattern.trim()} onClick={() => void save()}>Choose folder and save…</button>
        </>
      )}
    >
      <p>{`One file per row (${plural(request.rows.length, "row")}); NULL values are skipped. `}{binary ? "Binary content is written unchanged." : "Text is written as UTF-8."}</p>
      <label className="tx-field">
        <span>File names</span>
        <input className="tazlo-input" value={pattern} onChange={(e) => setPattern(e.target.value)} />
      </label>
      <p className="tx-note">{"{COLUMN} inserts that column's value, {n} the row number. Columns: " + others.slice(0, 12).join(", ")}</p>
      <p className="tx-note">{"Example: " + example}</p>
    </DialogFrame>
  );
}
