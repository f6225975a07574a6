import { afterEach, describe, expect, it, vi } from "vitest";
import type { GridEnv } from "./env";
import { LayoutStore } from "./layouts";
import { addResult, autoRefreshDecision, autoRefreshTick, countRows, fetchAll, getTab, patchTab, resetResults, setLayoutStore, stopFetch } from "./results";
import { makeResult, makeTab } from "./testResult";
import { batchOfRows } from "../results/batch";
import type { QueryResult } from "./types";

// The core's side of a pass, played from a row list: pages of `batch` rows,
// at most `ahead` beyond what the model granted.
function fakeCore(rows: () => string[][], opts: { failAfterPages?: number; prefs?: Record<string, unknown>; pageMs?: () => number } = {}) {
  const log = { questions: [] as string[], credits: 0, passes: 0, statuses: [] as string[], errors: [] as string[], cancels: 0, cancelIds: [] as unknown[], runIds: [] as unknown[] };
  let handler: ((r: unknown) => void) | null = null;
  let granted = 0;
  let stop = false;
  let wake: (() => void) | null = null;
  const env: GridEnv = {
    async call<T>(command: string, args: Record<string, unknown>): Promise<T> {
      if (command === "stream_result_credit") {
        if (args.stop) stop = true;
        granted += Number(args.batches ?? 0);
        log.credits++;
        wake?.();
        return true as T;
      }
      if (command === "cancel_worksheet_execution") {
        log.cancels++;
        log.cancelIds.push(args.executionId);
        stop = true;
        wake?.();
        return null as T;
      }
      if (command === "count_result_rows") {
        log.runIds.push(args.executionId);
        await new Promise<void>((r) => (wake = r));
        if (stop) throw "ERROR: canceling statement due to user request\nSQLSTATE: 57014";
        return 42 as T;
      }
      if (command === "stream_result_rows") {
        log.passes++;
        log.runIds.push(args.executionId);
        const all = rows();
        const batch = Number(args.batch);
        granted = Number(args.ahead);
        let sent = 0;
        for (let at = 0; ; at += batch) {
          while (!stop && sent >= granted) await new Promise<void>((r) => (wake = r));
          if (stop) throw "ERROR: canceling statement due to user request\nSQLSTATE: 57014";
          if (opts.failAfterPages !== undefined && sent >= opts.failAfterPages) throw "ERROR: canceling statement due to user request\nSQLSTATE: 57014";
          const part = all.slice(at, at + batch);
          const last = at + batch >= all.length;
          const page: QueryResult = { ...makeResult(["id:int"], []), rows: part, nulls: part.map(() => []), iso: [], partial: [], offset: at, hasNextPage: !last, ...(opts.pageMs ? { fetchMs: opts.pageMs() } : {}) };
          sent++;
          handler!({ kind: "rows", batch: batchOfRows(page) });
          if (last) return { rows: all.length, fetchMs: 1, stopped: false } as T;
          await Promise.resolve();
        }
      }
      throw `unexpected ${command}`;
    },
    channel(onRecord) {
      handler = onRecord as (r: unknown) => void;
      return { close: () => void (handler = null) };
    },
    pref: (key) => opts.prefs?.[key],
    status: (t) => log.statuses.push(t),
    error: (t) => log.errors.push(t),
    info: (t) => log.statuses.push(t),
    confirm: async () => true,
    async choose(message) {
      log.questions.push(message);
      return "continue";
    },
    target: () => ({ connection: {}, sessionId: "c:1" }),
    windowExecuting: () => false,
  };
  return { env, log };
}

const ids = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => [String(from + i)]);

afterEach(() => resetResults());
setLayoutStore(new LayoutStore({ load: async () => null, save: async () => undefined }));

async function firstPage(env: GridEnv, rows: string[][]): Promise<number> {
  const page = { ...makeResult(["id:int"], []), rows, nulls: rows.map(() => []), iso: rows.map(() => []), partial: rows.map(() => []), hasNextPage: true };
  return addResult("w", page, undefined, env);
}

