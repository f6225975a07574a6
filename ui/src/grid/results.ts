// The result tabs of SQL windows and the operations on them: fetching more
// rows, counting, refreshing, database sort and filter, tab handling.
import { results, useResults, type ViewPolicy, type WindowResults } from "../results/store";
import { columnKinds, isNull } from "./columns";
import { gridEnv, type GridEnv } from "./env";
import { layoutKey, layoutOfView, LayoutStore } from "./layouts";
import { distinctValuesSql, GridSqlError, serverSql, type ServerShape } from "./serverSql";
import { localDistinct, type ValueCount } from "./totals";
import type { ConditionNode, QueryResult, ResultTab, ResultView, SortKey } from "./types";
import { freshView, heldRows, NULL_MARKER, RowList, shownTitle } from "./types";
import { keepFormatsQuestion, mapViewByName, viewOfNewResult, type PreviousResult } from "./views";
import { rowCountText } from "./rowCount";
import { rowsOfBatch, type BatchRows } from "../results/batch";
import type { RowBatch } from "../results/wire";

export { results, useResults, type WindowResults };

const allocateId = () => results.nextId();
const stopFlags = new Set<number>();
const streams = new Map<number, string>();
// The run of each result's fetch or count: Stop cancels that run only, so a
// cancel that arrives late is a no-op for whatever the window runs next.
const runs = new Map<number, string>();
let runCounter = 0;

function startRun(resultId: number, id = `grid:${resultId}:${(++runCounter).toString(36)}:${Date.now().toString(36)}`): string {
  runs.set(resultId, id);
  return id;
}

function endRun(resultId: number, id: string): void {
  if (runs.get(resultId) === id) runs.delete(resultId);
}

export function resultsOf(windowId: string): WindowResults {
  return results.of(windowId);
}

export function getTab(windowId: string, resultId: number): ResultTab | undefined {
  return results.tab(windowId, resultId);
}

function setWindow(windowId: string, f: (w: WindowResults) => WindowResults): void {
  results.update(windowId, f);
}

/** Replaces a tab by a changed copy (arrays may be shared). */
export function patchTab(windowId: string, resultId: number, patch: Partial<ResultTab>): void {
  setWindow(windowId, (w) => ({ ...w, tabs: w.tabs.map((t) => (t.resultId === resultId ? { ...t, ...patch } : t)) }));
}

// Remembered layouts: the application document grid-layouts.json.
let layouts: LayoutStore | null = null;
export function layoutStore(env: GridEnv = gridEnv()): LayoutStore {
  if (!layouts)
    layouts = new LayoutStore({
      load: () => env.call<unknown>("load_app_document", { name: "grid-layouts.json" }).then((v) => (typeof v === "string" ? v : v ? JSON.stringify(v) : null)),
      save: (text) => env.call<void>("save_app_document", { name: "grid-layouts.json", content: text }),
    });
  return layouts;
}
export function setLayoutStore(store: LayoutStore | null): void {
  layouts = store;
}

function pref<T>(env: GridEnv, key: string, fallback: T): T {
  const v = env.pref(key);
  return v === undefined || v === null ? fallback : (v as T);
}

function remember(tab: ResultTab, env: GridEnv): void {
  if (!pref(env, "grid.layout.remember", true) || tab.kind !== "query") return;
  layoutStore(env).put(layoutKey(tab.sql, tab.columns), layoutOfView(tab.view, tab.columns));
}

/** Changes a result's view; remembered for the SQL text and columns. */
export function updateView(windowId: string, resultId: number, patch: Partial<ResultView>, env = gridEnv()): void {
  const tab = getTab(windowId, resultId);
  if (!tab) return;
  const view = { ...tab.view, ...patch };
  patchTab(windowId, resultId, { view });
  remember({ ...tab, view }, env);
}

function stateOf(r: Pick<QueryResult, "hasNextPage">): "more" | "complete" {
  return r.hasNextPage ? "more" : "complete";
}

// The view of a new result: the earlier one's, else the remembered layout.
async function viewOfNew(result: Pick<QueryResult, "sql" | "columns">, previous: PreviousResult | undefined, env: GridEnv) {
  if (!previous && pref(env, "grid.layout.remember", true)) await layoutStore(env).load();
  const remembered = previous ? undefined : layoutStore(env).get(layoutKey(result.sql, result.columns));
  return viewOfNewResult(result.columns, previous, pref(env, "grid.results.keepView", false), remembered);
}

