import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../commands/client", () => ({
  Channel: class {
    close() {}
  },
  call: vi.fn(),
}));

import { testInstalled, useModelTest, type PostDownloadDeps } from "./postDownload";
import type { DownloadState } from "./download";

const done = (tool: "suggestions" | "optimizer", path = "/m/x.gguf"): DownloadState => ({
  tool, state: "done", path, received: 1, total: 1, minimized: false, startedAt: 0, startedWith: 0,
});

function deps(answer: (command: string, args: Record<string, unknown>) => unknown) {
  const log = { calls: [] as [string, Record<string, unknown>][], set: [] as Record<string, unknown>[], info: [] as string[], error: [] as string[] };
  let t = 0;
  const d: PostDownloadDeps = {
    call: (async (command: string, args: Record<string, unknown>) => {
      log.calls.push([command, args]);
      return answer(command, args);
    }) as never,
    get: (id) => ({ "ai.model.path": "/m/x.gguf", "ai.optimizer.modelPath": "/m/x.gguf" })[id],
    set: (v) => void log.set.push(v),
    info: (x) => log.info.push(x),
    error: (x) => log.error.push(x),
    now: () => (t += 2400),
  };
  return { d, log };
}

describe("the test after a download", () => {
  beforeEach(() => useModelTest.setState({ test: null }));

  it("chooses the suggestions model, turns suggestions on and tests them", async () => {
    const { d, log } = deps(() => ({ loadSeconds: 2.4, completionMs: 350, devices: [], sample: "x", status: {} }));
    await testInstalled(done("suggestions"), d);
    expect(log.set).toEqual([{ "ai.model.path": "/m/x.gguf", "ai.inline.enabled": true }]);
    expect(log.calls[0]).toEqual(["ai_test", { config: { modelPath: "/m/x.gguf", threads: 0, gpu: true, context: 4096, idleMinutes: 15 } }]);
    expect(useModelTest.getState().test).toEqual({
      tool: "suggestions", phase: "ready", message: "Qwen2.5-Coder 1.5B is installed, turned on and tested (loaded in 2 s, a suggestion in 0.3 s (processor)).",
    });
    expect(log.info[0]).toMatch(/^AI suggestions are ready: Qwen2.5-Coder 1.5B was installed/);
  });

  it.each([
    ["answers OK", { text: " OK " }, "ready", "Qwen2.5-Coder 7B Instruct is installed, turned on and tested (loaded and answered in 2 s)."],
    ["answers nothing", { text: "  " }, "failed", "Qwen2.5-Coder 7B Instruct is installed and chosen, but its test failed: the model loaded but gave no answer"],
  ])("the optimizer's test when the model %s", async (_n, answer, phase, message) => {
    const { d, log } = deps(() => answer);
    await testInstalled(done("optimizer"), d);
    expect(log.set).toEqual([{ "ai.optimizer.modelPath": "/m/x.gguf" }]);
    const [command, args] = log.calls[0];
    expect(command).toBe("ai_chat");
    expect(args).toMatchObject({ maxTokens: 8, messages: [{ role: "system", content: "Answer with one word." }, { role: "user", content: "Say OK." }] });
    expect(useModelTest.getState().test).toEqual({ tool: "optimizer", phase, message });
    if (phase === "failed") {
      expect(log.error).toEqual([`${message}\n\nSee Preferences › Code Completion › AI Tools (Test, Engine).`]);
      expect(log.info).toEqual([]);
    } else expect(log.info[0]).toMatch(/^The AI query optimizer is ready/);
  });

  it.each([["cancelled"], ["failed"]] as const)("nothing is chosen after a download that %s", async (state) => {
    const { d, log } = deps(() => ({}));
    await testInstalled({ ...done("suggestions"), state }, d);
    expect(log.set).toEqual([]);
    expect(log.calls).toEqual([]);
  });
});
