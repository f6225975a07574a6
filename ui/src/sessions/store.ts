// The Session Manager's state (one window per workspace) and its reads.
import { create } from "zustand";
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import { sessionsOf, withHint, type QueryRows, type SessionRecord, type SortKey } from "./model";
import { SESSIONS_SQL } from "./sql";

export interface SessionsState {
  page: "sessions" | "vacuum" | "replication";
  sessions: SessionRecord[];
  error: string | null;
  updatedAt: number | null;
  loading: boolean;
  filterText: string;
  activeOnly: boolean;
  background: boolean;
  treeView: boolean;
  sort: { key: SortKey; descending: boolean };
  selectedKey: string | null;
  refreshSeconds: number;
  tab: "sql" | "details" | "locks" | "progress";
  connectionId: string | null;
}

export const useSessions = create<SessionsState>(() => ({
  page: "sessions",
  sessions: [],
  error: null,
  updatedAt: null,
  loading: false,
  filterText: "",
  activeOnly: false,
  background: false,
  treeView: false,
  sort: { key: "state", descending: false },
  selectedKey: null,
  refreshSeconds: 0,
  tab: "sql",
  connectionId: null,
}));

/** The query runner: a lent session, values by column name, errors with their privilege hint. */
export async function runQuery(c: Connection, sql: string, binds: Record<string, string> = {}, maxRows = 5000): Promise<QueryRows> {
  try {
    const batch = await call<{ results: QueryRows[] }>("execute_query", { connection: c, sql, binds, maxRows });
    return batch.results?.[0] ?? { columns: [], rows: [] };
  } catch (e) {
    throw new Error(withHint((e instanceof Error ? e.message : String(e)).replace(/^Error: /, "")));
  }
}

export async function readSessions(c: Connection): Promise<void> {
  if (useSessions.getState().loading) return;
  useSessions.setState({ loading: true });
  try {
    const r = await runQuery(c, SESSIONS_SQL);
    useSessions.setState({ sessions: sessionsOf(r), error: null, updatedAt: Date.now(), loading: false });
  } catch (e) {
    useSessions.setState({ error: e instanceof Error ? e.message : String(e), loading: false });
  }
}

/** Another connection shown: forget the list, selection and error. */
export function showConnection(c: Connection): void {
  if (useSessions.getState().connectionId !== c.id) useSessions.setState({ connectionId: c.id, sessions: [], selectedKey: null, error: null });
}
