// Events of the native main window: the close request and dropped files.
// The desktop shell sends them as window events to this page; while a
// close-request listener is registered the shell does not close the window
// on its own, and the page closes it with `destroy` once it may.
import { listen } from "../../platform/event";
import { invoke } from "../../platform/core";
import { currentWindow } from "../../platform/window";

export const CLOSE_REQUESTED = "tazlo://close-requested";
export const DRAG_DROP = "tazlo://drag-drop";

export interface DragDropPayload {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
}

export async function onCloseRequested(handler: () => void): Promise<() => void> {
  const off = await listen<unknown>(CLOSE_REQUESTED, () => handler());
  // tell the shell that the page decides about closing
  await invoke("plugin:window|set_close_guard", { label: currentWindow().label, value: true }).catch(() => {});
  return () => {
    off();
    void invoke("plugin:window|set_close_guard", { label: currentWindow().label, value: false }).catch(() => {});
  };
}

export async function onDragDrop(handler: (paths: string[]) => void): Promise<() => void> {
  return listen<DragDropPayload>(DRAG_DROP, (p) => {
    if (p?.type === "drop") handler(Array.isArray(p.paths) ? p.paths.map(String) : []);
  });
}

/** Closes the native window for good (no close request). */
export function destroyWindow(): Promise<void> {
  return currentWindow().destroy();
}
