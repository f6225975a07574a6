import { describe, expect, it } from "vitest";
import { BreakpointStore, LINE_CHANGED, breakpointId } from "./breakpoints";
import { evaluateCondition } from "./condition";
import { DebugClient, type ClientDeps } from "./client";
import { MainBridge, OWNER_CLOSED, PANE_OPERATIONS, RemoteDebugger, type PaneOps } from "./bridge";
import type { DebugState } from "./types";

function store(doc: string | null = null) {
  const saved: string[] = [];
  let t = 1000;
  const s = new BreakpointStore({ load: async () => doc, save: async (x) => void saved.push(x), log: () => {}, now: () => t++, random: () => 0.123456 });
  return { s, saved };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("breakpoint store", () => {
  it("names breakpoints by time and random part", () => {
    expect(breakpointId(36 ** 3, 0.5)).toMatch(/^bp-1000-[0-9a-z]{4}$/);
  });

  it("toggling the same line twice leaves an empty document", async () => {
    const { s, saved } = store();
    await s.load();
    s.toggle("app", "f", "FUNCTION", 5, "  x := 1;  ");
    expect(s.list()[0]).toMatchObject({ line: 5, lineText: "x := 1;", enabled: true, hitCount: 0 });
    s.toggle("app", "f", "FUNCTION", 5, "x := 1;");
    await flush();
    expect(JSON.parse(saved[saved.length - 1])).toEqual([]);
  });

  it("drops entries without a numeric line", async () => {
    const { s } = store(JSON.stringify([{ id: "a", line: "3" }, 7, { id: "b", owner: "app", name: "f", unitType: "FUNCTION", line: 3 }]));
    await s.load();
    expect(s.list().map((b) => b.id)).toEqual(["b"]);
  });

  const src = (n: number, at: number, text: string) => Array.from({ length: n }, (_, i) => (i + 1 === at ? text : `l${i + 1}`)).join("\n");
  it.each([
    ["moved 50 lines down is found", 1, src(120, 51, "x := 1;"), 51, undefined],
    ["moved 51 lines down is lost", 1, src(120, 52, "x := 1;"), 1, "unresolved"],
    ["same line stays", 10, src(20, 10, "x := 1;"), 10, undefined],
    ["above wins at the same distance", 10, src(20, 7, "x := 1;").replace("l13", "x := 1;"), 7, undefined],
  ])("line check: %s", async (_n, line, source, want, status) => {
    const { s } = store(JSON.stringify([{ id: "b", owner: "app", name: "f", unitType: "FUNCTION", line, lineText: "x := 1;", enabled: true }]));
    await s.load();
    s.checkLines("app", "f", "FUNCTION", source);
    expect(s.list()[0].line).toBe(want);
    expect(s.list()[0].status).toBe(status);
    if (status) {
      expect(s.list()[0].message).toBe(LINE_CHANGED);
      expect(s.specs()[0].enabled).toBe(false);
    }
  });

  it("stores a negative hit count as 0", async () => {
    const { s } = store();
    s.toggle("app", "f", "FUNCTION", 2, "y");
    s.change(s.list()[0].id, { hitCount: -3 });
    expect(s.list()[0].hitCount).toBe(0);
  });
});

describe("conditions", () => {
  it.each([
    ["l_count > 10", "9.5", false],
    ["l_count > 10", "11", true],
    ["l_name > 'abc'", "abd", true],
    ["l_name is null", "", true],
    ["l_name IS NOT NULL", "x", true],
    ["l_count = 3", null, false],
    ["l_count between 1 and 2", "1", null],
    ["l_count <> 2", "2", false],
  ])("%s with %s", (c, v, want) => {
    expect(evaluateCondition(c, v)).toBe(want);
  });
});

const paused = (line: number, extra: Partial<DebugState> = {}): DebugState => ({
  status: "paused", reason: "line", location: { owner: "app", name: "f", unitType: "FUNCTION", line, signature: "n integer" },
  stackDepth: 1, breakpoint: null, breakpoints: [], outcome: null, message: null, ...extra,
});
const done: DebugState = { status: "completed", reason: "", location: null, stackDepth: 0, breakpoint: null, breakpoints: [], outcome: null, message: null };

function client(answers: Record<string, (args: any) => unknown>, source = "") {
  const calls: [string, any][] = [];
  const notices: string[] = [];
  const deps: ClientDeps = {
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      const a = answers[cmd];
      if (!a) return [] as any;
      return a(args) as any;
    },
    pref: () => undefined,
    loadWatches: async () => null,
    saveWatches: async () => null,
    notice: (t) => notices.push(t),
    errorToast: () => {},
    message: () => {},
    execution: () => {},
    now: () => 1,
  };
  const { s } = store();
  const c = new DebugClient(deps, s);
  c.host = { source: async () => source, reveal: () => {}, finished: () => {} };
  const start = () => c.start({ windowId: "w", sessionId: "c:w", connection: { id: "c" } as any, block: "select app.f(3)", binds: null, dbmsOutput: false, unit: "F", target: null, runTo: null });
  return { c, calls, notices, s, start };
}

