// The SQL window's toolbar: its command buttons with their shortcuts and
// states, the running indicator with Stop, and the connection button.
import { useEffect, useState } from "react";
import {
  AlignLeft, Bell, Check, ChevronLeft, ChevronRight, Columns2, Command, FileBarChart, Gauge, GitCompare, Hammer, Lock,
  Network, PanelBottom, Play, PlayCircle, ScrollText, Search, Sparkles, Square, StickyNote, TextCursorInput, Undo, Plug,
  type LucideIcon,
} from "lucide-react";
import { commandById, currentShortcut, isCommandAvailable } from "../commands/registry";
import { usePreferenceVersion } from "../shell/main/usePreferences";
import { assistant } from "./ai";
import { getPreference } from "../shell/preferenceSource";
import { useSqlField } from "./store";

type Tone = "success" | "success-alt" | "warning" | "comment" | "edit" | "format" | "commit" | "rollback";

export const TOOLBAR: readonly ([string, string, Tone, LucideIcon] | "|")[] = [
  ["editor.runStatement", "Execute current statement", "success", Play],
  ["editor.runSelection", "Execute selection", "success-alt", TextCursorInput],
  ["editor.runAll", "Execute all statements", "success", PlayCircle],
  ["editor.runScript", "Run as script", "success-alt", ScrollText],
  ["session.cancel", "Cancel execution", "warning", Square],
  "|",
  ["editor.previousExecuted", "Previous executed query", "comment", ChevronLeft],
  ["editor.nextExecuted", "Next executed query", "comment", ChevronRight],
  "|",
  ["editor.explainPlan", "Explain plan", "edit", Network],
  ["editor.explainAnalyze", "Explain analyze: run the statement (rolled back after) for the actual rows, times and buffers", "edit", Gauge],
  ["editor.autotrace", "Autotrace", "edit", Search],
  ["editor.optimizeAi", "Optimize with AI", "format", Sparkles],
  ["editor.compile", "Compile", "format", Hammer],
  ["editor.convertToReport", "Convert to report (each query a dataset)", "format", FileBarChart],
  ["editor.lookupForm", "Lookup form: search with a saved query, then copy or insert a value", "edit", Search],
  "|",
  ["editor.commit", "Commit", "commit", Check],
  ["editor.rollback", "Rollback", "rollback", Undo],
  "|",
  ["editor.formatDocument", "Format document", "format", AlignLeft],
  ["editor.toggleDbmsOutput", "Notices on / off", "comment", Bell],
  ["editor.toggleReadOnly", "Read-only SQL Window (safety)", "comment", Lock],
  ["editor.splitView", "Split editor", "edit", Columns2],
  ["editor.compare", "Compare with…", "edit", GitCompare],
  ["editor.notes", "Notes (saved with the file)", "comment", StickyNote],
  ["editor.toggleOutput", "Show / hide output", "comment", PanelBottom],
  ["app.commandPalette", "Command palette", "comment", Command],
];

/** The tooltip: the text, then the keymap's shortcut in parentheses. */
export function tooltipOf(text: string, shortcut: string): string {
  return shortcut ? `${text} (${shortcut})` : text;
}

export function elapsedText(ms: number): string {
  const s = ms / 1000;
  if (s < 60) return `${s.toFixed(1)} s`;
  return `${Math.floor(s / 60)} min ${Math.floor(s % 60)} s`;
}

export interface ToolbarProps {
  id: string;
  run(commandId: string): void;
  hasConnection: boolean;
  connectionButton: { label: string; tooltip: string };
}

export function Toolbar({ id, run, hasConnection, connectionButton }: ToolbarProps) {
  usePreferenceVersion();
  const AiButton = assistant().toolbarButton;
  const state = useSqlField(id, "executionState") ?? "ready";
  const startedAt = useSqlField(id, "executionStartedAt");
  const tx = useSqlField(id, "transactionOpen") ?? false;
  const executed = useSqlField(id, "executedSql") ?? [];
  const split = useSqlField(id, "splitView") ?? false;
  const outputVisible = useSqlField(id, "outputVisible") ?? false;
  const readOnly = useSqlField(id, "readOnlyMode") ?? false;
  const dbms = useSqlField(id, "dbmsOutputEnabled") ?? false;
  const notesOpen = useSqlField(id, "notesOpen") ?? false;
  const hasNotes = (useSqlField(id, "notes") ?? "").trim() !== "";
  const busy = state === "executing" || state === "cancelling";
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!busy) return;
    const t = setInterval(() => setNow(Date.now()), 200);
    return () => clearInterval(t);
  }, [busy]);
  const enabled = (cmd: string): boolean => {
    if (cmd === "session.cancel") return busy;
    if (cmd === "editor.previousExecuted" || cmd === "editor.nextExecuted") return executed.length > 0;
    if (cmd === "editor.commit" || cmd === "editor.rollback") return hasConnection && tx && !busy;
    return true;
  };
  const pressed = (cmd: string): boolean | undefined => {
    if (cmd === "editor.toggleDbmsOutput") return dbms;
    if (cmd === "editor.toggleReadOnly") return readOnly;
    if (cmd === "editor.splitView") return split;
    if (cmd === "editor.toggleOutput") return outputVisible;
    if (cmd === "editor.notes") return notesOpen;
    return undefined;
  };
  const stopKeys = currentShortcut("session.cancel", getPreference);
  return (
    <div className="tazlo-sql-toolbar" role="toolbar" aria-label="SQL Window actions" data-execution-state={state} data-run-started={startedAt ?? ""}>
      {TOOLBAR.map((entry, i) => {
        if (entry === "|") return <span key={`s${i}`} className="tazlo-tb-sep" />;
        const [cmd, text, tone, Icon] = entry;
        const tip = cmd === "editor.notes" && hasNotes ? `${text} · this file has notes` : text;
        if (!commandById(cmd) || !isCommandAvailable(cmd)) return null;
        const p = pressed(cmd);
        return (
          <button
            key={cmd}
            className={`tazlo-tb-btn tone-${tone}${p ? " pressed" : ""}`}
            title={tooltipOf(tip, currentShortcut(cmd, getPreference))}
            aria-label={tip}
            aria-pressed={p}
            disabled={!enabled(cmd)}
            data-command={cmd}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => run(cmd)}
          >
            <Icon size={15} />
          </button>
        );
      })}
      {AiButton && <AiButton windowId={id} />}
      <span className="tazlo-tb-fill" />
      {busy ? (
        <span className="tazlo-running" aria-live="polite">
          {state === "executing" ? "Executing" : "Cancelling"}… {elapsedText(now - (startedAt ?? now))}
          {state === "executing" ? (
            <button className="tazlo-stop" title={tooltipOf("Cancel the running statement", stopKeys)} onClick={() => run("session.cancel")}>
              Stop
            </button>
          ) : null}
        </span>
      ) : null}
      <button className="tazlo-conn-btn" title={connectionButton.tooltip} onClick={() => run("connection.windowConnection")} data-command="connection.windowConnection">
        <Plug size={14} /> {connectionButton.label}
      </button>
    </div>
  );
}
