// Events of the native main window: the close request and dropped files.
// The desktop shell sends them as window events to this page; while a
// close-request listener is registered the shell does not close the window
// on its own (neither for the desktop nor for `close`), and the page closes
// it with `destroy` once it may.
import { listen } from "../../platform/event";
import { currentWindow } from "../../platform/window";

export const CLOSE_REQUESTED = "tazlo://close-requested";
export const DRAG_DROP = "tazlo://drag-drop";
export const TERMINATE = "tazlo://terminate";

export interface DragDropPayload {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
}

/** While the returned function is not called, the close request comes here instead of closing. */
export async function onCloseRequested(handler: () => void): Promise<() => void> {
  return listen<unknown>(CLOSE_REQUESTED, () => handler());
}

/** The system asks the program to end (SIGTERM); the shell ends it a few seconds later in any case. */
export async function onTerminate(handler: () => void): Promise<() => void> {
  return listen<unknown>(TERMINATE, () => handler());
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
