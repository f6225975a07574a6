// The output area below a SQL window's editor: results, messages, script
// output, notices, plans, problems, history and the outline.
import { currentShortcut } from "../../commands/registry";
import { getPreference } from "../../shell/preferenceSource";
import { useState } from "react";
import { useSqlField, sqlWindows } from "../store";
import type { MessageKind, OutputTab, Problem, WindowMessage } from "../state";
import type { ResultTab } from "../../results/types";
import { useResults } from "../../results/store";
import { type WindowLink } from "./WorksheetGrid";
import { appDeps } from "../windowDeps";
import { windowSessionId } from "../session/sessions";
import { problemsCaption, SEVERITY_WORDS, shownProblems } from "../editor/problems";
import type { EditorPort } from "../editor/port";
import { PlanTab } from "../plan/PlanTab";
import { ResultsPane } from "./ResultsPane";
import { LinePane } from "./LinePane";
import { HistoryPane } from "./HistoryPane";
import { SelectList, copyToClipboard } from "./SelectList";
import { copyText } from "./selection";
import type { OutlineSymbol } from "./outline";
import { assistant } from "../ai";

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

export const KIND_WORDS: Record<MessageKind, string> = { info: "Info", success: "OK", warning: "Warning", error: "Error" };

export const OUTPUT_TABS: [OutputTab, string][] = [
  ["results", "Results"],
  ["messages", "Messages"],
  ["script", "Script Output"],
  ["dbms", "Notices"],
  ["plan", "Plan"],
  ["problems", "Problems"],
  ["history", "History"],
  ["outline", "Outline"],
  ["optimizer", "AI Optimizer"],
];

export function messageCopyText(m: WindowMessage): string {
  return `${new Date(m.at).toLocaleTimeString()} ${KIND_WORDS[m.kind]}: ${m.file ? `${m.file}: ` : ""}${m.text}`;
}

/** A message moves the caret only with a line and without a file. */
export function messageTarget(m: Pick<WindowMessage, "line" | "column" | "file">): { line: number; column: number } | null {
  return m.line && !m.file ? { line: m.line, column: m.column ?? 1 } : null;
}

