// A light, movable window listing a table's or view's columns with their keys,
// for reading and copying column names.
import { useEffect, useMemo, useRef, useState } from "react";
import { CircleHelp, Key, Link, X } from "lucide-react";
import { openHelpTopic } from "../../shell/services/helpTopics";
import {
  cells, columnQuery, columnsOf, copyCells, copyNames, copyTable, describeRows, HEADERS, keyQuery, keysOf, shownRows,
  type DescribeRow, type Order,
} from "./describeModel";
import { openProperties as openPropertiesOf } from "./open";
import { openDescribe, useObjectWindows, type DescribeTarget, type WindowServices } from "./store";

interface Answer {
  results: { rows?: (string | null)[][] }[];
}
const rowsOf = (a: Answer) => a.results[a.results.length - 1]?.rows ?? [];
const TYPE_CAPTIONS = { TABLE: "Table", VIEW: "View", "MATERIALIZED VIEW": "Materialized view" } as const;
const GROUPS = { TABLE: "tables", VIEW: "views", "MATERIALIZED VIEW": "materializedViews" } as const;

type Edge = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";
const EDGES: Edge[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];
interface Box { x: number; y: number; width: number; height: number }

/** The box after a drag of (dx, dy): moved, or resized from an edge, at least 800 × 220 (or the workspace). */
export function dragged(start: Box, dx: number, dy: number, mode: "move" | Edge, ws: { w: number; h: number }): Box {
  if (mode === "move")
    return { ...start, x: Math.min(Math.max(0, start.x + dx), Math.max(0, ws.w - start.width)), y: Math.min(Math.max(0, start.y + dy), Math.max(0, ws.h - start.height)) };
  const minW = Math.min(800, ws.w), minH = Math.min(220, ws.h);
  let { x, y, width, height } = start;
  if (mode.includes("e")) width = Math.min(Math.max(minW, start.width + dx), ws.w - x);
  if (mode.includes("s")) height = Math.min(Math.max(minH, start.height + dy), ws.h - y);
  if (mode.includes("w")) {
    const right = start.x + start.width;
    x = Math.min(Math.max(0, start.x + dx), right - minW);
    width = right - x;
  }
  if (mode.includes("n")) {
    const bottom = start.y + start.height;
    y = Math.min(Math.max(0, start.y + dy), bottom - minH);
    height = bottom - y;
  }
  return { x, y, width, height };
}

/** Columns kept per connection, type and name while the program runs. */
const kept = new Map<string, { rows: DescribeRow[]; keyProblem: string | null }>();

