// The Table Data Editor window: a page of one table with each row's ctid, a
// filter builder, sort, distinct values, an edited copy of every row and a
// commit of all changes as one batch.
import { useEffect, useMemo, useRef, useState } from "react";
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { DialogFrame } from "../shell/services/DialogFrame";
import { copyText } from "../shell/services/desktop";
import { setStatus, showError } from "../shell/services/messages";
import { shellExtensions } from "../shell/services/extensions";
import { openContextMenu } from "../shell/services/contextMenu";
import { openSqlWindow, updateWindow } from "../shell/services/windowManager";
import type { TableDataStart } from "../grid/view/tableDataOpener";
import { RichEditor } from "../grid/view/RichEditor";
import { richKindOf } from "../grid/values/literals";
import { onTableChanged } from "./events";
import {
  ALL_COLUMN_OPERATORS, CHANGES_NOTE, DISTINCT_PAGE, FOREIGN_KEYS_SQL, FilterError, OPERATOR_LABELS, RELATION_SQL, COLUMN_INFO_SQL,
  checkMessage, checkRows, checkValue, columnsOf, commitBatch, commitStatements, copyLines, countSql, distinctSql, distinctTotalsSql,
  filterSql, isDirty, isGroupable, isSortable, orderSql, pageSql,
  type FilterCondition, type FilterOperator, type ParentRef, type SortItem, type TdColumn, type TdRow,
} from "./model";
import { quoteIdent } from "../grid/edit/statements";
import { tableRef } from "./model";
import { Lock, LockOpen } from "lucide-react";
import "./tabledata.css";

interface Page {
  columns: string[];
  rows: string[][];
  nulls: number[][];
  hasNextPage: boolean;
}
interface Batch { results: { rows: (string | null)[][] }[] }

let editorCount = 0;
const EMPTY_FILTER: FilterCondition[] = [{ connector: "and", column: "*", operator: "contains", value: "" }];
const plural = (n: number, w: string) => `${n} ${w}${n === 1 ? "" : "s"}`;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function TableDataWindow({ window: w, connection }: WindowViewProps) {
  const start = (w.start ?? {}) as Partial<TableDataStart>;
  if (!start.table) return <div className="tazlo-placeholder">No table to edit.</div>;
  // brought back from the last session before its connection is open again
  if (!connection) return <div className="tazlo-placeholder" data-part="not-connected">Connect to the database of {w.title} to edit its rows.</div>;
  const setReadOnly = (on: boolean) => {
    const { readOnly: _was, ...rest } = start;
    updateWindow(w.id, { start: { ...rest, ...(on ? { readOnly: true } : {}) } });
  };
  return <TableDataEditor windowId={w.id} connection={connection} schema={start.schema ?? ""} table={start.table} readOnly={!!start.readOnly} readCtid onReadOnly={setReadOnly} />;
}

