// Where the assistant plugs into SQL windows: the suggestions switch and the
// optimizer pane. Until the assistant plugs in, both report "not available".
import type { ComponentType } from "react";
import type { EditorPort } from "./editor/port";
import type { WindowDeps } from "./session/deps";

export interface OptimizerPaneProps {
  windowId: string;
  onGoTo(line: number, column: number): void;
  port: () => EditorPort | null;
}

export interface AssistantService {
  suggestionsAvailable(): boolean;
  optimizerAvailable(): boolean;
  /** Opens the optimizer on the statement at the caret; answers a status text when it cannot. */
  optimize(windowId: string, port: EditorPort | null, deps: WindowDeps): string | null;
  /** The per-window suggestions switch on the toolbar. */
  toolbarButton?: ComponentType<{ windowId: string }>;
  /** The output tab "optimizer" and whether the window has a run to show in it. */
  optimizerPane?: ComponentType<OptimizerPaneProps>;
  useOptimizerRun?(windowId: string): boolean;
}

let service: AssistantService = {
  suggestionsAvailable: () => false,
  optimizerAvailable: () => false,
  optimize: () => "Optimize with AI needs the AI assistant, which is not set up in this program.",
};

export function assistant(): AssistantService {
  return service;
}

/** The assistant area plugs in its own service. */
export function setAssistant(s: AssistantService): void {
  service = s;
}