export function DescribeWindow({ target, services, index }: { target: DescribeTarget; services: WindowServices; index: number }) {
  const key = `${target.connection.id}\n${target.type}\n${target.schema}.${target.name}`;
  const [data, setData] = useState(kept.get(key) ?? null);
  const [error, setError] = useState<string | null>(null);
  const [order, setOrder] = useState<Order>("defined");
  const [filter, setFilter] = useState("");
  const [commas, setCommas] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<[number, number] | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const filterRef = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const workspace = () => ({ w: window.innerWidth, h: window.innerHeight });
  const [box, setBox] = useState(() => {
    const { w, h } = workspace();
    const width = Math.min(880, w), height = Math.min(420, h);
    const off = 28 * (index % 6);
    return { x: Math.max(0, w - width - 12 - off), y: 12 + off, width, height };
  });

  const load = async () => {
    setError(null);
    try {
      const c = target.connection;
      const columns = columnsOf(rowsOf(await services.call<Answer>("execute_query", { connection: c, sql: columnQuery(target.schema, target.name), binds: {}, maxRows: 20000 })));
      let keyProblem: string | null = null;
      let keys: ReturnType<typeof keysOf> = [];
      try {
        keys = keysOf(rowsOf(await services.call<Answer>("execute_query", { connection: c, sql: keyQuery(target.schema, target.name), binds: {}, maxRows: 20000 })));
      } catch (e) {
        keyProblem = `keys could not be read: ${(e instanceof Error ? e.message : String(e)).split("\n")[0]}`;
      }
      const next = { rows: describeRows(columns, keys), keyProblem };
      kept.set(key, next);
      setData(next);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };
  useEffect(() => void load(), [key]);

  const rows = useMemo(() => shownRows(data?.rows ?? [], filter, order), [data, filter, order]);
  const close = () => useObjectWindows.setState((s) => ({ describes: s.describes.filter((d) => d.id !== target.id) }));
  const copy = async (text: string, what: string) => {
    await services.copyText(text);
    setNote(`Copied ${what}.`);
  };
  const copySelection = () =>
    selected.size ? void copy(copyCells(rows, selected, commas), selected.size === 1 ? "1 cell" : `${selected.size} cells`) : void copy(copyNames(rows, commas), "the column names");

  const pick = (r: number, c: number, e: React.MouseEvent) => {
    const k = `${r}:${c}`;
    if (e.shiftKey && anchor) {
      const next = new Set<string>();
      for (let i = Math.min(anchor[0], r); i <= Math.max(anchor[0], r); i++)
        for (let j = Math.min(anchor[1], c); j <= Math.max(anchor[1], c); j++) next.add(`${i}:${j}`);
      setSelected(next);
      return;
    }
    setAnchor([r, c]);
    if (e.ctrlKey) setSelected((s) => { const n = new Set(s); if (n.has(k)) n.delete(k); else n.add(k); return n; });
    else setSelected(new Set([k]));
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const inFilter = e.target === filterRef.current;
    if (e.ctrlKey && e.key.toLowerCase() === "f") {
      e.preventDefault();
      filterRef.current?.focus();
    } else if (e.ctrlKey && e.key.toLowerCase() === "a" && !inFilter) {
      e.preventDefault();
      setSelected(new Set(rows.flatMap((_, r) => HEADERS.map((__, c) => `${r}:${c}`))));
    } else if (e.ctrlKey && e.key.toLowerCase() === "c" && !inFilter) {
      e.preventDefault();
      copySelection();
    } else if (e.key === "Escape") {
      e.preventDefault();
      if (inFilter && filter) setFilter("");
      else if (selected.size) setSelected(new Set());
      else close();
    }
  };
  // moves by the header, resizes from its eight edges and corners; kept inside the workspace
  const drag = (e: React.PointerEvent, mode: "move" | Edge) => {
    if (mode === "move" && (e.target as HTMLElement).closest("button")) return;
    e.preventDefault();
    const start = { px: e.clientX, py: e.clientY, ...box };
    const move = (m: PointerEvent) => setBox(() => dragged(start, m.clientX - start.px, m.clientY - start.py, mode, workspace()));
    const up = () => { window.removeEventListener("pointermove", move); window.removeEventListener("pointerup", up); };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const pkCount = (data?.rows ?? []).filter((r) => r.pk).length;
  const openProperties = () =>
    void openPropertiesOf(target.connection, { group: GROUPS[target.type], name: target.name, schema: target.schema }, (t) => services.info(t));

  return (
    <div ref={root} className="tazlo-describe" role="dialog" aria-label={`Describe ${target.schema}.${target.name}`} data-testid="describe-window" tabIndex={-1}
      style={{ left: box.x, top: box.y, width: box.width, height: box.height }} onKeyDown={onKeyDown}>
      <div className="tazlo-describe-header" title="Drag to move" onPointerDown={(e) => drag(e, "move")}>
        <span className="tazlo-describe-type">{TYPE_CAPTIONS[target.type]}</span>
        <span className="tazlo-describe-title">Describe {target.schema}.{target.name}</span>
        <button type="button" className="tazlo-button" onClick={openProperties}>Open the Properties window</button>
        <button type="button" className="tazlo-button" onClick={() => void load()}>Reload</button>
        <button type="button" className="tazlo-button" title="Help (F1)" aria-label="Help"
          onClick={() => { if (!openHelpTopic("describe-window")) services.info("The user manual is not available yet."); }}><CircleHelp size={14} /></button>
        <button type="button" className="tazlo-button" title="Close (Esc)" aria-label="Close" onClick={close}><X size={14} /></button>
      </div>
      <div className="tazlo-describe-tools">
        <select aria-label="Order" value={order} onChange={(e) => setOrder(e.target.value as Order)}>
          <option value="defined">In the order the columns are defined in the table</option>
          <option value="name">By column name, from A to Z</option>
        </select>
        <input ref={filterRef} type="search" placeholder="Filter columns" aria-label="Filter columns" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <label><input type="checkbox" checked={commas} onChange={(e) => setCommas(e.target.checked)} /> with commas</label>
        <button type="button" className="tazlo-button" onClick={() => void copy(copyNames(rows, commas), "the column names")}>Copy names</button>
        <button type="button" className="tazlo-button" disabled={!selected.size} onClick={copySelection}>Copy selected cells</button>
        <button type="button" className="tazlo-button" onClick={() => void copy(copyTable(rows), "the table")}>Copy table</button>
      </div>
      <div className="tazlo-describe-grid">
        {error ? <div className="tazlo-error">{error}</div> : !data ? <div className="tazlo-panel-empty">Loading columns...</div> : !data.rows.length ? (
          <div className="tazlo-panel-empty">No columns found (the object may not exist, or you may not have access to it).</div>
        ) : (
          <table>
            <thead><tr>{HEADERS.map((h) => <th key={h}>{h}</th>)}</tr></thead>
            <tbody>
              {rows.map((r, i) => (
                <tr key={r.column.name} data-column={r.column.name}>
                  {cells(r).map((v, j) => (
                    <td key={j} className={selected.has(`${i}:${j}`) ? "tazlo-describe-selected" : undefined}
                      onMouseDown={(e) => { if (e.button === 0) pick(i, j, e); }}
                      onMouseEnter={(e) => { if (e.buttons === 1 && anchor) pick(i, j, { ...e, shiftKey: true } as React.MouseEvent); }}>
                      {j === 0 ? (
                        <>
                          {r.pk ? <span title={`Primary key ${r.pk}`}><Key size={13} aria-label="Primary key" /></span> : null}
                          {r.fks.map((f) => <span key={f.name} title={`Foreign key ${f.name}`}><Link size={13} aria-label="Foreign key" /></span>)}
                        </>
                      ) : j === 5 ? (
                        r.fks.map((f, k) => (
                          <span key={f.name}>{k ? ", " : ""}
                            <button type="button" className="tazlo-link-button" onClick={() => openDescribe({ schema: f.schema, name: f.table, type: "TABLE", connection: target.connection })}>{f.ref}</button>
                          </span>
                        ))
                      ) : v}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {data?.keyProblem ? <div className="tazlo-error">{data.keyProblem}</div> : null}
      </div>
      <div className="tazlo-describe-status" role="status">
        {rows.length} of {data?.rows.length ?? 0} columns{selected.size ? ` · ${selected.size} cells selected` : ""}{pkCount ? ` · primary key: ${pkCount} columns` : ""}{note ? ` · ${note}` : ""}
      </div>
      {EDGES.map((edge) => <div key={edge} className={`tazlo-describe-edge tazlo-describe-edge-${edge}`} onPointerDown={(e) => drag(e, edge)} />)}
    </div>
  );
}