/** Adds a result of a run; `previous` is the earlier result of the same statement. */
export async function addResult(
  windowId: string, result: QueryResult, previous?: PreviousResult & { title?: string }, env = gridEnv(),
): Promise<number> {
  const resultId = allocateId();
  const made = await viewOfNew(result, previous, env);
  const tab: ResultTab = {
    ...result,
    ...heldRows(result),
    resultId,
    view: made.view,
    fetchState: stateOf(result),
    executedAt: Date.now(),
    elapsedMs: result.fetchMs,
  };
  setWindow(windowId, (w) => ({ tabs: [...w.tabs, tab], activeId: resultId }));
  if (made.askFormats && previous && pref(env, "grid.results.askFormats", true))
    await askKeepFormats(windowId, resultId, previous, previous.title ?? result.title, result.columns, env);
  return resultId;
}

/**
 * How the tabs a run opens get their view: the earlier result of the same
 * statement gives it, else the layout remembered for the SQL and columns.
 * Only query results have a grid; the others take a plain view.
 */
export function gridViews(env: () => GridEnv = gridEnv): ViewPolicy {
  return async (windowId, tab, before) => {
    if (tab.kind !== "query" || tab.error) return { view: freshView(tab.columns.length) };
    const e = env();
    const made = await viewOfNew(tab, before ? { view: before.view, columns: before.columns } : undefined, e);
    const ask = made.askFormats && before && pref(e, "grid.results.askFormats", true);
    return { view: made.view, after: ask ? (t) => void askKeepFormats(windowId, t.resultId, before, shownTitle(before), t.columns, e) : undefined };
  };
}

async function askKeepFormats(windowId: string, resultId: number, before: PreviousResult, title: string, columns: string[], env: GridEnv): Promise<void> {
  const names = Object.keys(before.view.formats).map((k) => before.columns[Number(k)]).filter(Boolean);
  const answer = await env.choose(keepFormatsQuestion(title, names), [
    { id: "keep", label: "Keep Formats" },
    { id: "reset", label: "Reset" },
  ]);
  if (answer !== "keep") return;
  const mapped = mapViewByName(before.view, before.columns, columns).formats;
  const now = getTab(windowId, resultId);
  if (now) updateView(windowId, resultId, { formats: { ...mapped, ...now.view.formats } }, env);
}

/** Forgets the results a window no longer shows. */
export function keepOnly(windowId: string, resultIds: number[]): void {
  const keep = new Set(resultIds);
  const w = resultsOf(windowId);
  if (w.tabs.every((t) => keep.has(t.resultId))) return;
  setWindow(windowId, (cur) => ({ ...cur, tabs: cur.tabs.filter((t) => keep.has(t.resultId)) }));
}

export function setActive(windowId: string, resultId: number): void {
  setWindow(windowId, (w) => ({ ...w, activeId: resultId }));
}

// ---- tab operations ------------------------------------------------------

export function duplicateResult(windowId: string, resultId: number): number | null {
  const tab = getTab(windowId, resultId);
  if (!tab) return null;
  const id = allocateId();
  const copy: ResultTab = {
    ...tab,
    rows: tab.rows.copy(), nulls: tab.nulls.copy(), partial: tab.partial.copy(), iso: tab.iso.copy(),
    resultId: id, pinned: true, title: `${shownTitle(tab)} (copy)`, customTitle: undefined,
    pending: undefined, edit: undefined, link: undefined, autoRefreshSeconds: undefined, refreshOnChannel: undefined,
  };
  setWindow(windowId, (w) => {
    const at = w.tabs.findIndex((t) => t.resultId === resultId);
    const tabs = [...w.tabs];
    tabs.splice(at + 1, 0, copy);
    return { tabs, activeId: id };
  });
  return id;
}

export type CloseMode = "this" | "others" | "right" | "unpinned" | "all";

