// "Where the rows come from": a query in a code editor, or a routine whose
// rows or returned cursor the report shows, with its overload, the cursor
// shown and the values of its arguments.
import { useEffect, useState } from "react";
import type { ProcedureSource, ReportDefinition } from "./model";
import { chooseOverload, inputArguments, modeText, otherArguments, outputsOf, type Routine } from "./procedure";
import { readRoutine } from "./app";
import { QueryEditor } from "./QueryEditor";

interface Props { def: ReportDefinition; edit: (d: ReportDefinition) => void; windowId: string; datasetId: string | null; run: () => void; connected: boolean }

export function SourceSection({ def, edit, windowId, datasetId, run, connected }: Props) {
  return (
    <section aria-label="Where the rows come from">
      <h3>Query</h3>
      <div className="report-source-kind" role="radiogroup" aria-label="Where the rows come from">
        <label><input type="radio" name={`source-${windowId}`} checked={def.source === "query"} onChange={() => edit({ ...def, source: "query" })} /> The rows of a SELECT (or WITH) query</label>
        <label><input type="radio" name={`source-${windowId}`} checked={def.source === "procedure"} onChange={() => edit({ ...def, source: "procedure" })} /> The rows of a cursor returned by a stored procedure or function (standalone or in a package)</label>
      </div>
      {def.source === "query" ? (
        <QueryEditor windowId={windowId} datasetId={datasetId} value={def.sql} run={run} onChange={(sql) => edit({ ...def, sql })} />
      ) : (
        <ProcedureFields key={`${windowId}/${datasetId ?? ""}`} proc={def.procedure} set={(p) => edit({ ...def, procedure: { ...def.procedure, ...p } })} connected={connected} />
      )}
    </section>
  );
}

type Read = { name: string; status: "reading" } | { name: string; status: "ready"; routine: Routine } | { name: string; status: "error"; error: string };

function ProcedureFields({ proc, set, connected }: { proc: ProcedureSource; set: (p: Partial<ProcedureSource>) => void; connected: boolean }) {
  const [name, setName] = useState(proc.name);
  const [read, setRead] = useState<Read | null>(null);
  useEffect(() => setName(proc.name), [proc.name]);
  const look = (text: string, again = false) => {
    const n = text.trim();
    if (!n) return setRead(null);
    if (!again && read && read.name === n && read.status !== "error") return;
    setRead({ name: n, status: "reading" });
    readRoutine(n, again).then(
      (routine) => setRead((r) => (r?.name === n ? { name: n, status: "ready", routine } : r)),
      (e) => setRead((r) => (r?.name === n ? { name: n, status: "error", error: e instanceof Error ? e.message : String(e) } : r)),
    );
  };
  // a saved source is read when it is shown
  useEffect(() => {
    if (proc.name.trim() && connected) look(proc.name);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connected]);
  const commit = () => {
    if (name !== proc.name) set({ name });
    look(name);
  };
  const routine = read?.status === "ready" ? read.routine : null;
  const o = routine ? chooseOverload(routine, proc.overload) : null;
  const outputs = o ? outputsOf(o.target) : [];
  return (
    <div className="report-procedure">
      <label>Procedure or function
        <input aria-label="Procedure or function" placeholder="FUNCTION or SCHEMA.FUNCTION" value={name} spellCheck={false}
          onChange={(e) => setName(e.target.value)} onBlur={commit}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            // Ctrl+Enter goes on to run the report, with the name as typed
            commit();
            if (!e.ctrlKey) e.preventDefault();
          }} />
      </label>
      <button type="button" disabled={!name.trim()} onClick={() => look(name, true)}>Read its parameters again (after it was changed in the database)</button>
      {read?.status === "reading" && <p className="hint">Reading the procedure…</p>}
      {read?.status === "error" && <p className="report-error" role="alert">{read.error}</p>}
      {routine && o && (
        <>
          <p className="report-routine" data-testid="report-routine">{routine.name} {routine.kind === "PROCEDURE" ? "procedure" : "function"} ({o.identity})</p>
          {routine.overloads.length > 1 && (
            <label>Overload{" "}
              <select aria-label="Overload" value={o.identity} onChange={(e) => set({ overload: e.target.value, cursor: "" })}>
                {routine.overloads.map((x) => <option key={x.identity} value={x.identity}>{x.identity ? `(${x.identity})` : "(no arguments)"}</option>)}
              </select>
            </label>
          )}
          {outputs.length ? (
            <label>Cursor shown{" "}
              <select aria-label="Cursor shown" value={outputs.some((x) => x.key === proc.cursor) ? proc.cursor : outputs[0].key} onChange={(e) => set({ cursor: e.target.value })}>
                {outputs.map((x) => <option key={x.key} value={x.key}>{x.label}</option>)}
              </select>
            </label>
          ) : (
            <p className="report-error">It returns no rows: a dataset needs a function that returns rows (RETURNS TABLE or SETOF) or a refcursor, or an OUT / INOUT refcursor argument.</p>
          )}
          {outputs.length > 1 && <p className="hint">It returns {outputs.length} cursors: add a dataset for each other one, with the same procedure and values. They share one call when the report runs.</p>}
          {inputArguments(o.target).length > 0 && (
            <>
              <h4>Parameters <span className="hint">:NAME for a report parameter, or a value; empty is NULL</span></h4>
              {inputArguments(o.target).map((a) => (
                <label key={a.name}>{a.name} {modeText(a.mode)} {a.dataType}
                  <input aria-label={`Argument ${a.name}`} placeholder={a.defaulted ? "its default" : "NULL"} value={proc.args[a.name] ?? ""}
                    onChange={(e) => set({ args: { ...proc.args, [a.name]: e.target.value } })} />
                </label>
              ))}
            </>
          )}
          {otherArguments(o.target).length > 0 && (
            <p className="hint">Not filled in by the report (OUT values, records and collections): {otherArguments(o.target).map((a) => `${a.name} (${modeText(a.mode)} ${a.dataType})`).join(", ")}</p>
          )}
        </>
      )}
    </div>
  );
}
