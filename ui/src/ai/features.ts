// The AI features: which commands they guard, the message shown when a
// guarded command runs while off, and their engines' settings.
import type { PreferenceGetter } from "../preferences/types";
import { prefs } from "../shell/services/prefs";
import { FEATURES, featureOn, type Feature } from "../shell/services/aiFeatures";

export { FEATURES, featureOn, type Feature };

const live: PreferenceGetter = (id) => prefs().get(id);

export function featureOfCommand(commandId: string): Feature | null {
  for (const [f, d] of Object.entries(FEATURES)) if (d.commands.includes(commandId)) return f as Feature;
  return null;
}

export function commandAllowed(commandId: string, get: PreferenceGetter = live): boolean {
  const f = featureOfCommand(commandId);
  return !f || featureOn(f, get);
}

export function offMessage(feature: Feature): string {
  return `${FEATURES[feature].label} is turned off (Preferences › Code Completion › AI Tools › Features).`;
}

/** The optimizer engine is needed while either of its two users is on. */
export function optimizerNeeded(get: PreferenceGetter = live): boolean {
  return featureOn("optimizer", get) || featureOn("assistant", get);
}

export interface EngineSettings {
  modelPath: string;
  threads: number;
  gpu: boolean;
  context: number;
  idleMinutes: number;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

export function suggestionsConfig(get: PreferenceGetter = live): EngineSettings {
  return {
    modelPath: String(get("ai.model.path") ?? ""),
    threads: num(get("ai.engine.threads"), 0),
    gpu: get("ai.engine.gpu") !== false,
    context: num(get("ai.engine.context"), 4096),
    idleMinutes: num(get("ai.engine.idleMinutes"), 15),
  };
}

export function optimizerConfig(get: PreferenceGetter = live): EngineSettings {
  return {
    modelPath: String(get("ai.optimizer.modelPath") ?? ""),
    threads: num(get("ai.engine.threads"), 0),
    gpu: get("ai.engine.gpu") !== false,
    context: num(get("ai.optimizer.context"), 16384),
    idleMinutes: num(get("ai.engine.idleMinutes"), 15),
  };
}

/** Calls `changed` with the old and new value whenever the value's key changes. */
export function watch<T>(read: () => T, key: (v: T) => string, changed: (before: T, now: T) => void, subscribe: (l: () => void) => () => void): () => void {
  let last = read();
  let lastKey = key(last);
  return subscribe(() => {
    const now = read();
    const k = key(now);
    if (k === lastKey) return;
    const before = last;
    last = now;
    lastKey = k;
    changed(before, now);
  });
}

/**
 * The suggestions engine follows the switch and its settings: any change of
 * them stops it, and the next request starts it with the new settings.
 */
export function watchSuggestionsEngine(get: PreferenceGetter, subscribe: (l: () => void) => () => void, stop: () => void): () => void {
  return watch(() => ({ on: featureOn("suggestions", get), config: suggestionsConfig(get) }), (v) => JSON.stringify(v), stop, subscribe);
}

/** The optimizer engine stops once neither Optimize with AI nor the Assistant is on. */
export function watchOptimizerEngine(get: PreferenceGetter, subscribe: (l: () => void) => () => void, stop: () => void): () => void {
  return watch(() => optimizerNeeded(get), String, (before, now) => before && !now && stop(), subscribe);
}
