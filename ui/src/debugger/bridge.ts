// The separate debugger window and the main window talk through window
// events addressed by label. The main window answers only the window it
// opened itself ("debugger"); the debugger window takes only "main".
import type { Breakpoint, SessionState } from "./types";

export const HELLO = "tazlo://debugger-hello";
export const STATE = "tazlo://debugger-state";
export const CALL = "tazlo://debugger-call";
export const RESULT = "tazlo://debugger-result";
export const DEBUGGER_LABEL = "debugger";
export const OWNER_CLOSED = "The Program Unit Window of this debugger is closed.";

export const PANE_OPERATIONS = [
  "debug", "step", "runToCursor", "stop", "selectFrame", "refreshValues", "addWatch", "removeWatch", "toggleWatch",
  "evaluate", "modifyValue", "values", "attach", "changeBreakpoint", "removeBreakpoints", "setAllEnabled", "goToBreakpoint",
] as const;
export type PaneOperation = (typeof PANE_OPERATIONS)[number];
// each operation takes arguments of its own
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type PaneOps = Record<PaneOperation, (...args: any[]) => unknown>;

export interface DebuggerWindowState {
  windowId: string;
  title: string;
  connected: boolean;
  session: SessionState | null;
  breakpoints: Breakpoint[];
}

export interface CallPayload {
  id: number;
  name: string;
  args: unknown[];
}

export type ResultPayload = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

export interface EventLayer {
  listen<T>(event: string, handler: (payload: T, source: string) => void): Promise<() => void>;
  emitTo(target: string, event: string, payload: unknown): Promise<void>;
}

export interface MainBridgeDeps extends EventLayer {
  createWindow(label: string, title: string): Promise<void>;
  /** Resolves when the window is there; rejects when it is not. */
  probe(label: string): Promise<unknown>;
  focus(label: string): Promise<void>;
  close(label: string): Promise<void>;
  session(): SessionState | null;
  breakpoints(): Breakpoint[];
  /** Calls `fn` every so often until the answer is stopped. */
  every(ms: number, fn: () => void): () => void;
}

interface View {
  title: string;
  ops: PaneOps;
  connected: () => boolean;
}

export const detachedTitle = (title: string) => `Tazlo IDE Debugger — ${title}`;

export class MainBridge {
  private views = new Map<string, View>();
  owner: string | null = null;
  /** True while the window "debugger" is the one this bridge opened. */
  opened = false;
  private installed: Promise<void> | null = null;
  private stopWatch: (() => void) | null = null;

  constructor(private deps: MainBridgeDeps) {}

  install(): Promise<void> {
    if (!this.installed)
      this.installed = (async () => {
        await this.deps.listen<null>(HELLO, (_p, source) => {
          if (source === DEBUGGER_LABEL && this.opened) this.push();
        });
        await this.deps.listen<CallPayload>(CALL, (p, source) => {
          if (source !== DEBUGGER_LABEL || !this.opened || !p || typeof p.id !== "number") return;
          void this.handle(p);
        });
      })();
    return this.installed;
  }

  register(windowId: string, title: string, ops: PaneOps, connected: () => boolean): void {
    this.views.set(windowId, { title, ops, connected });
    if (this.owner === windowId) this.push();
  }

  unregister(windowId: string): void {
    this.views.delete(windowId);
    if (this.owner === windowId) void this.closeWindow();
  }

  title(): string {
    return (this.owner && this.views.get(this.owner)?.title) || "";
  }

  async detach(windowId: string): Promise<void> {
    await this.install();
    this.owner = windowId;
    if (this.opened) {
      await this.deps.focus(DEBUGGER_LABEL).catch(() => {}); // a window that cannot be raised stays where it is
      this.push();
      return;
    }
    try {
      this.opened = true;
      await this.deps.createWindow(DEBUGGER_LABEL, detachedTitle(this.title()));
      this.stopWatch?.();
      this.stopWatch = this.deps.every(1000, () => {
        void this.deps.probe(DEBUGGER_LABEL).catch(() => this.lost()); // handled: a window that does not answer is lost
      });
    } catch (e) {
      this.lost();
      throw e;
    }
  }

  private lost(): void {
    this.stopWatch?.();
    this.stopWatch = null;
    this.opened = false;
    this.owner = null;
  }

  async closeWindow(): Promise<void> {
    const was = this.opened;
    this.lost();
    if (was) await this.deps.close(DEBUGGER_LABEL).catch(() => {}); // a window already closed is what was asked for
  }

  stateRecord(): DebuggerWindowState | null {
    if (!this.owner) return null;
    const v = this.views.get(this.owner);
    const s = this.deps.session();
    return {
      windowId: this.owner,
      title: v?.title ?? "",
      connected: v ? v.connected() : false,
      session: s && s.windowId === this.owner ? s : null,
      breakpoints: this.deps.breakpoints(),
    };
  }

  /** Sends the owner's state to the debugger window; nothing without an owner. */
  push(): void {
    const rec = this.stateRecord();
    if (!rec || !this.opened) return;
    void this.deps.emitTo(DEBUGGER_LABEL, STATE, rec).catch(() => {}); // the debugger window is gone: there is nobody to tell
  }

  private answer(r: ResultPayload): void {
    void this.deps.emitTo(DEBUGGER_LABEL, RESULT, r).catch(() => {}); // the debugger window is gone: there is nobody to tell
  }

  async handle(p: CallPayload): Promise<void> {
    if (p.name === "dock") {
      this.answer({ id: p.id, ok: true, value: null });
      await this.closeWindow();
      return;
    }
    const v = this.owner ? this.views.get(this.owner) : undefined;
    const op = v && (PANE_OPERATIONS as readonly string[]).includes(p.name) ? v.ops[p.name as PaneOperation] : undefined;
    if (!op) {
      this.answer({ id: p.id, ok: false, error: OWNER_CLOSED });
      return;
    }
    try {
      const value = await op(...(Array.isArray(p.args) ? p.args : []));
      this.answer({ id: p.id, ok: true, value: value ?? null });
    } catch (e) {
      this.answer({ id: p.id, ok: false, error: e instanceof Error ? e.message : String(e) });
    }
  }
}

/** The debugger window's side: the last state, and calls that wait for their results. */
export class RemoteDebugger {
  state: DebuggerWindowState | null = null;
  private next = 1;
  private waiting = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  private listeners = new Set<() => void>();

  constructor(private events: EventLayer) {}

  async start(): Promise<void> {
    await this.events.listen<DebuggerWindowState>(STATE, (p, source) => {
      if (source !== "main") return;
      this.state = p;
      for (const l of [...this.listeners]) l();
    });
    await this.events.listen<ResultPayload>(RESULT, (p, source) => {
      if (source !== "main" || !p) return;
      const w = this.waiting.get(p.id);
      if (!w) return;
      this.waiting.delete(p.id);
      if (p.ok) w.resolve(p.value);
      else w.reject(new Error(p.error || "The call failed."));
    });
    await this.events.emitTo("main", HELLO, null);
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  call(name: string, ...args: unknown[]): Promise<unknown> {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.events.emitTo("main", CALL, { id, name, args } satisfies CallPayload).catch((e) => {
        this.waiting.delete(id);
        reject(e instanceof Error ? e : new Error(String(e)));
      });
    });
  }
}
