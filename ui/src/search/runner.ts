// The search session of a connection: queries one at a time on
// "{connection id}:advanced-search", a shared cancel flag, and stop all.
import type { Connection } from "../connection/model";

export interface QueryAnswer {
  columns: string[];
  rows: string[][];
  nulls?: number[][];
}

interface Outcome {
  result?: QueryAnswer | null;
  error?: { message: string; code: number } | null;
  connectionLost?: boolean;
}

export interface RunnerDeps {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  pref(key: string, connectionId?: string | null): unknown;
}

export class Cancelled extends Error {
  constructor() {
    super("cancelled");
  }
}

export const CANCELLED_CODE = 1013;

export const sessionIdOf = (connectionId: string) => `${connectionId}:advanced-search`;

export function numberPref(v: unknown, fallback: number): number {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : fallback;
}

/** Failure texts without a leading "Error: ". */
export function failureText(e: unknown): string {
  const t = e instanceof Error ? e.message : String(e);
  return t.replace(/^Error: /, "");
}

export class SearchRunner {
  cancelFlag = false;
  /** The connection whose search runs, while one does. */
  running: Connection | null = null;
  private sessions = new Map<string, Connection>();

  constructor(private readonly deps: RunnerDeps) {}

  begin(c: Connection): void {
    this.sessions.set(c.id, c);
    this.cancelFlag = false;
    this.running = c;
  }

  end(): void {
    this.running = null;
  }

  timeoutOf(c: Connection): number {
    return Math.max(0, numberPref(this.deps.pref("search.database.queryTimeout", c.id), 30));
  }

  async query(c: Connection, sql: string, binds: Record<string, string>, rows: number): Promise<QueryAnswer | null> {
    if (this.cancelFlag) throw new Cancelled();
    const timeout = this.timeoutOf(c);
    let outcome: Outcome;
    try {
      outcome = await this.deps.call<Outcome>("execute_worksheet_statement", {
        connection: c,
        sessionId: sessionIdOf(c.id),
        sql,
        binds,
        options: { pageSize: Math.max(1, Math.floor(rows)), timeoutSeconds: timeout, lobMode: "full" },
      });
    } catch (e) {
      if (this.cancelFlag) throw new Cancelled();
      throw e;
    }
    if (this.cancelFlag) throw new Cancelled();
    if (outcome.connectionLost) throw new Error("The connection was lost.");
    if (outcome.error) {
      if (outcome.error.code === CANCELLED_CODE && timeout > 0)
        throw new Error(`Stopped after ${timeout} s (Preferences › Editor › Search & Replace › Query timeout)`);
      throw new Error(outcome.error.message);
    }
    return outcome.result ?? null;
  }

  /** Raises the flag and interrupts the running query on the server. */
  cancel(): void {
    this.cancelFlag = true;
    const c = this.running;
    if (c) void this.deps.call("cancel_worksheet_execution", { sessionId: sessionIdOf(c.id) }).catch(() => undefined); // a statement that has ended has nothing to cancel
  }

  async stopAll(): Promise<void> {
    if (this.running) this.cancel();
    const list = [...this.sessions.values()];
    this.sessions.clear();
    for (const c of list) await this.deps.call("close_worksheet_session", { sessionId: sessionIdOf(c.id), commit: false }).catch(() => undefined); // the session may be closed already: nothing is left to undo
  }
}
