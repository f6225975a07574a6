// Page side of the desktop shell: named commands to the core with JSON
// arguments, per-call channels, and the low-level transport.

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

interface Transport {
  postMessage(message: string): void;
}

interface ShellGlobal {
  /** The same as `invoke`, for scripts run from outside the bundle (test drivers). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  resolve(id: number, ok: boolean, value: unknown): void;
  channel(id: number, records: unknown[]): void;
  event(name: string, payload: unknown, source: string): void;
  label: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, Transport> };
    __tazlo?: ShellGlobal;
    __tazloLabel?: string;
  }
}

// A page loaded again gets answers the core still sends to the page before
// it: its ids start where that page's could not have got to (a thousand a
// millisecond since that page began), so no late answer meets a request of
// the new page under its id.
let nextId = Math.floor(performance.timeOrigin) * 1000 + 1;
const pending = new Map<number, Pending>();
const channels = new Map<number, (record: unknown) => void>();
const eventListeners = new Map<string, Set<(payload: unknown, source: string) => void>>();

function shell(): ShellGlobal {
  if (!window.__tazlo) {
    const params = new URLSearchParams(window.location.search);
    window.__tazlo = {
      label: window.__tazloLabel ?? (params.get("view") === "debugger" ? "debugger" : "main"),
      invoke: (cmd, args) => invoke(cmd, args ?? {}),
      resolve(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value);
        else p.reject(value);
      },
      channel(id, records) {
        const handler = channels.get(id);
        if (handler) for (const r of records) handler(r);
      },
      event(name, payload, source) {
        const set = eventListeners.get(name);
        if (set) for (const l of [...set]) l(payload, source);
      },
    };
  }
  return window.__tazlo;
}

function transport(): Transport | undefined {
  return window.webkit?.messageHandlers?.tazlo;
}

/** True when the page runs inside the desktop shell. */
export function inShell(): boolean {
  return transport() !== undefined;
}

/** Calls a command of the core (or a shell plugin command "plugin:x|y"). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const t = transport();
  shell();
  if (!t) return Promise.reject(`The desktop shell is not available (command ${cmd}).`);
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    try {
      t.postMessage(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });
}

/** A progress channel for one call; pass it as the `events` argument. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (record: T) => void = () => {};

  constructor(onmessage?: (record: T) => void) {
    shell();
    this.id = nextId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, (r) => this.onmessage(r as T));
  }

  /** Stops delivering records (call after the command answered). */
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { $channel: number } {
    return { $channel: this.id };
  }
}

/** Internal: listeners for window events addressed to this page. */
export function addEventListener(name: string, fn: (payload: unknown, source: string) => void): () => void {
  shell();
  let set = eventListeners.get(name);
  if (!set) eventListeners.set(name, (set = new Set()));
  set.add(fn);
  return () => set!.delete(fn);
}

export function currentLabel(): string {
  return shell().label;
}
