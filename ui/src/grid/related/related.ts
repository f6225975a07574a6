// Related Records: the foreign-key links of a result's table, opening the
// rows at the other end of one as a new result, and linked results that
// follow the parent result's current row.
import { checkText } from "../edit/analysis";
import { gridEnv, type GridEnv } from "../env";
import { addResult, getTab, lobMode, patchTab, resultsOf } from "../results";
import type { QueryResult, ResultTab } from "../types";
import { heldRows, shownTitle } from "../types";
import {
  RELATED_LINKS_SQL, RELATED_TABLE_SQL, linkDescription, linkStatement, linkedTitle, linksOfRows, offeredLinks, openingStatus,
  type ForeignKeyLink, type ResultLink,
} from "./links";

interface Batch {
  results: { rows: (string | null)[][] }[];
}

export interface TableLinks {
  schema: string;
  table: string;
  links: ForeignKeyLink[];
}

const cache = new Map<string, TableLinks | null>();

const connectionIdOf = (connection: unknown) => String((connection as { id?: string } | null)?.id ?? "");

/** Forgets what was read of a connection's keys (its metadata was dropped). */
export function forgetLinks(connectionId?: string): void {
  if (connectionId === undefined) cache.clear();
  else for (const k of [...cache.keys()]) if (k.startsWith(connectionId + ":")) cache.delete(k);
}

function cacheOn(env: GridEnv): boolean {
  return env.pref("metadata.cache.enabled") !== false && env.pref("metadata.cache.constraints") !== false;
}

/** The table of a result and every foreign key of it, or null when the result has no single table. */
export async function tableLinksOf(windowId: string, tab: ResultTab, env: GridEnv = gridEnv()): Promise<TableLinks | null> {
  if (tab.kind !== "query") return null;
  const t = checkText(tab.sql);
  if ("reason" in t) return null;
  const target = env.target(windowId);
  if (!target) return null;
  const key = `${connectionIdOf(target.connection)}:${t.owner ?? ""}.${t.table}`;
  if (!cacheOn(env)) cache.clear();
  else if (cache.has(key)) return cache.get(key) ?? null;
  const q = async (sql: string, binds: Record<string, string>) =>
    (await env.call<Batch>("execute_query", { connection: target.connection, sql, binds, maxRows: 5000 })).results[0]?.rows ?? [];
  const found = await q(RELATED_TABLE_SQL, { tbl: t.table, sch: t.owner ?? "" });
  let answer: TableLinks | null = null;
  if (found.length) {
    const schema = found[0][0] ?? "";
    const table = found[0][1] ?? t.table;
    answer = { schema, table, links: linksOfRows(await q(RELATED_LINKS_SQL, { sch: schema, tbl: table })) };
  }
  cache.set(key, answer);
  return answer;
}

/** The links a result can open: those whose local columns are all in it. */
export async function resultLinks(windowId: string, tab: ResultTab, env: GridEnv = gridEnv()): Promise<ForeignKeyLink[]> {
  const t = await tableLinksOf(windowId, tab, env);
  return t ? offeredLinks(t.links, tab.columns) : [];
}

function rowValues(tab: ResultTab, row: number, columns: number[]): (string | null)[] {
  return columns.map((c) => (tab.nulls.has(row, c) ? null : tab.iso.cell(row, c) || tab.rows.cell(row, c) || ""));
}

async function readLinked(windowId: string, sql: string, binds: Record<string, string>, env: GridEnv): Promise<QueryResult> {
  const target = env.target(windowId);
  if (!target) throw new Error("Connect to a database first.");
  const pageSize = Math.max(1, Number(env.pref("sql.fetch.pageSize") ?? 100) || 100);
  return env.call<QueryResult>("fetch_result_rows", {
    connection: target.connection, sql, offset: 0, count: pageSize, binds, sessionId: target.sessionId, lobMode: lobMode(env),
  });
}

/** Opens the rows at the other end of a link for the result's current row as a new result. */
export async function openLink(windowId: string, resultId: number, row: number, link: ForeignKeyLink, follow: boolean, env: GridEnv = gridEnv()): Promise<number | null> {
  const tab = getTab(windowId, resultId);
  if (!tab) return null;
  const parentColumns = link.localColumns.map((c) => tab.columns.indexOf(c));
  if (parentColumns.some((c) => c < 0)) return null;
  const { sql, binds } = linkStatement(link, rowValues(tab, row, parentColumns));
  env.status(openingStatus(link));
  let page: QueryResult;
  try {
    page = await readLinked(windowId, sql, binds, env);
  } catch (e) {
    env.error(e instanceof Error ? e.message : String(e));
    env.status("");
    return null;
  }
  const title = linkedTitle(link, shownTitle(tab));
  const resultLink: ResultLink = {
    parentResultId: resultId, parentColumns, childColumns: link.remoteColumns, childSchema: link.remoteSchema, childTable: link.remoteTable,
    follow: follow && link.direction === "child", direction: link.direction, description: linkDescription(link),
  };
  const result: QueryResult = { ...page, sql, binds, title, kind: "query" };
  const id = await addResult(windowId, result, undefined, env);
  patchTab(windowId, id, { link: resultLink });
  currentRows.set(`${windowId}:${resultId}`, row);
  env.status(`${title}: ${page.rows.length}${page.hasNextPage ? "+" : ""} ${page.rows.length === 1 && !page.hasNextPage ? "row" : "rows"}`);
  return id;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();
const currentRows = new Map<string, number>();

/** The parent result's current row moved: following results re-read 250 ms after the last move. */
export function noteCurrentRow(windowId: string, resultId: number, row: number, env: GridEnv = gridEnv()): void {
  const key = `${windowId}:${resultId}`;
  if (currentRows.get(key) === row) return;
  currentRows.set(key, row);
  const followers = resultsOf(windowId).tabs.filter((t) => (t.link as ResultLink | undefined)?.parentResultId === resultId && (t.link as ResultLink).follow);
  if (!followers.length) return;
  clearTimeout(timers.get(key));
  timers.set(key, setTimeout(() => {
    timers.delete(key);
    void followRow(windowId, resultId, row, env);
  }, 250));
}

/** Re-reads every following result of a parent for one of its rows; title, view and an empty pending list stay. */
export async function followRow(windowId: string, resultId: number, row: number, env: GridEnv = gridEnv()): Promise<void> {
  const parent = getTab(windowId, resultId);
  if (!parent) return;
  for (const t of resultsOf(windowId).tabs) {
    const link = t.link as ResultLink | undefined;
    if (!link || link.parentResultId !== resultId || !link.follow) continue;
    const { sql, binds } = linkStatement(
      { remoteSchema: link.childSchema, remoteTable: link.childTable, remoteColumns: link.childColumns },
      rowValues(parent, row, link.parentColumns),
    );
    patchTab(windowId, t.resultId, { fetchState: "executing" });
    try {
      const page = await readLinked(windowId, sql, binds, env);
      patchTab(windowId, t.resultId, {
        ...heldRows(page), columnMeta: page.columnMeta,
        hasNextPage: page.hasNextPage, message: page.message, fetchMs: page.fetchMs, sql, binds, totalRows: undefined,
        pending: [], fetchState: page.hasNextPage ? "more" : "complete", executedAt: Date.now(),
      });
    } catch (e) {
      patchTab(windowId, t.resultId, { fetchState: "error" });
      env.status(`${shownTitle(t)}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }
}
