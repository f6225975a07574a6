// The CSV import's dialogs: the wizard, the progress and result dialogs of
// each job, and the chips of the jobs minimised into the background.
import { useEffect, useMemo, useState } from "react";
import { CheckCircle2, Loader2, Maximize2, TriangleAlert, X } from "lucide-react";
import { DialogFrame } from "../shell/services/DialogFrame";
import { call } from "../commands/client";
import {
  NEW_TYPES, autoMapping, createTableSql, designOf, designProblems, headingsOf, nameProblem, parseCsv, tableNameOf, type ColumnDesign, type NewType,
} from "./csv";
import {
  cancelJob, closeJob, minimise, percentOf, readEncoding, tableColumns, useImports, type ImportJob, type WizardAnswer, type WizardRequest,
} from "./imports";
import { rowText, resultText, failureText } from "./runner";
import "../pgtools/pgtools.css";
import "./transfer.css";

export const WIZARD_HELP = "import-wizard";

const DELIMITERS: [string, string][] = [
  [",", "Comma ,"],
  [";", "Semicolon ;"],
  ["\t", "Tab"],
  ["|", "Pipe |"],
];

function Wizard({ request, answer }: { request: WizardRequest; answer(a: WizardAnswer | null): void }) {
  const [o, setO] = useState(request.options);
  const [text, setText] = useState<string | null>(null);
  const [failure, setFailure] = useState("");
  const [columns, setColumns] = useState<[string, string][]>([]);
  const [mapping, setMapping] = useState<(string | null)[]>([]);
  const [tableName, setTableName] = useState(() => tableNameOf(request.path));
  const [design, setDesign] = useState<ColumnDesign[]>([]);
  const isNew = request.createTable;
  useEffect(() => {
    call<{ content: string }>("read_source_file", { path: request.path, encoding: readEncoding(o.encoding) }).then(
      (f) => setText(f.content ?? ""),
      (e) => setFailure(String(e)),
    );
    if (!isNew) void tableColumns((c, a) => call(c, a), request.connection, request.table).then(setColumns, () => setColumns([]));
  }, []);
  const parsed = useMemo(() => (text == null ? null : headingsOf(parseCsv(text, o.delimiter), o.header)), [text, o.delimiter, o.header]);
  useEffect(() => {
    if (parsed && !isNew) setMapping(autoMapping(parsed.headings, columns.map((c) => c[0]), o.header));
  }, [parsed?.headings.join("\u0000"), columns, o.header]);
  useEffect(() => {
    if (parsed && isNew) setDesign(designOf(parsed.headings, parsed.data, o.header, o.nullText, o.dateFormat));
  }, [parsed, o.nullText, o.dateFormat]);
  const headings = parsed?.headings ?? [];
  const rows = parsed?.data.length ?? 0;
  const twice = useMemo(() => {
    const seen = new Map<string, number>();
    for (const m of mapping) if (m) seen.set(m, (seen.get(m) ?? 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([k]) => k);
  }, [mapping]);
  const problems = isNew ? designProblems(tableName, design, request.existingTables) : [];
  const selected = isNew ? design.filter((d) => d.include).length : mapping.filter(Boolean).length;
  const ok = rows > 0 && (isNew ? design.length > 0 && !problems.length : selected > 0 && !twice.length);
  const title = isNew ? "Import into a new table" : `Import into ${request.table}`;
  const setD = (i: number, patch: Partial<ColumnDesign>) => setDesign((d) => d.map((x, k) => (k === i ? { ...x, ...patch } : x)));
  const width = Math.max(headings.length, design.length);
  const dim = (i: number) => (isNew ? !design[i]?.include : !mapping[i]);
  return (
    <DialogFrame
      title={title}
      width={860}
      helpTopic={WIZARD_HELP}
      onClose={() => answer(null)}
      footer={
        <>
          <span className="tr-wizard-count" data-testid="wizard-count">
            {`${rowText(rows)} in the file · ${selected} of ${headings.length} column${headings.length === 1 ? "" : "s"} selected to import`}
          </span>
          <button type="button" className="tazlo-button" onClick={() => answer(null)}>Cancel</button>
          <button
            type="button"
            className="tazlo-button tazlo-button-primary"
            disabled={!ok}
            onClick={() =>
              answer({
                options: o,
                mapping: isNew ? Array.from({ length: width }, (_, i) => (design[i]?.include ? design[i]!.name : null)) : mapping,
                tableName: isNew ? tableName : undefined,
                design: isNew ? design : undefined,
                parsed: parsed ?? undefined,
              })
            }
          >
            {isNew ? "Create Table and Import" : "Import"}
          </button>
        </>
      }
    >
      <div className="tr-wizard" data-testid="import-wizard">
        <div className="pg-hint">{request.path}</div>
        {isNew ? (
          <label className="pg-field">
            <span className="pg-label">Table name</span>
            <input className="tazlo-input" aria-label="Table name" aria-invalid={!!nameProblem(tableName)} value={tableName} onChange={(e) => setTableName(e.target.value.toLowerCase())} />
          </label>
        ) : null}
        <div className="pg-row">
          <label className="pg-field">
            <span className="pg-label">Delimiter</span>
            <select className="tazlo-input" aria-label="Delimiter" value={o.delimiter} onChange={(e) => setO({ ...o, delimiter: e.target.value })}>
              {DELIMITERS.map(([v, l]) => <option key={l} value={v}>{l}</option>)}
              {!DELIMITERS.some(([v]) => v === o.delimiter) ? <option value={o.delimiter}>{o.delimiter}</option> : null}
            </select>
          </label>
          <label className="tazlo-check">
            <input type="checkbox" checked={o.header} onChange={(e) => setO({ ...o, header: e.target.checked })} />
            <span>First row holds the column names</span>
          </label>
          <label className="pg-field">
            <span className="pg-label">NULL text</span>
            <input className="tazlo-input tr-short" aria-label="NULL text" placeholder="(empty)" value={o.nullText} onChange={(e) => setO({ ...o, nullText: e.target.value })} />
          </label>
          <label className="pg-field" title="Format of DATE and TIMESTAMP values in the file (TO_DATE)">
            <span className="pg-label">Date format</span>
            <input className="tazlo-input" aria-label="Date format" value={o.dateFormat} onChange={(e) => setO({ ...o, dateFormat: e.target.value })} />
          </label>
        </div>
        {failure ? <div className="tazlo-banner tazlo-banner-error" role="alert">{failure}</div> : null}
        {text == null && !failure ? <div className="pg-hint">Reading the file…</div> : null}
        {parsed ? (
          <div className="tr-preview">
            <table>
              <thead>
                <tr>
                  {Array.from({ length: width }, (_, i) => (
                    <th key={i} className={dim(i) ? "tr-dim" : ""}>
                      {isNew ? (
                        design[i] ? <DesignEditor d={design[i]!} heading={headings[i] ?? `Column ${i + 1}`} set={(p) => setD(i, p)} /> : null
                      ) : (
                        <>
                          <div>{headings[i]}</div>
                          <select
                            className="tazlo-input"
                            aria-label={`Column for ${headings[i]}`}
                            aria-invalid={!!mapping[i] && twice.includes(mapping[i]!)}
                            value={mapping[i] ?? ""}
                            onChange={(e) => setMapping((m) => m.map((x, k) => (k === i ? e.target.value || null : x)))}
                          >
                            <option value="">— skip —</option>
                            {columns.map(([n, t]) => <option key={n} value={n}>{`${n} (${t.toLowerCase()})`}</option>)}
                          </select>
                        </>
                      )}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {parsed.data.slice(0, 8).map((r, k) => (
                  <tr key={k}>
                    {Array.from({ length: width }, (_, i) => <td key={i} className={dim(i) ? "tr-dim" : ""}>{r[i] ?? ""}</td>)}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        ) : null}
        {twice.length ? <div className="pg-message">{`${twice.join(", ")} is chosen for more than one file column.`}</div> : null}
        {isNew && parsed ? (
          <>
            {problems.length ? <ul className="pg-message" data-testid="wizard-problems">{problems.map((p) => <li key={p}>{p}</li>)}</ul> : null}
            <pre className="pg-log tr-create" data-testid="wizard-create">{`${createTableSql(tableName, design)};`}</pre>
          </>
        ) : null}
      </div>
    </DialogFrame>
  );
}

function DesignEditor({ d, heading, set }: { d: ColumnDesign; heading: string; set(p: Partial<ColumnDesign>): void }) {
  return (
    <div className="tr-design">
      <label className="tazlo-check" title={d.include ? "Imported: uncheck to leave this file column out" : "Not imported"}>
        <input type="checkbox" checked={d.include} onChange={(e) => set({ include: e.target.checked })} />
        <span>{heading}</span>
      </label>
      <input className="tazlo-input" aria-label={`Name of ${heading}`} aria-invalid={!!nameProblem(d.name)} value={d.name} onChange={(e) => set({ name: e.target.value.toLowerCase() })} />
      <select className="tazlo-input" aria-label={`Type of ${heading}`} value={d.type} onChange={(e) => set({ type: e.target.value as NewType, size: d.size || 100 })}>
        {NEW_TYPES.map((t) => <option key={t} value={t}>{t}</option>)}
      </select>
      {d.type === "varchar" ? (
        <input className="tazlo-input" type="number" min={1} max={10485760} title="Length in characters" aria-label={`Length of ${heading}`} value={d.size || ""} onChange={(e) => set({ size: Number(e.target.value) })} />
      ) : null}
    </div>
  );
}

function Progress({ j }: { j: ImportJob }) {
  const pct = percentOf(j);
  return (
    <div className="tr-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
      <div className="tr-bar-fill" style={{ width: `${Math.max(2, pct)}%` }} />
    </div>
  );
}

function RunningDialog({ j }: { j: ImportJob }) {
  const line =
    j.state === "cancelling"
      ? "Cancelling…"
      : `${j.imported.toLocaleString("en-US")} of ${rowText(j.total)} imported (${percentOf(j)}%)${j.failed ? ` · ${rowText(j.failed)} failed` : ""}`;
  return (
    <DialogFrame
      title={`Import into ${j.title}`}
      width={500}
      helpTopic={WIZARD_HELP}
      onClose={() => minimise(j.id, true)}
      footer={
        <>
          <button type="button" className="tazlo-button" title="Keep importing in the background" onClick={() => minimise(j.id, true)}>Minimize</button>
          <button type="button" className="tazlo-button tazlo-button-danger" title="Stop the import and roll back the rows since the last commit" disabled={j.state !== "running"} onClick={() => cancelJob(j.id)}>
            Cancel
          </button>
        </>
      }
    >
      <Progress j={j} />
      <p data-testid="import-progress">{line}</p>
      <p className="pg-hint">Minimize to keep working; this window comes back when the import has finished.</p>
    </DialogFrame>
  );
}

function FinishedDialog({ j }: { j: ImportJob }) {
  const r = j.result;
  const text = j.state === "failed" ? failureText(j.title, j.error) : r ? resultText(r, j.title) : "";
  const success = j.state === "done" && !!r && !r.cancelled && r.stoppedAt == null && r.imported > 0;
  const failures = r?.failed ?? [];
  return (
    <DialogFrame
      title={`Import into ${j.title}`}
      width={600}
      helpTopic={WIZARD_HELP}
      onClose={() => closeJob(j.id)}
      footer={<button type="button" className="tazlo-button tazlo-button-primary" onClick={() => closeJob(j.id)}>Close</button>}
    >
      {r ? <Progress j={{ ...j, done: j.total }} /> : null}
      <p className="tr-result" data-testid="import-result">
        {success ? <CheckCircle2 size={16} className="tr-ok" /> : <TriangleAlert size={16} className="tr-warn" />} {text}
      </p>
      {r?.tableRows != null ? <p data-testid="import-table-rows">{`${j.created ? "The new table" : "The table"} now holds ${rowText(r.tableRows)}.`}</p> : null}
      {failures.length ? (
        <>
          <p>{`Rows that failed${failures.length > 100 ? " (the first 100)" : ""}:`}</p>
          <ul className="tr-failures" data-testid="import-failures">
            {failures.slice(0, 100).map((f) => <li key={f.row}>{`Line ${f.row}: ${f.error.split("\n")[0]}`}</li>)}
          </ul>
        </>
      ) : null}
    </DialogFrame>
  );
}

function Chips({ jobs }: { jobs: ImportJob[] }) {
  if (!jobs.length) return null;
  return (
    <div className="tx-tray tr-tray" role="region" aria-label="Exports, imports and profiles running in the background">
      {jobs.map((j) => (
        <div key={j.id} className="tx-chip">
          <button type="button" className="tx-chip-main" title="Show import progress" onClick={() => minimise(j.id, false)}>
            <Loader2 size={13} className="tx-spin" /> <b>{`Import into ${j.title}`}</b>{" "}
            <span>{j.state === "cancelling" ? "Cancelling…" : `${j.done.toLocaleString("en-US")} of ${rowText(j.total)} (${percentOf(j)}%)`}</span>
          </button>
          <button type="button" className="tx-chip-button" title="Show import progress" aria-label="Show import progress" onClick={() => minimise(j.id, false)}><Maximize2 size={12} /></button>
          <button type="button" className="tx-chip-button" title="Cancel import" aria-label="Cancel import" disabled={j.state !== "running"} onClick={() => cancelJob(j.id)}><X size={12} /></button>
        </div>
      ))}
    </div>
  );
}

export function ImportHost() {
  const wizard = useImports((s) => s.wizard);
  const jobs = useImports((s) => s.jobs);
  const active = (j: ImportJob) => j.state === "running" || j.state === "cancelling";
  return (
    <>
      {wizard ? <Wizard key={wizard.request.path} request={wizard.request} answer={wizard.answer} /> : null}
      {jobs.map((j) => (active(j) ? (!j.minimised ? <RunningDialog key={j.id} j={j} /> : null) : <FinishedDialog key={j.id} j={j} />))}
      <Chips jobs={jobs.filter((j) => active(j) && j.minimised)} />
    </>
  );
}
