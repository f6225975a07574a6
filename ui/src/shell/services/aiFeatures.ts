// The AI feature switches: which features there are and whether one is on.
// Kept below the areas that follow them (the AI tools, and the editors,
// whose inline suggestions are on only with the suggestions feature).
import { prefs } from "./prefs";

export type Feature = "suggestions" | "optimizer" | "assistant";

export const FEATURES: Record<Feature, { pref: string; label: string; commands: string[] }> = {
  suggestions: { pref: "ai.inline.enabled", label: "AI suggestions", commands: [] },
  optimizer: { pref: "ai.optimizer.enabled", label: "Optimize with AI", commands: ["editor.optimizeAi"] },
  assistant: { pref: "ai.assistant.enabled", label: "AI Assistant", commands: ["view.assistant"] },
};

export function featureOn(feature: Feature, get: (id: string) => unknown = (id) => prefs().get(id)): boolean {
  return get("ai.features.enabled") !== false && get(FEATURES[feature].pref) === true;
}
