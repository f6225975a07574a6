// The Columns tab of a table: an editable grid whose changes become ALTER
// statements, run by Apply or Preview behind the guard; a drop per column and
// a last row for a new one; "Change Column Order…" rebuilds the table.
import { useEffect, useRef, useState } from "react";
import type { Connection } from "../../connection/model";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { joined, Preview } from "../properties/apply";
import type { PageRef } from "../properties/model";
import { PreviewDialog, type PreviewState } from "../properties/PreviewDialog";
import type { WindowServices } from "../properties/store";
import {
  columnChanges, dropColumnStatement, emptyColumn, GENERATION_CAPTIONS, TYPE_SUGGESTIONS,
  type ColumnDraft, type Generation, type IdentityOptions,
} from "./columnEdits";
import { ChangeOrderDialog } from "./ChangeOrderDialog";
import { loadColumns } from "./load";

const copy = (c: ColumnDraft): ColumnDraft => ({ ...c, identity: { ...c.identity } });
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function TextDialog({ title, value, onDone }: { title: string; value: string; onDone(v: string | null): void }) {
  const [text, setText] = useState(value);
  return (
    <DialogFrame title={title} width={520} onClose={() => onDone(null)}
      footer={<>
        <button type="button" className="tazlo-button" onClick={() => onDone(null)}>Cancel</button>
        <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => onDone(text)}>OK</button>
      </>}>
      <textarea className="tazlo-columns-text" aria-label={title} rows={5} value={text} autoFocus onChange={(e) => setText(e.target.value)} />
    </DialogFrame>
  );
}

function IdentityDialog({ value, onDone }: { value: IdentityOptions; onDone(v: IdentityOptions | null): void }) {
  const [o, setO] = useState(value);
  const field = (key: "start" | "increment" | "min" | "max" | "cache", caption: string) => (
    <label key={key}>{caption}<input type="text" value={o[key]} disabled={o.generation === "never"} onChange={(e) => setO({ ...o, [key]: e.target.value })} /></label>
  );
  return (
    <DialogFrame title="Identity options" width={420} onClose={() => onDone(null)}
      footer={<>
        <button type="button" className="tazlo-button" onClick={() => onDone(null)}>Cancel</button>
        <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => onDone(o)}>OK</button>
      </>}>
      <div className="tazlo-columns-identity">
        <label>Generated
          <select value={o.generation} onChange={(e) => setO({ ...o, generation: e.target.value as Generation })}>
            {(Object.keys(GENERATION_CAPTIONS) as Generation[]).map((g) => <option key={g} value={g}>{GENERATION_CAPTIONS[g]}</option>)}
          </select>
        </label>
        {field("start", "Start with")}
        {field("increment", "Increment by")}
        {field("min", "Min value")}
        {field("max", "Max value")}
        <label className="tazlo-columns-check"><input type="checkbox" checked={o.cycle} disabled={o.generation === "never"} onChange={(e) => setO({ ...o, cycle: e.target.checked })} />Cycle</label>
        {field("cache", "Cache")}
      </div>
    </DialogFrame>
  );
}

type Editing = { row: number; what: "expr" | "identity" | "comment" } | null;

