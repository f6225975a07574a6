// The preview of a value hit: its matching rows, shown in a result grid of
// their own that reads through a pooled connection, never the search session.
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import { registerWindowTarget } from "../grid/env";
import { addResult, keepOnly, patchTab, resultsOf } from "../grid/results";
import type { QueryResult } from "../grid/types";
import { prefs } from "../shell/services/prefs";
import { limited } from "./sql";
import { useSearch } from "./store";
import { qualified, type ValueHit } from "./valueSearch";

/** The results of the preview grid live under this window id. */
export const PREVIEW_WINDOW = "advanced-search:preview";

const READ_ONLY = "the preview is read-only; Open Table edits the table's rows.";

/**
 * The first n rows of an answer read with n + 1 rows asked: the grid gets a
 * complete result whose statement reads those n rows again on a refresh.
 */
export function previewResult(answer: QueryResult, n: number, query: string, title: string): { result: QueryResult; truncated: boolean } {
  const cut = <T,>(a: T[] | undefined) => (a ?? []).slice(0, n);
  return {
    truncated: answer.rows.length > n,
    result: {
      ...answer,
      title,
      kind: "query",
      sql: limited(query, n),
      rows: cut(answer.rows),
      nulls: cut(answer.nulls),
      partial: cut(answer.partial),
      iso: cut(answer.iso),
      hasNextPage: false,
      binds: {},
    },
  };
}

let target: Connection | null = null;
let unregister: (() => void) | null = null;

function aim(c: Connection): void {
  target = c;
  // no session id: the grid's own reads (refresh, long values) take a pooled connection
  unregister ??= registerWindowTarget(PREVIEW_WINDOW, () => (target ? { connection: target, sessionId: undefined as unknown as string } : null));
}

export async function previewHit(c: Connection, hit: ValueHit): Promise<void> {
  const n = Math.max(1, Math.floor(Number(prefs().get("search.database.previewRows", c.id)) || 200));
  const title = `${hit.owner}.${hit.table} — ${hit.column}`;
  const base = { key: hit.key, title, sql: hit.sql, resultId: null, rowCount: 0, truncated: false, error: null };
  closePreview();
  useSearch.setState({ preview: { ...base, loading: true } });
  const query = `select * from ${qualified(hit.owner, hit.table)} where ${hit.condition}`;
  const mine = () => useSearch.getState().preview?.key === hit.key;
  try {
    const batch = await call<{ results: QueryResult[] }>("execute_query", { connection: c, sql: limited(query, n + 1), maxRows: n + 1 });
    const answer = batch.results?.[0];
    if (!mine()) return;
    if (!answer) throw new Error("The preview query gave no result.");
    const { result, truncated } = previewResult(answer, n, query, title);
    aim(c);
    const resultId = await addResult(PREVIEW_WINDOW, result);
    patchTab(PREVIEW_WINDOW, resultId, { edit: { readOnlyReason: READ_ONLY, owner: hit.owner, table: hit.table, keyColumns: [], writable: {}, required: [] } });
    if (!mine()) return void keepOnly(PREVIEW_WINDOW, resultsOf(PREVIEW_WINDOW).tabs.map((t) => t.resultId).filter((id) => id !== resultId));
    useSearch.setState({ preview: { ...base, loading: false, resultId, rowCount: result.rows.length, truncated } });
  } catch (e) {
    if (!mine()) return;
    useSearch.setState({ preview: { ...base, loading: false, error: (e instanceof Error ? e.message : String(e)).replace(/^Error: /, "") } });
  }
}

/** Drops the preview and the grid's copy of its rows. */
export function closePreview(): void {
  keepOnly(PREVIEW_WINDOW, []);
  if (useSearch.getState().preview) useSearch.setState({ preview: null });
}
