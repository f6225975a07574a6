// Window logic dependencies for tests: a fresh store, recorded calls and
// dialogs answered from a script.
import type { Connection } from "../../connection/model";
import type { WindowDeps } from "../session/deps";
import type { ResultStore } from "../../results/store";
import { SqlWindowStore } from "../store";

export interface Recorded {
  calls: { command: string; args: Record<string, unknown> }[];
  asked: { kind: string; options: unknown }[];
  notices: { kind: string; text: string }[];
  errors: string[];
  status: string[];
  /** The batch calls, whose statements are also in `calls`. */
  batches: Record<string, unknown>[];
}

export const CONN: Connection = { id: "c1", name: "Local", type: "Basic", username: "alice", hostname: "db" } as Connection;

export function fakeDeps(options: {
  prefs?: Record<string, unknown>;
  answers?: Record<string, unknown>;
  reply?: (command: string, args: Record<string, unknown>) => unknown;
  classification?: { label: string; protected: boolean } | null;
  connection?: Connection | null;
  /** The result store the window's tabs go to (a fresh one by default). */
  results?: ResultStore;
  /** Batches answer every outcome whole, even when asked for brief ones. */
  wholeBatches?: boolean;
} = {}): WindowDeps & { rec: Recorded } {
  const store = new SqlWindowStore(options.results);
  let t = 1_000_000;
  store.now = () => t++;
  const rec: Recorded = { calls: [], asked: [], notices: [], errors: [], status: [], batches: [] };
  const answer = (kind: string, o: unknown, fallback: unknown) => {
    rec.asked.push({ kind, options: o });
    const a = options.answers?.[kind];
    return Promise.resolve(typeof a === "function" ? (a as (o: unknown) => unknown)(o) : a === undefined ? fallback : a);
  };
  const connection = options.connection === undefined ? CONN : options.connection;
  // The core's batch: its statements one by one as single calls (recorded
  // as such), up to the first failure; asked for brief, a statement that
  // answered only its summary and count comes as a null and brief entries.
  const batch = async (args: Record<string, unknown>) => {
    rec.batches.push(args);
    const outcomes: unknown[] = [];
    const brief = { messages: [] as string[], affectedRows: [] as (number | null)[], durationMs: [] as number[], states: [] as number[] };
    const shared = (args.options ?? {}) as Record<string, unknown>;
    for (const s of args.statements as { sql: string; binds?: unknown; options?: Record<string, unknown> }[]) {
      const one = { connection: args.connection, sessionId: args.sessionId, sql: s.sql, binds: s.binds ?? {}, options: { ...(s.options ?? shared), executionId: args.executionId } };
      rec.calls.push({ command: "execute_worksheet_statement", args: one });
      const r = options.reply?.("execute_worksheet_statement", one);
      if (r instanceof Error) return { outcomes, failure: r.message, cancelled: false };
      let o: { error?: unknown; connectionLost?: boolean };
      try {
        o = (await r) as typeof o;
      } catch (e) {
        return { outcomes, failure: String(e), cancelled: false };
      }
      if (args.brief && !options.wholeBatches && briefly(o)) {
        const b = o as unknown as { result: { message: string; affectedRows: number | null }; durationMs: number; transactionOpen: boolean; transactionFailed: boolean };
        brief.messages.push(b.result.message);
        brief.affectedRows.push(b.result.affectedRows);
        brief.durationMs.push(b.durationMs);
        brief.states.push((b.transactionOpen ? 1 : 0) + (b.transactionFailed ? 2 : 0));
        outcomes.push(null);
      } else outcomes.push(o);
      if (o?.error || o?.connectionLost) break;
    }
    return { outcomes, brief, failure: null, cancelled: false };
  };
  return {
    rec,
    store,
    call: async <T,>(command: string, args: Record<string, unknown>) => {
      if (command === "execute_worksheet_batch") return (await batch(args)) as T;
      rec.calls.push({ command, args });
      const r = options.reply?.(command, args);
      if (r instanceof Error) throw r.message;
      return (await r) as T;
    },
    pref: (key) => options.prefs?.[key],
    confirm: (o) => answer("confirm", o, true) as Promise<boolean>,
    choose: (o) => answer("choose", o, null) as Promise<string | null>,
    prompt: (o) => answer("prompt", o, null) as Promise<string | null>,
    pick: (o) => answer("pick", o, null) as Promise<string | null>,
    notify: {
      info: (text) => rec.notices.push({ kind: "info", text }),
      success: (text) => rec.notices.push({ kind: "success", text }),
      warning: (text) => rec.notices.push({ kind: "warning", text }),
    },
    showError: (e) => rec.errors.push(String(e)),
    setStatus: (text) => rec.status.push(text),
    windowTitle: (id) => `Window ${id}`,
    connectionOf: () => connection,
    unopenedBinding: () => null,
    classification: () => options.classification ?? null,
    now: () => t++,
  };
}

/** Whether the core would answer an outcome briefly: a statement's summary and count, nothing more. */
function briefly(o: unknown): boolean {
  const x = o as { result?: { kind?: string; columns?: unknown[] } | null; error?: unknown; connectionLost?: boolean; notes?: unknown[]; dbmsOutput?: unknown[]; outBinds?: object; plan?: unknown[]; statistics?: unknown } | null;
  if (!x?.result || x.result.kind !== "statement" || x.result.columns?.length || x.error || x.connectionLost) return false;
  if (x.notes?.length || x.dbmsOutput?.length || x.plan?.length) return false;
  return !(x.outBinds && Object.keys(x.outBinds).length) && !(x.statistics && Object.keys(x.statistics).length);
}

/** An outcome of one statement as the core answers it. */
export function outcome(over: Record<string, unknown> = {}) {
  return { result: null, error: null, durationMs: 3, dbmsOutput: [], transactionOpen: false, transactionFailed: false, connectionLost: false, notes: [], ...over };
}

export function queryResult(columns: string[], rows: string[][], over: Record<string, unknown> = {}) {
  return {
    statementIndex: 0, title: "Result 1", sql: "", kind: "query", columns, rows, nulls: rows.map(() => []), message: `${rows.length} rows selected.`,
    page: 0, pageSize: 100, hasNextPage: false, binds: {}, debugSql: "", debugExecutedSql: "", columnMeta: [], partial: [], iso: [], offset: 0,
    fetchMs: 1, affectedRows: null, ...over,
  };
}
