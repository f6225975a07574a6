// The Export dialog: results, rows, format and columns.
import { useEffect, useMemo, useRef, useState } from "react";
import { DialogFrame } from "../shell/services/DialogFrame";
import { getPreference } from "../shell/preferenceSource";
import { useResults } from "../grid/results";
import { shownTitle, type ResultTab } from "../grid/types";
import { initialSettings, readRemembered, remember, type DialogSettings, type ExportScope } from "./settings";
import { wrapLengthOf } from "./sheets";
import { tableNameOf } from "./table";
import { closeExportDialog, useExportDialog, type ExportDialogRequest } from "./ui";
import { FORMATS, type ExportFormat } from "./writers";
import { startExport } from "./shellIo";

const NO_TABS: ResultTab[] = [];
const TEXT_DELIMITED = new Set<ExportFormat>(["csv", "tsv", "delimited", "sqlldr"]);

function exportable(tab: ResultTab): boolean {
  return tab.kind === "query" && tab.fetchState !== "error";
}

function Radio({ name, value, current, label, disabled, onPick }: { name: string; value: string; current: string; label: string; disabled?: boolean; onPick(v: string): void }) {
  return (
    <label className="tazlo-check">
      <input type="radio" name={name} checked={current === value} disabled={disabled} onChange={() => onPick(value)} />
      <span>{label}</span>
    </label>
  );
}