export async function closeResults(windowId: string, resultId: number, mode: CloseMode, env = gridEnv()): Promise<boolean> {
  const w = resultsOf(windowId);
  const at = w.tabs.findIndex((t) => t.resultId === resultId);
  const closing = w.tabs.filter((t, i) => {
    if (mode === "this") return t.resultId === resultId;
    if (mode === "others") return t.resultId !== resultId;
    if (mode === "right") return i > at && !t.pinned;
    if (mode === "unpinned") return !t.pinned;
    return !t.pinned;
  });
  const dirty = closing.filter((t) => (t.pending?.length ?? 0) > 0);
  if (dirty.length) {
    const names = dirty.map(shownTitle).join(", ");
    const ok = await env.confirm(
      `${names}${dirty.length === 1 ? " has" : " have"} changes that are not posted. Closing discards them.\n\nClose anyway?`,
      "Discard and close", "Cancel");
    if (!ok) return false;
  }
  const gone = new Set(closing.map((t) => t.resultId));
  for (const id of gone) stopFlags.add(id);
  setWindow(windowId, (cur) => {
    const tabs = cur.tabs.filter((t) => !gone.has(t.resultId));
    let activeId = cur.activeId;
    if (activeId === null || gone.has(activeId)) activeId = tabs[Math.min(Math.max(at, 0), tabs.length - 1)]?.resultId ?? null;
    return { tabs, activeId };
  });
  return true;
}

export function moveResult(windowId: string, resultId: number, toIndex: number): void {
  setWindow(windowId, (w) => {
    const tabs = [...w.tabs];
    const at = tabs.findIndex((t) => t.resultId === resultId);
    if (at < 0) return w;
    const [t] = tabs.splice(at, 1);
    tabs.splice(Math.max(0, Math.min(toIndex, tabs.length)), 0, t);
    return { ...w, tabs };
  });
}

export function renameResult(windowId: string, resultId: number, name: string): void {
  patchTab(windowId, resultId, { customTitle: name.trim() ? name.trim() : undefined });
}

export function pinResult(windowId: string, resultId: number, pinned: boolean): void {
  patchTab(windowId, resultId, { pinned });
}

// ---- fetching --------------------------------------------------------------

export function lobMode(env: GridEnv): string {
  return pref(env, "sql.fetch.lobOnDemand", true) ? "placeholder" : "preview";
}

function querySql(tab: ResultTab): string {
  return tab.effectiveSql ?? tab.sql;
}

function isCancel(error: string): boolean {
  return /canceling statement due to user request/i.test(error) || /\b57014\b/.test(error);
}

function estimate(rows: RowList): number {
  return rows.chars() * 2;
}

function targetOrFail(windowId: string, env: GridEnv) {
  const t = env.target(windowId);
  if (!t) env.error("Connect to a database first.");
  return t;
}

/** Later pages are read by running the query again: the message says so, as the rows may differ from one read. */
export const REREAD_NOTE = "Rows after the first page were read by running the query again; Fetch All reads them all in one run.";

function fetchedMessage(n: number, more: boolean, reread = false): string {
  return `${rowCountText(n, more)} rows fetched${more ? "" : " (end)"}.${reread ? ` ${REREAD_NOTE}` : ""}`;
}

/** Fetch Next: one batch after the rows held. */
export async function fetchNext(windowId: string, resultId: number, env = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  if (!tab || !tab.hasNextPage || tab.fetchState === "fetching" || tab.fetchState === "executing") return;
  const target = targetOrFail(windowId, env);
  if (!target) return;
  const batch = Math.max(1, Number(pref(env, "sql.fetch.batchSize", 0)) || Number(pref(env, "sql.fetch.pageSize", 100)) || 100);
  const maxBytes = Number(pref(env, "sql.fetch.maxResultSize", 256)) * 1024 * 1024;
  if (estimate(tab.rows) >= maxBytes) {
    env.status(`Fetching stopped at ${tab.rows.length} rows: the result reached the maximum result size (Preferences › SQL Worksheet › Data Fetching).`);
    patchTab(windowId, resultId, { fetchState: "stopped" });
    return;
  }
  stopFlags.delete(resultId);
  patchTab(windowId, resultId, { fetchState: "fetching" });
  const executionId = startRun(resultId);
  try {
    const page = await env.call<QueryResult>("fetch_result_rows", {
      connection: target.connection, sql: querySql(tab), offset: tab.rows.length, count: batch,
      binds: tab.binds ?? null, sessionId: target.sessionId, lobMode: lobMode(env), executionId,
    });
    const cur = getTab(windowId, resultId);
    if (!cur) return;
    appendPage(cur, page);
    patchTab(windowId, resultId, {
      rows: cur.rows, nulls: cur.nulls, partial: cur.partial, iso: cur.iso,
      hasNextPage: page.hasNextPage, fetchMs: cur.fetchMs + page.fetchMs,
      fetchState: stopFlags.has(resultId) ? "stopped" : stateOf(page),
      message: fetchedMessage(cur.rows.length, page.hasNextPage, true),
    });
  } catch (e) {
    failFetch(windowId, resultId, String(e), env);
  } finally {
    endRun(resultId, executionId);
  }
}