describe("Fetch All", () => {
  it("fetches 250,000 rows of unknown total in one pass, asking once at 100,000", async () => {
    const { env, log } = fakeCore(() => ids(1, 250000));
    const id = await firstPage(env, ids(1, 100));
    expect(await fetchAll("w", id, env)).toBe(true);
    const tab = getTab("w", id)!;
    expect(tab.rows).toHaveLength(250000);
    expect(tab.fetchState).toBe("complete");
    expect(tab.message).toBe("250,000 rows fetched (end).");
    expect(log.passes).toBe(1);
    expect(log.questions).toEqual(["100,000 rows are loaded and more follow. Continue fetching all rows?"]);
  });
  it("takes the rows of the pass when the table changed since the first page", async () => {
    let data = ids(1, 300);
    const { env } = fakeCore(() => data);
    const id = await firstPage(env, ids(1, 100));
    data = [["0"], ...ids(1, 300)]; // a row that sorts first arrived meanwhile
    await fetchAll("w", id, env);
    const got = getTab("w", id)!.rows.map((r) => r[0]);
    expect(got).toEqual(data.map((r) => r[0]));
    expect(new Set(got).size).toBe(got.length);
  });
  it("drops held rows the table lost", async () => {
    const { env } = fakeCore(() => ids(1, 50));
    const id = await firstPage(env, ids(1, 100));
    await fetchAll("w", id, env);
    expect(getTab("w", id)!.rows).toHaveLength(50);
  });
  it("stops without touching held rows when edits are pending and the data changed", async () => {
    const { env, log } = fakeCore(() => [["x"], ...ids(1, 5000)]);
    const id = await firstPage(env, ids(1, 100));
    patchTab("w", id, { pending: [{ kind: "update", row: 3, values: { 0: "x" } }] });
    expect(await fetchAll("w", id, env)).toBe(false);
    expect(getTab("w", id)!.rows.slice(0, 3).map((r) => r[0])).toEqual(["1", "2", "3"]);
    expect(log.statuses.at(-1)).toMatch(/changes that are not posted: Fetch All stopped/);
  });
  it("Stop keeps the rows read so far", async () => {
    const { env, log } = fakeCore(() => ids(1, 10000), { prefs: { "grid.largeResultWarning": 2000 } });
    const id = await firstPage(env, ids(1, 100));
    // The user presses Stop while the question at 2,000 rows is open.
    const choose = async () => {
      await stopFetch("w", id, env);
      return "continue";
    };
    expect(await fetchAll("w", id, { ...env, choose })).toBe(false);
    const tab = getTab("w", id)!;
    expect(tab.fetchState).toBe("stopped");
    expect(tab.rows.length).toBe(2000);
    expect(log.cancels).toBe(1);
    // the cancel names the pass's own run
    expect(log.cancelIds).toEqual(log.runIds);
    expect(typeof log.runIds[0]).toBe("string");
    expect(log.statuses.at(-1)).toBe("Fetch stopped; the rows already fetched are kept.");
  });
  it("after a stop the toolbar, tab and status agree on one count, and the fetch time leaves out the open question", async () => {
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => clock);
    // the core's page times run from the start of its pass; each page takes 10 ms
    let id = 0;
    let after = 0;
    const pageMs = () => {
      clock += 10;
      // Stop pressed a while after the question was answered
      if (answered && ++after === 25) void stopFetch("w", id, env);
      return clock;
    };
    const { env } = fakeCore(() => ids(1, 100000), { prefs: { "grid.largeResultWarning": 2000 }, pageMs });
    id = await firstPage(env, ids(1, 100));
    patchTab("w", id, { fetchMs: 5 });
    let answered = false;
    const choose = async () => {
      clock += 60000; // the question stood open for a minute
      answered = true;
      return "continue";
    };
    expect(await fetchAll("w", id, { ...env, choose })).toBe(false);
    now.mockRestore();
    const tab = getTab("w", id)!;
    expect(tab.message).toBe(`${tab.rows.length.toLocaleString("en-US")}+ rows fetched.`);
    expect(tab.fetchMs).toBeLessThan(60000);
    expect(tab.fetchMs).toBeGreaterThan(5);
  });
  it("stops at the maximum result size", async () => {
    const { env, log } = fakeCore(() => ids(1, 600000), { prefs: { "sql.fetch.maxResultSize": 1 } });
    const id = await firstPage(env, ids(1, 10));
    await fetchAll("w", id, env);
    const tab = getTab("w", id)!;
    expect(tab.fetchState).toBe("stopped");
    expect(tab.rows.length).toBeLessThan(600000);
    expect(log.statuses.at(-1)).toMatch(/^Fetching stopped at [\d,]+ rows: the result reached the maximum result size/);
  });
  it("a count's Stop names the count's run; a Stop after it ended cancels nothing", async () => {
    const { env, log } = fakeCore(() => ids(1, 10));
    const id = await firstPage(env, ids(1, 5));
    const counting = countRows("w", id, env);
    await vi.waitFor(() => expect(log.runIds).toHaveLength(1));
    await stopFetch("w", id, env);
    await counting;
    expect(typeof log.runIds[0]).toBe("string");
    expect(log.cancelIds).toEqual(log.runIds);
    await stopFetch("w", id, env);
    expect(log.cancels).toBe(1);
  });
  it("is refused when turned off", async () => {
    const { env, log } = fakeCore(() => ids(1, 10), { prefs: { "sql.fetch.fetchAll": false } });
    const id = await firstPage(env, ids(1, 5));
    expect(await fetchAll("w", id, env)).toBe(false);
    expect(log.statuses).toEqual(["Fetch All is turned off (Preferences › SQL Window › Rows)"]);
  });
});

describe("auto refresh", () => {
  const tab = makeTab(["a"], [["1"]]);
  it.each([
    [{ kind: "statement" }, false, "stop", "only query results can be refreshed"],
    [{ pending: [{ row: 0 }] }, false, "stop", "it has changes that are not posted (refreshing would discard them)"],
    [{ fetchState: "error" }, false, "stop", "the last refresh failed"],
    [{}, true, "wait", undefined],
    [{ fetchState: "fetching" }, false, "wait", undefined],
    [{}, false, "refresh", undefined],
  ] as const)("%j, window busy %s: %s", (patch, busy, action, reason) => {
    const d = autoRefreshDecision({ ...tab, ...patch } as never, busy);
    expect(d.action).toBe(action);
    if (reason) expect(d).toEqual({ action, reason });
  });
  it("turns itself off with a message", async () => {
    const { env, log } = fakeCore(() => []);
    const id = await addResult("w", makeResult(["a"], [["1"]], { kind: "statement" }), undefined, env);
    patchTab("w", id, { autoRefreshSeconds: 5 });
    expect(await autoRefreshTick("w", id, env)).toBe("stop");
    expect(getTab("w", id)!.autoRefreshSeconds).toBeUndefined();
    expect(log.statuses).toEqual(["Auto refresh of Result stopped: only query results can be refreshed."]);
  });
});
