// The Large Value Viewer: one cell in full as text, JSON, a JSON tree, an
// array list, XML, HTML (in a frame without scripts) or a hex dump; saves it
// to a file and, in an editable result, edits it.
import { useEffect, useMemo, useState } from "react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { copyText, defaultFolder, openFileDialog, saveFileDialog } from "../../shell/services/desktop";
import { gridEnv } from "../env";
import { isCut } from "../columns";
import { currentValue } from "../edit/pending";
import type { ResultTab } from "../types";
import { cellSource, readCell, type CellValue } from "../values/cellRead";
import { base64Bytes, firstMode, hexDump, indentXml, isJson, utf8, type ValueMode } from "../values/layout";
import { parseArray } from "../values/literals";

const BINARY = ["BLOB", "RAW", "LONG RAW", "BFILE", "BYTEA"];
const MODE_LABELS: Record<ValueMode, string> = { text: "Text", json: "JSON", tree: "Tree", list: "List", xml: "XML", html: "HTML", hex: "Hex" };

export interface ValueViewerProps {
  windowId: string;
  tab: ResultTab;
  row: number;
  col: number;
  editable: boolean;
  onApply(value: string | null): void;
  onLoad(path: string): void;
  onClose(): void;
}

function JsonTree({ value, depth = 0, name }: { value: unknown; depth?: number; name?: string }) {
  const label = name !== undefined ? <span className="tv-key">{name}: </span> : null;
  if (value !== null && typeof value === "object") {
    const entries = Array.isArray(value) ? value.map((v, i) => [String(i), v] as const) : Object.entries(value as Record<string, unknown>);
    const mark = Array.isArray(value) ? `[${entries.length}]` : `{${entries.length}}`;
    return (
      <details open={depth < 2} className="tv-node">
        <summary>{label}{mark}</summary>
        <div className="tv-children">{entries.map(([k, v]) => <JsonTree key={k} name={k} value={v} depth={depth + 1} />)}</div>
      </details>
    );
  }
  return <div className="tv-leaf">{label}{typeof value === "string" ? JSON.stringify(value) : String(value)}</div>;
}

