// One detail list of the Properties window: a read-only grid, or a source text.
import { useEffect, useRef, useState } from "react";
import type { Connection } from "../../connection/model";
import { columnCaption, loadList, LIST_ROWS, shownColumn, type ListDef, type ListResult } from "./lists";
import type { PageRef } from "./model";
import { cacheKey, cached, remember, type WindowServices } from "./store";

const listCache = new Map<string, ListResult>();

export function ListTab({ list, target, connection, services, reloads }: {
  list: ListDef; target: PageRef; connection: Connection; services: WindowServices; reloads: number;
}) {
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
  }, [key, reloads]);

  const lower = list.caption.toLowerCase();
  if (error) return <div className="tazlo-error" role="alert">{error}</div>;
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
  if (!result.rows.length) return <div className="tazlo-panel-empty" data-list={list.id}>No {lower} found.</div>;
  const shown = result.columns.map((c, i) => [c, i] as const).filter(([c]) => shownColumn(c));
  return (
    <div className="tazlo-list" data-list={list.id}>
      <table>
        <thead><tr>{shown.map(([c]) => <th key={c}>{columnCaption(c)}</th>)}</tr></thead>
        <tbody>
          {result.rows.map((r, i) => (
            <tr key={i}>{shown.map(([c, j]) => <td key={c}>{r[j]}</td>)}</tr>
          ))}
        </tbody>
      </table>
      {result.cut ? <div className="tazlo-list-cut" role="status">Only the first {LIST_ROWS.toLocaleString("en")} rows are shown.</div> : null}
    </div>
  );
}
