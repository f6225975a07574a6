// One record per Program Unit window, by window id, with change notification.
import type { CompileProblem } from "./compile";
import type { UnitRef } from "./sql";
import type { DependencyRow } from "../catalogue/dependencies/queries";
import { RecordStore, useRecord } from "../shell/services/recordStore";

export interface ActivityStep {
  label: string;
  state: "running" | "done" | "warning" | "error" | "skipped";
  detail?: string;
}

export interface Activity {
  kind: "compile" | "run" | "debug" | "profile";
  title: string;
  state: "running" | "done" | "warning" | "error";
  steps: ActivityStep[];
  summary: string;
  startedAt: number;
  finishedAt?: number;
}

export type Pane = "errors" | "output" | "breakpoints" | "dependencies" | "references" | "properties";

export interface UnitRecord {
  ref: UnitRef;
  loading: boolean;
  loadError: string | null;
  loaded: boolean;
  parts: { routine: { exists: boolean; dbSource: string; status?: "VALID"; modified: boolean } };
  activePart: "routine";
  readOnly: boolean;
  canEdit: boolean;
  pinned: boolean;
  problems: CompileProblem[];
  pane: Pane;
  paneOpen: boolean;
  lastCompile: { at: number; durationMs: number; part: string; debug: boolean; outcome: "failed" | "errors" | "warnings" | "success"; message: string } | null;
  activity: Activity | null;
  dependencies: DependencyRow[] | null;
  references: DependencyRow[] | null;
  properties: [string, string][] | null;
  grants: string[][] | null;
  usages: { word: string; rows: Usage[] } | null;
  outlineOpen: boolean;
  outlineView: "procedures" | "symbols";
  outlineFilter: string;
  /** The side-by-side comparison while it is shown. */
  compare: { title: string; text: string } | null;
}

export interface Usage {
  owner: string;
  name: string;
  type: string;
  line: number;
  text: string;
  self: boolean;
}

export function freshUnit(ref: UnitRef): UnitRecord {
  return {
    ref, loading: false, loadError: null, loaded: false,
    parts: { routine: { exists: false, dbSource: "", modified: false } },
    activePart: "routine", readOnly: false, canEdit: true, pinned: false, problems: [],
    pane: "errors", paneOpen: false, lastCompile: null, activity: null,
    dependencies: null, references: null, properties: null, grants: null, usages: null, compare: null,
    outlineOpen: true, outlineView: "procedures", outlineFilter: "",
  };
}

export const units = new RecordStore<UnitRecord>();

export function useUnit(id: string): UnitRecord | undefined {
  return useRecord(units, id);
}

export const unitTitle = (ref: UnitRef) => (ref.owner ? `${ref.owner}.${ref.name}` : ref.name);
export const partWord = (ref: UnitRef) => (ref.type === "PROCEDURE" ? "procedure" : "function");