export function ColumnsTab({ target, connection, services, reloads, locked, onDirty }: {
  target: PageRef; connection: Connection; services: WindowServices; reloads: number; locked: boolean; onDirty?(dirty: boolean): void;
}) {
  const [loaded, setLoaded] = useState<ColumnDraft[] | null>(null);
  const [rows, setRows] = useState<ColumnDraft[]>([]);
  const [added, setAdded] = useState<ColumnDraft>(emptyColumn());
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [ordering, setOrdering] = useState(false);
  const [again, setAgain] = useState(0);
  const generation = useRef(0);
  const table = target.name;

  useEffect(() => {
    const mine = ++generation.current;
    void loadColumns(services, connection, target.schema, table).then(
      (cols) => {
        if (mine !== generation.current) return;
        setLoaded(cols);
        setRows(cols.map(copy));
        setAdded(emptyColumn());
      },
      (e) => mine === generation.current && setError(errorText(e)),
    );
  }, [connection.id, target.schema, table, reloads, again]);

  let changes: { statements: string[]; problems: string[] } = { statements: [], problems: [] };
  try {
    if (loaded) changes = columnChanges(table, loaded, rows, added);
  } catch (e) {
    // a name the statements cannot hold (a NUL character)
    changes = { statements: [], problems: [errorText(e)] };
  }
  const dirty = !!loaded && (JSON.stringify(loaded) !== JSON.stringify(rows) || !!added.name.trim() || !!added.type.trim());
  useEffect(() => onDirty?.(dirty), [dirty]);

  const set = (i: number, patch: Partial<ColumnDraft>) => {
    if (i === rows.length) setAdded((a) => ({ ...a, ...patch }));
    else setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  };
  const statementsOrProblems = (): string[] | null => {
    if (changes.problems.length) {
      setError(changes.problems.join("\n"));
      return null;
    }
    return changes.statements.length ? changes.statements : null;
  };
  const done = (n: number) => {
    setNote(`Applied ${n} change${n === 1 ? "" : "s"}.`);
    setError(null);
    services.ddlRan?.(connection);
    setAgain((x) => x + 1);
  };
  const apply = async () => {
    const list = statementsOrProblems();
    if (!list) return;
    const sql = joined(list);
    if (!(await services.guard(connection, sql, { windowTitle: "Properties", script: list.length > 1 }))) return;
    try {
      await services.call("execute_query", { connection, sql, binds: {}, maxRows: 1 });
      done(list.length);
    } catch (e) {
      setNote(null);
      setError(errorText(e));
    }
  };
  const runPreview = async () => {
    const list = statementsOrProblems();
    if (!list) return;
    if (!(await services.guard(connection, joined(list), { windowTitle: "Properties", script: list.length > 1 }))) return;
    const p = new Preview(services, connection);
    const problem = await p.start(list);
    if (problem && p.intact) return void setError(problem);
    setPreview({ preview: p, ran: list.length, problem });
  };
  const drop = async (c: ColumnDraft) => {
    const ok = await services.confirm({ message: `Drop column "${c.name}"? This cannot be undone.`, confirmText: "Drop", cancelText: "Cancel" });
    if (!ok) return;
    const sql = dropColumnStatement(table, c.name);
    if (!(await services.guard(connection, sql, { windowTitle: "Properties" }))) return;
    try {
      await services.call("execute_query", { connection, sql, binds: {}, maxRows: 1 });
      setNote(`Dropped ${c.name}.`);
      setError(null);
      services.ddlRan?.(connection);
      setAgain((x) => x + 1);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const pickType = (el: HTMLInputElement, i: number, value: string) => {
    set(i, { type: value });
    // a suggestion with a size selects the size, ready to be typed over
    const open = value.indexOf("(");
    if (TYPE_SUGGESTIONS.includes(value) && open > 0) requestAnimationFrame(() => el.setSelectionRange(open + 1, value.indexOf(")")));
  };

  if (error && !loaded) return <div className="tazlo-error" role="alert">{error}</div>;
  if (!loaded) return <div className="tazlo-panel-empty">Loading columns...</div>;
  const all = [...rows, added];
  const editingRow = editing ? all[editing.row] : null;
  const label = (c: ColumnDraft) => c.name || "new column";
  return (
    <div className="tazlo-columns" data-list="columns">
      {error ? <div className="tazlo-error" role="alert" style={{ whiteSpace: "pre-wrap" }}>{error}</div> : null}
      {note ? <div role="status">{note}</div> : null}
      <datalist id="tazlo-column-types">{TYPE_SUGGESTIONS.map((t) => <option key={t} value={t} />)}</datalist>
      <div className="tazlo-list">
        <table>
          <thead><tr><th>Name</th><th>Generated</th><th>Type</th><th>Nullable</th><th>Default/Expr.</th><th>Identity</th><th>Comments</th>{locked ? null : <th />}</tr></thead>
          <tbody>
            {all.map((c, i) => {
              const isNew = i === rows.length;
              if (isNew && locked) return null;
              const identity = c.identity.generation !== "never";
              return (
                <tr key={i} data-column={isNew ? "(new)" : loaded[i].name}>
                  <td><input type="text" aria-label={isNew ? "Name of the new column" : `Name of ${loaded[i].name}`} placeholder={isNew ? "new column" : undefined} value={c.name} readOnly={locked} onChange={(e) => set(i, { name: e.target.value })} /></td>
                  <td><input type="checkbox" aria-label={`Generated ${label(c)}`} checked={c.generated} disabled={locked || identity || !isNew} onChange={(e) => set(i, { generated: e.target.checked })} /></td>
                  <td><input type="text" list="tazlo-column-types" aria-label={`Type of ${label(c)}`} value={c.type} readOnly={locked} onChange={(e) => pickType(e.target, i, e.target.value)} /></td>
                  <td><input type="checkbox" aria-label={`Nullable ${label(c)}`} checked={c.nullable && !identity} disabled={locked || identity} onChange={(e) => set(i, { nullable: e.target.checked })} /></td>
                  <td>
                    <button type="button" className="tazlo-link-button" aria-label={`Default of ${label(c)}`} disabled={locked || identity}
                      onClick={() => setEditing({ row: i, what: "expr" })}>{identity ? "—" : c.expr || "…"}</button>
                  </td>
                  <td>
                    <button type="button" className="tazlo-link-button" aria-label={`Identity of ${label(c)}`} disabled={locked || c.generated}
                      onClick={() => setEditing({ row: i, what: "identity" })}>{GENERATION_CAPTIONS[c.identity.generation]}</button>
                  </td>
                  <td>
                    <button type="button" className="tazlo-link-button" aria-label={`Comments of ${label(c)}`} disabled={locked}
                      onClick={() => setEditing({ row: i, what: "comment" })}>{c.comment || "…"}</button>
                  </td>
                  {locked ? null : (
                    <td>{isNew ? null : <button type="button" className="tazlo-button" aria-label={`Drop ${loaded[i].name}`} onClick={() => void drop(loaded[i])}>Drop</button>}</td>
                  )}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div className="tazlo-list-tools">
        <button type="button" className="tazlo-button" disabled={locked} title={locked ? "Change Column Order… (unlock editing first)" : undefined} onClick={() => setOrdering(true)}>Change Column Order…</button>
        <span style={{ flex: 1 }} />
        <button type="button" className="tazlo-button" disabled={!dirty} onClick={() => { setRows(loaded.map(copy)); setAdded(emptyColumn()); setError(null); }}>Cancel</button>
        <button type="button" className="tazlo-button" disabled={!dirty || locked} title="Run the changes in a transaction, check the result, then commit or roll back" onClick={() => void runPreview()}>Preview…</button>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!dirty || locked} onClick={() => void apply()}>Apply</button>
      </div>
      {editing && editingRow && editing.what === "identity" ? (
        <IdentityDialog value={editingRow.identity} onDone={(v) => { if (v) set(editing.row, { identity: v }); setEditing(null); }} />
      ) : editing && editingRow ? (
        <TextDialog
          title={editing.what === "comment" ? `Comments — ${label(editingRow)}` : editingRow.generated ? `Generated as — ${label(editingRow)}` : `Default value — ${label(editingRow)}`}
          value={editing.what === "comment" ? editingRow.comment : editingRow.expr}
          onDone={(v) => { if (v != null) set(editing.row, editing.what === "comment" ? { comment: v } : { expr: v }); setEditing(null); }} />
      ) : null}
      {preview ? (
        <PreviewDialog state={preview} onDone={(committed) => {
          setPreview(null);
          if (committed) done(preview.ran);
          else if (committed === false) setNote("Rolled back: nothing was changed. Your edits are still here.");
          else setError(preview.problem ?? "The transaction ended.");
        }} />
      ) : null}
      {ordering ? (
        <ChangeOrderDialog target={target} connection={connection} services={services}
          onClose={(text) => { setOrdering(false); if (text) { setNote(text); setAgain((x) => x + 1); services.ddlRan?.(connection); } }} />
      ) : null}
    </div>
  );
}
