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
} = {}): WindowDeps & { rec: Recorded } {
  const store = new SqlWindowStore(options.results);
  let t = 1_000_000;
  store.now = () => t++;
  const rec: Recorded = { calls: [], asked: [], notices: [], errors: [], status: [] };
  const answer = (kind: string, o: unknown, fallback: unknown) => {
    rec.asked.push({ kind, options: o });
    const a = options.answers?.[kind];
    return Promise.resolve(typeof a === "function" ? (a as (o: unknown) => unknown)(o) : a === undefined ? fallback : a);
  };
  const connection = options.connection === undefined ? CONN : options.connection;
  return {
    rec,
    store,
    call: async <T,>(command: string, args: Record<string, unknown>) => {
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
