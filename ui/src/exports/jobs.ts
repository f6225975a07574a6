// Background jobs of exports (and of profiles and transfers): one list for
// the whole interface.
import { create } from "zustand";

export type JobState = "running" | "cancelling" | "done";

export interface ExportJob {
  id: number;
  title: string;
  progress: string;
  state: JobState;
  minimized: boolean;
  written: string[];
  rows: number;
  /** "export" unless another kind of job shares the tray. */
  kind?: string;
  openAfter?: boolean;
}

interface JobsState {
  jobs: ExportJob[];
}

export const useJobs = create<JobsState>(() => ({ jobs: [] }));

let nextId = 1;
const cancelActions = new Map<number, () => void | Promise<void>>();

export class JobCancelled extends Error {
  constructor() {
    super("Export cancelled");
  }
}

function patch(id: number, p: Partial<ExportJob>): void {
  useJobs.setState((s) => ({ jobs: s.jobs.map((j) => (j.id === id ? { ...j, ...p } : j)) }));
}

export function getJob(id: number): ExportJob | undefined {
  return useJobs.getState().jobs.find((j) => j.id === id);
}

export interface JobHandle {
  id: number;
  /** Progress of a job no longer running is ignored. */
  progress(text: string): void;
  cancelled(): boolean;
  /** Throws when the job was cancelled. */
  check(): void;
}

export function startJob(title: string, cancel: () => void | Promise<void>, options: { openAfter?: boolean; kind?: string } = {}): JobHandle {
  const id = nextId++;
  cancelActions.set(id, cancel);
  const job: ExportJob = { id, title, progress: "Preparing…", state: "running", minimized: false, written: [], rows: 0, ...options };
  useJobs.setState((s) => ({ jobs: [...s.jobs, job] }));
  return {
    id,
    progress: (text) => { if (getJob(id)?.state === "running") patch(id, { progress: text }); },
    cancelled: () => getJob(id)?.state !== "running",
    check: () => { if (getJob(id)?.state !== "running") throw new JobCancelled(); },
  };
}

export function minimizeJob(id: number): void { patch(id, { minimized: true }); }
export function restoreJob(id: number): void { patch(id, { minimized: false }); }

export function cancelJob(id: number): void {
  if (getJob(id)?.state !== "running") return;
  patch(id, { state: "cancelling", progress: "Cancelling…" });
  const action = cancelActions.get(id);
  if (action) void Promise.resolve().then(action).catch(() => undefined); // the job reports its own end; a cancel that fails leaves it running to the end
}

/** A finished job: a minimised one stays for its finished dialog, a shown one goes. */
export function finishJob(id: number, written: string[], rows: number): void {
  const job = getJob(id);
  cancelActions.delete(id);
  if (job?.minimized) patch(id, { state: "done", written, rows });
  else dismissJob(id);
}

export function dismissJob(id: number): void {
  cancelActions.delete(id);
  useJobs.setState((s) => ({ jobs: s.jobs.filter((j) => j.id !== id) }));
}
