// The geometry map: the shapes of a column drawn on their own coordinates,
// a shape's row and WKT on click.
import { useMemo, useState } from "react";
import { DialogFrame } from "../shell/services/DialogFrame";
import { wkt } from "./ewkb";
import { isAreal, MAP_HEIGHT, MAP_MARGIN, MAP_WIDTH, mapModel, mapStatus, pathOf, pointsOf, projection } from "./mapData";
import type { ChartRequest } from "./open";
import "./charts.css";

export function MapDialog({ request, onClose }: { request: ChartRequest; onClose(): void }) {
  const [column, setColumn] = useState(request.geometry[0] ?? 0);
  const [selected, setSelected] = useState<number | null>(null);
  const model = useMemo(() => mapModel(request.rows, column), [request.rows, column]);
  const proj = useMemo(() => projection(model), [model]);
  const sel = selected !== null ? model.shapes[selected] : undefined;
  const left = MAP_MARGIN, right = MAP_WIDTH - MAP_MARGIN, top = MAP_MARGIN, bottom = MAP_HEIGHT - MAP_MARGIN;
  const fmt = (v: number) => String(Number(v.toPrecision(6)));
  return (
    <DialogFrame
      title={`Map: ${request.title}`}
      width={1260}
      onClose={onClose}
      helpTopic="result-grid"
      footer={<button type="button" className="tazlo-button tazlo-button-primary" data-autofocus onClick={onClose}>Close</button>}
    >
      {request.geometry.length > 1 && (
        <label className="tc-geometry">Geometry
          <select aria-label="Geometry" value={column} onChange={(e) => { setColumn(Number(e.target.value)); setSelected(null); }}>
            {request.geometry.map((c) => <option key={c} value={c}>{request.columns[c]}</option>)}
          </select>
        </label>
      )}
      <div className="tc-map-layout">
        <svg className="tc-map" viewBox={`0 0 ${MAP_WIDTH} ${MAP_HEIGHT}`} width={MAP_WIDTH} height={MAP_HEIGHT} role="img" aria-label="Geometry map">
          <rect width={MAP_WIDTH} height={MAP_HEIGHT} fill="var(--tazlo-surface, #fff)" />
          <g className="tc-axes" fontSize={10} fill="var(--tazlo-text-muted, #656d76)">
            {proj.xTicks.filter((t) => t >= proj.bounds.minX && t <= proj.bounds.maxX).map((t) => {
              const [x] = proj.at([t, proj.bounds.minY]);
              return <g key={"x" + t}><line x1={x} x2={x} y1={top} y2={bottom} stroke="var(--tazlo-border, #d6d9de)" strokeDasharray="2 3" /><text x={x} y={bottom + 14} textAnchor="middle">{fmt(t)}</text></g>;
            })}
            {proj.yTicks.filter((t) => t >= proj.bounds.minY && t <= proj.bounds.maxY).map((t) => {
              const [, y] = proj.at([proj.bounds.minX, t]);
              return <g key={"y" + t}><line x1={left} x2={right} y1={y} y2={y} stroke="var(--tazlo-border, #d6d9de)" strokeDasharray="2 3" /><text x={left - 4} y={y + 3} textAnchor="end">{fmt(t)}</text></g>;
            })}
          </g>
          {model.shapes.map((s, i) => {
            const on = i === selected;
            const stroke = on ? "var(--tazlo-chart-2, #e8590c)" : "var(--tazlo-chart-1, #2f6fdb)";
            const d = pathOf(s.shape, proj.at);
            return (
              <g key={i} className="tc-shape" data-row={s.row + 1} onClick={() => setSelected(i)} style={{ cursor: "pointer" }}>
                {d && <path d={d} fill={isAreal(s.shape) ? stroke : "none"} fillOpacity={isAreal(s.shape) ? (on ? 0.45 : 0.25) : 0} fillRule="evenodd" stroke={stroke} strokeWidth={on ? 2.5 : 1.5} />}
                {pointsOf(s.shape).map((p, k) => {
                  const [x, y] = proj.at(p);
                  return <circle key={k} cx={x} cy={y} r={4} fill={stroke} />;
                })}
              </g>
            );
          })}
        </svg>
        <aside className="tc-map-panel" aria-label="Selected shape">
          {sel ? (
            <>
              <h3>{`Row ${sel.row + 1}`}</h3>
              <table className="tc-row">
                <tbody>
                  {request.columns.map((c, i) => i !== column && (
                    <tr key={i}><th>{c}</th><td>{request.rows[sel.row][i] ?? "NULL"}</td></tr>
                  ))}
                </tbody>
              </table>
              <label className="tc-wkt">WKT<textarea readOnly value={wkt(sel.shape)} aria-label="WKT" /></label>
            </>
          ) : <p className="tc-muted">Click a shape to see its row.</p>}
        </aside>
      </div>
      <p className="tc-note" role="status">{mapStatus(model)}</p>
      {model.errors.map((e) => <p key={e} className="tc-muted">{e}</p>)}
    </DialogFrame>
  );
}