export function TableDataEditor({ windowId, connection, schema: givenSchema, table: givenTable, readOnly: askedReadOnly, readCtid, onDirty, onReadOnly }: {
  windowId: string; connection: Connection; schema: string; table: string; readOnly: boolean; readCtid: boolean;
  /** Told when the editor starts or stops holding uncommitted edits (for a host that is not a window). */
  onDirty?(dirty: boolean): void;
  /** Given by a host that lets the user turn the editor read-only and back. */
  onReadOnly?(on: boolean): void;
}) {
  const sessions = useMemo(() => {
    const key = `data-editor-${++editorCount}-${Date.now().toString(36)}`;
    return { rows: `${connection.id}:${key}:rows`, count: `${connection.id}:${key}:count` };
  }, [connection.id]);
  // a relation other than a table (a view, a foreign table) is only read
  const [rel, setRel] = useState<{ schema: string; table: string; changeable: boolean } | null>(null);
  const readOnly = askedReadOnly || (!!rel && !rel.changeable);
  const [columns, setColumns] = useState<TdColumn[]>([]);
  const [fks, setFks] = useState<Record<string, ParentRef[]>>({});
  const [rows, setRows] = useState<TdRow[]>([]);
  const [page, setPage] = useState(0);
  const [hasNext, setHasNext] = useState(false);
  const [status, setLine] = useState("");
  const [loading, setLoading] = useState(false);
  // a read replaces the rows: a row added before it answers would be lost
  const [rowsRead, setRowsRead] = useState(false);
  const [filter, setFilter] = useState<FilterCondition[]>(EMPTY_FILTER);
  const [applied, setApplied] = useState("");
  const [badge, setBadge] = useState<string | null>(null);
  const [sort, setSort] = useState<SortItem[]>([]);
  const [editing, setEditing] = useState<{ key: string; col: string } | null>(null);
  // the text of the cell being edited, which Commit takes as it stands
  const pendingEdit = useRef<{ key: string; col: string; text: string } | null>(null);
  const [rich, setRich] = useState<{ key: string; col: string } | null>(null);
  const [sel, setSel] = useState<{ rects: { r0: number; r1: number; c0: number; c1: number }[]; anchor: { r: number; c: number } | null }>({ rects: [], anchor: null });
  const [changesShown, setChangesShown] = useState<string | null>(null);
  const [distinct, setDistinct] = useState<string | null>(null);
  const [lookup, setLookup] = useState<ParentRef | null>(null);
  const readSeq = useRef(0);
  const newCount = useRef(0);
  const dragging = useRef(false);

  const dirty = rows.some(isDirty);
  useEffect(() => { if (readOnly) setEditing(null); }, [readOnly]);
  useEffect(() => { updateWindow(windowId, { dataEditorEdits: dirty }); onDirty?.(dirty); }, [dirty]);
  useEffect(() => () => {
    void call("close_worksheet_session", { sessionId: sessions.rows, commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
    void call("close_worksheet_session", { sessionId: sessions.count, commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
  }, []);

  // Metadata: the table, its columns and its foreign keys.
  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const q = (sql: string, binds: Record<string, string>) => call<Batch>("execute_query", { connection, sql, binds, maxRows: 10000 }).then((b) => b.results[0]?.rows ?? []);
        const found = await q(RELATION_SQL, { tbl: givenTable, sch: givenSchema });
        if (!found.length) throw new Error(`${givenSchema ? givenSchema + "." : ""}${givenTable} is not a table you can see.`);
        const r = { schema: found[0][0] ?? "", table: found[0][1] ?? givenTable, changeable: found[0][2] === "table" };
        const cols = columnsOf(await q(COLUMN_INFO_SQL, { tbl: r.table, sch: r.schema }));
        if (!live) return;
        setRel(r);
        setColumns(cols);
        setFilter(EMPTY_FILTER);
        setSort([]);
        setSel({ rects: [], anchor: null });
        try {
          const refs: Record<string, ParentRef[]> = {};
          for (const x of await q(FOREIGN_KEYS_SQL, { tbl: r.table, sch: r.schema }))
            (refs[x[0] ?? ""] ??= []).push({ schema: x[1] ?? "", table: x[2] ?? "", column: x[3] ?? "", constraint: x[4] ?? "" });
          if (live) setFks(refs);
        } catch {
          void call("write_app_log", { level: "warn", message: "Foreign keys of the table could not be read" }).catch(() => {}); // the log is where failures go: there is nowhere left to report this one
        }
        await read(r, cols, 0, "", "");
      } catch (e) {
        showError(errorText(e));
      }
    })();
    return () => { live = false; };
  }, [givenSchema, givenTable]);

  useEffect(() => onTableChanged((cid, s, t) => {
    if (cid !== connection.id || !rel || s !== rel.schema || t !== rel.table) return;
    if (rows.some(isDirty)) setLine("Rows were imported into this table. Commit or revert your changes, then Refresh to see them.");
    else void read(rel, columns, page, applied, orderSql(sort, columns));
  }), [rel, rows, columns, page, applied, sort]);

  async function read(r: typeof rel = rel, _cols = columns, p = page, where = applied, order = orderSql(sort, columns), count = false): Promise<boolean> {
    if (!r) return false;
    const seq = ++readSeq.current;
    setLoading(true);
    try {
      const answer = await call<Page>("execute_query_page", { connection, sql: pageSql(r.schema, r.table, readCtid && r.changeable, where, order), page: p, sessionId: sessions.rows });
      if (seq !== readSeq.current) return false;
      setRows(answer.rows.map((cells, i) => {
        const nulls = new Set(answer.nulls[i] ?? []);
        const rowid = nulls.has(0) ? null : cells[0];
        const original: Record<string, string> = {};
        answer.columns.slice(1).forEach((name, j) => { original[name] = nulls.has(j + 1) ? "" : cells[j + 1]; });
        // A ctid repeats across partitions and inherited children: the key is the row's place.
        return { key: `row-${seq}-${i}`, rowid, original, values: { ...original }, isNew: false, markedForDelete: false };
      }));
      setHasNext(answer.hasNextPage);
      setPage(p);
      setApplied(where);
      setEditing(null);
      if (count) {
        setBadge("Filtered");
        if (where) void call<Batch>("execute_query", { connection, sql: countSql(r.schema, r.table, where), sessionId: sessions.count })
          .then((b) => { if (seq === readSeq.current) { const n = Number(b.results[0]?.rows[0]?.[0] ?? 0); setBadge(`${n.toLocaleString("en-US")} matching row${n === 1 ? "" : "s"}`); } })
          .catch(() => {}); // the count is extra: the badge stays "Filtered"
      }
      return true;
    } catch (e) {
      if (seq !== readSeq.current) return false;
      const m = errorText(e);
      if (/57014|cancel/i.test(m)) setLine("Stopped: the database cancelled the query. The rows shown are those from before.");
      else showError(m);
      return false;
    } finally {
      if (seq === readSeq.current) {
        setLoading(false);
        setRowsRead(true);
      }
    }
  }

  const stop = () => {
    void call("cancel_worksheet_execution", { sessionId: sessions.rows }).catch(() => {}); // a statement that has ended has nothing to cancel
    void call("cancel_worksheet_execution", { sessionId: sessions.count }).catch(() => {}); // a statement that has ended has nothing to cancel
  };

  const applyFilter = () => {
    let where: string;
    try { where = filterSql(filter, columns); } catch (e) { showError(e instanceof FilterError ? e.message : errorText(e)); return; }
    if (!where) { setBadge(null); void read(rel, columns, 0, "", orderSql(sort, columns)); return; }
    void read(rel, columns, 0, where, orderSql(sort, columns), true);
  };
  const clearFilter = () => { setFilter(EMPTY_FILTER); setBadge(null); void read(rel, columns, 0, "", orderSql(sort, columns)); };

  const sortBy = (name: string, how: "asc" | "desc" | "cycle" | "clear", add: boolean) => {
    if (rows.some(isDirty)) { setLine("Commit or revert your changes first: sorting reads the rows again."); return; }
    let next: SortItem[];
    if (how === "clear") next = [];
    else {
      const at = sort.find((s) => s.column === name);
      const desc = how === "cycle" ? (at ? (at.descending ? null : true) : false) : how === "desc";
      const others = add ? sort.filter((s) => s.column !== name) : [];
      next = desc === null ? others : add && at ? sort.map((s) => (s.column === name ? { ...s, descending: desc } : s)) : [...others, { column: name, descending: desc }];
    }
    setSort(next);
    void read(rel, columns, 0, applied, orderSql(next, columns));
  };

  const cellEditable = (r: TdRow, c: TdColumn) => !readOnly && !r.markedForDelete && !c.generated && !(c.identity === "a" && !r.isNew);
  const setValue = (key: string, name: string, v: string) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, values: { ...r.values, [name]: v } } : r)));
  const addRow = () => {
    const key = `new-${++newCount.current}`;
    const empty = Object.fromEntries(columns.map((c) => [c.name, ""]));
    setRows((rs) => [...rs, { key, rowid: null, original: { ...empty }, values: { ...empty }, isNew: true, markedForDelete: false }]);
    const first = columns.find((c) => !c.generated);
    if (first) setEditing({ key, col: first.name });
  };
  const selectedRows = (): number[] => {
    const set = new Set<number>();
    for (const r of sel.rects) for (let i = r.r0; i <= r.r1; i++) set.add(i);
    return [...set].filter((i) => i < rows.length).sort((a, b) => a - b);
  };
  const toggleDelete = (indexes: number[], mark: boolean) =>
    setRows((rs) => rs.flatMap((r, i) => (!indexes.includes(i) ? [r] : r.isNew && mark ? [] : [{ ...r, markedForDelete: mark }])));

  const build = (list: TdRow[]): { statements: string[]; buildError: string | null } => {
    try {
      return { statements: rel ? commitStatements(list, columns, rel.schema, rel.table) : [], buildError: null };
    } catch (e) {
      return { statements: [], buildError: errorText(e) };
    }
  };
  const { statements, buildError } = build(rows);
  const changedRows = rows.filter(isDirty).length;

  const commit = async () => {
    if (!rel || readOnly) return;
    // a cell still being edited counts: its text is applied first
    const p = editing && pendingEdit.current?.key === editing.key && pendingEdit.current.col === editing.col ? pendingEdit.current : null;
    const current = p ? rows.map((r) => (r.key === p.key ? { ...r, values: { ...r.values, [p.col]: p.text } } : r)) : rows;
    if (p) {
      setRows(current);
      setEditing(null);
      pendingEdit.current = null;
    }
    const problems = checkRows(current, columns);
    if (problems.length) { showError(checkMessage(problems)); return; }
    const built = p ? build(current) : { statements, buildError };
    if (built.buildError) { showError(built.buildError); return; }
    if (!built.statements.length) { setLine("No changes to save."); return; }
    const sql = commitBatch(built.statements);
    const guard = shellExtensions().guard;
    if (connection && guard && !(await guard(connection, sql, { windowTitle: title, script: built.statements.length > 1 }))) return;
    try {
      await call("execute_query", { connection, sql });
    } catch (e) {
      showError(errorText(e));
      return;
    }
    const n = built.statements.length;
    setLine(`Saved ${plural(n, "change")}.`);
    setStatus(`Saved ${plural(n, "change")}.`);
    setChangesShown(null);
    await read();
  };

  const copy = async (headers: boolean) => {
    const rs = selectedRows();
    if (!rs.length) return;
    const cols = [...new Set(sel.rects.flatMap((r) => Array.from({ length: r.c1 - r.c0 + 1 }, (_, k) => r.c0 + k)))].sort((a, b) => a - b);
    const inside = (ri: number, ci: number) => sel.rects.some((r) => ri >= r.r0 && ri <= r.r1 && ci >= r.c0 && ci <= r.c1);
    const lines = rs.map((ri) => cols.map((ci) => (inside(ri, ci) ? rows[ri].values[columns[ci].name] ?? "" : "")));
    if (headers) lines.unshift(cols.map((ci) => columns[ci].name));
    if (await copyText(copyLines(lines))) setLine(`${rs.length} row(s) copied to the clipboard`);
  };

  const onCellDown = (e: React.MouseEvent, ri: number, ci: number) => {
    if (e.button !== 0) return;
    const one = { r0: ri, r1: ri, c0: ci, c1: ci };
    if (e.shiftKey && sel.anchor) {
      const a = sel.anchor;
      const rect = { r0: Math.min(a.r, ri), r1: Math.max(a.r, ri), c0: Math.min(a.c, ci), c1: Math.max(a.c, ci) };
      setSel({ rects: [...sel.rects.slice(0, -1), rect], anchor: a });
    } else if (e.ctrlKey) setSel({ rects: [...sel.rects, one], anchor: { r: ri, c: ci } });
    else setSel({ rects: [one], anchor: { r: ri, c: ci } });
    dragging.current = true;
  };
  const onCellEnter = (ri: number, ci: number) => {
    if (!dragging.current || !sel.anchor) return;
    const a = sel.anchor;
    setSel({ rects: [...sel.rects.slice(0, -1), { r0: Math.min(a.r, ri), r1: Math.max(a.r, ri), c0: Math.min(a.c, ci), c1: Math.max(a.c, ci) }], anchor: a });
  };
  useEffect(() => { const up = () => (dragging.current = false); window.addEventListener("mouseup", up); return () => window.removeEventListener("mouseup", up); }, []);

  const onKey = (e: React.KeyboardEvent) => {
    if (editing) return;
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && e.key.toLowerCase() === "c") { e.preventDefault(); void copy(e.shiftKey); }
    else if (ctrl && e.key.toLowerCase() === "a") { e.preventDefault(); setSel({ rects: [{ r0: 0, r1: rows.length - 1, c0: 0, c1: columns.length - 1 }], anchor: { r: 0, c: 0 } }); }
    else if ((e.key === "F2" || e.key === "Enter") && sel.anchor) {
      e.preventDefault();
      const r = rows[sel.anchor.r];
      const c = columns[sel.anchor.c];
      if (r && c && cellEditable(r, c)) setEditing({ key: r.key, col: c.name });
    }
  };

  const headerMenu = (e: React.MouseEvent, c: TdColumn) => {
    e.preventDefault();
    const sortable = isSortable(c.type);
    const refs = fks[c.name] ?? [];
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: "Sort Ascending", disabled: !sortable, action: () => sortBy(c.name, "asc", false) },
      { kind: "item", label: "Sort Descending", disabled: !sortable, action: () => sortBy(c.name, "desc", false) },
      { kind: "item", label: "Add to Sort, Ascending", disabled: !sortable, action: () => sortBy(c.name, "asc", true) },
      { kind: "item", label: "Add to Sort, Descending", disabled: !sortable, action: () => sortBy(c.name, "desc", true) },
      { kind: "item", label: "Clear Sort", disabled: !sort.length, action: () => sortBy(c.name, "clear", false) },
      { kind: "separator" },
      { kind: "item", label: "Distinct Values (with Count)…", action: () => (isGroupable(c.type) ? setDistinct(c.name) : showError(`${c.name} is a ${c.type} column: its values cannot be grouped.`)) },
      ...refs.map((r) => ({ kind: "item" as const, label: refs.length > 1 ? `Lookup Values: ${r.table} (${r.constraint})…` : `Lookup Values: ${r.table}…`, action: () => setLookup(r) })),
    ]);
  };
  const rowMenu = (e: React.MouseEvent, ri: number) => {
    e.preventDefault();
    const picked = selectedRows().includes(ri) ? selectedRows() : [ri];
    const marked = picked.filter((i) => rows[i]?.markedForDelete);
    openContextMenu(e.clientX, e.clientY, [
      marked.length
        ? { kind: "item", label: `Undo Delete (${plural(marked.length, "row")})`, action: () => toggleDelete(marked, false) }
        : { kind: "item", label: `Delete ${picked.length} Row${picked.length === 1 ? "" : "s"}`, disabled: readOnly, action: () => toggleDelete(picked, true) },
      { kind: "item", label: "Copy", shortcut: "Ctrl+C", action: () => void copy(false) },
      { kind: "item", label: "Copy with Headers", shortcut: "Ctrl+Shift+C", action: () => void copy(true) },
    ]);
  };

  const title = rel ? `${rel.schema}.${rel.table}` : givenTable;
  const inSel = (ri: number, ci: number) => sel.rects.some((r) => ri >= r.r0 && ri <= r.r1 && ci >= r.c0 && ci <= r.c1);
  const columnNames = columns.map((c) => c.name);

  return (
    <div className="td-root" data-table={title} onKeyDown={onKey} tabIndex={-1}>
      <div className="td-toolbar" role="toolbar" aria-label="Table data">
        <button type="button" className="tazlo-button" disabled={readOnly || !columns.length || !rowsRead || loading} onClick={addRow}>Add row</button>
        <button type="button" className="tazlo-button" disabled={readOnly} onClick={() => void commit()} title={changedRows ? `Commit ${plural(changedRows, "changed row")}` : "Commit (no changes)"}>
          {changedRows ? `Commit ${plural(changedRows, "changed row")}` : "Commit (no changes)"}
        </button>
        <button type="button" className="tazlo-button" title="View changes as SQL: the exact statements Commit runs" disabled={!changedRows}
          onClick={() => (buildError ? showError(buildError) : setChangesShown(statements.join(";\n\n") + (statements.length ? ";" : "")))}>Changes as SQL</button>
        <button type="button" className="tazlo-button" title="Revert: discard the changes that are not committed" disabled={!dirty} onClick={() => void read()}>Revert</button>
        <button type="button" className="tazlo-button" title="Refresh (query the table again)" onClick={() => void read()}>Refresh</button>
        <button type="button" className="tazlo-button" title="Stop" disabled={!loading} onClick={stop}>Stop</button>
        <span className="td-pager">
          <button type="button" className="tazlo-button" aria-label="Previous page" disabled={page === 0 || dirty} onClick={() => void read(rel, columns, page - 1)}>‹</button>
          Page {page + 1}
          <button type="button" className="tazlo-button" aria-label="Next page" disabled={!hasNext || dirty} onClick={() => void read(rel, columns, page + 1)}>›</button>
        </span>
        {badge && <span className="td-badge" title={`Database filter:\nwhere ${applied}`}>{badge}</span>}
        {onReadOnly && (
          <button type="button" className="tazlo-button" data-part="read-only" aria-pressed={readOnly} disabled={!!rel && !rel.changeable}
            title={rel && !rel.changeable ? `${title} is not a table: its rows are only read here` : readOnly ? "Read-only: click to allow changes to the rows" : "Make this window read-only"}
            onClick={() => (!readOnly && dirty ? setLine("Commit or revert your changes first.") : onReadOnly(!readOnly))}>
            {readOnly ? <Lock size={14} /> : <LockOpen size={14} />} Read-only
          </button>
        )}
        <span className="td-title">{title}</span>
      </div>
      <div className="td-filter" role="group" aria-label="Filter">
        {filter.map((f, i) => (
          <div className="td-cond" key={i}>
            {i > 0 ? (
              <select aria-label="Connector" value={f.connector} onChange={(e) => setFilter(filter.map((x, j) => (j === i ? { ...x, connector: e.target.value as "and" | "or" } : x)))}>
                <option value="and">and</option><option value="or">or</option>
              </select>
            ) : <span className="td-where">where</span>}
            <select aria-label="Filter column" value={f.column} onChange={(e) => setFilter(filter.map((x, j) => (j === i ? { ...x, column: e.target.value, operator: e.target.value === "*" && !ALL_COLUMN_OPERATORS.includes(x.operator) ? "contains" : x.operator } : x)))}>
              <option value="*">All columns</option>
              {columnNames.map((n) => <option key={n} value={n}>{n}</option>)}
              <option value="">Custom WHERE…</option>
            </select>
            {f.column !== "" && (
              <select aria-label="Filter operator" value={f.operator} onChange={(e) => setFilter(filter.map((x, j) => (j === i ? { ...x, operator: e.target.value as FilterOperator } : x)))}>
                {(f.column === "*" ? ALL_COLUMN_OPERATORS : (Object.keys(OPERATOR_LABELS) as FilterOperator[])).map((o) => <option key={o} value={o}>{OPERATOR_LABELS[o]}</option>)}
              </select>
            )}
            {(f.column === "" || (f.operator !== "isNull" && f.operator !== "isNotNull")) && (
              <input aria-label={f.column === "" ? "WHERE text" : "Filter value"} className={f.column === "" ? "td-custom" : ""} list={f.column === "" ? `td-cols-${windowId}` : undefined}
                value={f.value} placeholder={f.column === "" ? "a condition in SQL" : "value"}
                onChange={(e) => setFilter(filter.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))}
                onKeyDown={(e) => { if (e.key === "Enter") applyFilter(); }} />
            )}
            {filter.length > 1 && <button type="button" className="tazlo-button" aria-label="Remove condition" onClick={() => setFilter(filter.filter((_, j) => j !== i))}>✕</button>}
          </div>
        ))}
        <datalist id={`td-cols-${windowId}`}>{columnNames.map((n) => <option key={n} value={`t."${n.replace(/"/g, '""')}"`} />)}</datalist>
        <button type="button" className="tazlo-button" onClick={() => setFilter([...filter, { connector: "and", column: "*", operator: "contains", value: "" }])}>Add condition</button>
        <button type="button" className="tazlo-button tazlo-button-primary" onClick={applyFilter}>Apply filter</button>
        <button type="button" className="tazlo-button" onClick={clearFilter}>Clear</button>
      </div>
      <div className="td-grid">
        <table>
          <thead>
            <tr>
              <th className="td-rowhdr" />
              {columns.map((c, ci) => {
                const s = sort.findIndex((x) => x.column === c.name);
                const ro = c.generated ? " (generated: read-only)" : c.identity === "a" ? " (identity, always generated: read-only)" : "";
                return (
                  <th key={c.name} data-col={c.name} title={`${c.type}${c.pkPosition ? ", primary key" : ""}${ro}`}
                    onClick={(e) => (e.button === 0 && isSortable(c.type) ? sortBy(c.name, "cycle", e.shiftKey) : undefined)} onContextMenu={(e) => headerMenu(e, c)}
                    onMouseDown={(e) => { if (e.button === 0 && e.ctrlKey) setSel({ rects: [...sel.rects, { r0: 0, r1: rows.length - 1, c0: ci, c1: ci }], anchor: { r: 0, c: ci } }); }}>
                    {c.pkPosition ? "🔑 " : ""}{c.name}
                    {s >= 0 && <span className="td-sort">{sort[s].descending ? " ▼" : " ▲"}{sort.length > 1 ? s + 1 : ""}</span>}
                    <div className="td-type">{c.type}</div>
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {rows.map((r, ri) => (
              <tr key={r.key} className={r.markedForDelete ? "td-deleted" : r.isNew ? "td-new" : isDirty(r) ? "td-changed" : ""}>
                <th className="td-rowhdr" onMouseDown={(e) => { const rect = { r0: ri, r1: ri, c0: 0, c1: columns.length - 1 }; setSel({ rects: e.ctrlKey ? [...sel.rects, rect] : [rect], anchor: { r: ri, c: 0 } }); }} onContextMenu={(e) => rowMenu(e, ri)}>
                  {r.isNew ? "+" : r.markedForDelete ? "✕" : ri + 1}
                </th>
                {columns.map((c, ci) => {
                  const v = r.values[c.name] ?? "";
                  const changed = v !== (r.original[c.name] ?? "");
                  const problem = changed || r.isNew ? checkValue(c, v) : null;
                  const isEditing = editing?.key === r.key && editing.col === c.name;
                  const ro = c.generated ? " (generated: read-only)" : c.identity === "a" && !r.isNew ? " (identity, always generated: read-only)" : "";
                  const kind = richKindOf(c.type);
                  return (
                    <td key={c.name} className={(inSel(ri, ci) ? "td-sel " : "") + (changed ? "td-cell-changed " : "") + (problem ? "td-invalid " : "") + (v === "" ? "td-null" : "")}
                      title={(problem ?? (v.length > 40 ? v.slice(0, 1000) : c.name)) + ro}
                      onMouseDown={(e) => onCellDown(e, ri, ci)} onMouseEnter={() => onCellEnter(ri, ci)} onContextMenu={(e) => rowMenu(e, ri)}
                      onDoubleClick={() => { if (cellEditable(r, c)) setEditing({ key: r.key, col: c.name }); }}>
                      {isEditing ? (
                        c.enumLabels.length && !c.type.endsWith("[]") ? (
                          <select autoFocus aria-label={`${c.name} value`} value={v} onChange={(e) => { setValue(r.key, c.name, e.target.value); setEditing(null); }} onBlur={() => setEditing(null)}>
                            <option value="">(null)</option>
                            {c.enumLabels.map((l) => <option key={l} value={l}>{l}</option>)}
                          </select>
                        ) : (
                          <span className="td-edit">
                            <CellInput value={v} label={`${c.name} value`} onText={(t) => void (pendingEdit.current = { key: r.key, col: c.name, text: t })}
                              onDone={(t) => { pendingEdit.current = null; if (t !== null) setValue(r.key, c.name, t); setEditing(null); }} />
                            {kind && <button type="button" className="td-rich" title="Open the value editor" onMouseDown={(e) => { e.preventDefault(); setRich({ key: r.key, col: c.name }); }}>…</button>}
                          </span>
                        )
                      ) : v === "" ? "(null)" : v}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
        {!rows.length && !loading && <div className="td-empty">No rows.</div>}
      </div>
      <div className="td-status" role="status" aria-label="Table data status">{loading ? "Reading…" : status}</div>
      {rich && (() => {
        const r = rows.find((x) => x.key === rich.key);
        const c = columns.find((x) => x.name === rich.col);
        if (!r || !c) return null;
        return (
          <RichEditor title={c.name} type={c.type} kind={richKindOf(c.type)!} value={r.values[c.name] || null} readOnly={!cellEditable(r, c)}
            onCancel={() => setRich(null)} onOk={(v) => { setValue(r.key, c.name, v ?? ""); setRich(null); setEditing(null); }} />
        );
      })()}
      {changesShown !== null && (
        <DialogFrame title="Changes as SQL" width={760} onClose={() => setChangesShown(null)} footer={
          <>
            <button type="button" className="tazlo-button" onClick={() => void copyText(changesShown)}>Copy</button>
            <button type="button" className="tazlo-button" onClick={() => { openSqlWindow({ text: changesShown, title: `Changes to ${rel?.table ?? ""}` }); setChangesShown(null); }}>Open in SQL Window</button>
            <button type="button" className="tazlo-button" onClick={() => setChangesShown(null)}>Close</button>
            <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => void commit()}>Commit</button>
          </>
        }>
          <p className="td-note">{CHANGES_NOTE}</p>
          <pre className="tv-pre" aria-label="Statements">{changesShown}</pre>
        </DialogFrame>
      )}
      {lookup && <LookupValues connection={connection} sessionId={sessions.rows} parent={lookup} onClose={() => setLookup(null)} />}
      {distinct && rel && (
        <DistinctValues connection={connection} schema={rel.schema} table={rel.table} column={distinct} where={applied} onClose={() => setDistinct(null)} />
      )}
    </div>
  );
}

function CellInput({ value, label, onDone, onText }: { value: string; label: string; onDone(v: string | null): void; onText?(v: string): void }) {
  const [t, setT] = useState(value);
  useEffect(() => {
    onText?.(value);
  }, []);
  return (
    <input autoFocus aria-label={label} value={t} onChange={(e) => { setT(e.target.value); onText?.(e.target.value); }} onBlur={() => onDone(t)}
      onKeyDown={(e) => { e.stopPropagation(); if (e.key === "Enter") onDone(t); if (e.key === "Escape") onDone(null); }} />
  );
}

function DistinctValues({ connection, schema, table, column, where, onClose }: { connection: Connection; schema: string; table: string; column: string; where: string; onClose(): void }) {
  const [byValue, setByValue] = useState(false);
  const [page, setPage] = useState(0);
  const [list, setList] = useState<(string | null)[][]>([]);
  const [totals, setTotals] = useState<[number, number] | null>(null);
  const [find, setFind] = useState("");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    call<Batch>("execute_query", { connection, sql: distinctSql(schema, table, column, where, byValue, page), maxRows: DISTINCT_PAGE })
      .then((b) => { if (live) setList((old) => (page ? [...old, ...(b.results[0]?.rows ?? [])] : b.results[0]?.rows ?? [])); })
      .catch((e) => live && setError(errorText(e)));
    return () => { live = false; };
  }, [byValue, page]);
  useEffect(() => {
    call<Batch>("execute_query", { connection, sql: distinctTotalsSql(schema, table, column, where) })
      .then((b) => setTotals([Number(b.results[0]?.rows[0]?.[0] ?? 0), Number(b.results[0]?.rows[0]?.[1] ?? 0)]))
      .catch((e) => setError(errorText(e)));
  }, []);
  const shown = list.filter((r) => (r[0] ?? "NULL").toLowerCase().includes(find.toLowerCase()));
  const copy = () => void copyText([`${column}\tCount\tPercent`, ...shown.map((r) => `${r[0] ?? ""}\t${r[1]}\t${r[2]}`)].join("\r\n"));
  return (
    <DialogFrame title={`Distinct values of ${column}`} label="Distinct values" width={560} onClose={onClose} footer={
      <>
        <span className="tv-info">{totals ? `${plural(totals[0], "distinct value")} in ${plural(totals[1], "row")}${where ? " · filtered rows only" : ""}` : ""}</span>
        <button type="button" className="tazlo-button" onClick={copy}>Copy</button>
        <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose}>Close</button>
      </>
    }>
      <div className="tr-bar">
        <select aria-label="Order" value={byValue ? "value" : "count"} onChange={(e) => { setByValue(e.target.value === "value"); setPage(0); }}>
          <option value="count">Most rows first</option>
          <option value="value">By value</option>
        </select>
        <input aria-label="Filter values" placeholder="Filter" value={find} onChange={(e) => setFind(e.target.value)} />
      </div>
      {error && <div className="tv-error">{error}</div>}
      <div className="td-distinct">
        <table>
          <thead><tr><th>{column}</th><th>Count</th><th>Percent</th></tr></thead>
          <tbody>{shown.map((r, i) => <tr key={i}><td className={r[0] === null ? "td-null" : ""}>{r[0] ?? "(null)"}</td><td>{r[1]}</td><td>{r[2]}</td></tr>)}</tbody>
        </table>
        {list.length === (page + 1) * DISTINCT_PAGE && <button type="button" className="tazlo-button" onClick={() => setPage(page + 1)}>More values</button>}
      </div>
    </DialogFrame>
  );
}

function LookupValues({ connection, sessionId, parent, onClose }: { connection: Connection; sessionId: string; parent: ParentRef; onClose(): void }) {
  const [page, setPage] = useState(0);
  const [data, setData] = useState<{ columns: string[]; rows: string[][]; nulls: number[][]; more: boolean } | null>(null);
  const [find, setFind] = useState("");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const sql = `select * from ${tableRef(parent.schema, parent.table)} order by ${quoteIdent(parent.column)}`;
    call<Page>("execute_query_page", { connection, sql, page, pageSize: DISTINCT_PAGE, sessionId })
      .then((p) => setData((old) => ({ columns: p.columns, rows: [...(page && old ? old.rows : []), ...p.rows], nulls: [...(page && old ? old.nulls : []), ...p.nulls], more: p.hasNextPage })))
      .catch((e) => setError(errorText(e)));
  }, [page]);
  const marked = data?.columns.indexOf(parent.column) ?? -1;
  const shown = (data?.rows ?? []).map((r, i) => [r, i] as const).filter(([r]) => !find || r.some((c) => c.toLowerCase().includes(find.toLowerCase())));
  return (
    <DialogFrame title={`Lookup values: ${parent.schema}.${parent.table}`} label="Lookup values" width={640} onClose={onClose} footer={
      <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose}>Close</button>
    }>
      <div className="tr-bar"><input aria-label="Filter rows" placeholder="Filter" value={find} onChange={(e) => setFind(e.target.value)} /></div>
      {error && <div className="tv-error">{error}</div>}
      {data && !data.rows.length && <div className="tv-note">The lookup table is empty.</div>}
      {data && data.rows.length > 0 && !shown.length && <div className="tv-note">No rows match the filter.</div>}
      <div className="td-distinct">
        <table>
          <thead><tr>{data?.columns.map((c, i) => <th key={i} className={i === marked ? "td-marked" : ""}>{i === marked ? "→ " : ""}{c}</th>)}</tr></thead>
          <tbody>{shown.map(([r, i]) => (
            <tr key={i}>{r.map((c, j) => <td key={j} className={(j === marked ? "td-marked " : "") + (data!.nulls[i]?.includes(j) ? "td-null" : "")}>{data!.nulls[i]?.includes(j) ? "(null)" : c}</td>)}</tr>
          ))}</tbody>
        </table>
        {data?.more && <button type="button" className="tazlo-button" onClick={() => setPage(page + 1)}>More rows</button>}
      </div>
    </DialogFrame>
  );
}
