// The Chart dialog: settings, the drawn chart, Copy image and the exports.
import { useMemo, useRef, useState } from "react";
import { writeBinaryFile, writeExportText } from "../exports/io";
import { DialogFrame } from "../shell/services/DialogFrame";
import { saveFileDialog, defaultFolder } from "../shell/services/desktop";
import { setStatus, showError } from "../shell/services/messages";
import {
  AGGREGATES, CHART_TYPES, chartData, chartFileName, chartTitle, defaultSettings, MAX_SERIES, rowsNote, SORTS, withType,
  type ChartSettings, type ChartType,
} from "./chartData";
import { ChartView } from "./ChartView";
import { copyPng, pngOf, surfaceColour, svgText } from "./images";
import type { ChartRequest } from "./open";
import "./charts.css";

export function ChartDialog({ request, onClose }: { request: ChartRequest; onClose(): void }) {
  const [s, setS] = useState<ChartSettings>(() => defaultSettings(request));
  const svg = useRef<SVGSVGElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const data = useMemo(() => chartData(request, s), [request, s]);
  const title = chartTitle(request, s);
  const set = (p: Partial<ChartSettings>) => setS((old) => ({ ...old, ...p }));
  const scatter = s.type === "scatter";
  const numberCols = request.columns.map((_, i) => i).filter((i) => request.kinds[i] === "number");

  const copyImage = async () => {
    try {
      if (!area.current) throw new Error("The chart is not shown.");
      await copyPng(await pngOf(area.current, 2, surfaceColour()));
      setStatus("Chart copied as an image.");
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e));
    }
  };
  const exportAs = async (kind: "png" | "svg") => {
    try {
      if (!svg.current || !area.current) throw new Error("The chart is not shown.");
      const name = chartFileName(title, kind);
      const path = await saveFileDialog({
        title: "Export the chart",
        defaultPath: defaultFolder("exports", name) ?? name,
        filters: [{ name: kind === "png" ? "PNG image" : "SVG image", extensions: [kind] }],
      });
      if (!path) return;
      if (kind === "png") await writeBinaryFile(path, await pngOf(area.current, 2, surfaceColour()));
      else await writeExportText(path, svgText(svg.current), "utf8", "lf");
      setStatus(`Chart exported to ${path}`);
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e));
    }
  };

  const toggleY = (c: number, on: boolean) => {
    if (scatter) return set({ ys: on ? [c] : [] });
    const ys = on ? [...s.ys.filter((y) => y !== c), c].slice(0, MAX_SERIES) : s.ys.filter((y) => y !== c);
    set({ ys });
  };

  return (
    <DialogFrame
      title={`Chart: ${request.title}`}
      width={1060}
      onClose={onClose}
      helpTopic="result-grid"
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => void copyImage()}>Copy image</button>
          <button type="button" className="tazlo-button" onClick={() => void exportAs("png")}>Export PNG…</button>
          <button type="button" className="tazlo-button" onClick={() => void exportAs("svg")}>Export SVG…</button>
          <button type="button" className="tazlo-button tazlo-button-primary" data-autofocus onClick={onClose}>Close</button>
        </>
      }
    >
      <div className="tc-layout">
        <div className="tc-options" role="group" aria-label="Chart settings">
          <label>Chart type
            <select aria-label="Chart type" value={s.type} onChange={(e) => {
              const type = e.target.value as ChartType;
              setS((old) => withType(request, old, type));
            }}>
              {CHART_TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
            </select>
          </label>
          <label>{scatter ? "X (numbers)" : "Category"}
            <select aria-label={scatter ? "X (numbers)" : "Category"} value={s.x} onChange={(e) => set({ x: Number(e.target.value) })}>
              {request.columns.map((c, i) => (!scatter || request.kinds[i] === "number") && <option key={i} value={i}>{c}</option>)}
            </select>
          </label>
          <fieldset className="tc-values">
            <legend>{scatter ? "Y (numbers)" : `Values (up to ${MAX_SERIES})`}</legend>
            {numberCols.length === 0 && <p className="tc-muted">The result has no number column.</p>}
            {numberCols.map((c) => (
              <label key={c} className="tc-check">
                <input type={scatter ? "radio" : "checkbox"} name="tc-y" checked={s.ys.includes(c)} disabled={!scatter && !s.ys.includes(c) && s.ys.length >= MAX_SERIES}
                  onChange={(e) => toggleY(c, e.target.checked)} />
                {request.columns[c]}
              </label>
            ))}
          </fieldset>
          {!scatter && (
            <>
              <label>Aggregate
                <select aria-label="Aggregate" value={s.aggregate} onChange={(e) => set({ aggregate: e.target.value as ChartSettings["aggregate"] })}>
                  {AGGREGATES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                </select>
              </label>
              <label>Sort
                <select aria-label="Sort" value={s.sort} onChange={(e) => set({ sort: e.target.value as ChartSettings["sort"] })}>
                  {SORTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                </select>
              </label>
              <label>{s.type === "pie" ? "Slices (the rest: Other)" : "Categories shown"}
                <input type="number" min={2} max={500} value={s.limit} aria-label={s.type === "pie" ? "Slices (the rest: Other)" : "Categories shown"}
                  onChange={(e) => set({ limit: Math.max(2, Math.min(500, Number(e.target.value) || 2)) })} />
              </label>
            </>
          )}
          <p className="tc-note" role="note">{rowsNote(request.rows.length, data, s.type)}</p>
        </div>
        <div className="tc-area" ref={area}>
          <div className="tc-title">{title}</div>
          <ChartView ref={svg} type={s.type} data={data} title={title} xName={request.columns[s.x] ?? ""} yName={request.columns[s.ys[0]] ?? ""} />
        </div>
      </div>
    </DialogFrame>
  );
}
