// The editor's own problems (parser, inspections) as the window keeps and
// shows them, beside the problems the database reported.
import { watchProblems, type Problem as CodeProblem, type WatchedModel } from "../../code/analysis";
import type { Problem } from "../state";

const SEVERITY_NUMBER = { hint: 1, info: 2, warning: 4, error: 8 } as const;
export const SEVERITY_WORDS: Record<Problem["severity"], string> = { error: "Error", warning: "Warning", info: "Info", hint: "Hint" };

export function localProblemsOf(problems: CodeProblem[], nextId: () => number): Problem[] {
  return problems.map((p) => ({ severity: p.severity, message: p.message, source: p.source, line: p.line, column: p.column, endLine: p.endLine, endColumn: p.endColumn, id: nextId() }));
}

/** Editor markers; an empty range is widened so the marker can be seen. */
export function markersOf(problems: Problem[]) {
  return problems.map((p) => ({
    severity: SEVERITY_NUMBER[p.severity],
    message: p.message,
    source: p.source,
    startLineNumber: p.line,
    startColumn: p.column,
    endLineNumber: p.endLine,
    endColumn: p.endLine === p.line ? Math.max(p.endColumn, p.column + 1) : p.endColumn,
  }));
}

/** Both kinds together, from the last line upwards and from the right. */
export function shownProblems(db: Problem[], local: Problem[]): Problem[] {
  return [...db, ...local].sort((a, b) => b.line - a.line || b.column - a.column);
}

export function problemsCaption(list: Problem[]): string {
  const e = list.filter((p) => p.severity === "error").length;
  const w = list.filter((p) => p.severity === "warning").length;
  const o = list.length - e - w;
  return `${e} error${e === 1 ? "" : "s"}, ${w} warning${w === 1 ? "" : "s"}, ${o} other`;
}

/**
 * Analyses the model while it is typed and hands the window its problems;
 * a change of preferences analyses the current text again with the new ones.
 */
export function watchEditorProblems(
  model: WatchedModel,
  get: (key: string) => unknown,
  subscribePreferences: (listener: () => void) => () => void,
  publish: (problems: CodeProblem[]) => void,
  delayMs?: number,
): () => void {
  const start = () => watchProblems(model, { get, delayMs, publish: (_markers, problems) => publish(problems) });
  let watch = start();
  const off = subscribePreferences(() => {
    watch.dispose();
    watch = start();
  });
  return () => {
    off();
    watch.dispose();
  };
}
