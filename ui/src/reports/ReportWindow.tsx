// The report window: toolbar, designer on the left, the parameter bar and
// the live preview (a sandboxed frame) on the right.
import { useMemo, useState, useSyncExternalStore } from "react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { AGGREGATES, applyDatasetEdit, datasetDefinition, displayName, newDataset, type ColumnFormat, type Dataset, type ReportDefinition } from "./model";
import { groupsThousands } from "./layout";
import { confirm } from "../shell/services/dialogs";
import { exportReportExcel, exportReportHtml, openReportFile, previewHtml, printReport, runReportWindow, saveReportWindow, stopReportWindow, store } from "./app";
import { runStatus, type WindowState } from "./runs";
import { MatrixDesigner, ReportTypeField } from "./MatrixDesigner";
import { ParameterBar } from "./ParameterBar";
import { ParameterEditor } from "./ParameterEditor";
import { SourceSection } from "./SourceSection";
import { DesignerEdge, useDesignerWidth } from "./DesignerEdge";
import { disposeQueryModels } from "./QueryEditor";
import { moveItem } from "./listMove";
import "./reports.css";

export function ReportWindow({ window: w, connection }: WindowViewProps) {
  const s = useSyncExternalStore((fn) => store.subscribe(fn), () => store.get(w.id));
  const [fullScreen, setFullScreen] = useState(false);
  const [width, setWidth] = useDesignerWidth();
  const html = useMemo(() => (s ? previewHtml(s) : ""), [s]);
  const [preview, setPreview] = useState({ html, key: 0 });
  if (preview.html !== html) setPreview({ html, key: preview.key + 1 });
  if (!s) return <div className="report-window">This report is no longer available.</div>;
  const edit = (next: ReportDefinition) => store.patch(w.id, { def: applyDatasetEdit(s.def, s.activeDataset, next), modified: true });
  const run = () => {
    if (s.running) return;
    if (!connection) store.patch(w.id, { error: "Connect to a database to run the report." });
    else void runReportWindow(w.id);
  };
  const hasGrid = !!s.data;
  const full = fullScreen;
  return (
    <div className={full ? "report-window report-full" : "report-window"} data-testid="report-window" tabIndex={-1}
      onKeyDown={(e) => {
        if (full && e.key === "Escape") setFullScreen(false);
        if (e.key === "F5" || (e.key === "Enter" && e.ctrlKey)) {
          e.preventDefault();
          e.stopPropagation();
          run();
        }
      }}>
      <div className="report-toolbar" role="toolbar">
        <button title="Run the query (F5 / Ctrl+Enter)" disabled={s.running} onClick={run}>{s.stopping ? "Stopping…" : s.running ? "Running…" : "Run"}</button>
        {s.running && <button title="Stop the report: the database stops the running query or procedure; the rows shown before stay" onClick={() => void stopReportWindow(w.id)}>Stop</button>}
        <button onClick={() => store.patch(w.id, { designerOpen: !s.designerOpen })}>{s.designerOpen ? "Hide designer" : "Show designer"}</button>
        <button aria-pressed={full} title={full ? "Leave full screen (Esc)" : "Full screen: the report fills the screen (Esc to leave)"} onClick={() => setFullScreen(!full)}>{full ? "Exit full screen" : "Full screen"}</button>
        <button onClick={() => void openReportFile(undefined, w.id)}>Open report…</button>
        <button title="Save report (Ctrl+S)" onClick={() => void saveReportWindow(w.id)}>Save report</button>
        <button disabled={!hasGrid} onClick={() => void exportReportExcel(w.id)}>Export to Excel</button>
        <button disabled={!hasGrid} onClick={() => void exportReportHtml(w.id)}>Export to HTML</button>
        <button disabled={!hasGrid} onClick={() => printReport(w.id)}>Print / Save as PDF</button>
        <span className="report-title">{w.title}{s.modified ? " · not saved" : ""}</span>
        <span className="report-status" data-testid="report-status" title={[s.error, ...Object.values(s.datasetErrors)].filter(Boolean).join("\n")}>{runStatus(s)}</span>
      </div>
      <div className="report-body">
        {s.designerOpen && <Designer s={s} edit={edit} windowId={w.id} run={run} connectionId={connection?.id ?? null} width={width} />}
        {s.designerOpen && <DesignerEdge width={width} setWidth={setWidth} />}
        <div className="report-right">
          <ParameterBar s={s} windowId={w.id} run={run} connected={!!connection} />
          {/* A new frame per document: a frame whose srcdoc changes twice in
              quick succession (running, then the rows) could end on the first. */}
          <iframe key={preview.key} className="report-preview" title="Report preview" sandbox="allow-scripts" srcDoc={html} />
        </div>
      </div>
    </div>
  );
}

