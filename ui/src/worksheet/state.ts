// The record of one SQL window: its text's saved form, its session, its
// run state and what the output area shows.

export type MessageKind = "info" | "success" | "warning" | "error";
export type MessageSource = "Database" | "Tazlo IDE" | "Script" | "Directive" | string;

export interface WindowMessage {
  kind: MessageKind;
  text: string;
  source: MessageSource;
  file?: string;
  line?: number;
  column?: number;
  endColumn?: number;
  id: number;
  at: number;
}

export type NewMessage = Omit<WindowMessage, "id" | "at">;

/** A plan shown by the Plan tab: from Explain or from a run's autotrace. */
export interface PlanEntry {
  id: number;
  kind: "explain" | "autotrace";
  title: string;
  line: number;
  lines: string[];
  rows: import("./plan/planModel").PlanRow[];
  json?: string | null;
  analyzed: boolean;
  statistics: [string, string][];
  at: number;
}

export interface Problem {
  severity: "error" | "warning" | "info" | "hint";
  message: string;
  source: string;
  line: number;
  column: number;
  endLine: number;
  endColumn: number;
  id: number;
}

export type ExecutionState = "ready" | "executing" | "cancelling" | "completed" | "failed" | "disconnected";
export type SessionStatus = "disconnected" | "connecting" | "connected" | "lost";
export type OutputTab = "results" | "messages" | "script" | "dbms" | "plan" | "problems" | "history" | "outline" | "optimizer";

export interface ExecutedSql {
  sql: string;
  at: number;
  status: "success" | "failed" | "cancelled";
}

export interface SqlWindowState {
  id: string;
  encoding: "utf8" | "utf8bom" | "ansi";
  lineEnding: "crlf" | "lf";
  savedText: string;
  notes: string;
  savedNotes: string;
  modified: boolean;
  readOnlyFile: boolean;
  readOnlyMode: boolean;
  dbmsOutputEnabled: boolean;
  historyEnabled: boolean;
  binds: Record<string, string>;
  bindTypes: Record<string, string>;
  defines: Record<string, string>;
  scriptVariables: Record<string, { type: string; value: string | null }>;
  executionState: ExecutionState;
  executionStartedAt?: number;
  runningSource?: { start: number; end: number } | null;
  lastDurationMs?: number;
  lastCompletedAt?: number;
  sessionStatus: SessionStatus;
  sessionKey: string;
  sid?: string | null;
  schema?: string;
  user?: string;
  transactionOpen: boolean;
  transactionFailed?: boolean;
  savepoints: string[];
  messages: WindowMessage[];
  scriptOutput: string[];
  dbmsOutput: string[];
  plans: PlanEntry[];
  dbProblems: Problem[];
  localProblems: Problem[];
  outputTab: OutputTab;
  outputCollapsed: boolean;
  outputVisible: boolean;
  outputSize?: number;
  bookmarks: { line: number; name?: string }[];
  executedSql: ExecutedSql[];
  executedPage?: { index: number; total: number; at: number; status: string } | null;
  cursorLine: number;
  cursorColumn: number;
  selectionLength: number;
  splitView: boolean;
  viewState?: unknown;
  filePath?: string | null;
  fileModifiedMs?: number | null;
  notesOpen?: boolean;
  exportRequest?: number | null;
  /** Compare view: the left side's title and text while shown. */
  compare?: { title: string; text: string } | null;
}

/** Fields of the session: written to every window that shares the session key. */
export const SESSION_FIELDS = [
  "sessionStatus",
  "sid",
  "schema",
  "user",
  "transactionOpen",
  "transactionFailed",
  "savepoints",
] as const satisfies readonly (keyof SqlWindowState)[];

export function freshState(id: string, text: string): SqlWindowState {
  return {
    id,
    encoding: "utf8",
    lineEnding: "crlf",
    savedText: text,
    notes: "",
    savedNotes: "",
    modified: false,
    readOnlyFile: false,
    readOnlyMode: false,
    dbmsOutputEnabled: false,
    historyEnabled: true,
    binds: {},
    bindTypes: {},
    defines: {},
    scriptVariables: {},
    executionState: "ready",
    sessionStatus: "disconnected",
    sessionKey: id,
    transactionOpen: false,
    savepoints: [],
    messages: [],
    scriptOutput: [],
    dbmsOutput: [],
    plans: [],
    dbProblems: [],
    localProblems: [],
    outputTab: "messages",
    outputCollapsed: false,
    outputVisible: false,
    bookmarks: [],
    executedSql: [],
    cursorLine: 1,
    cursorColumn: 1,
    selectionLength: 0,
    splitView: false,
  };
}

/** The output tab the panel preferences open first, if any. */
export function outputDefaults(pref: (key: string) => unknown): Partial<SqlWindowState> {
  const panels: [string, OutputTab][] = [
    ["workspace.panels.dbmsOutput.visible", "dbms"],
    ["workspace.panels.history.visible", "history"],
    ["workspace.panels.compiler.visible", "problems"],
  ];
  for (const [key, tab] of panels) if (pref(key) === true) return { outputVisible: true, outputTab: tab };
  return {};
}

export const MAX_MESSAGES = 2000;
export const MAX_PLANS = 50;
export const MAX_EXECUTED = 500;
