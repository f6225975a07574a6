// Profile jobs: one list apart from the export jobs, read by the progress
// dialog, the tray and the profile window.
import { create } from "zustand";
import type { ColumnKind, RowList, RowMarks } from "../grid/types";
import { profileColumn, type ColumnProfile } from "./profileColumn";

export interface DataProfile {
  title: string;
  scope: string;
  incomplete: boolean;
  columns: ColumnProfile[];
  focus?: number;
}

export interface ProfileJob {
  id: number;
  title: string;
  progress: string;
  state: "running" | "done";
  minimized: boolean;
  shown: boolean;
  profile?: DataProfile;
}

/** What a reader answers: the rows to profile and what is known of them. */
export interface ProfileRows {
  columns: string[];
  rows: RowList;
  nulls: RowMarks;
  dataTypes: string[];
  partial?: RowMarks;
  iso?: RowList;
  /** Row indexes to use (default: all). */
  use?: number[];
  kinds: ColumnKind[];
  scope: string;
  incomplete: boolean;
  focus?: number;
}

export interface ReaderContext {
  progress(text: string): void;
  cancelled(): boolean;
  /** Called when the job is cancelled, to stop a running query. */
  onCancel(stop: () => void): void;
}

export type ProfileReader = (ctx: ReaderContext) => Promise<ProfileRows>;

export const useProfileJobs = create<{ jobs: ProfileJob[] }>(() => ({ jobs: [] }));

let nextId = 1;
const stops = new Map<number, Array<() => void>>();

const get = (id: number) => useProfileJobs.getState().jobs.find((j) => j.id === id);
function patch(id: number, p: Partial<ProfileJob>): void {
  useProfileJobs.setState((s) => ({ jobs: s.jobs.map((j) => (j.id === id ? { ...j, ...p } : j)) }));
}

export function minimizeProfile(id: number): void { patch(id, { minimized: true }); }
export function restoreProfile(id: number): void { patch(id, { minimized: false, shown: true }); }
export function dismissProfile(id: number): void {
  stops.delete(id);
  useProfileJobs.setState((s) => ({ jobs: s.jobs.filter((j) => j.id !== id) }));
}
export function cancelProfile(id: number): void {
  const fns = stops.get(id) ?? [];
  dismissProfile(id);
  for (const f of fns) try { f(); } catch { /* the job is gone either way */ }
}

const yieldToInterface = () => new Promise<void>((r) => setTimeout(r, 0));

export interface ProfileEnv {
  error(text: string): void;
  /** Delay before a running job is shown. */
  showAfterMs?: number;
}

/** Runs a profile job; answers the job id. */
export function startProfile(title: string, reader: ProfileReader, env: ProfileEnv): { id: number; done: Promise<DataProfile | null> } {
  const id = nextId++;
  useProfileJobs.setState((s) => ({ jobs: [...s.jobs, { id, title, progress: "Reading the rows…", state: "running", minimized: false, shown: false }] }));
  const running = () => get(id)?.state === "running";
  const timer = setTimeout(() => { if (running()) patch(id, { shown: true }); }, env.showAfterMs ?? 400);
  const ctx: ReaderContext = {
    progress: (text) => { if (running()) patch(id, { progress: text }); },
    cancelled: () => !running(),
    onCancel: (stop) => { stops.set(id, [...(stops.get(id) ?? []), stop]); },
  };
  const done = (async (): Promise<DataProfile | null> => {
    try {
      const r = await reader(ctx);
      if (!running()) return null;
      const use = r.use ?? r.rows.map((_, i) => i);
      const columns: ColumnProfile[] = [];
      let cells = 0;
      let sinceYield = 0;
      for (let c = 0; c < r.columns.length; c++) {
        if (!running()) return null;
        ctx.progress(`Profiling column ${c + 1} of ${r.columns.length}: ${r.columns[c]}`);
        const nullSet = (i: number) => r.nulls.has(i, c);
        columns.push(profileColumn({
          column: c, name: r.columns[c], dataType: r.dataTypes[c] ?? "", kind: r.kinds[c] ?? "text",
          cells: use.map((i) => (nullSet(i) ? null : r.rows.cell(i, c))),
          iso: r.iso?.length ? use.map((i) => r.iso!.cell(i, c) || undefined) : undefined,
          partialCells: use.some((i) => !!r.partial?.has(i, c)),
        }));
        cells += use.length;
        sinceYield += use.length;
        if (cells > 20_000 && sinceYield > 0) {
          sinceYield = 0;
          await yieldToInterface();
        }
      }
      if (!running()) return null;
      const profile: DataProfile = { title, scope: r.scope, incomplete: r.incomplete, columns, focus: r.focus };
      stops.delete(id);
      patch(id, { state: "done", minimized: false, shown: true, profile });
      return profile;
    } catch (e) {
      if (!running()) return null;
      dismissProfile(id);
      env.error(`Data profiling of ${title} failed: ${e instanceof Error ? e.message : String(e)}`);
      return null;
    } finally {
      clearTimeout(timer);
    }
  })();
  return { id, done };
}
