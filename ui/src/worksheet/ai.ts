// Where the assistant plugs into SQL windows: the suggestions switch and the
// optimizer pane. Until the assistant plugs in, both report "not available".
import type { ComponentType } from "react";

export interface AssistantService {
  suggestionsAvailable(): boolean;
  optimizerAvailable(): boolean;
  /** Opens the optimizer on a statement; answers a status text when it cannot. */
  optimize(windowId: string, sql: string): string | null;
  /** The per-window suggestions switch on the toolbar. */
  toolbarButton?: ComponentType<{ windowId: string }>;
}

let service: AssistantService = {
  suggestionsAvailable: () => false,
  optimizerAvailable: () => false,
  optimize: () => "Optimize with AI is not available yet.",
};

export function assistant(): AssistantService {
  return service;
}

/** The assistant area plugs in its own service. */
export function setAssistant(s: AssistantService): void {
  service = s;
}