/** Appends a page's rows in place; missing lists are padded. */
function appendPage(tab: ResultTab, page: QueryResult): void {
  const base = tab.rows.length;
  pad(tab, base);
  const iso = page.iso ?? [];
  if (iso.length) tab.iso.padTo(base);
  for (let k = 0; k < page.rows.length; k++) {
    tab.rows.push(page.rows[k]);
    tab.nulls.push(page.nulls[k]);
    tab.partial.push(page.partial?.[k]);
    if (iso.length) tab.iso.push(iso[k] ?? []);
  }
  if (!tab.columnMeta?.length) tab.columnMeta = page.columnMeta;
}

function pad(tab: ResultTab, n: number): void {
  tab.nulls.padTo(n);
  tab.partial.padTo(n);
  if (tab.iso.length) tab.iso.padTo(n);
}

/** Keeps the first `n` rows of a tab, with their lists. */
function keepRows(tab: ResultTab, n: number): void {
  tab.rows.truncate(n);
  tab.iso.truncate(n);
  tab.nulls.truncate(n);
  tab.partial.truncate(n);
}

function failFetch(windowId: string, resultId: number, error: string, env: GridEnv): void {
  const tab = getTab(windowId, resultId);
  if (!tab) return;
  if (stopFlags.has(resultId) || isCancel(error)) {
    patchTab(windowId, resultId, { fetchState: "stopped" });
    env.status("Fetch stopped; the rows already fetched are kept.");
  } else {
    patchTab(windowId, resultId, { fetchState: "error" });
    env.error(`${shownTitle(tab)}: ${error}`);
  }
}

function sameRow(tab: ResultTab, i: number, page: BatchRows, k: number): boolean {
  const a = tab.rows.at(i);
  const b = page.rows.at(k);
  if (!a || !b || a.length !== b.length) return false;
  for (let c = 0; c < a.length; c++) if (a[c] !== b[c]) return false;
  const na = tab.nulls.at(i);
  const nb = page.nulls.at(k);
  return na.length === nb.length && na.every((x, j) => x === nb[j]);
}

interface StreamRecord {
  kind: "rows" | "waiting";
  batch?: RowBatch;
}

const AHEAD = 8;
const BIG_BATCH = 10000;
const SHOW_EVERY_MS = 250;

/**
 * Fetch All: one pass of the query on the window's session. The pass starts
 * at the first row: rows already held are compared, and when they differ
 * the pass's rows replace them, so the result is the rows of one read.
 */