function DatasetsSection({ s, windowId }: { s: WindowState; windowId: string }) {
  const r = s.def;
  const ds = s.activeDataset ? r.datasets.find((d) => d.id === s.activeDataset) : undefined;
  const set = (def: ReportDefinition, extra: Partial<WindowState> = {}) => store.patch(windowId, { def, modified: true, ...extra });
  const changeDs = (patch: Partial<Dataset>) => set({ ...r, datasets: r.datasets.map((d) => (d.id === ds!.id ? { ...d, ...patch } : d)) });
  return (
    <section aria-label="Datasets of the report">
      <h3>Datasets of the report</h3>
      <div className="report-row">
        <select aria-label="Edit this dataset's query and layout" title="Edit this dataset's query and layout" value={s.activeDataset ?? ""}
          onChange={(e) => store.patch(windowId, { activeDataset: e.target.value || null })}>
          <option value="">{r.mainName}</option>
          {r.datasets.map((d) => <option key={d.id} value={d.id}>{d.name}</option>)}
        </select>
        <button title="Add a dataset: another query with its own layout, shown after the others" onClick={() => {
          const name = `Dataset ${r.datasets.length + 2}`;
          const d = newDataset(`ds${Date.now().toString(36)}`, name);
          set({ ...r, datasets: [...r.datasets, d] }, { activeDataset: d.id });
        }}>Add a dataset</button>
      </div>
      {ds && (
        <>
          <label>Dataset name <input aria-label="Dataset name" value={ds.name} onChange={(e) => changeDs({ name: e.target.value })} /></label>
          <label>Heading in the report <input aria-label="Heading in the report" placeholder="none" value={ds.title} onChange={(e) => changeDs({ title: e.target.value })} /></label>
          <label><input type="checkbox" checked={ds.pageBreakBefore} onChange={(e) => changeDs({ pageBreakBefore: e.target.checked })} /> Start on a new page</label>
          <button onClick={async () => {
            const yes = await confirm({ message: `Remove the dataset "${ds.name}" (its query and layout) from the report?`, confirmText: "Remove", cancelText: "Cancel", messageType: "warning" });
            if (!yes) return;
            const cur = store.get(windowId)!;
            const { [ds.id]: _d, ...datasetData } = cur.datasetData;
            const { [ds.id]: _e, ...datasetErrors } = cur.datasetErrors;
            store.patch(windowId, { def: { ...cur.def, datasets: cur.def.datasets.filter((d) => d.id !== ds.id) }, datasetData, datasetErrors, activeDataset: null, modified: true });
            disposeQueryModels(windowId, ds.id);
          }}>Remove this dataset</button>
        </>
      )}
    </section>
  );
}

