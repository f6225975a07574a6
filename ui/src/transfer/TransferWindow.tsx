// The Export/Import Tables window: the Export/Import switch, the form of the
// chosen operation, the file format, the message and start button, and the
// job pane with its progress and log.
import { useEffect, useMemo, useRef } from "react";
import { ArrowRight, CircleHelp, X } from "lucide-react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { openHelpTopic } from "../shell/services/helpTopics";
import { useWindowValue } from "../shell/services/windowState";
import { appTransferDeps } from "./deps";
import {
  browseFolder, chooseFiles, ensureImportable, ensureLoaded, ensureTables, saveLog, startExport, startImport, stopJob, update,
} from "./flows";
import {
  ENCODINGS, FORMATS, HELP_TOPIC, baseName, fileName, filterTables, initialState, noteLine, sizeText, toggleIn, withFormat,
  type CopyFormat, type TransferStart, type TransferState,
} from "./logic";
import { ScriptForm, startScript } from "./script";
import { Check, Field } from "../pgtools/formParts";
import "../pgtools/pgtools.css";
import "./transfer.css";


export function TransferWindow({ window: w, connection }: WindowViewProps) {
  const start = (w.start ?? {}) as TransferStart;
  const [s] = useWindowValue<TransferState>(w.id, "transfer", () => initialState(start));
  const deps = useMemo(appTransferDeps, []);
  useEffect(() => {
    if (connection) void ensureLoaded(deps, w.id, connection);
  }, [connection?.id]);
  useEffect(() => {
    if (connection && s.lists && !s.tablesOf[s.schema]) void ensureTables(deps, w.id, connection);
  }, [connection?.id, s.schema, !!s.lists]);
  useEffect(() => {
    if (connection && s.lists && s.operation === "import") void ensureImportable(deps, w.id, connection);
  }, [connection?.id, s.operation, !!s.lists]);

  if (!connection)
    return (
      <div className="tazlo-placeholder" data-help={HELP_TOPIC}>
        Connect to a database to export or import tables.
      </div>
    );

  const running = !!s.run?.running;
  const script = s.operation === "import" && s.importMethod === "script";
  return (
    <div className="pg-window" data-help={HELP_TOPIC} data-window-id={w.id} data-testid="transfer-window">
      <div className="pg-toolbar" role="toolbar">
        <div role="tablist" className="pg-tabs">
          {(["export", "import"] as const).map((op) => (
            <button
              key={op}
              type="button"
              role="tab"
              aria-selected={s.operation === op}
              className={`tazlo-button${s.operation === op ? " pg-tab-on" : ""}`}
              disabled={running}
              onClick={() => update(w.id, () => ({ operation: op, message: "" }))}
            >
              {op === "export" ? "Export" : "Import"}
            </button>
          ))}
        </div>
        {s.operation === "import" ? (
          <div className="pg-row" role="radiogroup" aria-label="Method">
            {(["copy", "script"] as const).map((m) => (
              <label key={m} className="tazlo-check">
                <input type="radio" name={`${w.id}-method`} disabled={running} checked={s.importMethod === m} onChange={() => update(w.id, () => ({ importMethod: m, message: "" }))} />
                <span>{m === "copy" ? "Files with COPY" : "SQL script"}</span>
              </label>
            ))}
          </div>
        ) : null}
        <span className="pg-spacer" />
        <button type="button" className="tazlo-button" title="Help (F1)" aria-label="Help" onClick={() => openHelpTopic(HELP_TOPIC)}>
          <CircleHelp size={14} />
        </button>
      </div>
      <div className="pg-note" data-testid="transfer-note">{noteLine(s)}</div>
      <div className="pg-body">
        <form
          className="pg-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (s.operation === "export") void startExport(deps, w.id, connection);
            else if (script) void startScript(deps, w.id, connection);
            else void startImport(deps, w.id, connection);
          }}
        >
          <fieldset disabled={running} className="pg-fieldset">
            {s.operation === "export" ? <ExportForm id={w.id} s={s} /> : script ? <ScriptForm id={w.id} s={s} /> : <ImportForm id={w.id} s={s} />}
            {!script ? <FormatForm id={w.id} s={s} /> : null}
          </fieldset>
          <div className="pg-message" role="status" data-testid="transfer-message">{s.message}</div>
          <div className="pg-start">
            <button type="submit" className="tazlo-button tazlo-button-primary" data-testid="transfer-start" disabled={running || !s.lists}>
              {s.operation === "export" ? "Start export" : "Start import"}
            </button>
          </div>
        </form>
        <JobPane id={w.id} s={s} />
      </div>
    </div>
  );
}

