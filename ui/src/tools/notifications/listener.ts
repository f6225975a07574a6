// The Notifications window's listener: one id per window and connection,
// events of older ids ignored, the newest 2000 kept, batched per frame.

export const MAX_NOTIFICATIONS = 2000;

export interface NotificationItem {
  channel: string;
  payload: string;
  pid: number;
}

/** One notification, several that came together (in arrival order, at one time), or the listener's end. */
export type NotifyEvent =
  | ({ kind: "notification"; atMs: number } & NotificationItem)
  | { kind: "notifications"; atMs: number; items: NotificationItem[] }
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

/** Local time with milliseconds in three digits. */
export function arrivalText(ms: number): string {
  return `${new Date(ms).toLocaleTimeString()}.${String(ms % 1000).padStart(3, "0")}`;
}

export class NotificationListener {
  state: ListenerState = { listening: false, channels: [], status: "", entries: [] };
  private id: string | null = null;
  private events: ChannelLike | null = null;
  private pending: NotificationEntry[] = [];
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
      await this.deps.call("notify_listen", { connection, listenerId: id, channels, events });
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
    this.set({ entries: [] });
  }

  onEvent(id: string, e: NotifyEvent): void {
    if (id !== this.id) return;
    if (e.kind === "notification" || e.kind === "notifications") {
      const items = e.kind === "notification" ? [e] : e.items;
      // Only the newest can stay in the list: older ones of a batch only count.
      const from = Math.max(0, items.length - MAX_NOTIFICATIONS);
      this.counter += from;
      for (let k = from; k < items.length; k++) {
        const n = items[k];
        this.counter += 1;
        this.pending.push({ key: this.counter, channel: n.channel, payload: n.payload, pid: n.pid, at: e.atMs, time: "" });
      }
      // trimmed now and then, not per event: a burst of thousands arrives between two frames
      if (this.pending.length >= 2 * MAX_NOTIFICATIONS) this.pending.splice(0, this.pending.length - MAX_NOTIFICATIONS);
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
    const fresh = this.pending.slice(-MAX_NOTIFICATIONS).reverse();
    for (const e of fresh) e.time = arrivalText(e.at);
    this.pending = [];
    this.set({ entries: [...fresh, ...this.state.entries].slice(0, MAX_NOTIFICATIONS) });
  }
}