function Formatting({ def, edit, kindOf }: { def: ReportDefinition; edit: (d: ReportDefinition) => void; kindOf: (c: string) => string }) {
  const st = def.style;
  const setStyle = (p: Partial<ReportDefinition["style"]>) => edit({ ...def, style: { ...st, ...p } });
  const setFormat = (field: string, p: Partial<ColumnFormat>) => edit({ ...def, formats: { ...def.formats, [field]: { ...def.formats[field], ...p } } });
  return (
    <details className="report-formatting">
      <summary>Formatting</summary>
      <label>Color <input type="color" aria-label="Color" value={/^#[0-9a-f]{6}$/i.test(st.accent) ? st.accent : "#1f4e79"} onChange={(e) => setStyle({ accent: e.target.value })} /></label>
      <label>Font size <input aria-label="Font size" inputMode="numeric" value={String(st.fontSize)}
        onChange={(e) => { const n = Number(e.target.value.replace(/\D/g, "")); if (n > 0) setStyle({ fontSize: n }); }} /></label>
      <label>Page <select value={st.orientation} onChange={(e) => setStyle({ orientation: e.target.value as "portrait" | "landscape" })}><option value="portrait">Portrait</option><option value="landscape">Landscape</option></select></label>
      <label>Direction <select value={st.direction} onChange={(e) => setStyle({ direction: e.target.value as "ltr" | "rtl" })}><option value="ltr">Left to right</option><option value="rtl">Right to left</option></select></label>
      <label><input type="checkbox" checked={st.zebra} onChange={(e) => setStyle({ zebra: e.target.checked })} /> Shade every other row</label>
      <table className="report-format-table">
        <thead><tr><th>Field</th><th>Heading</th><th>Format</th><th>Align</th></tr></thead>
        <tbody>
          {def.columns.map((c) => {
            const f = def.formats[c.field] ?? {};
            const kind = kindOf(c.field);
            return (
              <tr key={c.field}>
                <td>{c.field}</td>
                <td><input aria-label={`Format heading of ${c.field}`} placeholder={displayName(c.field)} value={f.label ?? ""} onChange={(e) => setFormat(c.field, { label: e.target.value })} /></td>
                <td>
                  {kind === "number" ? (
                    <>
                      <input aria-label={`Decimals of ${c.field}`} title="Decimals (empty: as stored)" size={3} value={f.decimals == null ? "" : String(f.decimals)}
                        onChange={(e) => { const t = e.target.value.replace(/\D/g, ""); setFormat(c.field, { decimals: t === "" ? null : Math.min(10, Number(t)) }); }} />
                      <label title="Group thousands (1,234,567)"><input type="checkbox" checked={groupsThousands(f, !!c.total)} onChange={(e) => setFormat(c.field, { thousands: e.target.checked })} /> 1,000</label>
                    </>
                  ) : kind === "date" ? (
                    <input aria-label={`Date pattern of ${c.field}`} placeholder="YYYY-MM-DD HH24:MI:SS" value={f.datePattern ?? ""} onChange={(e) => setFormat(c.field, { datePattern: e.target.value })} />
                  ) : "text"}
                </td>
                <td>
                  <select aria-label={`Align ${c.field}`} value={f.align ?? ""} onChange={(e) => setFormat(c.field, { align: e.target.value as ColumnFormat["align"] })}>
                    <option value="">Auto</option><option value="left">Left</option><option value="center">Center</option><option value="right">Right</option>
                  </select>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </details>
  );
}

function Designer({ s, edit, windowId, run, connectionId, width }: { s: WindowState; edit: (d: ReportDefinition) => void; windowId: string; run: () => void; connectionId: string | null; width: number }) {
  const connected = !!connectionId;
  const def = datasetDefinition(s.def, s.activeDataset);
  const data = s.activeDataset ? s.datasetData[s.activeDataset] : s.data;
  const fields = data?.columns ?? def.fields ?? [];
  const kindOf = (c: string) => data?.kinds[data.columns.indexOf(c)] ?? "text";
  const move = moveItem;
  return (
    <div className="report-designer" aria-label="Report designer" style={{ width }}>
      <DatasetsSection s={s} windowId={windowId} />
      <SourceSection def={def} edit={edit} windowId={windowId} datasetId={s.activeDataset} run={run} connected={connected} />
      <ParameterEditor def={s.def} edit={(r) => store.patch(windowId, { def: r, modified: true })} connectionId={connectionId} />
      <section>
        <h3>Layout</h3>
        <ReportTypeField def={def} edit={edit} />
        {!fields.length ? <p className="hint">Run the query to choose its columns.</p> : (
          <>
            {def.layout === "matrix" ? <MatrixDesigner def={def} edit={edit} fields={fields} kindOf={kindOf} /> : (<>
            <h4>Group rows by <span className="hint">a header and subtotal per group</span></h4>
            {def.groups.map((g, i) => (
              <div className="report-row" key={g}>
                <span>{g}</span>
                <button title="Move up" onClick={() => edit({ ...def, groups: move(def.groups, i, -1) })}>↑</button>
                <button title="Move down" onClick={() => edit({ ...def, groups: move(def.groups, i, 1) })}>↓</button>
                <button title="Remove" onClick={() => edit({ ...def, groups: def.groups.filter((x) => x !== g) })}>✕</button>
              </div>
            ))}
            <select aria-label="Add a group" value="" onChange={(e) => e.target.value && edit({ ...def, groups: [...def.groups, e.target.value] })}>
              <option value="">+ Add field…</option>
              {fields.filter((f) => !def.groups.includes(f)).map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
            <h4>Columns</h4>
            {def.columns.map((c, i) => (
              <div className="report-row" key={c.field} data-field={c.field}>
                <span className="field">{c.field}</span>
                <input aria-label={`Heading of ${c.field}`} value={c.label} placeholder={displayName(c.field)}
                  onChange={(e) => edit({ ...def, columns: def.columns.map((x, k) => (k === i ? { ...x, label: e.target.value } : x)) })} />
                <select aria-label={`Total of ${c.field}`} title="Shown in subtotal and grand total rows" value={c.total}
                  onChange={(e) => edit({ ...def, columns: def.columns.map((x, k) => (k === i ? { ...x, total: e.target.value } : x)) })}>
                  <option value="">No total</option>
                  {AGGREGATES.filter(([a]) => kindOf(c.field) === "number" || (a !== "sum" && a !== "avg")).map(([a, n]) => <option key={a} value={a}>{n}</option>)}
                </select>
                <button title="Move up" onClick={() => edit({ ...def, columns: move(def.columns, i, -1) })}>↑</button>
                <button title="Move down" onClick={() => edit({ ...def, columns: move(def.columns, i, 1) })}>↓</button>
                <button title="Remove" onClick={() => edit({ ...def, columns: def.columns.filter((_, k) => k !== i) })}>✕</button>
              </div>
            ))}
            <select aria-label="Add a column" value="" onChange={(e) => e.target.value && edit({ ...def, columns: [...def.columns, { field: e.target.value, label: "", total: "" }] })}>
              <option value="">+ Add column…</option>
              {fields.filter((f) => !def.columns.some((c) => c.field === f)).map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
            <button title="Append the returned columns not yet shown" onClick={() => edit({ ...def, columns: [...def.columns, ...fields.filter((f) => !def.columns.some((c) => c.field === f)).map((f) => ({ field: f, label: "", total: "" }))] })}>Add all</button>
            </>)}
            <h4>Sort rows by <span className="hint">{def.sortBy.length ? "first key first" : "the query's order"}</span></h4>
            <button title="Sort by the report's columns, in their order, ascending" onClick={() => edit({ ...def, sortBy: (def.layout === "matrix" ? [...def.rowGroups, ...def.columnGroups] : def.columns.map((c) => c.field)).map((field) => ({ field, desc: false })) })}>Report column order</button>
            {def.sortBy.map((k, i) => (
              <div className="report-row" key={`${k.field}-${i}`}>
                <span className="field">{k.field}</span>
                <select aria-label={`Direction of ${k.field}`} value={k.desc ? "desc" : "asc"} onChange={(e) => edit({ ...def, sortBy: def.sortBy.map((x, j) => (j === i ? { ...x, desc: e.target.value === "desc" } : x)) })}>
                  <option value="asc">Ascending</option><option value="desc">Descending</option>
                </select>
                <button title="Move up" onClick={() => edit({ ...def, sortBy: move(def.sortBy, i, -1) })}>↑</button>
                <button title="Move down" onClick={() => edit({ ...def, sortBy: move(def.sortBy, i, 1) })}>↓</button>
                <button title="Remove" onClick={() => edit({ ...def, sortBy: def.sortBy.filter((_, j) => j !== i) })}>✕</button>
              </div>
            ))}
            <select aria-label="Add a sort key" value="" onChange={(e) => e.target.value && edit({ ...def, sortBy: [...def.sortBy, { field: e.target.value, desc: false }] })}>
              <option value="">+ Add sort key…</option>
              {fields.map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
            <div className="report-checks">
              <label><input type="checkbox" checked={def.subtotals} onChange={(e) => edit({ ...def, subtotals: e.target.checked })} /> Subtotals</label>
              <label><input type="checkbox" checked={def.grandTotals} onChange={(e) => edit({ ...def, grandTotals: e.target.checked })} /> Grand totals</label>
              {def.layout === "table" && (
                <label title="A value repeated in the rows below it is shown once, merged over them, in the first columns without a total (sort the query by them); with Subtotals, each group of repeated values gets a subtotal">
                  <input type="checkbox" checked={def.mergeRepeated} onChange={(e) => edit({ ...def, mergeRepeated: e.target.checked })} /> Merge repeated values
                </label>
              )}
              <label title="In the preview and the HTML export, a -/+ on each group header and on each merged value of the first merged column (a matrix's first row group) collapses its rows; Expand all / Collapse all above the report. Excel groups them in its row outline.">
                <input type="checkbox" checked={def.collapseGroups} onChange={(e) => edit({ ...def, collapseGroups: e.target.checked })} /> Collapse groups
              </label>
              {def.layout === "table" && def.groups.length > 0 && (
                <label><input type="checkbox" checked={def.pageBreakPerGroup} onChange={(e) => edit({ ...def, pageBreakPerGroup: e.target.checked })} /> New page for each group</label>
              )}
            </div>
            <label>Groups in{" "}
              <select value={def.sortGroups} onChange={(e) => edit({ ...def, sortGroups: e.target.value as ReportDefinition["sortGroups"] })}>
                <option value="asc">Ascending order</option>
                <option value="desc">Descending order</option>
                <option value="query">Query order (ORDER BY)</option>
              </select>
            </label>
          </>
        )}
      </section>
      <section>
        <h3>Header and footer</h3>
        <label>Title <input aria-label="Title" value={s.def.header.title} onChange={(e) => edit({ ...def, header: { ...def.header, title: e.target.value } })} /></label>
        <label>Subtitle <input aria-label="Subtitle" value={s.def.header.subtitle} onChange={(e) => edit({ ...def, header: { ...def.header, subtitle: e.target.value } })} /></label>
        <label>Header text <textarea aria-label="Header text" value={s.def.header.text} onChange={(e) => edit({ ...def, header: { ...def.header, text: e.target.value } })} /></label>
        <div className="report-checks">
          <label><input type="checkbox" checked={def.header.showRunInfo} onChange={(e) => edit({ ...def, header: { ...def.header, showRunInfo: e.target.checked } })} /> Run date</label>
          <label><input type="checkbox" checked={def.header.showParameters} onChange={(e) => edit({ ...def, header: { ...def.header, showParameters: e.target.checked } })} /> Parameter values</label>
        </div>
        <label>Footer text <input aria-label="Footer text" value={def.footer.text} onChange={(e) => edit({ ...def, footer: { ...def.footer, text: e.target.value } })} /></label>
        <div className="report-checks">
          <label><input type="checkbox" checked={def.footer.showRowCount} onChange={(e) => edit({ ...def, footer: { ...def.footer, showRowCount: e.target.checked } })} /> Row count</label>
          <label><input type="checkbox" checked={def.footer.pageNumbers} onChange={(e) => edit({ ...def, footer: { ...def.footer, pageNumbers: e.target.checked } })} /> Page numbers when printing</label>
        </div>
        <p className="hint">In texts: {"{date} {time} {datetime} {user} {database} {rows} {title}"} {"{param:NAME}"}</p>
      </section>
      <Formatting def={def} edit={edit} kindOf={kindOf} />
    </div>
  );
}
