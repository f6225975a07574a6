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

  it("go when their window closes", async () => {
    const deps = windowDeps();
    deps.store.create("w", SQL, { sessionStatus: "connected", sid: "1" });
    await run(deps, "w");
    expect(results.of("w").tabs).toHaveLength(1);
    deps.store.remove("w");
    expect(results.of("w").tabs).toEqual([]);
  });
});
