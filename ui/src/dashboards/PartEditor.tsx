// The part editor: label, type, order, width, metric, columns, parameters, format.
import { useState } from "react";
import { openToolWindow } from "../shell/services/windowManager";
import { PART_TYPES, nowIso, partProblems, type Part, type PartType, type Tab } from "./model";
import type { Metric } from "./metrics";
import { formatNumber } from "./parts";

export function PartEditor({ part, tab, metrics, isNew, onSave, onCancel }: { part: Part; tab: Tab; metrics: Metric[]; isNew: boolean; onSave: (p: Part) => void; onCancel: () => void }) {
  const [p, setP] = useState<Part>(part);
  const [tried, setTried] = useState(false);
  const kind = p.type === "topN" ? "ranking" : "value";
  const choices = metrics.filter((m) => m.kind === kind);
  const metric = metrics.find((m) => m.id === p.metricId);
  const cfg = p.config;
  const set = (patch: Partial<Part>) => setP({ ...p, ...patch });
  const setCfg = (patch: Partial<Part["config"]>) => setP({ ...p, config: { ...p.config, ...patch } });
  const others = { ...tab, parts: [...tab.parts.filter((x) => x.id !== p.id), p] };
  const problems = tried ? partProblems(others, p, metrics) : [];
  const problem = (field: string) => {
    const m = problems.find((x) => x.field === field)?.message;
    return m ? <div className="dash-field-problem">{m}</div> : null;
  };
  const numbers = metric?.columns.filter((c) => c.kind === "number") ?? [];
  return (
    <div className="dash-dialog-back">
      <div className="dash-dialog" role="dialog" aria-label={isNew ? "Add part" : `Part: ${part.label}`} data-help-topic="dashboards">
        <h3>{isNew ? "Add part" : `Part: ${part.label}`}</h3>
        <label>Part Label<input aria-label="Part Label" placeholder="Total Transactions" value={p.label} onChange={(e) => set({ label: e.target.value })} /></label>
        {problem("label")}
        <label>Part Type
          <select aria-label="Part Type" value={p.type} onChange={(e) => {
            const type = e.target.value as PartType;
            const fits = metric && metric.kind === (type === "topN" ? "ranking" : "value");
            set({ type, metricId: fits ? p.metricId : "" });
          }}>
            {PART_TYPES.map(([t, l]) => <option key={t} value={t}>{l}</option>)}
          </select>
        </label>
        <label>Order No<input aria-label="Order No" type="number" value={p.orderNo} onChange={(e) => set({ orderNo: Number(e.target.value) })} /></label>
        {problem("orderNo")}
        <label>Width (columns)<input aria-label="Width (columns)" type="number" min={1} max={tab.columns} value={p.span} onChange={(e) => set({ span: Number(e.target.value) })} /></label>
        {problem("span")}
        <label>Metric
          <select aria-label="Metric" value={p.metricId} onChange={(e) => setP({ ...p, metricId: e.target.value, config: { ...p.config, dimension: undefined, measure: undefined, valueColumn: undefined, params: {} } })}>
            <option value="">{choices.length ? "Choose…" : `No ${kind} metric in the library yet`}</option>
            {choices.map((m) => <option key={m.id} value={m.id}>{m.name}</option>)}
          </select>
        </label>
        {metric?.description && <div className="dash-note">{metric.description}</div>}
        <button onClick={() => openToolWindow("metricLibrary", "metric-library", "Metric Library", { select: p.metricId })}>Metric Library…</button>
        {problem("metricId")}
        {p.type !== "topN" && metric && (numbers.length > 1 || cfg.valueColumn) && (
          <label>Value column
            <select aria-label="Value column" value={cfg.valueColumn ?? ""} onChange={(e) => setCfg({ valueColumn: e.target.value || undefined })}>
              <option value="">The metric's ({metric.valueColumn || numbers[0]?.name || "first number column"})</option>
              {numbers.map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
            </select>
            <div className="dash-note">Cards showing other columns of this metric, with the same parameters, share one run of its query.</div>
          </label>
        )}
        {problem("valueColumn")}
        {p.type === "comparison" && (
          <label className="dash-check"><input type="checkbox" checked={cfg.higherIsBetter} onChange={(e) => setCfg({ higherIsBetter: e.target.checked })} />An increase is good (green); clear it when a decrease is good, such as for cancellations</label>
        )}
        {p.type === "topN" && metric && (
          metric.columns.length === 0 ? <div className="dash-note">Test the metric in the Metric Library once, so its columns can be chosen.</div> : (
            <>
              <label>Ranked by (dimension)
                <select aria-label="Ranked by (dimension)" value={cfg.dimension ?? ""} onChange={(e) => setCfg({ dimension: e.target.value || undefined })}>
                  <option value="">Choose…</option>
                  {metric.columns.map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
                </select>
              </label>
              {problem("dimension")}
              <label>Value (measure)
                <select aria-label="Aggregate" value={cfg.aggregate} onChange={(e) => setCfg({ aggregate: e.target.value as Part["config"]["aggregate"] })}>
                  {[["sum", "Sum of"], ["count", "Count of"], ["avg", "Average of"], ["min", "Minimum of"], ["max", "Maximum of"]].map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                </select>
                <select aria-label="Measure" value={cfg.measure ?? ""} onChange={(e) => setCfg({ measure: e.target.value || undefined })}>
                  <option value="">Choose…</option>
                  {(cfg.aggregate === "count" ? metric.columns : numbers).map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
                </select>
              </label>
              {problem("measure")}
              <label>Number of records (N)<input aria-label="Number of records (N)" type="number" min={1} value={cfg.n} onChange={(e) => setCfg({ n: Number(e.target.value) })} /></label>
              {problem("n")}
              <label>Order
                <select aria-label="Order" value={cfg.sort} onChange={(e) => setCfg({ sort: e.target.value === "asc" ? "asc" : "desc" })}>
                  <option value="desc">Largest first</option>
                  <option value="asc">Smallest first</option>
                </select>
              </label>
              <label className="dash-check"><input type="checkbox" checked={cfg.ties} onChange={(e) => setCfg({ ties: e.target.checked })} />Show rows tied with the N-th (the table may then have more than N rows; tied rows share a rank)</label>
            </>
          )
        )}
        {metric && metric.params.some((x) => x.role === "value") && (
          <fieldset><legend>The metric's parameters</legend>
            {metric.params.filter((x) => x.role === "value").map((x) => (
              <label key={x.name}>{x.label || x.name}
                <input aria-label={x.label || x.name} placeholder={x.type === "date" ? "YYYY-MM-DD" : undefined}
                  value={Object.prototype.hasOwnProperty.call(cfg.params, x.name) ? cfg.params[x.name] : x.defaultValue}
                  onChange={(e) => setCfg({ params: { ...cfg.params, [x.name]: e.target.value } })} />
                {problem(`param:${x.name}`)}
              </label>
            ))}
          </fieldset>
        )}
        <fieldset><legend>Number format</legend>
          <label>Decimals<input aria-label="Decimals" type="number" min={0} max={6} value={cfg.format.decimals} onChange={(e) => setCfg({ format: { ...cfg.format, decimals: Number(e.target.value) } })} /></label>
          <label className="dash-check"><input type="checkbox" checked={cfg.format.compact} onChange={(e) => setCfg({ format: { ...cfg.format, compact: e.target.checked } })} />Short (1.2K, 3.4M)</label>
          <label>Before<input aria-label="Before" placeholder="AED" value={cfg.format.prefix} onChange={(e) => setCfg({ format: { ...cfg.format, prefix: e.target.value } })} /></label>
          <label>After<input aria-label="After" placeholder="units" value={cfg.format.suffix} onChange={(e) => setCfg({ format: { ...cfg.format, suffix: e.target.value } })} /></label>
          <div className="dash-note">Example: {formatNumber(1234567.891, cfg.format)}</div>
        </fieldset>
        <div className="dash-footer">
          <button onClick={() => {
            setTried(true);
            if (partProblems(others, p, metrics).length) return;
            onSave({ ...p, label: p.label.trim(), modifiedAt: nowIso() });
          }}>OK</button>
          <button onClick={onCancel}>Cancel</button>
        </div>
      </div>
    </div>
  );
}
