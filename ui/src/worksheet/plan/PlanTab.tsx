// The Plan tab: the window's plans, newest first, as a step table with
// share bars (plans with JSON), or as text, grid, tree or cost bars.
import { Fragment, useMemo, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { getPreference } from "../../shell/preferenceSource";
import { sqlWindows, useSqlField } from "../store";
import type { PlanEntry } from "../state";
import { attentionFlags, parsePlan, planLines, planSummary, type ParsedPlan, type PlanRow, type PlanStep } from "./planModel";

type PlanView = "tree" | "grid" | "text" | "graph";
const VIEWS: [PlanView, string][] = [["tree", "Tree"], ["grid", "Grid"], ["text", "Text"], ["graph", "Graphical"]];

const count = (n: number | undefined) => (n == null ? "" : n.toLocaleString());

/** What "Copy plan" puts on the clipboard. */
export function planCopyText(p: PlanEntry): string {
  if (p.json) {
    try {
      return planLines(parsePlan(p.json)).join("\n");
    } catch {
      return p.json;
    }
  }
  const stats = p.statistics.map(([k, v]) => `${k}: ${v}`);
  return [...p.lines, ...(stats.length ? ["", ...stats] : [])].join("\n");
}

export function PlanTab({ id, onGoTo }: { id: string; onGoTo(line: number, column: number): void }) {
  const plans = useSqlField(id, "plans") ?? [];
  const [chosen, setChosen] = useState<number | null>(null);
  const pref = getPreference("explainPlan.view");
  const [view, setView] = useState<PlanView>(VIEWS.some(([v]) => v === pref) ? (pref as PlanView) : "tree");
  if (plans.length === 0) return <div className="tazlo-empty">Use Explain Plan or Autotrace on a statement to see its plan here.</div>;
  const plan = plans.find((p) => p.id === chosen) ?? plans[plans.length - 1];
  return (
    <div className="tazlo-plan">
      <div className="tazlo-output-caption tazlo-plan-bar">
        <select aria-label="Plans" value={plan.id} onChange={(e) => setChosen(Number(e.target.value))}>
          {[...plans].reverse().map((p) => (
            <option key={p.id} value={p.id}>
              {p.title} · {new Date(p.at).toLocaleTimeString()}
            </option>
          ))}
        </select>
        {plan.rows.length ? (
          <span role="radiogroup" aria-label="Plan view" className="tazlo-plan-views">
            {VIEWS.map(([v, label]) => (
              <button key={v} role="radio" aria-checked={view === v} className={view === v ? "active" : ""} onClick={() => setView(v)}>
                {label}
              </button>
            ))}
          </span>
        ) : null}
        <button className="tazlo-link" onClick={() => onGoTo(plan.line, 1)}>
          Go to statement (line {plan.line})
        </button>
        <button className="tazlo-link" onClick={() => void navigator.clipboard.writeText(planCopyText(plan))}>
          Copy plan
        </button>
        <button
          className="tazlo-link"
          onClick={() => {
            setChosen(null);
            sqlWindows.patch(id, { plans: [] });
          }}
        >
          Clear plans
        </button>
      </div>
      <div className="tazlo-plan-body">
        {plan.json ? <StepTable json={plan.json} /> : plan.rows.length ? <RowsView rows={plan.rows} view={view} lines={plan.lines} /> : <pre className="tazlo-plan-text">{plan.lines.join("\n")}</pre>}
        {plan.statistics.length ? (
          <table className="tazlo-plan-stats" aria-label="Statistics">
            <caption>Statistics</caption>
            <thead>
              <tr>
                <th>Statistic</th>
                <th>Value</th>
              </tr>
            </thead>
            <tbody>
              {plan.statistics.map(([k, v], i) => (
                <tr key={i}>
                  <td>{k}</td>
                  <td>{v}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
      </div>
    </div>
  );
}

const SLOWEST_TIP = "The step that took the most time itself";
const ESTIMATE_TIP =
  "Rows found and rows estimated differ 10 times or more: the planner chose from wrong numbers (run ANALYZE on the table, or more statistics)";
const BUFFERS_TIP = "Blocks found in PostgreSQL's cache / read from the disk (or the OS cache)";

function buffersText(s: PlanStep): string {
  if (s.sharedHit == null && s.sharedRead == null) return s.tempBlocks ? `temp ${count(s.tempBlocks)}` : "";
  return `${count(s.sharedHit ?? 0)} / ${count(s.sharedRead ?? 0)}${s.tempBlocks ? ` · temp ${count(s.tempBlocks)}` : ""}`;
}

function StepTable({ json }: { json: string }) {
  const parsed = useMemo((): ParsedPlan | null => {
    try {
      return parsePlan(json);
    } catch {
      return null;
    }
  }, [json]);
  const [open, setOpen] = useState<Set<number>>(new Set());
  if (!parsed) return <pre className="tazlo-plan-text">{json}</pre>;
  const a = parsed.analyzed;
  const cols = a ? 7 : 4;
  return (
    <div className="tazlo-plan-steps">
      <p className="tazlo-plan-summary">{planSummary(parsed)}</p>
      <table aria-label="Plan steps">
        <thead>
          <tr>
            <th>Step</th>
            <th>{a ? "Own time" : "Own cost"}</th>
            <th>Cost</th>
            <th>Rows (est.)</th>
            {a ? (
              <>
                <th>Rows (actual)</th>
                <th>Loops</th>
                <th title={BUFFERS_TIP}>Buffers hit / read</th>
              </>
            ) : null}
          </tr>
        </thead>
        <tbody>
          {parsed.nodes.map((s) => {
            const off = a && (s.estimateOff ?? 0) >= 10;
            const isOpen = open.has(s.id);
            return (
              <Fragment key={s.id}>
                <tr className={`tazlo-plan-step${s.slowest ? " slowest" : ""}`} data-step={s.id}>
                  <td style={{ paddingLeft: 6 + s.depth * 16 }}>
                    {s.details.length ? (
                      <button
                        className="tazlo-plan-expander"
                        aria-expanded={isOpen}
                        aria-label={isOpen ? "Hide details" : "Show details"}
                        onClick={() =>
                          setOpen((o) => {
                            const n = new Set(o);
                            if (n.has(s.id)) n.delete(s.id);
                            else n.add(s.id);
                            return n;
                          })
                        }
                      >
                        {isOpen ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                      </button>
                    ) : (
                      <span className="tazlo-plan-expander-space" />
                    )}
                    <span className="tazlo-plan-label">{s.label}</span>
                    {s.slowest ? (
                      <span className="tazlo-plan-badge slowest" title={SLOWEST_TIP}>
                        slowest
                      </span>
                    ) : null}
                    {off ? (
                      <span className="tazlo-plan-badge estimate" title={ESTIMATE_TIP}>
                        estimate ×{Math.round(s.estimateOff!).toLocaleString()}
                      </span>
                    ) : null}
                  </td>
                  <td className="tazlo-plan-share">
                    <span className="tazlo-plan-bar-track">
                      <span className="tazlo-plan-bar-fill" style={{ width: `${Math.round(s.share * 100)}%` }} />
                    </span>
                    {a ? `${(s.selfTime ?? 0).toFixed(2)} ms` : s.selfCost.toFixed(2)} · {Math.round(s.share * 100)}%
                  </td>
                  <td className="num">{s.totalCost.toFixed(2)}</td>
                  <td className="num">{count(s.planRows)}</td>
                  {a ? (
                    <>
                      <td className={`num${off ? " tazlo-plan-off" : ""}`}>{count(s.actualRows)}</td>
                      <td className="num">{count(s.loops)}</td>
                      <td className="num">{buffersText(s)}</td>
                    </>
                  ) : null}
                </tr>
                {isOpen ? (
                  <tr className="tazlo-plan-details">
                    <td colSpan={cols} style={{ paddingLeft: 22 + s.depth * 16 }}>
                      {s.details.map(([k, v]) => (
                        <span key={k} className="tazlo-plan-detail">
                          <b>{k}:</b> {v}
                        </span>
                      ))}
                    </td>
                  </tr>
                ) : null}
              </Fragment>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function RowsView({ rows, view, lines }: { rows: PlanRow[]; view: PlanView; lines: string[] }) {
  const att = {
    highlightFullScans: getPreference("explainPlan.highlightFullScans") !== false,
    highCostThreshold: Number(getPreference("explainPlan.highCostThreshold") ?? 10000) || 0,
  };
  if (view === "text") return <pre className="tazlo-plan-text">{lines.join("\n")}</pre>;
  const opText = (r: PlanRow) => [r.operation, r.options, r.object].filter(Boolean).join(" ");
  if (view === "graph") {
    const max = Math.max(0, ...rows.map((r) => r.cost ?? 0));
    return (
      <ul className="tazlo-plan-graph" aria-label="Plan cost per operation">
        {rows.map((r) => {
          const flags = attentionFlags(r, att);
          const pct = r.cost != null && max > 0 ? Math.round((r.cost / max) * 100) : 0;
          return (
            <li key={r.id} className={flags.length ? "attention" : ""} title={flags.length ? `Attention: ${flags.join(", ")}` : undefined} style={{ paddingLeft: r.depth * 16 }}>
              <span className="tazlo-plan-label">{opText(r)}</span>
              <span className="tazlo-plan-bar-track">
                <span className="tazlo-plan-bar-fill" style={{ width: `${pct}%` }} />
              </span>
              <span>{r.cost != null ? `${r.cost.toLocaleString()} (${pct}%)` : "–"}</span>
            </li>
          );
        })}
      </ul>
    );
  }
  const showCost = getPreference("explainPlan.showCost") !== false;
  const showRows = getPreference("explainPlan.showCardinality") !== false;
  const showPred = getPreference("explainPlan.showPredicates") !== false;
  const grid = view === "grid";
  return (
    <table className="tazlo-plan-rows" aria-label="Plan">
      <thead>
        <tr>
          <th>Id</th>
          {grid ? <th>Parent</th> : null}
          <th>Operation</th>
          <th>Object</th>
          {showCost ? <th>Cost</th> : null}
          {showRows ? <th>Rows</th> : null}
          {showPred ? (
            <>
              <th>Access predicates</th>
              <th>Filter predicates</th>
            </>
          ) : null}
          <th>Attention</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => {
          const flags = attentionFlags(r, att);
          return (
            <tr key={r.id} className={flags.length ? "attention" : ""}>
              <td>{r.id}</td>
              {grid ? <td>{r.parentId ?? ""}</td> : null}
              <td style={grid ? undefined : { paddingLeft: 6 + r.depth * 16 }}>
                {!grid && r.depth > 0 ? "└ " : ""}
                {[r.operation, r.options].filter(Boolean).join(" ")}
              </td>
              <td>{r.object}</td>
              {showCost ? <td className="num">{r.cost ?? ""}</td> : null}
              {showRows ? <td className="num">{r.cardinality ?? ""}</td> : null}
              {showPred ? (
                <>
                  <td>{r.accessPredicates}</td>
                  <td>{r.filterPredicates}</td>
                </>
              ) : null}
              <td>{flags.join(", ")}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
