// The debugger's records as the core answers them, and the client's own.

export type UnitType = "FUNCTION" | "PROCEDURE";

export interface DebugLocation {
  owner: string;
  name: string;
  unitType: string;
  line: number;
  signature: string;
}

export interface StackFrame extends DebugLocation {
  depth: number;
}

export interface BreakpointResult {
  id: string;
  number: number | null;
  status: "set" | "disabled" | "unresolved" | "invalid";
  message: string;
}

export interface DebugOutcome {
  error: { message: string } | null;
  outBinds: Record<string, string | null>;
  dbmsOutput: string[];
  durationMs: number;
  transactionOpen: boolean;
  cursors: unknown[];
  result: unknown;
}

export interface DebugState {
  status: "paused" | "completed" | "terminated" | "failed";
  reason: string;
  location: DebugLocation | null;
  stackDepth: number;
  breakpoint: number | null;
  breakpoints: BreakpointResult[];
  outcome: DebugOutcome | null;
  message: string | null;
}

export interface Variable {
  name: string;
  category: string;
  value: string | null;
  dataType: string;
}

export interface VariableValue {
  name: string;
  value: string | null;
  error: string | null;
}

export interface Breakpoint {
  id: string;
  owner: string;
  name: string;
  unitType: string;
  line: number;
  lineText: string;
  enabled: boolean;
  condition: string;
  hitCount: number;
  group: string;
  status?: "unresolved" | "invalid" | "ok";
  message?: string;
  hits?: number;
}

export type Phase = "starting" | "running" | "paused" | "completed" | "terminated" | "failed";

export interface TargetRange {
  owner: string;
  name: string;
  unitType: string;
  fromLine: number;
  toLine: number;
  label: string;
  signature: string;
}

export interface VariableRow {
  name: string;
  category: string;
  value: string | null;
  changed: boolean;
}

export interface WatchRow {
  expression: string;
  enabled: boolean;
  value: string | null;
  error: string | null;
  changed: boolean;
}

export interface SessionState {
  windowId: string;
  sessionId: string;
  phase: Phase;
  reason: string;
  location: DebugLocation | null;
  frames: StackFrame[];
  selectedFrame: number;
  variables: VariableRow[];
  watches: WatchRow[];
  message: string | null;
  block: string;
  unit: string;
  target: TargetRange | null;
  startedAt: number;
}

export type StepAction = "resume" | "stepInto" | "stepOver" | "stepOut";

/** A routine named the way the source cache and the windows name it. */
export function routineKey(l: { owner: string; name: string; unitType: string; signature?: string | null }): string {
  return `${l.owner}.${l.name}.${l.unitType}(${l.signature ?? ""})`;
}

export function sameRoutine(a: { owner: string; name: string; unitType: string }, b: { owner: string; name: string; unitType: string }): boolean {
  return a.owner === b.owner && a.name === b.name && a.unitType === b.unitType;
}
