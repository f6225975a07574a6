// The SQL window's "AI Optimizer" output tab. Model text is shown as text only.
import { Copy, Loader2 } from "lucide-react";
import "../ai.css";
import { comparisonLine, costLine } from "./compare";
import { numberText, warningText } from "./prompt";
import { cancelCompare, compareBlocked, compareResults, openIndexes, replaceStatement, type ActionDeps } from "./actions";
import { clearRun, isActive, PHASE_LABELS, useRuns, type OptimizerDeps, type Run } from "./run";

export interface OptimizerPaneProps {
  windowId: string;
  onGoTo(line: number, column: number): void;
  optimizer: OptimizerDeps;
  actions: ActionDeps;
  again(): void;
  stop(): void;
  openDownload(): void;
}

const firstLines = (t: string, n: number) => t.split(/\r?\n/).slice(0, n).join("\n");

export function OptimizerPane(p: OptimizerPaneProps) {
  const run = useRuns((s) => s.runs[p.windowId]) ?? null;
  if (!run)
    return (
      <div className="tazlo-empty" data-optimizer-empty>
        Optimize with AI (Ctrl+Shift+Q) reviews the statement at the caret with its plan and its tables' indexes, and suggests a faster query.
      </div>
    );
  const active = isActive(run);
  const a = run.answer;
  const cost = costLine(run.originalCost, run.rewriteCost, run.rewriteError);
  const blocked = compareBlocked(run);
  const bindNote = a.rewrite && blocked && blocked.includes("bind variables") ? blocked : null;
  const hasSections = a.findings.length > 0 || !!a.rewrite || a.indexes.length > 0 || !!a.why;
  return (
    <div className="tazlo-ai-optimizer" data-optimizer-phase={run.phase}>
      <div className="tazlo-ai-opt-toolbar">
        {active ? <Loader2 size={14} className="tazlo-spin" aria-hidden /> : null}
        <span data-optimizer-label>
          {PHASE_LABELS[run.phase]}
          {!active && run.elapsedMs != null ? ` · ${(run.elapsedMs / 1000).toFixed(1)} s` : ""}
        </span>
        <button className="tazlo-link" onClick={() => p.onGoTo(run.line, 1)}>
          Go to statement (line {run.line})
        </button>
        <span className="tazlo-tb-fill" />
        {active ? (
          <button onClick={p.stop}>Stop</button>
        ) : (
          <button onClick={p.again}>Optimize again</button>
        )}
        <button onClick={() => clearRun(p.optimizer, p.windowId)}>Clear</button>
      </div>
      {run.error ? (
        <div className="tazlo-ai-opt-error" role="alert" data-optimizer-error>
          <pre>{firstLines(run.error, 4)}</pre>
          {/No model file|does not exist/.test(run.error) ? (
            <button className="tazlo-link" onClick={p.openDownload}>
              Download the optimizer's model
            </button>
          ) : null}
        </div>
      ) : null}
      {cost ? (
        <div className={`tazlo-ai-opt-cost ${cost.mark}`} data-optimizer-cost={cost.mark || "same"}>
          {cost.text}
        </div>
      ) : null}
      {run.nullWarnings.length ? (
        <div className="tazlo-ai-opt-alert" role="alert" data-optimizer-null>
          The rewrite may change the result{run.corrected ? " (also after the model's correction)" : ""}:
          <ul>
            {run.nullWarnings.map((w, i) => (
              <li key={i}>{warningText(w)}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {run.comparison ? <ComparisonLine run={run} actions={p.actions} /> : null}
      {a.findings.length ? (
        <section data-optimizer-section="findings">
          <h4>Findings</h4>
          <ul>
            {a.findings.map((f, i) => (
              <li key={i}>{f}</li>
            ))}
          </ul>
        </section>
      ) : null}
      {a.rewrite ? (
        <section data-optimizer-section="rewrite">
          <h4>Rewritten query</h4>
          <pre className="tazlo-ai-opt-sql" data-optimizer-rewrite>{a.rewrite}</pre>
          {run.sql !== run.original ? <p className="tazlo-muted">The statement has substitution variables: the rewrite has the values entered for them.</p> : null}
          {bindNote ? <p className="tazlo-muted" data-optimizer-bind-note>{bindNote}</p> : null}
          {blocked && !bindNote && !active && run.comparison?.state !== "running" ? <p className="tazlo-muted" data-optimizer-compare-note>{blocked}</p> : null}
          <div className="tazlo-ai-opt-buttons">
            <button disabled={active} onClick={() => void replaceStatement(p.actions, run, false)}>Replace</button>
            <button disabled={active} onClick={() => void replaceStatement(p.actions, run, true)}>Replace and compare</button>
            <button disabled={blocked !== null} onClick={() => void compareResults(p.actions, run)}>Compare results</button>
            <button onClick={() => void p.actions.copy(a.rewrite!)}>
              <Copy size={12} aria-hidden /> Copy
            </button>
          </div>
        </section>
      ) : null}
      {a.indexes.length ? (
        <section data-optimizer-section="indexes">
          <h4>Suggested indexes</h4>
          <pre className="tazlo-ai-opt-sql">{a.indexes.join("\n")}</pre>
          <div className="tazlo-ai-opt-buttons">
            <button onClick={() => openIndexes(p.actions, run)}>Open in a new SQL Window</button>
            <button onClick={() => void p.actions.copy(a.indexes.join("\n"))}>
              <Copy size={12} aria-hidden /> Copy
            </button>
          </div>
        </section>
      ) : null}
      {a.why ? (
        <section data-optimizer-section="why">
          <h4>Why</h4>
          <p className="tazlo-ai-opt-why">{a.why}</p>
        </section>
      ) : null}
      {!hasSections && run.text ? <pre className="tazlo-ai-opt-raw" data-optimizer-raw>{run.text}</pre> : null}
      {run.phase === "done" && !a.rewrite && !a.indexes.length ? (
        <p data-optimizer-good>No rewrite or index suggested: the model found the statement good as it is.</p>
      ) : null}
      {run.originalPlan.length || run.tables.length ? <Given run={run} showAnswer={hasSections} /> : null}
      <p className="tazlo-muted tazlo-ai-opt-note">
        Suggestions of a model that runs on this computer; nothing is sent over the network. They can be wrong: check that the rewritten query returns the same rows before you keep it. The costs are the optimizer's estimates (Explain Plan), not timings.
      </p>
    </div>
  );
}

function ComparisonLine({ run, actions }: { run: Run; actions: ActionDeps }) {
  const c = run.comparison!;
  const line = comparisonLine(c, run.sql);
  return (
    <div className={`tazlo-ai-opt-compare ${line.bad ? "bad" : ""}`} data-optimizer-compare={c.state}>
      {c.state === "running" ? <Loader2 size={14} className="tazlo-spin" aria-hidden /> : null}
      <span>{line.text}</span>
      {c.state === "running" ? (
        <button className="tazlo-link" onClick={() => cancelCompare(actions, run)}>
          Cancel
        </button>
      ) : null}
    </div>
  );
}

function Given({ run, showAnswer }: { run: Run; showAnswer: boolean }) {
  return (
    <details className="tazlo-ai-opt-given">
      <summary>What the model was given</summary>
      <p>Database: {run.version ?? "PostgreSQL (release unknown)"}</p>
      <p>Tables: {run.tables.join(", ")}</p>
      <h5>Plan of the statement{run.originalCost != null ? ` (cost ${numberText(run.originalCost)})` : ""}</h5>
      <pre>{run.originalPlan.join("\n")}</pre>
      {run.rewritePlan.length ? (
        <>
          <h5>Plan of the rewritten query{run.rewriteCost != null ? ` (cost ${numberText(run.rewriteCost)})` : ""}</h5>
          <pre>{run.rewritePlan.join("\n")}</pre>
        </>
      ) : null}
      {showAnswer && run.text ? (
        <>
          <h5>The model's answer</h5>
          <pre>{run.text}</pre>
        </>
      ) : null}
    </details>
  );
}
