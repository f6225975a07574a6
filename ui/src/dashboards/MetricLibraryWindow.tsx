// The Metric Library window: the metrics on the left, the selected one's
// editor on the right, with Test on the active connection.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { confirm } from "../shell/services/dialogs";
import { prefs } from "../shell/services/prefs";
import { removeWindow } from "../shell/services/windowManager";
import { library, queryClient, userName } from "./app";
import { metricProblems, newMetric, paramsFromQuery, type Metric } from "./metrics";
import { bindsOf, currentMonth, periodLabel, periodProblem, periodRange, type Period } from "./periods";
import type { MetricResult } from "./parts";
import { newId, nowIso } from "./model";

const ROLES: [string, string][] = [["periodStart", "Period: first day"], ["periodEnd", "Period: last day"], ["value", "Value"]];
const TYPES: [string, string][] = [["date", "Date"], ["number", "Number"], ["text", "Text"]];

export function MetricLibraryWindow({ window: w, connection }: WindowViewProps) {
  const lib = useSyncExternalStore((fn) => library.subscribe(fn), () => library.state);
  const locked = prefs().get("dashboard.libraryLocked") === true;
  const start = (w.start ?? {}) as { period?: Period | null; select?: string };
  const period = start.period && !periodProblem(start.period) ? start.period : currentMonth();
  const [selected, setSelected] = useState<string | null>(start.select || null);
  const [copy, setCopy] = useState<Metric | null>(null);
  const [tried, setTried] = useState(false);
  const [message, setMessage] = useState("");
  const [test, setTest] = useState<{ running: boolean; text?: string; result?: MetricResult; error?: string }>({ running: false });
  useEffect(() => void library.ensure(), []);
  useEffect(() => {
    const m = lib.metrics.find((x) => x.id === selected) ?? (copy && copy.id === selected && !lib.metrics.some((x) => x.id === copy.id) ? copy : null);
    if (m && (!copy || copy.id !== m.id || lib.metrics.some((x) => x.id === m.id))) setCopy(structuredClone(m));
    if (!selected && lib.metrics.length) setSelected(lib.metrics[0].id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lib, selected]);
  const stored = lib.metrics.find((x) => x.id === copy?.id);
  const dirty = !!copy && JSON.stringify(copy) !== JSON.stringify(stored ?? null);
  const problems = tried && copy ? metricProblems(copy, lib.metrics) : [];
  const problem = (field: string) => {
    const m = problems.find((x) => x.field === field)?.message;
    return m ? <div className="dash-field-problem">{m}</div> : null;
  };
  const edit = (patch: Partial<Metric>) => copy && setCopy({ ...copy, ...patch });
  const save = async () => {
    if (!copy) return;
    setTried(true);
    const found = metricProblems(copy, lib.metrics);
    if (found.length) return;
    const user = await userName();
    const m = { ...copy, name: copy.name.trim(), modifiedBy: user || copy.modifiedBy, modifiedAt: nowIso() };
    try {
      await library.saveMetric(m);
      setCopy(m);
      setSelected(m.id);
      setMessage(`Saved ${m.name}.`);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };
  // a test still running when another metric is chosen or made answers for its own metric only
  const shownId = useRef<string | null>(null);
  shownId.current = copy?.id ?? null;
  const runTest = async () => {
    const client = queryClient();
    if (!copy || !client) return;
    const id = copy.id;
    setTest({ running: true });
    try {
      const r = await client.query(copy.sql, bindsOf(copy.params, periodRange(period)), false);
      if (shownId.current !== id) return;
      const columns = r.columns.map((name, i) => ({ name, kind: (r.kinds[i] ?? "text") as Metric["columns"][number]["kind"] }));
      setCopy((now) => (now && now.id === id ? { ...now, columns } : now));
      const n = r.rows.length;
      setTest({ running: false, result: r, text: `${n}${r.truncated ? "+" : ""} row${n === 1 ? "" : "s"} in ${r.elapsedMs} ms · columns: ${columns.map((c) => `${c.name} (${c.kind})`).join(", ")}` });
    } catch (e) {
      if (shownId.current === id) setTest({ running: false, error: e instanceof Error ? e.message : String(e) });
    }
  };
  const numbers = copy?.columns.filter((c) => c.kind === "number") ?? [];
  return (
    <div className="dash-library" data-help-topic="metric-library">
      <aside>
        {lib.error && <div className="dash-field-problem">{lib.error}</div>}
        {lib.metrics.length === 0 && <div className="dash-note">No metrics yet. A metric is a query that dashboard parts show.</div>}
        <ul role="listbox" aria-label="Metrics">
          {lib.metrics.map((m) => (
            <li key={m.id} role="option" aria-selected={m.id === copy?.id} onClick={() => { setSelected(m.id); setTried(false); setTest({ running: false }); }}>
              <b>{m.name}</b><div className="dash-note">{m.kind === "ranking" ? "Ranking (Top N tables)" : "Value (cards)"}</div>
            </li>
          ))}
          {copy && !stored && <li aria-selected="true" role="option"><b>{copy.name}</b></li>}
        </ul>
        <div className="dash-footer">
          <button disabled={locked} onClick={() => { const m = newMetric(); setCopy(m); setSelected(m.id); setTried(false); setTest({ running: false }); }}>New</button>
          <button disabled={locked || !copy} onClick={() => { if (!copy) return; const m = { ...structuredClone(copy), id: newId("metric"), name: `${copy.name} (copy)` }; setCopy(m); setSelected(m.id); }}>Duplicate</button>
          <button disabled={locked || !stored} onClick={async () => {
            if (!stored) return;
            if (!(await confirm({ message: `Delete the metric ${stored.name}? Dashboard parts that use it will show that it is missing.`, confirmText: "Delete", messageType: "warning" }))) return;
            try {
              await library.deleteMetric(stored.id);
              const next = library.state.metrics[0];
              setCopy(null);
              setSelected(next?.id ?? null);
            } catch (e) {
              setMessage(e instanceof Error ? e.message : String(e));
            }
          }}>Delete</button>
        </div>
      </aside>
      {copy ? (
        <main>
          <fieldset disabled={locked}>
            <label>Name<input aria-label="Name" value={copy.name} onChange={(e) => edit({ name: e.target.value })} /></label>
            {problem("name")}
            <label>Description<input aria-label="Description" placeholder="What it counts, from which data" value={copy.description} onChange={(e) => edit({ description: e.target.value })} /></label>
            <label>Kind
              <select aria-label="Kind" value={copy.kind} onChange={(e) => edit({ kind: e.target.value === "ranking" ? "ranking" : "value" })}>
                <option value="value">Value: one row, shown by cards and comparison cards</option>
                <option value="ranking">Ranking: rows with a name and a value, ranked by Top N tables</option>
              </select>
            </label>
            <label>Query
              <textarea aria-label="Query" rows={8} spellCheck={false}
                placeholder={copy.kind === "ranking" ? "select region, amount from sales where sold_on >= :p_start and sold_on < :p_end + 1" : "select count(*) as transactions from sales where sold_on >= :p_start and sold_on < :p_end + 1"}
                value={copy.sql} onChange={(e) => edit({ sql: e.target.value, params: paramsFromQuery(e.target.value, copy.params) })} />
            </label>
            <div className="dash-note">Tazlo IDE fills the period's first and last day (bound as DATE). Compare with &gt;= :p_start and &lt; :p_end + 1 so the last day's times count.</div>
            {problem("sql")}
            {copy.params.length === 0 ? (
              <div className="dash-note">The query has no :parameters. Without a period parameter, it shows the same value for every period.</div>
            ) : (
              <table className="dash-params">
                <thead><tr><th>Name</th><th>Label</th><th>Role</th><th>Type</th><th>Default</th></tr></thead>
                <tbody>
                  {copy.params.map((p, i) => {
                    const setP = (patch: Partial<typeof p>) => edit({ params: copy.params.map((x, j) => (j === i ? { ...x, ...patch } : x)) });
                    return (
                      <tr key={p.name}>
                        <td>:{p.name}</td>
                        <td><input aria-label={`Label of ${p.name}`} value={p.label} onChange={(e) => setP({ label: e.target.value })} /></td>
                        <td><select aria-label={`Role of ${p.name}`} value={p.role} onChange={(e) => { const role = e.target.value as typeof p.role; setP(role === "value" ? { role } : { role, type: "date" }); }}>{ROLES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></td>
                        <td><select aria-label={`Type of ${p.name}`} disabled={p.role !== "value"} value={p.type} onChange={(e) => setP({ type: e.target.value as typeof p.type })}>{TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></td>
                        <td>{p.role === "value" ? <input aria-label={`Default of ${p.name}`} placeholder={p.type === "date" ? "YYYY-MM-DD" : undefined} value={p.defaultValue} onChange={(e) => setP({ defaultValue: e.target.value })} /> : "from the dashboard"}</td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            )}
            {problem("params")}
          </fieldset>
          <button disabled={!connection || test.running || !copy.sql.trim()} title={connection ? undefined : "Connect to a database first"} onClick={() => void runTest()}>Test ({periodLabel(period)})</button>
          {test.text && <div className="dash-test" role="status">{test.text}</div>}
          {test.error && <div className="dash-error" role="alert">{test.error}</div>}
          {test.result && (
            <table className="dash-test-rows">
              <thead><tr>{test.result.columns.map((c, i) => <th key={i}>{c}</th>)}</tr></thead>
              <tbody>{test.result.rows.slice(0, 5).map((r, i) => <tr key={i}>{r.map((v, j) => <td key={j} title={v ?? undefined}>{v ?? "NULL"}</td>)}</tr>)}</tbody>
            </table>
          )}
          {problem("columns")}
          {copy.kind === "value" && numbers.length > 1 && (
            <label>Value column
              <select aria-label="Value column" disabled={locked} value={copy.valueColumn} onChange={(e) => edit({ valueColumn: e.target.value })}>
                <option value="">First number column ({numbers[0].name})</option>
                {numbers.map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
              </select>
            </label>
          )}
          {problem("valueColumn")}
          {stored && <div className="dash-note">Last changed by {stored.modifiedBy || "—"} on {new Date(stored.modifiedAt).toLocaleString()}.</div>}
          <div className="dash-footer">
            <span>{locked ? "The library is read-only (Preferences › Data › Dashboards)." : message}</span>
            <button disabled={locked || !dirty} onClick={() => void save()}>Save metric</button>
            <button onClick={() => removeWindow(w.id)}>Close</button>
          </div>
        </main>
      ) : (
        <main className="dash-note">Choose a metric, or press New.</main>
      )}
    </div>
  );
}