export async function fetchAll(windowId: string, resultId: number, env = gridEnv(), opts: { ask?: boolean; fullValues?: boolean } = {}): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab || !tab.hasNextPage || tab.fetchState === "fetching" || tab.fetchState === "executing") return false;
  if (!pref(env, "sql.fetch.fetchAll", true)) {
    env.status("Fetch All is turned off (Preferences › SQL Window › Rows)");
    return false;
  }
  const warn = Number(pref(env, "grid.largeResultWarning", 100000));
  // An export reads everything it was asked for without questions.
  const ask = opts.ask !== false;
  if (ask && tab.totalRows !== undefined && tab.totalRows > warn) {
    const ok = await env.confirm(
      `This result has ${tab.totalRows.toLocaleString("en-US")} rows. Loading all of them may use a lot of memory.\n\nFetch all rows?`,
      "Fetch All", "Cancel");
    if (!ok) return false;
  }
  const target = targetOrFail(windowId, env);
  if (!target) return false;
  // Large batches: each costs a page of the core and a turn of the page, so
  // a million rows in thousands of them spend more on the turns than on rows.
  // The question at `warn` rows still comes when exactly that many are loaded.
  const batch = Math.max(1000, Number(pref(env, "sql.fetch.batchSize", 100)) || 100, Math.min(BIG_BATCH, warn > 0 ? warn : BIG_BATCH));
  const maxBytes = Number(pref(env, "sql.fetch.maxResultSize", 256)) * 1024 * 1024;
  const streamId = `grid:${windowId}:${resultId}:${Date.now().toString(36)}`;
  stopFlags.delete(resultId);
  streams.set(resultId, streamId);
  startRun(resultId, streamId);
  patchTab(windowId, resultId, { fetchState: "fetching" });

  const held = tab.rows.length;
  const baseMs = tab.fetchMs;
  let shownAt = performance.now();
  let replaced = false;
  let bytes = estimate(tab.rows);
  let asked = !ask || held >= warn;
  // The core's page times run from the start of the pass; the time the question stood open is no fetching.
  let pausedMs = 0;
  let passMs: number | null = null;
  let ended: "complete" | "stopped" | "size" | "edits" | null = null;
  let chain = Promise.resolve();
  let broken: string | null = null;
  const credit = (extra: Record<string, unknown>) =>
    env.call("stream_result_credit", { streamId, ...extra }).catch(() => undefined); // the stream may have ended meanwhile
  const halt = async (why: typeof ended) => {
    ended = why;
    stopFlags.add(resultId);
    await credit({ stop: true });
  };

  const onPage = async (batch: RowBatch) => {
    const cur = getTab(windowId, resultId);
    // After a stop, pages already on their way are not taken in.
    if (!cur || ended || stopFlags.has(resultId)) return;
    let page: BatchRows;
    try {
      page = rowsOfBatch(batch);
    } catch (e) {
      // A batch that cannot be read ends the pass: rows after it would be misplaced.
      broken = String(e instanceof Error ? e.message : e);
      await halt("stopped");
      return;
    }
    pad(cur, cur.rows.length);
    // Counted per row only while rows held are compared; past them the batch's own count serves.
    const counted = replaced || page.offset >= held;
    if (counted) bytes += page.chars * 2;
    // Rows already held are compared up to the first that differs; from there the batch's rows are taken.
    let k = 0;
    for (; !replaced && k < page.rows.length && page.offset + k < held; k++) {
      if (sameRow(cur, page.offset + k, page, k)) continue;
      if ((cur.pending?.length ?? 0) > 0) {
        env.status(`${shownTitle(cur)} changed in the database since its rows were read, and it has changes that are not posted: Fetch All stopped. Apply or revert the changes, then refresh.`);
        await halt("edits");
        return;
      }
      replaced = true;
      keepRows(cur, page.offset + k);
      bytes = estimate(cur.rows);
      break;
    }
    if (k < page.rows.length) {
      const taken = new RowList();
      taken.append(page.rows, k);
      if (!counted) bytes += taken.chars() * 2;
      cur.rows.append(taken);
      if (page.iso.length) {
        cur.iso.padTo(cur.rows.length - taken.length);
        cur.iso.append(page.iso, k);
      }
      cur.nulls.append(page.nulls, k);
      cur.partial.append(page.partial, k);
    }
    if (!cur.columnMeta?.length) cur.columnMeta = page.columnMeta;
    const seen = page.offset + page.rows.length;
    const last = !page.hasNextPage;
    // The table lost rows since they were read.
    if (last && !replaced && seen < held) keepRows(cur, seen);
    const count = Math.max(cur.rows.length, seen);
    passMs = Math.max(0, page.fetchMs - pausedMs);
    // The rows grow in place; the grid is told a few times a second, so the
    // pass stays linear in the number of rows.
    const now = performance.now();
    if (last || now - shownAt >= SHOW_EVERY_MS + cur.rows.length / 4000) {
      shownAt = now;
      patchTab(windowId, resultId, {
        rows: cur.rows, nulls: cur.nulls, partial: cur.partial, iso: cur.iso, columnMeta: cur.columnMeta,
        // A pass's pages carry the time since the pass began.
        hasNextPage: !last, fetchMs: baseMs + passMs, message: fetchedMessage(count, !last),
      });
    }
    if (last) {
      ended = "complete";
      return;
    }
    if (bytes >= maxBytes) {
      env.status(`Fetching stopped at ${cur.rows.length.toLocaleString("en-US")} rows: the result reached the maximum result size (Preferences › SQL Worksheet › Data Fetching).`);
      await halt("size");
      return;
    }
    if (!asked && cur.totalRows === undefined && seen >= warn && !stopFlags.has(resultId)) {
      asked = true;
      patchTab(windowId, resultId, { rows: cur.rows, nulls: cur.nulls, partial: cur.partial, iso: cur.iso, message: fetchedMessage(count, true) });
      // No credit while the question is open: the read waits.
      const askedAt = performance.now();
      const answer = await env.choose(`${seen.toLocaleString("en-US")} rows are loaded and more follow. Continue fetching all rows?`, [
        { id: "continue", label: "Continue" },
        { id: "stop", label: "Stop" },
      ]);
      pausedMs += performance.now() - askedAt;
      if (answer !== "continue") {
        await halt("stopped");
        return;
      }
    }
    // Not awaited: the next page is taken in while the grant travels.
    if (!stopFlags.has(resultId)) void credit({ batches: 1 });
  };

  const channel = env.channel<StreamRecord>((record) => {
    if (record.kind !== "rows" || !record.batch) return;
    const batch = record.batch;
    chain = chain.then(() => onPage(batch)).catch((e) => console.error(e));
  });
  let failure: string | null = null;
  try {
    await env.call("stream_result_rows", {
      connection: target.connection, sql: querySql(tab), binds: tab.binds ?? null, sessionId: target.sessionId,
      lobMode: opts.fullValues ? "full" : lobMode(env), batch, ahead: AHEAD, streamId, executionId: streamId, events: channel,
    });
  } catch (e) {
    failure = String(e);
  }
  await chain;
  channel.close();
  streams.delete(resultId);
  endRun(resultId, streamId);
  const cur = getTab(windowId, resultId);
  if (!cur) return false;
  // Whatever arrived is shown, however the pass ended, with the count the tab and the status line show.
  const more = ended === "complete" ? false : ended === "edits" ? cur.hasNextPage : true;
  patchTab(windowId, resultId, { rows: cur.rows, nulls: cur.nulls, partial: cur.partial, iso: cur.iso, message: fetchedMessage(cur.rows.length, more), ...(passMs !== null ? { fetchMs: baseMs + passMs } : {}) });
  if (ended === "complete") {
    patchTab(windowId, resultId, { fetchState: "complete", hasNextPage: false });
    return true;
  }
  if (ended === "size") {
    patchTab(windowId, resultId, { fetchState: "stopped" });
    return false;
  }
  if (ended === "edits") {
    patchTab(windowId, resultId, { fetchState: cur.hasNextPage ? "more" : "complete" });
    return false;
  }
  if (broken) {
    patchTab(windowId, resultId, { fetchState: "error" });
    env.error(`${shownTitle(cur)}: ${broken}`);
    return false;
  }
  if (failure && !stopFlags.has(resultId) && !isCancel(failure)) {
    failFetch(windowId, resultId, failure, env);
    return false;
  }
  patchTab(windowId, resultId, { fetchState: "stopped", hasNextPage: true });
  env.status("Fetch stopped; the rows already fetched are kept.");
  return false;
}