function ExportForm({ id, s }: { id: string; s: TransferState }) {
  const deps = useMemo(appTransferDeps, []);
  const all = s.tablesOf[s.schema];
  const shown = useMemo(() => filterTables(all ?? [], s.tableFilter), [all, s.tableFilter]);
  const schemaNames = s.lists?.schemas ?? [];
  const mode = (v: TransferState["mode"], label: string) => (
    <label className="tazlo-check">
      <input type="radio" name={`${id}-mode`} checked={s.mode === v} onChange={() => update(id, () => ({ mode: v }))} />
      <span>{label}</span>
    </label>
  );
  const example = fileName(s.schema || "public", s.tables[0] ?? "orders", s.exportFormat.format);
  return (
    <>
      <section className="pg-section" aria-label="What to export">
        <h4>What to export</h4>
        <div className="pg-row" role="radiogroup" aria-label="What to export">
          {mode("tables", "Tables")}
          {mode("schemas", "All tables of schemas")}
        </div>
        {s.mode === "tables" ? (
          <>
            <Field label="Schema">
              <select className="tazlo-input" aria-label="Schema" value={s.schema} onChange={(e) => update(id, () => ({ schema: e.target.value, tables: [] }))}>
                {[...new Set([...schemaNames, ...(s.schema ? [s.schema] : [])])].map((n) => (
                  <option key={n} value={n}>{n}</option>
                ))}
              </select>
            </Field>
            <div className="pg-row">
              <input className="tazlo-input pg-filter" aria-label="Filter tables" placeholder="Filter tables…" value={s.tableFilter} onChange={(e) => update(id, () => ({ tableFilter: e.target.value }))} />
              <button type="button" className="tazlo-link" onClick={() => update(id, (x) => ({ tables: [...new Set([...x.tables, ...shown])] }))}>All shown</button>
              <button type="button" className="tazlo-link" onClick={() => update(id, () => ({ tables: [] }))}>None</button>
              <span className="pg-hint" data-testid="transfer-chosen">{`${s.tables.length} chosen`}</span>
            </div>
            <div className="pg-choices" aria-label="Tables" data-testid="transfer-tables">
              {!all ? <div className="pg-hint">Reading the tables…</div> : null}
              {all && !shown.length ? <div className="pg-hint">{`No tables${s.tableFilter.trim() ? " match the filter" : ""}.`}</div> : null}
              {shown.map((t) => (
                <Check key={t} label={t} checked={s.tables.includes(t)} onChange={(on) => update(id, (x) => ({ tables: toggleIn(x.tables, t, on) }))} />
              ))}
              {s.tablesCut[s.schema] ? <div className="pg-hint">{`The list is cut: only the first ${all?.length ?? 0} tables are shown.`}</div> : null}
            </div>
          </>
        ) : (
          <div className="pg-choices" aria-label="Schemas">
            {schemaNames.map((n) => (
              <Check key={n} label={n} checked={s.schemas.includes(n)} onChange={(on) => update(id, (x) => ({ schemas: toggleIn(x.schemas, n, on) }))} />
            ))}
            {s.lists?.cut ? <div className="pg-hint">{`The list is cut: only the first ${schemaNames.length} schemas are shown.`}</div> : null}
          </div>
        )}
        <Field label="Where clause">
          <input className="tazlo-input" aria-label="Where clause" placeholder="created_at >= date '2026-01-01' (for every table)" value={s.where} onChange={(e) => update(id, () => ({ where: e.target.value }))} />
        </Field>
      </section>
      <section className="pg-section" aria-label="Folder">
        <h4>Folder (on this computer)</h4>
        <div className="pg-row">
          <input className="tazlo-input pg-file" aria-label="Folder" data-testid="transfer-folder" placeholder="Chosen when the export starts" value={s.folder} onChange={(e) => update(id, () => ({ folder: e.target.value }))} />
          <button type="button" className="tazlo-button" onClick={() => void browseFolder(deps, id)}>Browse…</button>
        </div>
        <div className="pg-hint">{`One file per table, such as ${example}.`}</div>
      </section>
    </>
  );
}

function ImportForm({ id, s }: { id: string; s: TransferState }) {
  const deps = useMemo(appTransferDeps, []);
  const choices = useMemo(() => (s.importable ?? []).map((t) => `${t.schema}.${t.name}`), [s.importable]);
  return (
    <section className="pg-section" aria-label="Files">
      <h4>Files (on this computer) and their tables</h4>
      <Field label="Tables of schema">
        <select className="tazlo-input" aria-label="Tables of schema" value={s.targetSchema} onChange={(e) => update(id, () => ({ targetSchema: e.target.value }))}>
          {[...new Set([...(s.lists?.schemas ?? []), ...(s.targetSchema ? [s.targetSchema] : [])])].map((n) => (
            <option key={n} value={n}>{n}</option>
          ))}
        </select>
      </Field>
      <div className="pg-hint">A file named table.csv goes into this schema's table; schema.table.csv names its schema</div>
      <div className="tr-files" data-testid="transfer-files">
        {s.files.map((f, i) => (
          <div key={f.path} className="pg-row tr-file" title={f.path}>
            <span className="tr-file-name">{baseName(f.path)}</span>
            <ArrowRight size={14} />
            <select
              className="tazlo-input"
              aria-label={`Table for ${baseName(f.path)}`}
              value={f.table}
              onChange={(e) => update(id, (x) => ({ files: x.files.map((g, j) => (j === i ? { ...g, table: e.target.value } : g)) }))}
            >
              <option value="">Choose the table…</option>
              {[...new Set([...choices, ...(f.table ? [f.table] : [])])].map((t) => (
                <option key={t} value={t}>{t}</option>
              ))}
            </select>
            <button type="button" className="tazlo-button" title="Remove the file from the list" aria-label="Remove the file from the list" onClick={() => update(id, (x) => ({ files: x.files.filter((_, j) => j !== i) }))}>
              <X size={14} />
            </button>
          </div>
        ))}
      </div>
      <div className="pg-row">
        <button type="button" className="tazlo-button" disabled={!s.importable} onClick={() => void chooseFiles(deps, id)}>Add files…</button>
      </div>
      {!s.files.length ? <div className="pg-hint">A file named schema.table.csv (as an export names it) or table.csv finds its table; choose it otherwise.</div> : null}
      <Check label="Empty the tables first (TRUNCATE), in the same transaction" checked={s.truncate} onChange={(v) => update(id, () => ({ truncate: v }))} />
    </section>
  );
}

