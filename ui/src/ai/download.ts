// The one model download of the interface: its state with subscribers, the
// listeners called when it ends, and the progress text.
import { create } from "zustand";
import { Channel, call } from "../commands/client";
import { digestUsable, modelOf, type Role } from "./models";

export type DownloadPhase = "downloading" | "verifying" | "done" | "cancelled" | "failed";

export interface DownloadState {
  tool: Role;
  state: DownloadPhase;
  received: number;
  total: number;
  minimized: boolean;
  startedAt: number;
  startedWith: number;
  url?: string;
  path?: string;
  error?: string;
}

export const useDownload = create<{ current: DownloadState | null }>(() => ({ current: null }));

export function downloadState(): DownloadState | null {
  return useDownload.getState().current;
}

export function isActive(s: DownloadState | null | undefined): boolean {
  return !!s && (s.state === "downloading" || s.state === "verifying");
}

type EndListener = (s: DownloadState) => void;
const endListeners = new Set<EndListener>();

export function onDownloadEnd(listener: EndListener): () => void {
  endListeners.add(listener);
  return () => endListeners.delete(listener);
}

function patch(p: Partial<DownloadState>): void {
  const cur = downloadState();
  if (cur) useDownload.setState({ current: { ...cur, ...p } });
}

export interface DownloadDeps {
  call: typeof call;
  now(): number;
}

const defaultDeps: DownloadDeps = { call, now: () => Date.now() };

type Record_ = { kind?: string; url?: string; received?: number; total?: number };

/** Starts the role's download, or shows the running one again. */
export async function startDownload(role: Role, deps: DownloadDeps = defaultDeps): Promise<void> {
  const cur = downloadState();
  if (isActive(cur)) {
    patch({ minimized: false });
    return;
  }
  const entry = modelOf(role);
  const now = deps.now();
  useDownload.setState({
    current: { tool: role, state: "downloading", received: 0, total: entry.size, minimized: false, startedAt: now, startedWith: 0 },
  });
  if (!digestUsable(entry.download.sha256)) {
    // never fetch a file that cannot be checked
    finish({ state: "failed", error: "This build has no published SHA-256 digest for the model file." });
    return;
  }
  const events = new Channel<Record_>((r) => {
    if (r.kind === "started") {
      const received = Number(r.received) || 0;
      patch({ url: r.url, received, total: Number(r.total) || entry.size, startedAt: deps.now(), startedWith: received });
    } else if (r.kind === "progress") {
      patch({ received: Number(r.received) || 0, total: Number(r.total) || entry.size });
    } else if (r.kind === "verifying") {
      patch({ state: "verifying" });
    }
  });
  try {
    const path = await deps.call<string>("ai_download_model", { model: entry.download, events });
    finish({ state: "done", path: String(path), received: entry.size });
  } catch (e) {
    const text = String(e);
    finish(text === "cancelled" ? { state: "cancelled" } : { state: "failed", error: text });
  } finally {
    events.close();
  }
}

function finish(p: Partial<DownloadState>): void {
  patch(p);
  const s = downloadState();
  if (!s) return;
  for (const l of [...endListeners]) {
    try {
      l(s);
    } catch {
      // one listener's fault does not keep the others from hearing
    }
  }
}

export async function cancelDownload(deps: Pick<DownloadDeps, "call"> = defaultDeps): Promise<void> {
  try {
    await deps.call("ai_download_cancel");
  } catch {
    // the answer of the download itself tells what happened
  }
}

export function minimizeDownload(): void {
  patch({ minimized: true });
}

export function showDownload(): void {
  patch({ minimized: false });
}

export function dismissDownload(): void {
  if (!isActive(downloadState())) useDownload.setState({ current: null });
}

const GB = 1e9;
const MB = 1e6;

export function progressText(s: Pick<DownloadState, "received" | "total" | "startedAt" | "startedWith">, now: number): string {
  const percent = s.total > 0 ? Math.floor((s.received / s.total) * 100) : 0;
  const seconds = (now - s.startedAt) / 1000;
  const rate = seconds >= 2 ? (s.received - s.startedWith) / seconds : 0;
  const left = rate > 0 ? (s.total - s.received) / rate : 0;
  let text = `${(s.received / GB).toFixed(1)} of ${(s.total / GB).toFixed(1)} GB (${percent}%)`;
  if (rate > 0) text += ` · ${(rate / MB).toFixed(1)} MB/s`;
  if (left > 0) text += left < 90 ? ` · about ${Math.max(1, Math.round(left))} s left` : ` · about ${Math.round(left / 60)} min left`;
  return text;
}

/** The host part of an address, or the address itself. */
export function hostPart(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}