function Check({ checked, label, onChange, title, disabled }: { checked: boolean; label: string; onChange(v: boolean): void; title?: string; disabled?: boolean }) {
  return (
    <label className="tazlo-check" title={title}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function ExportDialogHost() {
  const request = useExportDialog((s) => s.request);
  if (!request) return null;
  return <ExportDialog key={JSON.stringify([request.windowId, request.preselect, request.scope, request.workbook])} request={request} />;
}

function ExportDialog({ request }: { request: ExportDialogRequest }) {
  const all = useResults((s) => s.windows[request.windowId]?.tabs ?? NO_TABS);
  const results = useMemo(() => all.filter(exportable), [all]);
  const [ticked, setTicked] = useState<number[]>(() => {
    const pre = request.preselect.filter((id) => results.some((r) => r.resultId === id));
    return pre.length ? pre : results.slice(0, 1).map((r) => r.resultId);
  });
  const [s, setS] = useState<DialogSettings>(() => initialSettings(getPreference, readRemembered(), !!request.workbook));
  const [patternOn, setPatternOn] = useState(s.dateFormat !== "display" && s.dateFormat !== "iso");
  const [busy, setBusy] = useState(false);
  const keysRing = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // seen before the dialog's own focus handling, which keeps Tab to itself
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Tab" && keysRing.current) keysRing.current.dataset.keys = "";
    };
    const onPress = () => {
      if (keysRing.current?.dataset.keys !== undefined) delete keysRing.current.dataset.keys;
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, []);
  const set = (p: Partial<DialogSettings>) => setS((cur) => ({ ...cur, ...p }));
  const chosen = results.filter((r) => ticked.includes(r.resultId));
  const one = chosen.length === 1 ? chosen[0] : null;
  const sel = request.selection && one && request.selection.resultId === one.resultId && request.selection.rows.length ? request.selection : null;
  const allowed = (scope: ExportScope) => (scope === "selectedCells" || scope === "selectedRows" ? !!sel : true);
  const scope: ExportScope = allowed(request.scope ?? s.scope) ? request.scope ?? s.scope : allowed(s.scope) ? s.scope : "visible";
  const fetched = chosen.reduce((n, r) => n + r.rows.length, 0);
  const more = chosen.some((r) => r.hasNextPage);
  const f = s.format;
  const xlsx = f === "xlsx";
  const delimitedOptions = TEXT_DELIMITED.has(f);
  const tablePlaceholder = chosen[0] ? tableNameOf(chosen[0].sql) : "TABLE_NAME";

  const pickFormat = (next: ExportFormat) => set({ format: next, delimiter: next === "delimited" ? s.delimiter || ";" : "," });
  const close = () => { if (!busy) closeExportDialog(); };
  const run = async () => {
    const settings: DialogSettings = { ...s, scope, wrapLength: wrapLengthOf(s.wrapLength) };
    remember(settings);
    setBusy(true);
    try {
      await startExport({ windowId: request.windowId, resultIds: chosen.map((r) => r.resultId), settings, selection: request.selection ?? null }, () => closeExportDialog());
    } finally {
      setBusy(false);
    }
  };
  const allTicked = ticked.length === results.length;

  return (
    <DialogFrame
      title="Export"
      width={720}
      helpTopic="grid-export"
      onClose={close}
      footer={
        <>
          <Check checked={s.openAfter} label="Open after export" onChange={(v) => set({ openAfter: v })} />
          <button type="button" className="tazlo-button" onClick={close} disabled={busy}>Cancel</button>
          <button type="button" className="tazlo-button tazlo-button-primary" data-autofocus onClick={() => void run()} disabled={!chosen.length || busy}>Export…</button>
        </>
      }
    >
      {/* the ring shows once the keys move the focus: restyling on a press
          loses that press's click in the web view */}
      <div className="tx-export" ref={keysRing}>
        <fieldset className="tx-group">
          <legend>Results</legend>
          {results.length > 1 && (
            <label className="tazlo-check">
              <input
                type="checkbox"
                checked={allTicked}
                ref={(el) => { if (el) el.indeterminate = ticked.length > 0 && !allTicked; }}
                onChange={(e) => setTicked(e.target.checked ? results.map((r) => r.resultId) : [])}
              />
              <span>{`Select all (${results.length} results)`}</span>
            </label>
          )}
          {results.map((r) => (
            <Check
              key={r.resultId}
              checked={ticked.includes(r.resultId)}
              label={`${shownTitle(r)} — ${r.rows.length.toLocaleString("en-US")}${r.hasNextPage ? "+" : ""} rows`}
              onChange={(v) => setTicked((cur) => (v ? [...cur, r.resultId] : cur.filter((x) => x !== r.resultId)))}
            />
          ))}
          {chosen.length > 1 && (
            <div className="tx-multi">
              <Radio name="multi" value="workbook" current={xlsx ? s.multiMode : "files"} disabled={!xlsx} label="One workbook, one worksheet per result (XLSX)" onPick={() => set({ multiMode: "workbook" })} />
              <Radio name="multi" value="files" current={xlsx ? s.multiMode : "files"} label="One file per result" onPick={() => set({ multiMode: "files" })} />
              {(!xlsx || s.multiMode === "files") && (
                <label className="tx-field">
                  <span>File names</span>
                  <input className="tazlo-input" title="{title}, {n}, {date}, {time}" value={s.pattern} onChange={(e) => set({ pattern: e.target.value })} />
                </label>
              )}
            </div>
          )}
        </fieldset>
        <fieldset className="tx-group">
          <legend>Rows</legend>
          {sel && <Radio name="scope" value="selectedCells" current={scope} label="Selected cells" onPick={(v) => set({ scope: v as ExportScope })} />}
          {sel && <Radio name="scope" value="selectedRows" current={scope} label="Selected rows" onPick={(v) => set({ scope: v as ExportScope })} />}
          <Radio name="scope" value="visible" current={scope} label="Visible rows (after local filter and sort)" onPick={(v) => set({ scope: v as ExportScope })} />
          <Radio name="scope" value="fetched" current={scope} label={`All fetched rows (${fetched.toLocaleString("en-US")})`} onPick={(v) => set({ scope: v as ExportScope })} />
          <Radio name="scope" value="all" current={scope} label="All rows of the query" onPick={(v) => set({ scope: v as ExportScope })} />
          {scope === "all" && more && (
            <p className="tx-note">Rows not fetched yet are read from the database now (the query runs again in this session). This can take a while for large results; you can cancel.</p>
          )}
        </fieldset>
        <fieldset className="tx-group">
          <legend>Format</legend>
          <label className="tx-field">
            <span>Format</span>
            <select className="tazlo-input" aria-label="Format" value={f} onChange={(e) => pickFormat(e.target.value as ExportFormat)}>
              {FORMATS.map((x) => <option key={x.id} value={x.id}>{x.label}</option>)}
            </select>
          </label>
          <Check checked={s.header} label="Header row" onChange={(v) => set({ header: v })} />
          {!xlsx && (
            <div className="tx-row">
              <label className="tx-field">
                <span>Encoding</span>
                <select className="tazlo-input" value={s.encoding} onChange={(e) => set({ encoding: e.target.value as DialogSettings["encoding"] })}>
                  <option value="utf8">UTF-8</option>
                  <option value="utf8bom">UTF-8 with BOM (Excel)</option>
                  <option value="ansi">ANSI (Windows-1252)</option>
                </select>
              </label>
              <label className="tx-field">
                <span>Line end</span>
                <select className="tazlo-input" value={s.lineTerminator === "\n" ? "lf" : "crlf"} onChange={(e) => set({ lineTerminator: e.target.value === "lf" ? "\n" : "\r\n" })}>
                  <option value="crlf">Windows (CRLF)</option>
                  <option value="lf">Unix (LF)</option>
                </select>
              </label>
            </div>
          )}
          {delimitedOptions && (
            <div className="tx-row">
              {f !== "tsv" && (
                <label className="tx-field">
                  <span>Delimiter</span>
                  <input className="tazlo-input tx-short" maxLength={3} value={s.delimiter === "\t" ? "\\t" : s.delimiter} onChange={(e) => set({ delimiter: e.target.value === "\\t" ? "\t" : e.target.value })} />
                </label>
              )}
              <label className="tx-field">
                <span>Quote</span>
                <input className="tazlo-input tx-short" maxLength={1} value={s.quote} onChange={(e) => set({ quote: e.target.value })} />
              </label>
              <span className="tx-field">
                <span>Quote inside values</span>
                <Radio name="escape" value="double" current={s.escape} label={`Doubled (${s.quote || '"'}${s.quote || '"'})`} onPick={() => set({ escape: "double" })} />
                <Radio name="escape" value="backslash" current={s.escape} label={`Backslash (\\${s.quote || '"'})`} onPick={() => set({ escape: "backslash" })} />
              </span>
              <Check checked={s.quoteAll} label="Quote every value" onChange={(v) => set({ quoteAll: v })} />
            </div>
          )}
          <label className="tx-field">
            <span>NULL as</span>
            <input className="tazlo-input" placeholder="(empty)" value={s.nullText} onChange={(e) => set({ nullText: e.target.value })} />
          </label>
          <div className="tx-row">
            <span className="tx-field">
              <span>Dates</span>
              <Radio name="dates" value="display" current={patternOn ? "pattern" : s.dateFormat} label={xlsx ? "Excel dates" : "As displayed"} onPick={() => { setPatternOn(false); set({ dateFormat: "display" }); }} />
              <Radio name="dates" value="iso" current={patternOn ? "pattern" : s.dateFormat} label="ISO 8601" onPick={() => { setPatternOn(false); set({ dateFormat: "iso" }); }} />
              <Radio name="dates" value="pattern" current={patternOn ? "pattern" : s.dateFormat} label="Pattern…" onPick={() => { setPatternOn(true); set({ dateFormat: "YYYY-MM-DD HH24:MI:SS" }); }} />
              {patternOn && <input className="tazlo-input" aria-label="Date pattern" value={s.dateFormat} onChange={(e) => set({ dateFormat: e.target.value || "YYYY-MM-DD HH24:MI:SS" })} />}
            </span>
            <span className="tx-field">
              <span>Numbers</span>
              <Radio name="numbers" value="raw" current={s.numberFormat} label={xlsx ? "Excel numbers (full value)" : "Full value"} onPick={() => set({ numberFormat: "raw" })} />
              <Radio name="numbers" value="display" current={s.numberFormat} label="As displayed" onPick={() => set({ numberFormat: "display" })} />
            </span>
          </div>
          {(f === "insert" || f === "sqlldr") && (
            <label className="tx-field">
              <span>Table</span>
              <input className="tazlo-input" placeholder={tablePlaceholder} value={s.tableName} onChange={(e) => set({ tableName: e.target.value })} />
            </label>
          )}
          {xlsx && (
            <>
              <Check
                checked={s.mergeRepeated}
                label="Merge repeated values vertically"
                title="Repeated values become one merged cell; a column is merged only within the merged cells of the column before it, so detail rows stay as they are (like an SSRS export to Excel). Sort the result by the leading columns first."
                onChange={(v) => set({ mergeRepeated: v })}
              />
              {s.header && <Check checked={s.friendlyHeaders} label="Meaningful headings (Initcap, _ as space)" onChange={(v) => set({ friendlyHeaders: v })} />}
              <div className="tx-row tx-inline" data-part="wrap-length">
                <Check checked={s.wrapLongText} label="Wrap text longer than" onChange={(v) => set({ wrapLongText: v })} />
                <input className="tazlo-input tx-short" type="number" min={10} max={250} aria-label="Wrap length" value={s.wrapLength}
                  onChange={(e) => set({ wrapLength: Number(e.target.value) })} onBlur={() => set({ wrapLength: Math.min(250, Math.max(10, Math.trunc(Number(s.wrapLength)) || 100)) })} />
                <span>characters</span>
              </div>
              <p className="tx-note">Worksheets are named after the result titles (--Tab name or renamed tab); names Excel does not allow are adjusted only in the workbook.</p>
            </>
          )}
        </fieldset>
        <fieldset className="tx-group">
          <legend>Columns</legend>
          <Radio name="order" value="displayed" current={s.originalOrder ? "query" : "displayed"} label="Displayed order" onPick={() => set({ originalOrder: false })} />
          <Radio name="order" value="query" current={s.originalOrder ? "query" : "displayed"} label="Query order" onPick={() => set({ originalOrder: true })} />
          <Check checked={s.includeHidden} label="Include hidden columns" onChange={(v) => set({ includeHidden: v })} />
        </fieldset>
      </div>
    </DialogFrame>
  );
}
