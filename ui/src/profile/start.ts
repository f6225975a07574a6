// The two starts of a data profile: the rows a result grid shows, and a
// table or view read first (the Object Browser calls `profileTable`).
import { call } from "../commands/client";
import { quoteIdentifier } from "../code/identifiers";
import { columnKinds } from "../grid/columns";
import { heldRows } from "../grid/types";
import type { ColumnKind, QueryResult, ResultTab } from "../grid/types";
import { getPreference } from "../shell/preferenceSource";
import { showError } from "../shell/services/messages";
import { startProfile, type ProfileRows } from "./jobs";
import { countText } from "./texts";

const rowWord = (n: number) => (n === 1 ? "row" : "rows");

/** The scope text of a profile started from the grid. */
export function gridScope(shown: number, fetched: number, filtered: boolean, more: boolean, total?: number): string {
  let t = `${countText(shown)} ${rowWord(shown)}`;
  t += filtered ? ` shown by the grid's filter, of ${countText(fetched)} fetched` : " fetched in the grid";
  if (more) t += `; the database has more${total !== undefined ? ` (${countText(total)} in total)` : ""}: Fetch All, then profile again, for all of them.`;
  else t += ".";
  return t;
}

/** Profiles the rows the grid shows, opened on a column. */
export function profileGridRows(tab: ResultTab, shownRows: number[], kinds: ColumnKind[], focus?: number, filtered = false): void {
  const inserted = new Set((tab.pending ?? []).filter((p) => p.kind === "insert").map((p) => p.row));
  const use = shownRows.filter((r) => !inserted.has(r) && r < tab.rows.length);
  const fetched = tab.rows.length - inserted.size;
  const title = tab.customTitle || tab.title;
  const more = tab.hasNextPage;
  const rows: ProfileRows = {
    columns: tab.columns, rows: tab.rows, nulls: tab.nulls, partial: tab.partial, iso: tab.iso, use, kinds,
    dataTypes: tab.columns.map((_, c) => tab.columnMeta?.[c]?.dataType ?? ""),
    scope: gridScope(use.length, fetched, filtered, more, tab.totalRows),
    incomplete: more || filtered, focus,
  };
  startProfile(title, async () => rows, { error: (t) => showError(t) });
}

export interface TableTarget {
  connection: unknown;
  connectionId: string;
  schema?: string;
  name: string;
}

let tableRuns = 0;

export interface TableScopeInput {
  read: number;
  total: number | null;
  name: string;
}

export function tableScope({ read, total, name }: TableScopeInput): string {
  if (total === null || total > read)
    return `The first ${countText(read)} of ${total === null ? "more" : countText(total)} rows of ${name} (Preferences › Result Grid › General › Rows read to profile a table or view).`;
  return `All ${countText(read)} ${rowWord(read)} of ${name}.`;
}

export function tableRowLimit(raw: unknown): number {
  const n = typeof raw === "number" && Number.isFinite(raw) ? Math.round(raw) : 100_000;
  return Math.max(1_000, Math.min(100_000, n));
}

/** Profiles a table or view: counts its rows, then reads at most the limit. */
export function profileTable(t: TableTarget, call_: typeof call = call, rowsPreference: unknown = getPreference("grid.profile.tableRows")): Promise<unknown> {
  const qualified = (t.schema ? quoteIdentifier(t.schema) + "." : "") + quoteIdentifier(t.name);
  const title = t.schema ? `${t.schema}.${t.name}` : t.name;
  const limit = tableRowLimit(rowsPreference);
  const sessionId = `${t.connectionId}:profile-${++tableRuns}-${Date.now()}`;
  const job = startProfile(title, async (ctx) => {
    ctx.onCancel(() => void call_("cancel_worksheet_execution", { sessionId }).catch(() => undefined)); // a statement that has ended has nothing to cancel
    try {
      ctx.progress(`Counting the rows of ${title}…`);
      let total: number | null = null;
      try {
        const c = (await call_("execute_query", { connection: t.connection, sessionId, sql: `select count(*) from ${qualified}`, readOnly: true })) as { results: QueryResult[] };
        const v = Number(c.results?.[0]?.rows?.[0]?.[0]);
        total = Number.isFinite(v) ? v : null;
      } catch (e) {
        if (ctx.cancelled()) throw e;
      }
      if (ctx.cancelled()) throw new Error("cancelled");
      const n = total === null ? limit : Math.min(total, limit);
      ctx.progress(`Reading ${total === null ? "the" : countText(n)} rows of ${title}…`);
      const answer = (await call_("execute_query", { connection: t.connection, sessionId, sql: `select * from ${qualified}`, maxRows: limit, readOnly: true })) as { results: QueryResult[] };
      const r = answer.results?.[0];
      if (!r) throw new Error("the query returned no result");
      const held = { ...r, ...heldRows(r) };
      return {
        columns: r.columns, rows: held.rows, nulls: held.nulls, partial: held.partial, iso: held.iso, kinds: columnKinds(held),
        dataTypes: r.columns.map((_, c) => r.columnMeta?.[c]?.dataType ?? ""),
        scope: tableScope({ read: r.rows.length, total: total ?? (r.hasNextPage ? null : r.rows.length), name: title }),
        incomplete: total === null ? r.hasNextPage : total > r.rows.length,
      };
    } finally {
      void call_("close_worksheet_session", { sessionId, commit: false }).catch(() => undefined); // the session may be closed already: nothing is left to undo
    }
  }, { error: (e) => showError(e) });
  return job.done;
}