/** Stop: the result is marked stopped and the window's statement cancelled. */
export async function stopFetch(windowId: string, resultId: number, env = gridEnv()): Promise<void> {
  stopFlags.add(resultId);
  const streamId = streams.get(resultId);
  const executionId = runs.get(resultId);
  const target = env.target(windowId);
  if (streamId) await env.call("stream_result_credit", { streamId, stop: true }).catch(() => undefined); // the stream may have ended meanwhile
  // Only the result's own run: without one there is nothing of this result to stop.
  if (target && executionId)
    await env.call("cancel_worksheet_execution", { sessionId: target.sessionId, executionId }).catch(() => undefined); // a run that has ended has nothing to cancel
}

export async function countRows(windowId: string, resultId: number, env = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  if (!tab || tab.fetchState === "fetching" || tab.fetchState === "executing") return;
  const target = targetOrFail(windowId, env);
  if (!target) return;
  const title = shownTitle(tab);
  env.status(`Counting rows of ${title}…`);
  patchTab(windowId, resultId, { fetchState: "fetching" });
  const executionId = startRun(resultId);
  try {
    const n = await env.call<number>("count_result_rows", {
      connection: target.connection, sql: querySql(tab), binds: tab.binds ?? null, sessionId: target.sessionId, executionId,
    });
    const cur = getTab(windowId, resultId);
    patchTab(windowId, resultId, { totalRows: Number(n), fetchState: cur ? stateOf(cur) : "more" });
    env.status(`${title}: ${Number(n).toLocaleString("en-US")} rows`);
  } catch (e) {
    const cur = getTab(windowId, resultId);
    patchTab(windowId, resultId, { fetchState: cur ? stateOf(cur) : "more" });
    if (!isCancel(String(e))) env.error(`${title}: ${String(e)}`);
  } finally {
    endRun(resultId, executionId);
  }
}