describe("debugger client", () => {
  it("stops the core session after a failed start, and the next start works", async () => {
    let fail = true;
    const { c, calls, start } = client({
      debug_start: () => {
        if (fail) throw new Error("pldbgapi is not installed");
        return paused(4);
      },
      debug_backtrace: () => [],
      debug_variables: () => [],
    });
    await start();
    expect(c.state!.phase).toBe("failed");
    expect(calls.filter(([n]) => n === "debug_stop")).toEqual([["debug_stop", { sessionId: "c:w" }]]);
    fail = false;
    await start();
    expect(c.state!.phase).toBe("paused");
    expect(c.busy).toBe(false);
  });

  it("refuses a second start while a session is paused", async () => {
    const { c, calls, notices, start } = client({ debug_start: () => paused(4), debug_backtrace: () => [] });
    await start();
    const before = calls.length;
    await start();
    expect(notices).toEqual(["A debug session is already running. Stop it before starting another one."]);
    expect(calls.length).toBe(before);
    expect(c.state!.phase).toBe("paused");
  });

  it("steps over a structural line but not the last one", async () => {
    const source = "create function\nbegin\n  x := 1;\n  if x then\n  end if;\n  return x;\nend;\n";
    const steps: number[] = [5, 6];
    const { c, calls, start } = client({ debug_start: () => paused(4), debug_step: () => paused(steps.shift()!), debug_backtrace: () => [] }, source);
    await start();
    await c.step("stepOver");
    expect(c.state!.location!.line).toBe(6);
    expect(calls.filter(([n]) => n === "debug_step").length).toBe(2);
  });

  it("applies hit counts: the third hit stops", async () => {
    const hit = 0;
    const { c, s, start, calls } = client({
      debug_start: () => ({ ...paused(4, { breakpoint: 1 }), breakpoints: [{ id: s.list()[0].id, number: 1, status: "set", message: "" }] }),
      debug_step: () => paused(4, { breakpoint: 1 }),
      debug_backtrace: () => [],
    });
    s.toggle("app", "f", "FUNCTION", 4, "x");
    s.change(s.list()[0].id, { hitCount: 3 });
    void hit;
    await start();
    expect(c.state!.phase).toBe("paused");
    expect(s.list()[0].hits).toBe(3);
    expect(calls.filter(([n, a]) => n === "debug_step" && a.action === "resume").length).toBe(2);
  });

  it("a condition that cannot be evaluated marks the breakpoint invalid and stops; a false one resumes", async () => {
    const run = async (condition: string, value: string) => {
      const { c, s, start, calls } = client({
        debug_start: () => ({ ...paused(4, { breakpoint: 1 }), breakpoints: [{ id: s.list()[0].id, number: 1, status: "set", message: "" }] }),
        debug_step: () => done,
        debug_values: () => [{ name: "l_count", value, error: null }],
        debug_backtrace: () => [],
      });
      s.toggle("app", "f", "FUNCTION", 4, "x");
      s.change(s.list()[0].id, { condition });
      await start();
      return { phase: c.state!.phase, bp: s.list()[0], resumed: calls.some(([n, a]) => n === "debug_step" && a.action === "resume") };
    };
    const bad = await run("l_count between 1 and 2", "1");
    expect(bad.phase).toBe("paused");
    expect(bad.bp.status).toBe("invalid");
    expect(bad.bp.message).toMatch(/^Condition "l_count between 1 and 2" cannot be evaluated/);
    const no = await run("l_count > 10", "9.5");
    expect(no.resumed).toBe(true);
    expect(no.phase).toBe("completed");
  });

  it("a step pressed while the pause's values are still read is carried out afterwards", async () => {
    const pending: (() => void)[] = [];
    const answerValues = () => pending.splice(0).forEach((r) => r());
    const { c, calls, start } = client({
      debug_start: () => paused(8),
      debug_step: () => paused(9),
      debug_backtrace: () => [],
      debug_variables: () => new Promise((r) => pending.push(() => r([]))),
    });
    const started = start();
    while (c.state?.phase !== "paused") await flush();
    const stepped = c.step("resume");
    await flush();
    expect(calls.some(([n]) => n === "debug_step")).toBe(false);
    answerValues();
    await started;
    // the second read of values, after the step, answers at once
    while (calls.filter(([n]) => n === "debug_variables").length < 2) {
      await flush();
      answerValues();
    }
    await stepped;
    expect(calls.filter(([n, a]) => n === "debug_step" && a.action === "resume").length).toBe(1);
    expect(c.state!.location!.line).toBe(9);
  });

  it("says when Step Into stayed in the same routine", async () => {
    const frame = { depth: 0, owner: "app", name: "f", unitType: "FUNCTION", line: 4, signature: "" };
    const { c, start } = client({ debug_start: () => paused(4), debug_step: () => paused(5), debug_backtrace: () => [frame] });
    await start();
    await c.step("stepInto");
    expect(c.state!.message).toMatch(/^Step Into did not enter another routine/);
  });

  it("evaluating while not paused asks nothing of the core", async () => {
    const { c, calls } = client({});
    expect(await c.evaluate("x")).toEqual({ value: null, error: "The program is not paused." });
    expect(calls).toEqual([]);
  });

  it("ends a run that completes", async () => {
    const { c, start } = client({ debug_start: () => done });
    await start();
    expect(c.state!.phase).toBe("completed");
  });
});

