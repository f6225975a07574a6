// The first output frame of a SQL window: the Results and Messages views.
import { currentShortcut } from "../../commands/registry";
import { getPreference } from "../../shell/preferenceSource";
import { useSqlField, sqlWindows } from "../store";
import type { MessageKind, OutputTab, ResultTab } from "../state";
import { ResultTable } from "./ResultTable";
import { useEffect } from "react";
import { WorksheetGrid, type WindowLink } from "../../grid/view/WorksheetGrid";
import { keepOnly, useResults } from "../../grid/results";
import { appDeps } from "../windowDeps";
import { windowSessionId } from "../session/sessions";
import { openContextMenu } from "../../shell/services/contextMenu";
import { problemsCaption, SEVERITY_WORDS, shownProblems } from "../editor/problems";
import { exportAllQueries, resultTabExportEntries, workbookButtonText, WORKBOOK_TOOLTIP } from "./resultExports";

// Where the grid of a window reads further rows: the window's connection
// and worksheet session.
function windowLink(id: string): WindowLink {
  return {
    target: () => {
      const deps = appDeps();
      const connection = deps.connectionOf(id);
      const sessionId = windowSessionId(deps, id);
      return connection && sessionId ? { connection, sessionId } : null;
    },
    executing: () => sqlWindows.get(id)?.executionState === "executing",
  };
}

function hideText(): string {
  const keys = currentShortcut("editor.toggleOutput", getPreference);
  return keys ? `Hide output (${keys})` : "Hide output";
}

const KIND_WORDS: Record<MessageKind, string> = { info: "Info", success: "OK", warning: "Warning", error: "Error" };

function tabLabel(t: ResultTab): string {
  const title = t.customTitle || t.title;
  if (t.kind === "query" && !t.error) return `${title} (${t.rows.length}${t.hasNextPage ? "+" : ""})`;
  return title;
}

// A long script's output is drawn from its end: the window keeps more lines than a view can lay out quickly.
const SCRIPT_LINES_SHOWN = 2000;

