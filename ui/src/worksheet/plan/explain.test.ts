import { describe, expect, it } from "vitest";
import { TextPort } from "../editor/port";
import { fakeDeps } from "../testing/fakeDeps";
import { runExplain } from "./explain";

const JSON_PLAN = JSON.stringify([{ Plan: { "Node Type": "Seq Scan", "Relation Name": "t", "Total Cost": 1, "Plan Rows": 1 } }]);

function setup(options: Parameters<typeof fakeDeps>[0] = {}) {
  const deps = fakeDeps({ reply: (c) => (c === "explain_worksheet_statement" ? { lines: [], rows: [], json: JSON_PLAN, analyzed: false } : null), ...options });
  deps.store.create("w", "");
  return deps;
}

describe("Explain Plan and Explain Analyze", () => {
  it("adds a plan entry of the statement at the caret and opens the Plan tab", async () => {
    const deps = setup();
    const text = "select 1;\n\nselect * from t;";
    await runExplain(deps, "w", new TextPort(text, text.length - 2), false);
    expect(deps.rec.calls).toEqual([{ command: "explain_worksheet_statement", args: expect.objectContaining({ sql: "select * from t;", options: expect.objectContaining({ analyze: false }) }) }]);
    const r = deps.store.get("w")!;
    expect(r.plans.map((p) => [p.kind, p.title, p.line])).toEqual([["explain", "Explain Plan — line 3", 3]]);
    expect(r.plans[0].lines).toEqual(["Seq Scan on t  (cost=1.00 rows=1)"]);
    expect(r.plans[0].rows[0]).toMatchObject({ id: 0, operation: "Seq Scan", object: "t" });
    expect(r).toMatchObject({ outputTab: "plan", outputVisible: true });
    expect(deps.rec.status).toEqual(["Explaining…", "Explain Plan ready"]);
  });

  it("keeps the newest 50 plans", async () => {
    const deps = setup();
    for (let i = 0; i < 52; i++) await runExplain(deps, "w", new TextPort("select 1"), false);
    const plans = deps.store.get("w")!.plans;
    expect(plans).toHaveLength(50);
    expect(new Set(plans.map((p) => p.id)).size).toBe(50);
  });

  it("a failure goes to the Messages tab with the statement's line", async () => {
    const deps = setup({ reply: () => new Error('ERROR:  relation "nope" does not exist') });
    await runExplain(deps, "w", new TextPort("\nselect * from nope"), true);
    const r = deps.store.get("w")!;
    expect(r.messages.map((m) => [m.kind, m.text, m.source, m.line])).toEqual([
      ["error", 'Explain Plan (line 2): ERROR:  relation "nope" does not exist', "Database", 2],
    ]);
    expect(r.outputTab).toBe("messages");
    expect(deps.rec.status.at(-1)).toBe("Explain Plan failed");
    expect(deps.rec.status[0]).toBe("Running and explaining…");
  });

  it("asks before analysing a change; no answer, no call", async () => {
    const deps = setup({ answers: { confirm: false } });
    await runExplain(deps, "w", new TextPort("delete from t"), true);
    expect(deps.rec.asked[0]).toMatchObject({ kind: "confirm", options: { confirmText: "Run and roll back", cancelText: "Cancel" } });
    expect((deps.rec.asked[0].options as { message: string }).message).toMatch(/^Explain Analyze runs the statement to time it\..*\n\nRun it\?$/s);
    expect(deps.rec.calls).toEqual([]);
    // a query is analysed without asking
    const q = setup();
    await runExplain(q, "w", new TextPort("-- note\nselect 1"), true);
    expect(q.rec.asked).toEqual([]);
    expect(q.store.get("w")!.plans[0].title).toBe("Explain Analyze — line 2");
  });

  it("asks for substitution variables; a cancel explains nothing; nothing without a statement", async () => {
    const deps = setup({ answers: { prompt: "42" } });
    await runExplain(deps, "w", new TextPort("select * from t where id = &id"), false);
    expect(deps.rec.calls[0].args.sql).toBe("select * from t where id = 42");
    const none = setup({ answers: { prompt: null } });
    await runExplain(none, "w", new TextPort("select &x"), false);
    await runExplain(none, "w", new TextPort("   "), false);
    expect(none.rec.calls).toEqual([]);
    expect(none.rec.status).toEqual(["There is no statement at the caret"]);
  });
});
