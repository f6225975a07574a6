// One detail list of the Properties window: a read-only grid, or a source text.
import { useEffect, useRef, useState } from "react";
import { joined, Preview } from "./apply";
import { PreviewDialog, type PreviewState } from "./PreviewDialog";
import type { Connection } from "../../connection/model";
import { renameStatements, canAdd, CHECK_COLUMNS, columnCaption, loadList, LIST_ROWS, setAddValue, shownAddStatement, shownColumn, type AddForm, type AddValues, type ListDef, type ListResult, type ListRow } from "./lists";
import type { PageRef } from "./model";
import { cacheKey, cached, optionsOf, remember, type WindowServices } from "./store";

const listCache = new Map<string, ListResult>();
/** Dragged column widths per list, kept until the interface is reloaded. */
const listWidths = new Map<string, Record<string, number>>();
export const MIN_COLUMN_WIDTH = 36;

/** A header cell whose right edge drags its width; a double-click resets every column. */
function HeaderCell({ caption, width, onWidth, onReset }: { caption: string; width?: number; onWidth(px: number): void; onReset(): void }) {
  const cell = useRef<HTMLTableCellElement>(null);
  const startDrag = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const from = e.clientX;
    const base = cell.current?.getBoundingClientRect().width ?? width ?? 80;
    const moveTo = (ev: MouseEvent) => onWidth(Math.max(MIN_COLUMN_WIDTH, Math.round(base + ev.clientX - from)));
    // mouse events: every pointer, and the desktop's automation, sends them
    const stop = () => { window.removeEventListener("mousemove", moveTo); window.removeEventListener("mouseup", stop); };
    window.addEventListener("mousemove", moveTo);
    window.addEventListener("mouseup", stop);
  };
  return (
    <th ref={cell} style={width ? { width, minWidth: width, maxWidth: width } : undefined}>
      <span className="tazlo-list-caption">{caption}</span>
      <span className="tazlo-list-resize" title="Drag to resize · double-click to reset all columns" onMouseDown={startDrag} onDoubleClick={onReset} />
    </th>
  );
}

function AddFormView({ form, target, connection, services, onAdd }: {
  form: AddForm; target: PageRef; connection: Connection; services: WindowServices; onAdd(values: AddValues, preview: boolean): Promise<boolean>;
}) {
  const [values, setValues] = useState<AddValues>({});
  const [choices, setChoices] = useState<Record<string, string[]>>({});
  const visible = form.fields.filter((f) => !f.visible || f.visible(values));
  const queries = visible.map((f) => (f.optionsQuery ? f.optionsQuery(values, target) : ""));
  useEffect(() => {
    visible.forEach((f, i) => {
      if (queries[i]) void optionsOf(services, connection, queries[i]).then((v) => setChoices((c) => ({ ...c, [f.key]: v })), () => {});
    });
  }, [queries.join("\n")]);
  return (
    <form className="tazlo-list-add" onSubmit={(e) => { e.preventDefault(); void onAdd(values, false).then((ok) => ok && setValues({})); }}>
      {visible.map((f) => {
        const options = f.options ?? f.optionsFor?.(target) ?? choices[f.key];
        const id = `add-${f.key}`;
        const value = values[f.key];
        return (
          <label key={f.key} htmlFor={id}>
            {f.caption}
            {f.multiple ? (
              <select id={id} multiple value={(value as string[]) ?? []} onChange={(e) => setValues(setAddValue(form, values, f.key, [...e.target.selectedOptions].map((o) => o.value)))}>
                {(options ?? []).map((o) => <option key={o} value={o}>{o}</option>)}
              </select>
            ) : options ? (
              <select id={id} value={(value as string) ?? ""} onChange={(e) => setValues(setAddValue(form, values, f.key, e.target.value))}>
                <option value="" />
                {options.map((o) => <option key={o} value={o}>{o}</option>)}
              </select>
            ) : (
              <input id={id} type={f.secret ? "password" : "text"} autoComplete={f.secret ? "new-password" : undefined} placeholder={f.placeholder} value={(value as string) ?? ""} onChange={(e) => setValues(setAddValue(form, values, f.key, e.target.value))} />
            )}
          </label>
        );
      })}
      <button type="submit" className="tazlo-button" disabled={!canAdd(form, values)}>Add</button>
    </form>
  );
}

