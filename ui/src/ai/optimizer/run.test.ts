import { beforeEach, describe, expect, it } from "vitest";
import { TextPort } from "../../worksheet/editor/port";
import { fakeDeps } from "../../worksheet/testing/fakeDeps";
import { compareResults, replaceStatement, type ActionDeps } from "./actions";
import { clearRun, runOf, startRun, useRuns, type OptimizerDeps } from "./run";

const FACTS = {
  version: { major: 15, minor: 5, update: 0, full: "15.5", banner: "" },
  tables: [{ owner: "public", name: "orders", numRows: 10, blocks: 1, lastAnalyzed: "", partitioned: false, indexes: [],
    columns: [{ name: "discount", dataType: "numeric", nullable: true, numNulls: 3 }] }],
};
const answer = (sql: string) => `## Findings\n- Seq Scan\n## Rewritten query\n\`\`\`sql\n${sql}\n\`\`\`\n## Indexes\nNone\n## Why\nFaster.`;

/** A core that answers explain, facts and chats from a list; a chat can be held back. */
function setup(chats: string[], opts: { explainFails?: (sql: string) => string | null; hold?: boolean } = {}) {
  const held: (() => void)[] = [];
  let channel: ((r: { kind: string; text?: string }) => void) | null = null;
  const deps = fakeDeps({
    prefs: { "ai.optimizer.compareTimeout": 7 },
    reply: (c, a) => {
      if (c === "explain_worksheet_statement") {
        const err = opts.explainFails?.(String(a.sql));
        if (err) return new Error(err);
        return { lines: ["Seq Scan on orders  (cost=0.00..35.50 rows=2550 width=4)"], rows: [{ id: 0, object: "public.orders", cost: String(a.sql).includes("rewrite") ? 20 : 35.5 }], analyzed: false };
      }
      if (c === "ai_optimizer_facts") return FACTS;
      if (c === "ai_chat") {
        const text = chats.shift() ?? "";
        const done = { text, cancelled: false, elapsedMs: 5 };
        if (!opts.hold) return done;
        return new Promise((res) => held.push(() => res(done)));
      }
      if (c === "execute_worksheet_statement") {
        if (String(a.sql).startsWith("begin")) return { error: null, result: null, durationMs: 0 };
        return { error: null, result: { rows: [["3", "3", "0", "0"]] }, durationMs: 1500 };
      }
      return null;
    },
  });
  deps.store.create("w", "");
  const d: OptimizerDeps = {
    win: deps,
    channel: (on) => {
      channel = on;
      return { arg: "events", close: () => void (channel = null) };
    },
    ready: async () => true,
  };
  return { deps, d, held, send: (r: { kind: string; text?: string }) => channel?.(r) };
}

const chatCalls = (deps: ReturnType<typeof fakeDeps>) => deps.rec.calls.filter((c) => c.command === "ai_chat");

beforeEach(() => useRuns.setState({ runs: {} }));

