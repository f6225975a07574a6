import { describe, expect, it } from "vitest";
import { commandAllowed, featureOn, offMessage, watchOptimizerEngine, watchSuggestionsEngine } from "./features";

const getter = (values: Record<string, unknown>) => (id: string) => values[id];

describe("feature switches", () => {
  const on = { "ai.inline.enabled": true, "ai.optimizer.enabled": true, "ai.assistant.enabled": true };
  it.each([
    ["all on", on, { suggestions: true, optimizer: true, assistant: true }],
    ["master off hides all", { ...on, "ai.features.enabled": false }, { suggestions: false, optimizer: false, assistant: false }],
    ["suggestions off by default", { "ai.optimizer.enabled": true, "ai.assistant.enabled": true }, { suggestions: false, optimizer: true, assistant: true }],
    ["only exactly true counts", { "ai.inline.enabled": "true", "ai.optimizer.enabled": 1, "ai.assistant.enabled": true }, { suggestions: false, optimizer: false, assistant: true }],
  ])("%s", (_name, values, expected) => {
    const get = getter(values);
    for (const [f, v] of Object.entries(expected)) expect(featureOn(f as never, get)).toBe(v);
    expect(commandAllowed("editor.optimizeAi", get)).toBe(expected.optimizer);
    expect(commandAllowed("view.assistant", get)).toBe(expected.assistant);
    expect(commandAllowed("editor.runStatement", get)).toBe(true);
  });

  it("says where to turn a feature on", () => {
    expect(offMessage("assistant")).toBe("AI Assistant is turned off (Preferences › Code Completion › AI Tools › Features).");
  });

  it("keeps the optimizer engine while Optimize or the Assistant is on, stops it when both are off", () => {
    const values: Record<string, unknown> = { "ai.optimizer.enabled": true, "ai.assistant.enabled": true };
    const listeners = new Set<() => void>();
    const stops: string[] = [];
    watchOptimizerEngine(getter(values), (l) => (listeners.add(l), () => listeners.delete(l)), () => stops.push("optimizer"));
    const change = (k: string, v: unknown) => {
      values[k] = v;
      listeners.forEach((l) => l());
    };
    change("ai.optimizer.enabled", false);
    expect(stops).toEqual([]);
    change("ai.assistant.enabled", false);
    expect(stops).toEqual(["optimizer"]);
    change("ai.assistant.enabled", true);
    change("ai.features.enabled", false);
    expect(stops).toEqual(["optimizer", "optimizer"]);
  });

  it("stops the suggestions engine when the switch or an engine setting changes, not for other keys", () => {
    const values: Record<string, unknown> = { "ai.inline.enabled": true };
    const listeners = new Set<() => void>();
    let stops = 0;
    watchSuggestionsEngine(getter(values), (l) => (listeners.add(l), () => listeners.delete(l)), () => stops++);
    const change = (k: string, v: unknown) => {
      values[k] = v;
      listeners.forEach((l) => l());
    };
    change("ai.inline.delay", 500);
    change("ai.optimizer.context", 8192);
    expect(stops).toBe(0);
    change("ai.engine.threads", 3);
    expect(stops).toBe(1);
    change("ai.engine.threads", 3);
    expect(stops).toBe(1);
    for (const [k, v] of [["ai.model.path", "/m/a.gguf"], ["ai.engine.gpu", false], ["ai.engine.context", 2048], ["ai.engine.idleMinutes", 0], ["ai.features.enabled", false]] as const) change(k, v);
    expect(stops).toBe(6);
  });
});
