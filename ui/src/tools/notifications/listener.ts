// The Notifications window's listener: one id per window and connection,
// events of older ids ignored, the newest 2000 kept, batched per frame.

export const MAX_NOTIFICATIONS = 2000;

export interface NotificationItem {
  channel: string;
  payload: string;
  pid: number;
}

/** Notifications in a row on one channel from one sender. */
export interface NotificationRun {
  channel: string;
  pid: number;
  payloads: string[];
}

/**
 * One notification, several that came together (runs in arrival order, at
 * one time; `skipped` older ones only counted), or the listener's end.
 */
export type NotifyEvent =
  | ({ kind: "notification"; atMs: number } & NotificationItem)
  | { kind: "notifications"; atMs: number; skipped: number; runs: NotificationRun[] }
  | { kind: "stopped"; error: string | null };

export interface NotificationEntry {
  key: number;
  channel: string;
  payload: string;
  pid: number;
  at: number;
  /** The arrival time as shown, made once. */
  time: string;
}

export interface ChannelLike {
  close(): void;
}

export interface ListenerDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onRecord: (e: NotifyEvent) => void): ChannelLike;
  showError(e: unknown): void;
  /** Schedules the next list update (a frame in the window). */
  schedule(fn: () => void): void;
}

export interface ListenerState {
  listening: boolean;
  channels: string[];
  status: string;
  entries: NotificationEntry[];
}