function shapeOf(view: ResultView): ServerShape {
  return { serverFilter: view.serverFilter, qbe: view.qbe, sort: view.sort, sortMode: view.sortMode };
}

/**
 * Refresh: the first page again. With `apply` the view's database sort and
 * filter decide the SQL; otherwise the SQL last used.
 */
export async function refresh(windowId: string, resultId: number, opts: { apply?: boolean; view?: ResultView } = {}, env = gridEnv()): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab) return false;
  const title = shownTitle(tab);
  if ((tab.pending?.length ?? 0) > 0) {
    const ok = await env.confirm(`${title} has changes that are not posted. Refreshing discards them.\n\nRefresh anyway?`, "Discard and refresh", "Cancel");
    if (!ok) return false;
  }
  const target = targetOrFail(windowId, env);
  if (!target) return false;
  const view = opts.view ?? tab.view;
  let sql: string;
  try {
    sql = opts.apply ? serverSql(tab.sql, tab.columns, columnKinds(tab), shapeOf(view)) : querySql(tab);
  } catch (e) {
    env.error(e instanceof GridSqlError ? e.message : String(e));
    return false;
  }
  patchTab(windowId, resultId, { fetchState: "executing" });
  const started = performance.now();
  const executionId = startRun(resultId);
  try {
    const pageSize = Math.max(1, Number(pref(env, "sql.fetch.pageSize", 100)) || 100);
    const page = await env.call<QueryResult>("fetch_result_rows", {
      connection: target.connection, sql, offset: 0, count: pageSize, binds: tab.binds ?? null,
      sessionId: target.sessionId, lobMode: lobMode(env), executionId,
    });
    const cur = getTab(windowId, resultId) ?? tab;
    const same = cur.columns.length === page.columns.length && cur.columns.every((c, i) => c === page.columns[i]);
    const nextView = same ? view : mapViewByName(view, cur.columns, page.columns);
    patchTab(windowId, resultId, {
      ...heldRows(page), columns: page.columns,
      columnMeta: page.columnMeta, hasNextPage: page.hasNextPage, message: page.message, fetchMs: page.fetchMs,
      elapsedMs: Math.round(performance.now() - started), totalRows: undefined,
      effectiveSql: sql !== cur.sql.trim().replace(/[;\s]+$/, "") ? sql : undefined,
      pending: undefined, fetchState: stateOf(page), executedAt: Date.now(), view: nextView,
    });
    return true;
  } catch (e) {
    patchTab(windowId, resultId, { fetchState: "error" });
    env.error(`${title}: ${String(e)}`);
    return false;
  } finally {
    endRun(resultId, executionId);
  }
}

// ---- sort and filters --------------------------------------------------------

export async function setSort(windowId: string, resultId: number, sort: SortKey[], mode?: "local" | "server", env = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  if (!tab) return;
  const sortMode = mode ?? tab.view.sortMode;
  const wasServer = tab.view.sortMode === "server" && tab.view.sort.length > 0;
  const view = { ...tab.view, sort, sortMode };
  if (sortMode === "server" || wasServer) {
    if (await refresh(windowId, resultId, { apply: true, view }, env)) updateView(windowId, resultId, { sort, sortMode }, env);
  } else updateView(windowId, resultId, { sort, sortMode }, env);
}

function addRecent(list: ConditionNode[], node: ConditionNode): ConditionNode[] {
  const key = JSON.stringify(node);
  return [node, ...list.filter((n) => JSON.stringify(n) !== key)].slice(0, 10);
}

export function setLocalFilter(windowId: string, resultId: number, filter: ConditionNode | null, env = gridEnv()): void {
  const tab = getTab(windowId, resultId);
  if (!tab) return;
  updateView(windowId, resultId, { filter, recentFilters: filter ? addRecent(tab.view.recentFilters, filter) : tab.view.recentFilters }, env);
}

export async function setServerFilter(windowId: string, resultId: number, serverFilter: ConditionNode | null, env = gridEnv()): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab) return false;
  const recentFilters = serverFilter ? addRecent(tab.view.recentFilters, serverFilter) : tab.view.recentFilters;
  const view = { ...tab.view, serverFilter, recentFilters };
  const ok = await refresh(windowId, resultId, { apply: true, view }, env);
  if (ok) updateView(windowId, resultId, { serverFilter, recentFilters }, env);
  return ok;
}

