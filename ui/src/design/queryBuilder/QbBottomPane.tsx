// The Query Builder's lower pane: the fields grid, the SQL and the preview.
import type { RefObject } from "react";
import { AGGREGATES, type Aggregate, type Field, type Query } from "./queryModel";
import { PREVIEW_ROWS, type QbState } from "./QueryBuilderWindow";

const DEFAULT_HEIGHT = 260;

export function QbBottomPane({ state: s, sql, update, split }: {
  state: QbState; sql: string; update(patch: Partial<QbState> | ((s: QbState) => Partial<QbState>)): void; split: RefObject<HTMLDivElement | null>;
}) {
  const q = s.query;
  const setFields = (fn: (f: Field[]) => Field[]) => update((st) => ({ query: { ...st.query, fields: fn(st.query.fields) } }));
  const setField = (id: string, patch: Partial<Field>) => setFields((fs) => fs.map((f) => (f.id === id ? { ...f, ...patch } : f)));
  const move = (i: number, d: number) => setFields((fs) => {
    const next = [...fs];
    [next[i], next[i + d]] = [next[i + d], next[i]];
    return next;
  });
  const drag = (e: React.PointerEvent) => {
    const area = split.current;
    if (!area) return;
    e.preventDefault();
    const moveTo = (ev: PointerEvent) => {
      const r = area.getBoundingClientRect();
      update({ bottomHeight: Math.max(100, Math.min(r.height - 120, r.bottom - ev.clientY)) });
    };
    const up = () => {
      window.removeEventListener("pointermove", moveTo);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", moveTo);
    window.addEventListener("pointerup", up);
  };
  const tabs: [QbState["tab"], string][] = [["columns", `Columns (${q.fields.length})`], ["sql", "SQL"], ["results", "Results"]];
  return (
    <>
      <div className="tazlo-qb-splitter" title="Drag to resize; double-click to restore" onPointerDown={drag} onDoubleClick={() => update({ bottomHeight: null })} />
      <div className="tazlo-qb-bottom" style={{ height: s.bottomHeight ?? DEFAULT_HEIGHT }}>
        <div className="tazlo-qb-tabs" role="tablist">
          {tabs.map(([id, label]) => (
            <button key={id} type="button" role="tab" data-tab={id} aria-selected={s.tab === id} className={"tazlo-qb-tab" + (s.tab === id ? " active" : "")} onClick={() => update({ tab: id })}>{label}</button>
          ))}
        </div>
        <div className="tazlo-qb-tabbody">
          {s.tab === "columns" && <FieldsGrid q={q} setField={setField} move={move} remove={(id) => setFields((fs) => fs.filter((f) => f.id !== id))} />}
          {s.tab === "sql" && <pre className="tazlo-qb-sql" data-testid="qb-sql">{sql || "-- Add tables and tick columns to build the query."}</pre>}
          {s.tab === "results" && <Results state={s} sql={sql} />}
        </div>
      </div>
    </>
  );
}

function FieldsGrid({ q, setField, move, remove }: { q: Query; setField(id: string, p: Partial<Field>): void; move(i: number, d: number): void; remove(id: string): void }) {
  if (!q.fields.length) return <div className="tazlo-panel-empty">Tick columns in the tables above to add them to the query.</div>;
  return (
    <table className="tazlo-design-grid" data-testid="qb-fields">
      <thead><tr><th title="Shown in the result">Show</th><th>Column</th><th>Alias</th><th>Aggregate</th><th>Sort</th><th>Condition</th><th /></tr></thead>
      <tbody>
        {q.fields.map((f, i) => (
          <tr key={f.id} data-field={f.id}>
            <td><input type="checkbox" title="Shown in the result" checked={f.output} onChange={(e) => setField(f.id, { output: e.target.checked })} /></td>
            <td>{f.id}</td>
            <td><input className="tazlo-input" aria-label="Alias" value={f.alias} onChange={(e) => setField(f.id, { alias: e.target.value })} /></td>
            <td>
              <select aria-label="Aggregate" value={f.aggregate} onChange={(e) => setField(f.id, { aggregate: e.target.value as Aggregate })}>
                <option value="">—</option>
                {AGGREGATES.map((a) => <option key={a} value={a}>{a}</option>)}
              </select>
            </td>
            <td>
              <select aria-label="Sort" value={f.sort} onChange={(e) => setField(f.id, { sort: e.target.value as Field["sort"] })}>
                <option value="">—</option><option value="ASC">Ascending</option><option value="DESC">Descending</option>
              </select>
            </td>
            <td><input className="tazlo-input" aria-label="Condition" title="> 100, LIKE 'A%', IS NULL, IN (1, 2) or a value (= value)" placeholder="e.g. > 100"
              value={f.criteria} onChange={(e) => setField(f.id, { criteria: e.target.value })} /></td>
            <td>
              <button type="button" className="tazlo-button" disabled={i === 0} onClick={() => move(i, -1)}>Move up</button>
              <button type="button" className="tazlo-button" disabled={i === q.fields.length - 1} onClick={() => move(i, 1)}>Move down</button>
              <button type="button" className="tazlo-button" onClick={() => remove(f.id)}>Remove from the query</button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Results({ state: s, sql }: { state: QbState; sql: string }) {
  const p = s.preview;
  if (!p) return <div className="tazlo-panel-empty">Click Run to see the first {PREVIEW_ROWS} rows.</div>;
  return (
    <div className="tazlo-qb-results" data-testid="qb-results">
      {p.sql !== sql && <div className="tazlo-design-warning">The query changed since this run: click Run again.</div>}
      <table className="tazlo-design-grid">
        <thead><tr>{p.columns.map((c, i) => <th key={i}>{c}</th>)}</tr></thead>
        <tbody>{p.rows.map((r, i) => <tr key={i}>{r.map((v, j) => <td key={j} className={v === null ? "tazlo-design-muted" : undefined}>{v ?? "(null)"}</td>)}</tr>)}</tbody>
      </table>
      <div className="tazlo-qb-count" role="status">
        {p.rows.length} {p.rows.length === 1 ? "row" : "rows"}{p.more ? " shown; there are more (Open in SQL Window to fetch them all)" : ""}
      </div>
    </div>
  );
}