function FormatForm({ id, s }: { id: string; s: TransferState }) {
  const exporting = s.operation === "export";
  const f = exporting ? s.exportFormat : s.importFormat;
  const set = (next: CopyFormat) => update(id, () => (exporting ? { exportFormat: next } : { importFormat: next }));
  const csv = f.format === "csv";
  return (
    <section className="pg-section" aria-label="File format">
      <h4>File format</h4>
      {FORMATS.map((x) => (
        <label key={x.value} className="tazlo-check tr-format">
          <input type="radio" name={`${id}-${s.operation}-format`} checked={f.format === x.value} onChange={() => set(withFormat(f, x.value))} />
          <span>
            <strong>{x.label}</strong> <span className="pg-hint">{x.note}</span>
          </span>
        </label>
      ))}
      {f.format !== "binary" ? (
        <>
          {csv ? (
            <Check label={exporting ? "Header line with the column names" : "The first line is a header (column names)"} checked={f.header} onChange={(v) => set({ ...f, header: v })} />
          ) : null}
          {csv && !exporting && f.header ? (
            <Check label="Match the columns by the header's names (otherwise the table's columns, in order)" checked={s.columnsFromHeader} onChange={(v) => update(id, () => ({ columnsFromHeader: v }))} />
          ) : null}
          <div className="pg-row">
            <Field label="Delimiter">
              <input className="tazlo-input tr-short" aria-label="Delimiter" placeholder={csv ? "," : "\\t"} value={f.delimiter} onChange={(e) => set({ ...f, delimiter: e.target.value })} />
            </Field>
            {csv ? (
              <Field label="Quote">
                <input className="tazlo-input tr-short" aria-label="Quote" placeholder={'"'} value={f.quote} onChange={(e) => set({ ...f, quote: e.target.value })} />
              </Field>
            ) : null}
            <Field label="NULL written as">
              <input className="tazlo-input tr-short" aria-label="NULL written as" placeholder={csv ? "(nothing)" : "\\N"} value={f.nullText ?? ""} onChange={(e) => set({ ...f, nullText: e.target.value === "" ? null : e.target.value })} />
            </Field>
          </div>
          <Field label="Encoding">
            <select className="tazlo-input" aria-label="Encoding" value={f.encoding} onChange={(e) => set({ ...f, encoding: e.target.value })}>
              {ENCODINGS.map((x) => <option key={x.value} value={x.value}>{x.label}</option>)}
            </select>
          </Field>
        </>
      ) : null}
    </section>
  );
}

function JobPane({ id, s }: { id: string; s: TransferState }) {
  const deps = useMemo(appTransferDeps, []);
  const logRef = useRef<HTMLPreElement>(null);
  const job = s.run;
  useEffect(() => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [job?.log.length, job?.state]);
  if (!job) {
    const what = s.operation === "import" && s.importMethod === "script" ? "script" : "COPY";
    return <div className="pg-job pg-job-empty">{`The log appears here while the ${what} runs.`}</div>;
  }
  return (
    <div className="pg-job" data-testid="transfer-job">
      <div className="pg-job-head">
        <strong>{job.title}</strong>
        <span className="pg-state" data-testid="transfer-job-state">{job.stopping ? "Stopping…" : job.state}</span>
      </div>
      <div className="tr-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(job.percent)} data-testid="transfer-progress">
        <div className="tr-bar-fill" style={{ width: `${Math.max(2, Math.min(100, job.percent))}%` }} />
      </div>
      {job.running && job.current ? <div className="pg-hint" data-testid="transfer-current">{`${job.current}: ${sizeText(job.bytes)}`}</div> : null}
      <pre ref={logRef} className="pg-log" data-testid="transfer-log" aria-live="polite">{job.log.join("\n")}</pre>
      <div className="pg-row">
        {job.running ? (
          <button type="button" className="tazlo-button tazlo-button-danger" disabled={job.stopping} onClick={() => void stopJob(deps, id)}>Stop</button>
        ) : (
          <button type="button" className="tazlo-button" onClick={() => void saveLog(deps, id)}>Save the log…</button>
        )}
      </div>
    </div>
  );
}