function fakeEvents() {
  const handlers = new Map<string, ((p: any, s: string) => void)[]>();
  const sent: { to: string; event: string; payload: any }[] = [];
  return {
    sent,
    deliver(event: string, payload: unknown, source: string) {
      for (const h of handlers.get(event) ?? []) h(payload, source);
    },
    layer: {
      listen: async (event: string, h: (p: any, s: string) => void) => {
        handlers.set(event, [...(handlers.get(event) ?? []), h]);
        return () => {};
      },
      emitTo: async (to: string, event: string, payload: unknown) => void sent.push({ to, event, payload }),
    },
  };
}

function ops(log: string[]): PaneOps {
  const o = {} as PaneOps;
  for (const n of PANE_OPERATIONS) o[n] = (...a: unknown[]) => void log.push(`${n}:${JSON.stringify(a)}`);
  return o;
}

describe("debugger window bridge", () => {
  function bridge() {
    const ev = fakeEvents();
    const created: string[] = [];
    const closed: string[] = [];
    const b = new MainBridge({
      ...ev.layer,
      createWindow: async (label, title) => void created.push(`${label}|${title}`),
      probe: async () => true,
      focus: async () => {},
      close: async (l) => void closed.push(l),
      session: () => null,
      breakpoints: () => [],
      every: () => () => {},
    });
    return { b, ev, created, closed };
  }

  it("runs calls only from the window it opened, labelled debugger", async () => {
    const { b, ev, created } = bridge();
    const log: string[] = [];
    b.register("pu-1", "Test app.f", ops(log), () => true);
    ev.deliver("tazlo://debugger-call", { id: 1, name: "step", args: ["stepOver"] }, "debugger");
    await b.detach("pu-1");
    expect(created).toEqual(["debugger|Tazlo IDE Debugger — Test app.f"]);
    ev.deliver("tazlo://debugger-call", { id: 2, name: "step", args: ["stepOver"] }, "main");
    ev.deliver("tazlo://debugger-call", { id: 3, name: "step", args: ["stepOver"] }, "debugger");
    await flush();
    expect(log).toEqual(['step:["stepOver"]']);
    expect(ev.sent.filter((s) => s.event === "tazlo://debugger-result")).toEqual([
      { to: "debugger", event: "tazlo://debugger-result", payload: { id: 3, ok: true, value: null } },
    ]);
    expect(ev.sent.every((s) => s.to === "debugger")).toBe(true);
  });

  it("answers a closed owner, refuses unknown names, docks and detaches once", async () => {
    const { b, ev, created, closed } = bridge();
    b.register("pu-1", "Test app.f", ops([]), () => true);
    await b.detach("pu-1");
    await b.detach("pu-1");
    expect(created.length).toBe(1);
    await b.handle({ id: 5, name: "constructor", args: [] });
    b.unregister("pu-1");
    expect(closed).toEqual(["debugger"]);
    b.opened = true;
    await b.handle({ id: 6, name: "stop", args: [] });
    const results = ev.sent.filter((s) => s.event === "tazlo://debugger-result").map((s) => s.payload);
    expect(results).toEqual([
      { id: 5, ok: false, error: OWNER_CLOSED },
      { id: 6, ok: false, error: OWNER_CLOSED },
    ]);
    await b.handle({ id: 7, name: "dock", args: [] });
    expect(b.opened).toBe(false);
  });

  it("the debugger window takes state and results only from main", async () => {
    const ev = fakeEvents();
    const r = new RemoteDebugger(ev.layer);
    await r.start();
    expect(ev.sent[0]).toEqual({ to: "main", event: "tazlo://debugger-hello", payload: null });
    ev.deliver("tazlo://debugger-state", { title: "x" }, "debugger");
    expect(r.state).toBeNull();
    ev.deliver("tazlo://debugger-state", { title: "x" }, "main");
    expect(r.state).toEqual({ title: "x" });
    const p = r.call("stop");
    ev.deliver("tazlo://debugger-result", { id: 1, ok: false }, "other");
    ev.deliver("tazlo://debugger-result", { id: 1, ok: false }, "main");
    await expect(p).rejects.toThrow("The call failed.");
  });
});