export async function setQbe(windowId: string, resultId: number, qbe: Record<number, string>, env = gridEnv()): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab) return false;
  const kept: Record<number, string> = {};
  for (const [k, v] of Object.entries(qbe)) if (v.trim()) kept[Number(k)] = v;
  const view = { ...tab.view, qbe: kept };
  const ok = await refresh(windowId, resultId, { apply: true, view }, env);
  if (ok) updateView(windowId, resultId, { qbe: kept }, env);
  return ok;
}

export async function clearFilters(windowId: string, resultId: number, env = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  if (!tab) return;
  const server = !!tab.view.serverFilter || Object.keys(tab.view.qbe).length > 0;
  if (server) {
    const view = { ...tab.view, filter: null, serverFilter: null, qbe: {} };
    if (await refresh(windowId, resultId, { apply: true, view }, env)) updateView(windowId, resultId, { filter: null, serverFilter: null, qbe: {} }, env);
  } else updateView(windowId, resultId, { filter: null }, env);
}

/** Distinct values of a column from the database, with counts. */
export async function distinctValues(
  windowId: string, resultId: number, column: number, env = gridEnv(),
): Promise<{ values: ValueCount[]; truncated: boolean }> {
  const tab = getTab(windowId, resultId);
  if (!tab) return { values: [], truncated: false };
  const target = env.target(windowId);
  if (!target) throw "Connect to a database first.";
  const kinds = columnKinds(tab);
  const sql = distinctValuesSql(tab.sql, tab.columns, kinds, shapeOf(tab.view), column);
  const page = await env.call<QueryResult>("fetch_result_rows", {
    connection: target.connection, sql, offset: 0, count: 5000, binds: tab.binds ?? null,
    sessionId: target.sessionId, lobMode: "placeholder",
  });
  const values = page.rows.map((r, i) => {
    const nul = isNull(page, i, 0);
    const iso = page.iso?.[i]?.[0];
    const value = nul ? NULL_MARKER : kinds[column] === "date" && iso ? iso : r[0];
    return { value, count: Number(r[1]), label: kinds[column] === "date" && !nul ? r[0] : undefined };
  });
  return { values, truncated: page.hasNextPage };
}

export { localDistinct };

// ---- auto refresh ------------------------------------------------------------

export type TickDecision = { action: "stop"; reason: string } | { action: "wait" } | { action: "refresh" };

export function autoRefreshDecision(tab: ResultTab, windowExecuting: boolean): TickDecision {
  if (tab.kind !== "query") return { action: "stop", reason: "only query results can be refreshed" };
  if ((tab.pending?.length ?? 0) > 0) return { action: "stop", reason: "it has changes that are not posted (refreshing would discard them)" };
  if (tab.fetchState === "error") return { action: "stop", reason: "the last refresh failed" };
  if (windowExecuting || tab.fetchState === "executing" || tab.fetchState === "fetching") return { action: "wait" };
  return { action: "refresh" };
}

export function setAutoRefresh(windowId: string, resultId: number, setting: { seconds?: 5 | 15 | 30 | 45 | 60; channel?: string } | null): void {
  patchTab(windowId, resultId, {
    autoRefreshSeconds: setting?.seconds,
    refreshOnChannel: setting?.seconds ? undefined : setting?.channel,
  });
}

/** One tick of auto refresh: answers the decision taken. */
export async function autoRefreshTick(windowId: string, resultId: number, env = gridEnv()): Promise<TickDecision["action"]> {
  const tab = getTab(windowId, resultId);
  if (!tab) return "stop";
  const d = autoRefreshDecision(tab, env.windowExecuting(windowId));
  if (d.action === "stop") {
    setAutoRefresh(windowId, resultId, null);
    env.info(`Auto refresh of ${shownTitle(tab)} stopped: ${d.reason}.`);
    return "stop";
  }
  if (d.action === "wait") return "wait";
  const ok = await refresh(windowId, resultId, {}, env);
  if (!ok) {
    setAutoRefresh(windowId, resultId, null);
    env.info(`Auto refresh of ${shownTitle(tab)} stopped: the last refresh failed.`);
    return "stop";
  }
  return "refresh";
}

/** Test hook: forget all windows. */
export function resetResults(): void {
  results.reset();
  stopFlags.clear();
  streams.clear();
  runs.clear();
}