export function OutputArea({ id, onGoTo, onSelectResult }: { id: string; onGoTo(line: number, column: number): void; onSelectResult(tab: ResultTab): void }) {
  const tab = (useSqlField(id, "outputTab") ?? "messages") as OutputTab;
  const results = useSqlField(id, "results") ?? [];
  const activeId = useSqlField(id, "activeResultId");
  const messages = useSqlField(id, "messages") ?? [];
  const dbProblems = useSqlField(id, "dbProblems") ?? [];
  const localProblems = useSqlField(id, "localProblems") ?? [];
  const problems = shownProblems(dbProblems, localProblems);
  const scriptOutput = useSqlField(id, "scriptOutput") ?? [];
  const collapsed = useSqlField(id, "outputCollapsed") ?? false;
  const current = results.find((r) => r.resultId === activeId) ?? results[results.length - 1];
  const show = (t: OutputTab) => sqlWindows.patch(id, { outputTab: t, outputCollapsed: false });
  const ids = results.map((r) => r.resultId).join(",");
  // The grid holds the rows fetched since the run.
  const gridTabs = useResults((s) => s.windows[id]?.tabs);
  const live = (r: ResultTab): ResultTab => {
    const g = gridTabs?.find((t) => t.resultId === r.resultId);
    return g ? ({ ...r, rows: g.rows, hasNextPage: g.hasNextPage, customTitle: g.customTitle ?? r.customTitle } as ResultTab) : r;
  };
  useEffect(() => keepOnly(id, results.map((r) => r.resultId)), [id, ids]);
  const views: [OutputTab, string, number][] = [
    ["results", "Results", results.length],
    ["messages", "Messages", messages.length],
    ["script", "Script output", scriptOutput.length],
    ["problems", "Problems", problems.length],
  ];
  return (
    <div className="tazlo-output">
      <div className="tazlo-output-tabs" role="tablist" aria-label="Output views">
        {views.map(([k, label, n]) => (
          <button key={k} role="tab" aria-selected={tab === k} className={tab === k ? "active" : ""} onClick={() => show(k)} data-output-tab={k}>
            {label}
            {n > 0 ? <span className="tazlo-count">{n}</span> : null}
          </button>
        ))}
        <span className="tazlo-tb-fill" />
        <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { outputCollapsed: !collapsed })}>
          {collapsed ? "Expand output" : "Collapse output"}
        </button>
        <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { outputVisible: false })}>
          {hideText()}
        </button>
      </div>
      <div className="tazlo-output-body" hidden={collapsed}>
        {tab === "results" &&
          (results.length === 0 ? (
            <div className="tazlo-empty">Query results appear here.</div>
          ) : (
            <div className="tazlo-results">
              <div className="tazlo-result-strip">
                <div className="tazlo-result-tabs" role="tablist" aria-label="Result sets">
                  {results.map((r) => (
                    <button
                      key={r.resultId}
                      role="tab"
                      aria-selected={r === current}
                      className={`${r === current ? "active" : ""} ${r.error ? "failed" : ""}`}
                      title={r.error ? `${r.title}\nFailed: ${r.error}` : `${r.title}\n${r.rows.length}${r.hasNextPage ? "+" : ""} rows fetched`}
                      onClick={() => {
                        sqlWindows.patch(id, { activeResultId: r.resultId });
                        onSelectResult(r);
                      }}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        openContextMenu(e.clientX, e.clientY, resultTabExportEntries(id, results));
                      }}
                    >
                      {tabLabel(live(r))}
                    </button>
                  ))}
                </div>
                {workbookButtonText(results) ? (
                  <button className="tazlo-link tazlo-export-all" title={WORKBOOK_TOOLTIP} onClick={() => exportAllQueries(id, results, true)}>
                    {workbookButtonText(results)}
                  </button>
                ) : null}
              </div>
              {current ? (
                current.kind === "query" && !current.error ? (
                  <div className="tazlo-result-grid">
                    <WorksheetGrid windowId={id} tab={current as never} link={windowLink(id)} />
                  </div>
                ) : (
                  <ResultTable tab={current} />
                )
              ) : null}
              {current?.error && current.errorLine ? (
                <button className="tazlo-link" onClick={() => onGoTo(current.errorLine!, current.errorColumn ?? 1)}>
                  Go to error (line {current.errorLine}
                  {current.errorColumn ? `, column ${current.errorColumn}` : ""})
                </button>
              ) : null}
            </div>
          ))}
        {tab === "script" && (
          <div className="tazlo-script-output">
            <div className="tazlo-output-caption">
              <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { scriptOutput: [] })}>
                Clear script output
              </button>
            </div>
            {scriptOutput.length === 0 ? (
              <div className="tazlo-empty">Run as Script (F5) writes PROMPT, PRINT and text results here.</div>
            ) : (
              <>
                {scriptOutput.length > SCRIPT_LINES_SHOWN ? (
                  <div className="tazlo-output-caption">
                    Showing the last {SCRIPT_LINES_SHOWN.toLocaleString()} of {scriptOutput.length.toLocaleString()} lines
                  </div>
                ) : null}
                <pre aria-label="Script output">{scriptOutput.slice(-SCRIPT_LINES_SHOWN).join("\n")}</pre>
              </>
            )}
          </div>
        )}
        {tab === "messages" && (
          <div className="tazlo-messages">
            <div className="tazlo-output-caption">
              {messages.length} message{messages.length === 1 ? "" : "s"}
              <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { messages: [] })}>
                Clear messages
              </button>
            </div>
            {messages.length === 0 ? (
              <div className="tazlo-empty">No messages yet. Execution feedback appears here.</div>
            ) : (
              <ul aria-label="Execution messages">
                {[...messages].reverse().map((m) => (
                  <li
                    key={m.id}
                    className={`tazlo-msg tazlo-msg-${m.kind}`}
                    title={m.line && !m.file ? `Go to line ${m.line}${m.column && m.column > 1 ? `, column ${m.column}` : ""}` : undefined}
                    onClick={() => m.line && !m.file && onGoTo(m.line, m.column ?? 1)}
                  >
                    <span className="tazlo-msg-kind">{KIND_WORDS[m.kind]}</span>
                    <span className="tazlo-msg-time">{new Date(m.at).toLocaleTimeString()}</span>
                    <span className="tazlo-msg-text">
                      {m.file ? `${m.file}: ` : ""}
                      {m.text}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {tab === "problems" && (
          <div className="tazlo-problems-view">
            <div className="tazlo-output-caption">{problemsCaption(problems)}</div>
            <ul className="tazlo-problems" aria-label="Problems">
              {problems.length === 0 ? <li className="tazlo-empty">No problems.</li> : null}
              {problems.map((p) => (
                <li key={p.id} className={`tazlo-msg tazlo-msg-${p.severity === "hint" ? "info" : p.severity}`} title={`Go to line ${p.line}, column ${p.column}`} onClick={() => onGoTo(p.line, p.column)}>
                  <span className="tazlo-msg-kind">{SEVERITY_WORDS[p.severity]}</span>
                  <span className="tazlo-msg-text">
                    {p.source} · {p.message} (Ln {p.line}, Col {p.column})
                  </span>
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    </div>
  );
}
