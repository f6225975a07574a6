// The period chooser (report period, custom comparison period) and the comparison chooser.
import { COMPARISON_MODES, MONTH_NAMES, PERIOD_TYPES, clock, comparisonRange, periodProblem, periodRange, rangeLabel, withType, type ComparisonPeriod, type Period, type PeriodType } from "./periods";

export function PeriodChooser({ value, onChange, label }: { value: Period; onChange: (p: Period) => void; label: string }) {
  const ok = !periodProblem(value);
  return (
    <span className="dash-period">
      <select aria-label={`${label} type`} value={value.type} onChange={(e) => onChange(withType(value, e.target.value as PeriodType))}>
        {PERIOD_TYPES.map(([t, l]) => <option key={t} value={t}>{l}</option>)}
      </select>
      {value.type === "month" && (
        <select aria-label={`${label} month`} value={value.month ?? ""} onChange={(e) => onChange({ ...value, month: Number(e.target.value) })}>
          {MONTH_NAMES.map((m, i) => <option key={m} value={i + 1}>{m}</option>)}
        </select>
      )}
      {value.type === "quarter" && (
        <select aria-label={`${label} quarter`} value={value.quarter ?? ""} onChange={(e) => onChange({ ...value, quarter: Number(e.target.value) })}>
          {[1, 2, 3, 4].map((q) => <option key={q} value={q}>Q{q}</option>)}
        </select>
      )}
      {value.type !== "custom" && (
        <input aria-label={`${label} year`} type="number" min={1900} max={2999} value={value.year ?? ""} onChange={(e) => onChange({ ...value, year: e.target.value === "" ? undefined : Number(e.target.value) })} />
      )}
      {value.type === "custom" && (
        <>
          <input aria-label="First day" placeholder="YYYY-MM-DD" value={value.start ?? ""} onChange={(e) => onChange({ ...value, start: e.target.value })} />
          <span> to </span>
          <input aria-label="Last day" placeholder="YYYY-MM-DD" value={value.end ?? ""} onChange={(e) => onChange({ ...value, end: e.target.value })} />
        </>
      )}
      {ok && <span className="dash-note"> {rangeLabel(periodRange(value))}</span>}
    </span>
  );
}

export function ComparisonChooser({ value, report, onChange }: { value: ComparisonPeriod | null; report: Period; onChange: (c: ComparisonPeriod | null) => void }) {
  const mode = value?.mode ?? "none";
  const start = (): Period => (periodProblem(report) ? { type: "month", year: clock.now().getFullYear(), month: 1 } : { ...report });
  return (
    <span className="dash-period">
      <select aria-label="Comparison Period" value={mode} onChange={(e) => {
        const m = e.target.value;
        if (m === "none") onChange(null);
        else if (m === "custom") onChange({ mode: "custom", period: value?.period ?? start() });
        else onChange({ mode: m as ComparisonPeriod["mode"] });
      }}>
        {COMPARISON_MODES.map(([m, l]) => <option key={m} value={m}>{l}</option>)}
      </select>
      {value?.mode === "custom" && value.period && <PeriodChooser label="Comparison" value={value.period} onChange={(p) => onChange({ mode: "custom", period: p })} />}
      {value && value.mode !== "custom" && !periodProblem(report) && <span className="dash-note"> {rangeLabel(comparisonRange(value, report))}</span>}
    </span>
  );
}