export function ListTab({ list, target, connection, services, reloads, locked, onOpen, onDirty }: {
  list: ListDef; target: PageRef; connection: Connection; services: WindowServices; reloads: number; locked: boolean; onOpen(ref: PageRef | null): void; onDirty?(dirty: boolean): void;
}) {
  const [widths, setWidths] = useState<Record<string, number>>(listWidths.get(list.id) ?? {});
  const setWidth = (column: string, px: number) => setWidths((w) => { const next = { ...w, [column]: px }; listWidths.set(list.id, next); return next; });
  const resetWidths = () => { listWidths.delete(list.id); setWidths({}); };
  const [preview, setPreview] = useState<(PreviewState & { done: string }) | null>(null);
  const [again, setAgain] = useState(0);
  const [names, setNames] = useState<Record<number, string>>({});
  const key = cacheKey(connection.id, target, list.id);
  const [result, setResult] = useState<ListResult | null>(listCache.get(key) ?? null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const generation = useRef(0);
  useEffect(() => {
    const mine = ++generation.current;
    setError(null);
    void loadList(services, connection, list, target).then(
      (r) => {
        if (mine !== generation.current) return;
        listCache.set(key, r);
        // the shared cache bounds how many lists are kept
        remember(key, { row: null, columns: r.columns });
        if (listCache.size > 300) for (const k of listCache.keys()) if (!cached(k)) listCache.delete(k);
        setResult(r);
      },
      (e) => mine === generation.current && setError(e instanceof Error ? e.message : String(e)),
    );
    setNames({});
  }, [key, reloads, again]);

  // changes of a list run at once, each behind the guard, and re-read the list
  const run = async (build: () => string | string[], done: string, how: { preview?: boolean; shown?: () => string } = {}): Promise<boolean> => {
    let sql: string;
    let shown: string;
    let statements: string[];
    try {
      const built = build();
      statements = Array.isArray(built) ? built : [built];
      sql = statements.length > 1 ? joined(statements) : statements[0];
      shown = how.shown ? how.shown() : sql;
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return false;
    }
    // the guard shows the statement with any secret masked; only the call carries it
    if (!(await services.guard(connection, shown, { windowTitle: "Properties" }))) return false;
    if (how.preview) {
      const p = new Preview(services, connection);
      const problem = await p.start(statements);
      if (problem && p.intact) {
        setNote(null);
        setError(problem);
        return false;
      }
      setPreview({ preview: p, ran: statements.length, problem, done });
      return true;
    }
    try {
      await services.call("execute_query", { connection, sql, binds: {}, maxRows: 1 });
      setNote(done);
      setError(null);
      services.ddlRan?.(connection);
    } catch (e) {
      setNote(null);
      setError(e instanceof Error ? e.message : String(e));
      return false;
    }
    setAgain((n) => n + 1);
    return true;
  };
  const rowOf = (r: string[]): ListRow => Object.fromEntries(result!.columns.map((c, i) => [c, r[i] ?? ""]));
  const renames = () => (result ? renameStatements(list, target, result.rows.map(rowOf), names) : []);
  const renameCount = result ? renames().length : 0;
  useEffect(() => onDirty?.(renameCount > 0), [renameCount]);
  const previewDialog = preview ? (
    <PreviewDialog state={preview} onDone={(committed) => {
      setPreview(null);
      if (committed) {
        setNote(preview.done);
        setError(null);
        services.ddlRan?.(connection);
        setAgain((n) => n + 1);
      } else if (committed === false) setNote("Rolled back: nothing was changed. Your edits are still here.");
      else setError(preview.problem ?? "The transaction ended.");
    }} />
  ) : null;
  const addForm = !locked && list.add && result && !list.source ? (
    <AddFormView form={list.add} target={target} connection={connection} services={services}
      onAdd={(v, preview) => run(() => list.add!.statement(target, v), `Added to ${list.caption}.`, { preview, shown: () => shownAddStatement(list.add!, target, v) })} />
  ) : null;
  const drop = async (row: ListRow) => {
    const name = row[list.nameKey ?? result!.columns[0]] ?? "";
    const message = `Drop "${name}" from ${list.caption.toLowerCase()}? This cannot be undone.`;
    if (await services.confirm({ message, confirmText: "Drop", cancelText: "Cancel" })) await run(() => list.drop!(target, row), `Dropped ${name}.`);
  };

  const lower = list.caption.toLowerCase();
  if (error && !result) return <div className="tazlo-error" role="alert">{error}</div>;
  if (!result) return <div className="tazlo-panel-empty">Loading {lower}...</div>;
  if (list.source) {
    const text = result.rows[0]?.[0] ?? "";
    return (
      <div className="tazlo-list-source" data-list={list.id}>
        <div className="tazlo-list-tools">
          <button type="button" className="tazlo-button" onClick={() => void services.copyText(text).then(() => setNote("Copied to clipboard."))}>Copy to clipboard</button>
          {note ? <span role="status">{note}</span> : null}
        </div>
        <pre>{text}</pre>
      </div>
    );
  }
  if (!result.rows.length)
    return (
      <div data-list={list.id}>
        {addForm}
        {error ? <div className="tazlo-error" role="alert">{error}</div> : null}
        {note ? <div role="status">{note}</div> : null}
        <div className="tazlo-panel-empty">No {lower} found.</div>
        {previewDialog}
      </div>
    );
  const shown = result.columns.map((c, i) => [c, i] as const).filter(([c]) => shownColumn(c));
  const editing = !locked && (list.drop || list.actions?.length);
  return (
    <div className="tazlo-list" data-list={list.id}>
      {addForm}
      {error ? <div className="tazlo-error" role="alert">{error}</div> : null}
      {note ? <div role="status">{note}</div> : null}
      <table>
        <thead><tr>{shown.map(([c]) => <HeaderCell key={c} caption={columnCaption(c, list.id)} width={widths[c]} onWidth={(px) => setWidth(c, px)} onReset={resetWidths} />)}{editing ? <th /> : null}</tr></thead>
        <tbody>
          {result.rows.map((r, i) => {
            const row = rowOf(r);
            return (
              <tr key={i} data-row={row[list.nameKey ?? ""] ?? i}
                title={list.rowObject ? "Double-click to open its properties" : undefined}
                onDoubleClick={list.rowObject ? () => onOpen(list.rowObject!(row, target)) : undefined}>
                {shown.map(([c, j]) => {
                  const toggle = list.toggles?.[c];
                  if (toggle && !locked)
                    return (
                      <td key={c}>
                        <input type="checkbox" aria-label={`${columnCaption(c)} for ${row[list.nameKey ?? ""] ?? ""}`} checked={r[j] === "Y"}
                          onChange={(e) => { const on = e.target.checked; void run(() => toggle(target, row, on), `${columnCaption(c)} updated.`); }} />
                      </td>
                    );
                  if (list.rename && c === list.nameKey && !locked)
                    return (
                      <td key={c}>
                        <input type="text" aria-label={`Name of ${r[j]}`} value={names[i] ?? r[j]} onChange={(e) => setNames((n) => ({ ...n, [i]: e.target.value }))} />
                      </td>
                    );
                  if (CHECK_COLUMNS.has(c) && (r[j] === "Y" || r[j] === "N"))
                    return <td key={c}><input type="checkbox" aria-label={`${columnCaption(c, list.id)} of ${row[list.nameKey ?? ""] ?? i}`} checked={r[j] === "Y"} disabled readOnly /></td>;
                  return <td key={c}>{r[j]}</td>;
                })}
                {editing ? (
                  <td className="tazlo-list-actions">
                    {(list.actions ?? []).filter((a) => a.when(row)).map((a) => (
                      <button key={a.id} type="button" className="tazlo-button" onClick={() => void run(() => a.statement(target, row), `${a.caption}d ${row[list.nameKey ?? ""] ?? ""}.`)}>{a.caption}</button>
                    ))}
                    {list.drop ? <button type="button" className="tazlo-button" onClick={() => void drop(row)}>Drop</button> : null}
                  </td>
                ) : null}
              </tr>
            );
          })}
        </tbody>
      </table>
      {list.rename && !locked ? (
        <div className="tazlo-list-tools">
          <button type="button" className="tazlo-button" disabled={!renames().length} onClick={() => setNames({})}>Cancel</button>
          <button type="button" className="tazlo-button" disabled={!renames().length} title="Run the changes in a transaction, check the result, then commit or roll back"
            onClick={() => void run(renames, `Applied ${renames().length} change${renames().length === 1 ? "" : "s"}.`, { preview: true })}>Preview…</button>
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!renames().length}
            onClick={() => void run(renames, `Applied ${renames().length} change${renames().length === 1 ? "" : "s"}.`)}>Apply</button>
        </div>
      ) : null}
      {previewDialog}
      {result.cut ? <div className="tazlo-list-cut" role="status">Only the first {LIST_ROWS.toLocaleString("en")} rows are shown.</div> : null}
    </div>
  );
}
