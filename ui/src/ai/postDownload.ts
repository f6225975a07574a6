// After a model download: choose the file, turn its feature on, test it,
// and tell the user.
import { create } from "zustand";
import { Channel, call } from "../commands/client";
import type { PreferenceGetter } from "../preferences/types";
import { notify, showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { onDownloadEnd, type DownloadState } from "./download";
import { optimizerConfig, suggestionsConfig } from "./features";
import { modelOf, type Role } from "./models";

export interface TestState {
  tool: Role;
  phase: "testing" | "ready" | "failed";
  message: string;
}

export const useModelTest = create<{ test: TestState | null }>(() => ({ test: null }));

export interface PostDownloadDeps {
  call: typeof call;
  get: PreferenceGetter;
  set(values: Record<string, unknown>): Promise<void> | void;
  info(text: string): void;
  error(text: string): void;
  now(): number;
}

const defaultDeps = (): PostDownloadDeps => ({
  call,
  get: (id) => prefs().get(id),
  set: (v) => prefs().set(v, "user"),
  info: (t) => void notify.info(t),
  error: (t) => showError(t),
  now: () => performance.now(),
});

const READY: Record<Role, (model: string) => string> = {
  suggestions: (m) => `AI suggestions are ready: ${m} was installed, turned on and tested. Type in a SQL Window: the grey text is a suggestion, Tab accepts it.`,
  optimizer: (m) => `The AI query optimizer is ready: ${m} was installed, turned on and tested. Put the caret in a query and press Optimize with AI (Ctrl+Shift+Q).`,
};

async function testOf(role: Role, deps: PostDownloadDeps): Promise<string> {
  if (role === "suggestions") {
    const r = await deps.call<{ loadSeconds: number; completionMs: number; devices: string[] }>("ai_test", { config: suggestionsConfig(deps.get) });
    const where = (r.devices ?? []).length > 0 ? "graphics card" : "processor";
    return `loaded in ${Number(r.loadSeconds).toFixed(0)} s, a suggestion in ${(Number(r.completionMs) / 1000).toFixed(1)} s (${where})`;
  }
  const events = new Channel(() => {});
  const started = deps.now();
  try {
    const r = await deps.call<{ text: string }>("ai_chat", {
      config: optimizerConfig(deps.get),
      messages: [
        { role: "system", content: "Answer with one word." },
        { role: "user", content: "Say OK." },
      ],
      maxTokens: 8,
      events,
    });
    if (!String(r?.text ?? "").trim()) throw "the model loaded but gave no answer";
  } finally {
    events.close();
  }
  return `loaded and answered in ${((deps.now() - started) / 1000).toFixed(0)} s`;
}

export async function testInstalled(s: DownloadState, deps: PostDownloadDeps = defaultDeps()): Promise<void> {
  if (s.state !== "done" || !s.path) return;
  const entry = modelOf(s.tool);
  useModelTest.setState({ test: { tool: s.tool, phase: "testing", message: `Testing ${entry.model}…` } });
  const values: Record<string, unknown> = { [entry.pref]: s.path };
  if (s.tool === "suggestions") values["ai.inline.enabled"] = true;
  await deps.set(values);
  try {
    const result = await testOf(s.tool, deps);
    useModelTest.setState({ test: { tool: s.tool, phase: "ready", message: `${entry.model} is installed, turned on and tested (${result}).` } });
    deps.info(READY[s.tool](entry.model));
  } catch (e) {
    const first = (e instanceof Error ? e.message : String(e)).split("\n")[0];
    const message = `${entry.model} is installed and chosen, but its test failed: ${first}`;
    useModelTest.setState({ test: { tool: s.tool, phase: "failed", message } });
    deps.error(`${message}\n\nSee Preferences › Code Completion › AI Tools (Test, Engine).`);
  }
}

let registered = false;

/** Registered once, when the main window starts. */
export function registerPostDownloadTest(): void {
  if (registered) return;
  registered = true;
  onDownloadEnd((s) => void testInstalled(s));
}
