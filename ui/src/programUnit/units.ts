// One record per Program Unit window, by window id, with change notification.
import { useSyncExternalStore } from "react";
import type { CompileProblem } from "./compile";
import type { UnitRef } from "./sql";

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
  parts: { spec: { exists: boolean; dbSource: string; status?: "VALID"; modified: boolean } };
  activePart: "spec";
  readOnly: boolean;
  canEdit: boolean;
  pinned: boolean;
  problems: CompileProblem[];
  pane: Pane;
  paneOpen: boolean;
  lastCompile: { at: number; durationMs: number; part: string; debug: boolean; outcome: "failed" | "errors" | "warnings" | "success"; message: string } | null;
  activity: Activity | null;
  dependencies: string[][] | null;
  references: string[][] | null;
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
    parts: { spec: { exists: false, dbSource: "", modified: false } },
    activePart: "spec", readOnly: false, canEdit: true, pinned: false, problems: [],
    pane: "errors", paneOpen: false, lastCompile: null, activity: null,
    dependencies: null, references: null, properties: null, grants: null, usages: null, compare: null,
    outlineOpen: true, outlineView: "procedures", outlineFilter: "",
  };
}

class UnitStore {
  private records = new Map<string, UnitRecord>();
  private listeners = new Set<() => void>();

  get(id: string): UnitRecord | undefined {
    return this.records.get(id);
  }

  entries(): [string, UnitRecord][] {
    return [...this.records.entries()];
  }

  set(id: string, rec: UnitRecord): void {
    this.records.set(id, rec);
    this.changed();
  }

  patch(id: string, p: Partial<UnitRecord> | ((r: UnitRecord) => Partial<UnitRecord>)): void {
    const r = this.records.get(id);
    if (!r) return;
    this.records.set(id, { ...r, ...(typeof p === "function" ? p(r) : p) });
    this.changed();
  }

  remove(id: string): void {
    if (this.records.delete(id)) this.changed();
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }
}

export const units = new UnitStore();

export function useUnit(id: string): UnitRecord | undefined {
  return useSyncExternalStore(
    (fn) => units.subscribe(fn),
    () => units.get(id),
  );
}

export const unitTitle = (ref: UnitRef) => (ref.owner ? `${ref.owner}.${ref.name}` : ref.name);
export const partWord = (ref: UnitRef) => (ref.type === "PROCEDURE" ? "procedure" : "function");