/** The chosen font, then the monospaced fonts of a Linux desktop. */
export function noticesFont(chosen: unknown): string {
  const name = String(chosen ?? "").trim().replace(/["\\;{}]/g, "");
  return [name ? `"${name}"` : "", '"DejaVu Sans Mono"', '"Liberation Mono"', "monospace"].filter(Boolean).join(", ");
}

export type ProblemSource = "all" | "editor" | "database";

export function problemsOfSource(list: Problem[], source: ProblemSource): Problem[] {
  if (source === "all") return list;
  const db = (p: Problem) => p.source === "Database" || p.source === "Compiler";
  return list.filter((p) => (source === "database" ? db(p) : !db(p)));
}

export function problemCopyText(p: Problem): string {
  return `${SEVERITY_WORDS[p.severity]} ${p.source} (Ln ${p.line}, Col ${p.column}): ${p.message}`;
}

const noRun = () => false;

/** The optimizer's tab shows only when the optimizer is there. */
export function visibleTabs(optimizer: boolean, hasRun: boolean, current: OutputTab): OutputTab[] {
  return OUTPUT_TABS.map(([k]) => k).filter((k) => k !== "optimizer" || (optimizer && (hasRun || current === "optimizer")));
}

export interface OutputAreaProps {
  id: string;
  onGoTo(line: number, column: number, endColumn?: number): void;
  onSelectResult(tab: ResultTab): void;
  port?: () => EditorPort | null;
  connectionId?: string | null;
  outline?: OutlineSymbol[];
}

export function OutputArea({ id, onGoTo, onSelectResult, port = () => null, connectionId = null, outline = [] }: OutputAreaProps) {
  const tab = (useSqlField(id, "outputTab") ?? "messages") as OutputTab;
  const resultCount = useResults((s) => s.windows[id]?.tabs.length ?? 0);
  const messages = useSqlField(id, "messages") ?? [];
  const dbProblems = useSqlField(id, "dbProblems") ?? [];
  const localProblems = useSqlField(id, "localProblems") ?? [];
  const problems = shownProblems(dbProblems, localProblems);
  const scriptOutput = useSqlField(id, "scriptOutput") ?? [];
  const dbmsOutput = useSqlField(id, "dbmsOutput") ?? [];
  const dbmsOn = useSqlField(id, "dbmsOutputEnabled") ?? false;
  const plans = useSqlField(id, "plans") ?? [];
  const collapsed = useSqlField(id, "outputCollapsed") ?? false;
  const ai = assistant();
  const hasRun = (ai.useOptimizerRun ?? noRun)(id);
  const Optimizer = ai.optimizerPane;
  const [source, setSource] = useState<ProblemSource>("all");
  const [selMessages, setSelMessages] = useState<Set<number>>(new Set());
  const [selProblems, setSelProblems] = useState<Set<number>>(new Set());
  const show = (t: OutputTab) => sqlWindows.patch(id, { outputTab: t, outputCollapsed: false });
  const counts: Partial<Record<OutputTab, number>> = {
    results: resultCount,
    messages: messages.length,
    dbms: dbmsOutput.length,
    plan: plans.length,
    problems: problems.length,
  };
  const labels = Object.fromEntries(OUTPUT_TABS);
  const shownList = problemsOfSource(problems, source);
  const newestFirst = [...messages].reverse();
  return (
    <div className="tazlo-output">
      <div className="tazlo-output-tabs" role="tablist" aria-label="Output views">
        {visibleTabs(ai.optimizerAvailable(), hasRun, tab).map((k) => (
          <button key={k} role="tab" aria-selected={tab === k} className={tab === k ? "active" : ""} onClick={() => show(k)} data-output-tab={k}>
            {labels[k]}
            {k === "dbms" && !dbmsOn ? <span className="tazlo-count off">off</span> : (counts[k] ?? 0) > 0 ? <span className="tazlo-count">{counts[k]}</span> : null}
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
        {tab === "results" && <ResultsPane id={id} link={windowLink(id)} onGoTo={onGoTo} onSelectResult={onSelectResult} />}
        {tab === "script" && (
          <div className="tazlo-script-output">
            <LinePane
              label="Script output"
              lines={scriptOutput}
              fileName="script_output.lst"
              empty="Run as Script (F5) writes SQL*Plus style output here."
              onClear={() => sqlWindows.patch(id, { scriptOutput: [] })}
            />
          </div>
        )}
        {tab === "dbms" && (
          <div className="tazlo-dbms-output">
            <LinePane
              label="Notices"
              lines={dbmsOutput}
              fileName="notices.txt"
              wrap={getPreference("dbmsOutput.wordWrap") === true}
              font={noticesFont(getPreference("dbmsOutput.font"))}
              empty={
                dbmsOn
                  ? "Notices are on. What RAISE NOTICE (and warnings) send appears here after the statement runs."
                  : "Notices are off for this SQL Window. Turn them on to see what RAISE NOTICE sends."
              }
              onClear={() => sqlWindows.patch(id, { dbmsOutput: [] })}
              extra={
                <label className="tazlo-switch">
                  <input type="checkbox" checked={dbmsOn} onChange={(e) => sqlWindows.patch(id, { dbmsOutputEnabled: e.target.checked })} /> {dbmsOn ? "Notices on" : "Notices off"}
                </label>
              }
            />
          </div>
        )}
        {tab === "messages" && (
          <div className="tazlo-messages">
            <div className="tazlo-output-caption">
              <span>
                {messages.length} message{messages.length === 1 ? "" : "s"}
                {selMessages.size > 1 ? ` · ${selMessages.size} selected` : ""}
              </span>
              <button className="tazlo-link" disabled={!messages.length} onClick={() => copyToClipboard(copyText(newestFirst, (m) => m.id, messageCopyText, selMessages.size ? selMessages : null))}>
                {selMessages.size ? `Copy the selected message${selMessages.size === 1 ? "" : "s"} (Ctrl+C)` : "Copy all messages"}
              </button>
              <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { messages: [] })}>
                Clear messages
              </button>
            </div>
            {messages.length === 0 ? (
              <div className="tazlo-empty">No messages yet. Execution feedback appears here.</div>
            ) : (
              <SelectList
                label="Execution messages"
                items={newestFirst}
                keyOf={(m) => m.id}
                textOf={messageCopyText}
                className={(m) => `tazlo-msg tazlo-msg-${m.kind}`}
                title={(m) => (messageTarget(m) ? `Go to line ${m.line}${m.column && m.column > 1 ? `, column ${m.column}` : ""}` : undefined)}
                onActivate={(m) => {
                  const t = messageTarget(m);
                  if (t) onGoTo(t.line, t.column);
                }}
                onSelectionChange={setSelMessages}
                render={(m) => (
                  <>
                    <span className="tazlo-msg-kind">{KIND_WORDS[m.kind]}</span>
                    <span className="tazlo-msg-time">{new Date(m.at).toLocaleTimeString()}</span>
                    <span className="tazlo-msg-text">
                      {m.file ? `${m.file}: ` : ""}
                      {m.text}
                    </span>
                  </>
                )}
              />
            )}
          </div>
        )}
        {tab === "plan" && <PlanTab id={id} onGoTo={onGoTo} />}
        {tab === "problems" && (
          <div className="tazlo-problems-view">
            <div className="tazlo-output-caption">
              <span>{problemsCaption(problems)}</span>
              <select aria-label="Problem source" value={source} onChange={(e) => setSource(e.target.value as ProblemSource)}>
                <option value="all">All sources</option>
                <option value="editor">Editor (parser, directives, inspections)</option>
                <option value="database">Database and compiler</option>
              </select>
              <button className="tazlo-link" disabled={!shownList.length} onClick={() => copyToClipboard(copyText(shownList, (p) => p.id, problemCopyText, selProblems.size ? selProblems : null))}>
                {selProblems.size ? `Copy the selected problem${selProblems.size === 1 ? "" : "s"} (Ctrl+C)` : "Copy all problems shown"}
              </button>
            </div>
            {shownList.length === 0 ? (
              <ul className="tazlo-problems" aria-label="Problems">
                <li className="tazlo-empty">No problems.</li>
              </ul>
            ) : (
              <div className="tazlo-problems">
                <SelectList
                  label="Problems"
                  items={shownList}
                  keyOf={(p) => p.id}
                  textOf={problemCopyText}
                  className={(p) => `tazlo-msg tazlo-msg-${p.severity === "hint" ? "info" : p.severity}`}
                  title={(p) => `Go to line ${p.line}, column ${p.column}`}
                  onActivate={(p) => onGoTo(p.line, p.column, p.endLine === p.line ? p.endColumn : undefined)}
                  onSelectionChange={setSelProblems}
                  render={(p) => (
                    <>
                      <span className="tazlo-msg-kind">{SEVERITY_WORDS[p.severity]}</span>
                      <span className="tazlo-msg-text">
                        {p.source} · {p.message} (Ln {p.line}, Col {p.column})
                      </span>
                    </>
                  )}
                />
              </div>
            )}
          </div>
        )}
        {tab === "history" && <HistoryPane id={id} connectionId={connectionId} port={port} />}
        {tab === "outline" && <OutlinePane symbols={outline} onGoTo={onGoTo} />}
        {tab === "optimizer" && Optimizer && ai.optimizerAvailable() && <Optimizer windowId={id} onGoTo={onGoTo} port={port} />}
      </div>
    </div>
  );
}

function OutlinePane({ symbols, onGoTo }: { symbols: OutlineSymbol[]; onGoTo(line: number, column: number): void }) {
  if (!symbols.length) return <div className="tazlo-empty">No procedures, functions, declarations or named statements in this document.</div>;
  const list = (items: OutlineSymbol[]) => (
    <ul>
      {items.map((s, i) => (
        <li key={`${s.start}-${i}`}>
          <button className="tazlo-outline-entry" onClick={() => onGoTo(s.line, s.column)}>
            <b>{s.name}</b> <span className="tazlo-outline-detail">{s.detail}</span> <span className="tazlo-outline-line">Ln {s.line}</span>
          </button>
          {s.children.length ? list(s.children) : null}
        </li>
      ))}
    </ul>
  );
  return (
    <div className="tazlo-outline" aria-label="Outline">
      {list(symbols)}
    </div>
  );
}