export function ValueViewer({ windowId, tab, row, col, editable, onApply, onLoad, onClose }: ValueViewerProps) {
  const meta = tab.columnMeta?.[col];
  const column = tab.columns[col];
  const binary = BINARY.includes((meta?.baseType ?? "").toUpperCase());
  const change = tab.pending?.find((p) => p.row === row);
  const local = !!change && (change.kind === "insert" || col in change.values) || (!isCut(tab, row, col) && !binary);
  const [value, setValue] = useState<CellValue | null>(() => {
    if (!local) return null;
    const v = currentValue(tab, tab.pending, row, col);
    return { isNull: v === null, isBinary: binary, text: v, size: v === null ? 0 : [...v].length };
  });
  const [error, setError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [edited, setEdited] = useState<string | null>(null);
  const [mode, setMode] = useState<ValueMode | null>(null);

  useEffect(() => {
    if (local) return;
    const target = gridEnv().target(windowId);
    if (!target) { setError("Connect to a database first."); return; }
    let live = true;
    readCell(gridEnv(), target, tab, row, col)
      .then((r) => { if (live) { setValue(r.value); setWarning(r.warning ?? null); } })
      .catch((e) => { if (live) setError(e instanceof Error ? e.message : String(e)); });
    return () => { live = false; };
  }, []);

  const text = value?.text ?? "";
  const isBin = binary || !!value?.isBinary;
  const shownMode: ValueMode = mode ?? (isBin ? "hex" : firstMode(text, editable));
  const modes: ValueMode[] = isBin ? ["hex"] : ["text", "json", ...(isJson(text) ? (["tree"] as const) : []), ...(parseArray(text) ? (["list"] as const) : []), "xml", "html", "hex"];
  const current = edited ?? text;

  const display = useMemo((): { body: string; note?: string } => {
    if (!value) return { body: "" };
    if (shownMode === "hex") {
      if (isBin) {
        if (value.isNull) return { body: "" };
        if (value.base64 == null && value.text == null) return { body: `(${value.size} bytes — too large to show; use Save to file)` };
        const bytes = value.base64 != null ? base64Bytes(value.base64) : hexText(value.text ?? "");
        return { body: hexDump(bytes) };
      }
      return { body: hexDump(utf8(current)) };
    }
    if (shownMode === "json") {
      try { return { body: JSON.stringify(JSON.parse(current), null, 2) }; } catch { return { body: current, note: "Not valid JSON — shown as text." }; }
    }
    if (shownMode === "xml") {
      const x = indentXml(current);
      return x === null ? { body: current, note: "Not well-formed XML — shown as text." } : { body: x };
    }
    return { body: current };
  }, [value, shownMode, current]);

  const extension = isBin ? "bin" : shownMode === "json" ? "json" : shownMode === "xml" ? "xml" : shownMode === "html" ? "html" : "txt";
  const save = async () => {
    const env = gridEnv();
    const name = `${column}.${extension}`;
    const path = await saveFileDialog({ title: "Save value", defaultPath: defaultFolder("exports", name) ?? name });
    if (!path) return;
    try {
      if (isBin && edited === null) {
        const target = env.target(windowId);
        if (!target) throw new Error("Connect to a database first.");
        const src = cellSource(tab, row, col);
        await env.call("save_cell_to_file", { connection: target.connection, sessionId: target.sessionId, sql: src.sql, rowIndex: src.rowIndex, column: src.column, binds: src.binds, path });
      } else {
        const content = edited ?? (shownMode === "json" || shownMode === "xml" ? display.body : text);
        await env.call("write_source_file", { path, content, encoding: "utf8", lineEnding: "lf" });
      }
      env.status(`Saved ${column} to ${path}`);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };
  const load = async () => {
    let picked: string | string[] | null;
    try {
      picked = await openFileDialog({ title: "Load value from file", defaultPath: defaultFolder("imports") ?? undefined });
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return;
    }
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    onLoad(path);
    onClose();
  };

  const footerInfo = !value ? "" : value.isNull ? "NULL" : isBin ? `${value.size} bytes` : `${[...current].length} characters`;
  return (
    <DialogFrame
      title={`${column} · row ${row + 1}`}
      label="Large Value Viewer"
      width={760}
      onClose={onClose}
      bodyClassName="tv-body"
      footer={
        <>
          <span className="tv-info">{footerInfo}{meta ? ` · ${meta.dataType}` : ""}</span>
          <button type="button" className="tazlo-button" onClick={() => void copyText(edited ?? display.body)} disabled={!value}>Copy</button>
          <button type="button" className="tazlo-button" onClick={() => void save()} disabled={!value}>Save to file…</button>
          {editable && isBin && <button type="button" className="tazlo-button" onClick={() => void load()}>Load from file…</button>}
          {editable && !isBin && <button type="button" className="tazlo-button" onClick={() => { onApply(null); onClose(); }}>Set NULL</button>}
          {editable && !isBin && <button type="button" className="tazlo-button" disabled={edited === null} onClick={() => { onApply(edited); onClose(); }}>Apply to cell</button>}
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose}>Close</button>
        </>
      }
    >
      <div className="tv-tabs" role="tablist">
        {modes.map((m) => (
          <button key={m} type="button" role="tab" aria-selected={m === shownMode} className={"tv-tab" + (m === shownMode ? " tv-tab-on" : "")} onClick={() => setMode(m)}>{MODE_LABELS[m]}</button>
        ))}
      </div>
      {error && <div className="tv-error" role="alert">{error}</div>}
      {warning && <div className="tv-note" role="note">{warning}</div>}
      {!value && !error && <div className="tv-note">Reading the value…</div>}
      {value && display.note && <div className="tv-note">{display.note}</div>}
      {value && shownMode === "text" && (
        <textarea className="tv-text" aria-label="Value" readOnly={!editable || isBin} value={current} onChange={(e) => setEdited(e.target.value)} spellCheck={false} />
      )}
      {value && shownMode === "tree" && <div className="tv-tree">{(() => { try { return <JsonTree value={JSON.parse(current)} />; } catch { return null; } })()}</div>}
      {value && shownMode === "list" && (
        <ol className="tv-list">{(parseArray(current) ?? []).map((v, i) => <li key={i}>{v === null ? <em>NULL</em> : v}</li>)}</ol>
      )}
      {value && shownMode === "html" && (
        <>
          <div className="tv-note">Rendered without scripts.</div>
          <iframe className="tv-frame" title="HTML value" sandbox="" srcDoc={current} />
        </>
      )}
      {value && (shownMode === "json" || shownMode === "xml" || shownMode === "hex") && <pre className="tv-pre" aria-label="Value">{display.body}</pre>}
    </DialogFrame>
  );
}

/** The bytes of a "\x…" text, as a binary cell shows in the grid. */
function hexText(t: string): Uint8Array {
  const h = t.startsWith("\\x") ? t.slice(2) : "";
  const out = new Uint8Array(Math.floor(h.length / 2));
  for (let i = 0; i < out.length; i++) out[i] = parseInt(h.slice(i * 2, i * 2 + 2), 16);
  return out;
}