/** The channel field split at commas and white space; duplicates dropped, order kept. */
export function parseChannels(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(/[\s,]+/)) {
    const t = piece.trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

export function listenerIdOf(windowId: string, connectionId: string | null | undefined): string {
  return `${windowId}:${connectionId || "none"}`;
}

export function filterEntries(entries: NotificationEntry[], filter: string): NotificationEntry[] {
  const f = filter.trim().toLowerCase();
  if (!f) return entries;
  return entries.filter((e) => e.channel.toLowerCase().includes(f) || e.payload.toLowerCase().includes(f));
}

/**
 * The one-off query that sends: both texts as literals, single quotes
 * doubled. Escape-string literals with backslashes doubled too, so that a
 * backslash cannot end the literal when standard_conforming_strings is off.
 */
export function textLiteral(s: string): string {
  return s.includes("\\") ? `E'${s.replace(/\\/g, "\\\\").replace(/'/g, "''")}'` : `'${s.replace(/'/g, "''")}'`;
}

export function sendSql(channel: string, payload: string): string {
  return `select pg_notify(${textLiteral(channel.trim())}, ${textLiteral(payload)})`;
}

// The local time of the last second written: a burst arrives within a few,
// and the locale's formatting costs far more than the rest of a row.
let shownSecond = NaN;
let secondText = "";

/** Local time with milliseconds in three digits. */
export function arrivalText(ms: number): string {
  const second = Math.floor(ms / 1000);
  if (second !== shownSecond) {
    secondText = new Date(second * 1000).toLocaleTimeString();
    shownSecond = second;
  }
  return `${secondText}.${String(ms % 1000).padStart(3, "0")}`;
}

/** Notifications that came together, not yet listed; keys firstKey … firstKey + count - 1. */
interface PendingBatch {
  firstKey: number;
  count: number;
  at: number;
  runs: NotificationRun[];
}

export class NotificationListener {
  state: ListenerState = { listening: false, channels: [], status: "", entries: [] };
  private id: string | null = null;
  private events: ChannelLike | null = null;
  private pending: PendingBatch[] = [];
  private pendingCount = 0;
  private head = 0;
  private flushing = false;
  private counter = 0;
  private listeners = new Set<() => void>();

  constructor(private deps: ListenerDeps) {}

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<ListenerState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** The id in use; a different one (another connection, or none) stops the old listener. */
  setId(id: string | null): void {
    if (id === this.id) return;
    const old = this.id;
    this.id = id;
    if (old) this.release(old);
  }

  private release(old: string): void {
    this.events?.close();
    this.events = null;
    this.pending = [];
    this.pendingCount = 0;
    this.head = 0;
    void this.deps.call("notify_stop", { listenerId: old }).catch(() => undefined); // the listener may be stopped already
    if (this.state.listening) this.set({ listening: false });
  }

  close(): void {
    const old = this.id;
    this.id = null;
    if (old) this.release(old);
    this.listeners.clear();
  }

  async listen(connection: unknown, text: string): Promise<boolean> {
    const channels = parseChannels(text);
    if (channels.length === 0) {
      this.set({ status: "Name at least one channel." });
      return false;
    }
    const id = this.id;
    if (!id || !connection) return false;
    this.events?.close();
    const events = this.deps.channel((e) => this.onEvent(id, e));
    this.events = events;
    try {
      // the core sends only as many of a burst as the list can keep
      await this.deps.call("notify_listen", { connection, listenerId: id, channels, events, keep: MAX_NOTIFICATIONS });
    } catch (e) {
      if (this.id === id) {
        this.set({ status: "" });
        this.deps.showError(e);
      }
      return false;
    }
    if (this.id !== id) return false;
    this.set({ listening: true, channels, status: `Listening on ${channels.join(", ")}: a NOTIFY shows here when its transaction commits.` });
    return true;
  }

  async stop(): Promise<void> {
    if (!this.id) return;
    try {
      await this.deps.call("notify_stop", { listenerId: this.id });
    } catch (e) {
      this.deps.showError(e);
    }
    this.set({ listening: false });
  }

  clear(): void {
    this.pending = [];
    this.pendingCount = 0;
    this.head = 0;
    this.set({ entries: [] });
  }

  onEvent(id: string, e: NotifyEvent): void {
    if (id !== this.id) return;
    if (e.kind === "notification" || e.kind === "notifications") {
      const runs = e.kind === "notification" ? [{ channel: e.channel, pid: e.pid, payloads: [e.payload] }] : e.runs;
      let count = e.kind === "notifications" ? e.skipped : 0;
      for (const run of runs) count += run.payloads.length;
      if (count === 0) return;
      // Kept as they came until the frame: only the newest of a burst become rows.
      this.pending.push({ firstKey: this.counter + 1, count, at: e.atMs, runs });
      this.counter += count;
      this.pendingCount += count;
      // batches that hold none of the newest are dropped, the array cut now and then
      while (this.pendingCount - this.pending[this.head].count >= MAX_NOTIFICATIONS) this.pendingCount -= this.pending[this.head++].count;
      if (this.head >= 1024) {
        this.pending.splice(0, this.head);
        this.head = 0;
      }
      if (!this.flushing) {
        this.flushing = true;
        this.deps.schedule(() => this.flush());
      }
    } else if (e.kind === "stopped") {
      this.flush();
      this.events?.close();
      this.events = null;
      this.set({ listening: false, status: typeof e.error === "string" ? `Stopped: ${e.error}` : "Stopped." });
    }
  }

  flush(): void {
    this.flushing = false;
    if (this.pending.length === 0) return;
    const fresh: NotificationEntry[] = [];
    // newest first: batches, their runs and their payloads from the end
    for (let b = this.pending.length - 1; b >= this.head && fresh.length < MAX_NOTIFICATIONS; b--) {
      const batch = this.pending[b];
      const time = arrivalText(batch.at);
      let key = batch.firstKey + batch.count;
      for (let r = batch.runs.length - 1; r >= 0 && fresh.length < MAX_NOTIFICATIONS; r--) {
        const run = batch.runs[r];
        for (let k = run.payloads.length - 1; k >= 0 && fresh.length < MAX_NOTIFICATIONS; k--) {
          fresh.push({ key: --key, channel: run.channel, payload: run.payloads[k], pid: run.pid, at: batch.at, time });
        }
      }
    }
    this.pending = [];
    this.pendingCount = 0;
    this.head = 0;
    const old = this.state.entries;
    this.set({ entries: fresh.length >= MAX_NOTIFICATIONS ? fresh : fresh.concat(old.slice(0, MAX_NOTIFICATIONS - fresh.length)) });
  }
}
