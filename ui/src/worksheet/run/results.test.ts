// Runs open their tabs in the one result store the grid works on: the view
// a statement's earlier result had carries over, a new statement takes its
// remembered layout, and a closed window's tabs go.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { GridEnv } from "../../grid/env";
import { LayoutStore, layoutKey, layoutOfView } from "../../grid/layouts";
import { gridViews, layoutStore, pinResult, resetResults, setLayoutStore, updateView } from "../../grid/results";
import { freshView } from "../../grid/types";
import { results } from "../../results/store";
import { fakeDeps, outcome, queryResult } from "../testing/fakeDeps";
import { runEntry } from "./runner";
import { START_SHOWN_MS } from "../script/pipeline";
import { TextPort } from "../editor/port";
import { runWindowCommand } from "../windowCommands";

const SQL = "select a, b from t";
const questions: string[] = [];
const env: GridEnv = {
  call: async () => { throw "no core here"; },
  channel: () => ({ close: () => {} }),
  pref: () => undefined,
  status: () => {},
  error: () => {},
  info: () => {},
  confirm: async () => true,
  choose: async (message) => (questions.push(message), "keep"),
  target: () => null,
  windowExecuting: () => false,
};

function windowDeps() {
  const deps = fakeDeps({
    results,
    reply: (cmd, args) =>
      cmd === "execute_worksheet_statement"
        ? outcome({ result: queryResult(["a", "b"], [["1", "2"]], { sql: String(args.sql) }) })
        : { sid: "1", schema: "public", user: "alice", transactionOpen: false },
  });
  deps.store.results.views = gridViews(() => env);
  return deps;
}

const run = (deps: ReturnType<typeof windowDeps>, id: string) =>
  runEntry(deps, id, { documentText: SQL, text: SQL, startOffset: 0, mode: "statement" }, "W");

beforeEach(() => {
  resetResults();
  questions.length = 0;
  setLayoutStore(new LayoutStore({ load: async () => null, save: async () => undefined }));
});

describe("the tabs a run opens", () => {
  it("take over the widths of the statement's earlier result and ask about its formats", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    const first = results.of("w").tabs[0];
    updateView("w", first.resultId, { widths: { 1: 240 }, formats: { 0: { decimals: 2 } } }, env);
    await run(deps, "w");
    const tabs = results.of("w").tabs;
    expect(tabs.map((t) => t.resultId)).not.toContain(first.resultId);
    expect(tabs).toHaveLength(1);
    expect(tabs[0].view.widths).toEqual({ 1: 240 });
    expect(questions).toHaveLength(1);
    await vi.waitFor(() => expect(results.of("w").tabs[0].view.formats).toEqual({ 0: { decimals: 2 } }));
  });

  it("keep a pinned result beside the new one, which becomes current", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    const pinned = results.of("w").tabs[0].resultId;
    pinResult("w", pinned, true);
    await run(deps, "w");
    const w = results.of("w");
    expect(w.tabs.map((t) => t.resultId === pinned)).toEqual([true, false]);
    expect(w.activeId).toBe(w.tabs[1].resultId);
  });

  it("of a statement with no earlier result take the layout remembered for it", async () => {
    const remembered = { ...freshView(2), hidden: [0], widths: { 1: 90 } };
    layoutStore(env).put(layoutKey(SQL, ["a", "b"]), layoutOfView(remembered, ["a", "b"]));
    const deps = windowDeps();
    deps.store.create("w2", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w2");
    expect(results.of("w2").tabs[0].view).toMatchObject({ hidden: [0], widths: { 1: 90 } });
    expect(questions).toEqual([]);
  });

  it("of a quick run replace the last ones in one change, and the window never hears it start", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    const seen: number[][] = [];
    const offTabs = results.use.subscribe((st) => seen.push((st.windows.w?.tabs ?? []).map((t) => t.resultId)));
    const states: string[] = [];
    const offState = deps.store.subscribeFields("w", ["executionState"], () => states.push(deps.store.get("w")!.executionState));
    await run(deps, "w");
    offTabs();
    offState();
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every((ids) => ids.length === 1)).toBe(true);
    expect(states).not.toContain("executing");
    expect(deps.store.get("w")!.executionState).toBe("completed");
  });

  it("of a quick run are told in the turn its end is, so the window draws both at once", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    // a view renders in a microtask after a change: what does it find then?
    const found: string[] = [];
    const off = results.use.subscribe(() => queueMicrotask(() => found.push(deps.store.get("w")!.executionState)));
    // and the window hears its end, its messages and its executed list in one change
    const changes: string[] = [];
    const offWindow = deps.store.subscribeFields("w", ["executionState", "messages", "executedSql"], () => changes.push(deps.store.get("w")!.executionState));
    await run(deps, "w");
    off();
    offWindow();
    expect(found.length).toBeGreaterThan(0);
    expect(found).toEqual(found.map(() => "completed"));
    expect(changes).toEqual(["completed"]);
  });

  it("of a quick run come with the end of an open completion list, not a frame before it", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    const port = new TextPort(SQL, SQL.length);
    port.suggestionsOpen = true;
    const found: boolean[] = [];
    const off = results.use.subscribe(() => queueMicrotask(() => found.push(port.suggestionsOpen)));
    const ran = runWindowCommand({ deps, id: "w", port: () => port, clipboard: {} as never, view: {} as never }, "editor.runStatement");
    expect(port.suggestionsOpen).toBe(true);
    await ran;
    off();
    expect(found.length).toBeGreaterThan(0);
    expect(found).toEqual(found.map(() => false));
  });

  it("of a run that takes a moment go, and the window shows it running, once the moment is over", async () => {
    let release = () => {};
    const deps = fakeDeps({
      results,
      reply: (cmd, args) =>
        cmd === "execute_worksheet_statement"
          ? new Promise((r) => (release = () => r(outcome({ result: queryResult(["a"], [["1"]], { sql: String(args.sql) }) }))))
          : { sid: "1", schema: "public", user: "alice", transactionOpen: false },
    });
    deps.store.results.views = gridViews(() => env);
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    results.open("w", { ...queryResult(["a"], [["0"]]), title: "Result 1", fetchState: "complete", sourceStart: 0, sourceEnd: 0, sourceLine: 1, elapsedMs: 0 } as never, { activate: true });
    await vi.waitFor(() => expect(results.of("w").tabs).toHaveLength(1));
    const states: string[] = [];
    deps.store.subscribeFields("w", ["executionState"], () => states.push(deps.store.get("w")!.executionState));
    const started = Date.now();
    const done = run(deps, "w");
    await vi.waitFor(() => expect(states).toEqual(["executing"]), { timeout: 2000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(START_SHOWN_MS - 5);
    expect(results.of("w").tabs).toEqual([]);
    expect(deps.rec.status.at(-1)).toBe("Running W…");
    release();
    await done;
    expect(states).toEqual(["executing", "completed"]);
    expect(results.of("w").tabs).toHaveLength(1);
  });

  it("go when their window closes", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    expect(results.of("w").tabs).toHaveLength(1);
    deps.store.remove("w");
    expect(results.of("w").tabs).toEqual([]);
  });
});