describe("a run", () => {
  it("explains, reads the facts, asks the model and checks the rewrite", async () => {
    const { deps, d } = setup([answer("select id from orders where rewrite")]);
    await startRun(d, "w", new TextPort("select * from orders;", 3));
    const r = runOf("w")!;
    expect(r).toMatchObject({ phase: "done", originalCost: 35.5, rewriteCost: 20, rewriteError: null, corrected: false, version: "PostgreSQL 15.5", tables: ["public.orders"] });
    expect(r.answer.findings).toEqual(["Seq Scan"]);
    expect(deps.rec.calls.find((c) => c.command === "ai_optimizer_facts")!.args.objects).toEqual(["public.orders"]);
    const explains = deps.rec.calls.filter((c) => c.command === "explain_worksheet_statement").map((c) => c.args);
    expect(explains.map((a) => [a.sql, (a.options as { analyze: boolean }).analyze])).toEqual([["select * from orders;", false], ["select id from orders where rewrite", false]]);
    expect(deps.store.get("w")!.outputTab).toBe("optimizer");
    expect(deps.rec.status.at(-1)).toBe("Optimize with AI: done");
  });

  it("corrects once: the error's first lines go back to the model, a second failure stays", async () => {
    const { deps, d } = setup([answer("select nope from orders"), answer("select nope2 from orders")], {
      explainFails: (sql) => (sql.includes("nope") ? `ERROR: column "${sql.split(" ")[1]}" does not exist\n\nLINE 1: x\nHINT: h\nmore` : null),
    });
    await startRun(d, "w", new TextPort("select * from orders where coalesce(discount, 0) > 0"));
    const calls = chatCalls(deps);
    expect(calls).toHaveLength(2);
    const msgs = calls[1].args.messages as { role: string; content: string }[];
    expect(msgs.map((m) => m.role)).toEqual(["system", "user", "assistant", "user"]);
    expect(msgs[3].content).toContain('PostgreSQL rejected the rewritten query:\nERROR: column "nope" does not exist\nLINE 1: x\nHINT: h\n\n');
    expect(msgs[3].content).toContain("The rewritten query changes the result for NULL values:");
    expect(runOf("w")).toMatchObject({ phase: "done", corrected: true, rewriteError: expect.stringContaining('"nope2"') });
    expect(runOf("w")!.nullWarnings.map((w) => w.column)).toEqual(["DISCOUNT"]);
  });

  it("checks only one statement as the rewrite", async () => {
    const { deps, d } = setup([answer("select 1; drop table orders"), answer("select 2; drop table orders")]);
    await startRun(d, "w", new TextPort("select * from orders"));
    const explained = deps.rec.calls.filter((c) => c.command === "explain_worksheet_statement").map((c) => c.args.sql);
    expect(explained).toEqual(["select * from orders"]);
    expect(runOf("w")!.rewriteError).toContain("must be one statement");
    expect(chatCalls(deps)).toHaveLength(2);
  });

  it("does nothing while active, and a replaced run's late updates are dropped", async () => {
    const { deps, d, held, send } = setup([answer("select 1 from orders"), answer("select 2 from orders")], { hold: true });
    const first = startRun(d, "w", new TextPort("select * from orders"));
    await new Promise((r) => setTimeout(r, 0));
    expect(runOf("w")!.phase).toBe("loading");
    await startRun(d, "w", new TextPort("select * from orders"));
    expect(chatCalls(deps)).toHaveLength(1);
    send({ kind: "text", text: "## Findings\n- x" });
    expect(runOf("w")!.phase).toBe("answering");
    const oldId = runOf("w")!.id;
    clearRun(d, "w");
    expect(deps.rec.calls.some((c) => c.command === "ai_chat_cancel")).toBe(true);
    const second = startRun(d, "w", new TextPort("select * from orders"));
    await new Promise((r) => setTimeout(r, 0));
    held.shift()!();
    await first;
    expect(runOf("w")!.id).not.toBe(oldId);
    expect(runOf("w")!.text).toBe("");
    held.shift()!();
    await second;
    expect(runOf("w")!.answer.rewrite).toBe("select 2 from orders");
  });
});

describe("replace and compare", () => {
  function actions(port: TextPort, deps: ReturnType<typeof fakeDeps>): ActionDeps {
    return { win: deps, port: () => port, activate: () => {}, openWindow: () => {}, copy: async () => {}, connectionName: () => "Local" };
  }
  it("replaces the moved statement keeping its ';' as one edit of the optimizer", async () => {
    const { deps, d } = setup([answer("select id from orders where rewrite")]);
    const port = new TextPort("select * from orders;", 2);
    await startRun(d, "w", port);
    port.text = "-- moved\n" + port.text;
    await replaceStatement(actions(port, deps), runOf("w")!, true);
    expect(port.text).toBe("-- moved\nselect id from orders where rewrite;");
    expect(port.editSources).toEqual(["tazlo-ai-optimizer"]);
    expect(port.undoSteps).toBe(1);
    expect(deps.store.get("w")!.compare).toEqual({ title: "Before Optimize with AI", text: "-- moved\nselect * from orders;" });
    port.text = "-- two\nselect * from orders; select * from orders;";
    await replaceStatement(actions(port, deps), runOf("w")!, false);
    expect(deps.rec.notices.at(-1)!.text).toContain("The statement was changed in the editor since it was optimized.");
  });

  it("compares in a read-only transaction on its own session and closes it without commit", async () => {
    const { deps, d } = setup([answer("select id from orders where rewrite")]);
    await startRun(d, "w", new TextPort("select * from orders"));
    await compareResults(actions(new TextPort(""), deps), runOf("w")!);
    const calls = deps.rec.calls.filter((c) => ["execute_worksheet_statement", "close_worksheet_session"].includes(c.command));
    expect(calls.map((c) => [c.command, c.args.sessionId, c.args.sql ?? c.args.commit])).toEqual([
      ["execute_worksheet_statement", "c1:ai-compare:w", "begin transaction read only"],
      ["execute_worksheet_statement", "c1:ai-compare:w", expect.stringContaining("except all")],
      ["close_worksheet_session", "c1:ai-compare:w", false],
    ]);
    expect(calls[1].args.options).toEqual({ pageSize: 1, timeoutSeconds: 7 });
    expect(runOf("w")!.comparison).toMatchObject({ state: "done", originalRows: 3, rewriteRows: 3, onlyOriginal: 0, onlyRewrite: 0, ms: 1500 });
  });
});
