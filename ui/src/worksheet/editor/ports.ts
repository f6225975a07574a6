// The editor of each open SQL window, for tools that put text at its caret.
import type { EditorPort } from "./port";

const ports = new Map<string, EditorPort>();

export function registerEditorPort(windowId: string, port: EditorPort | null): void {
  if (port) ports.set(windowId, port);
  else ports.delete(windowId);
}

export function editorPortOf(windowId: string): EditorPort | null {
  return ports.get(windowId) ?? null;
}
