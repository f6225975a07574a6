// Window events addressed by label ("main", "debugger").
import { addEventListener, inShell, invoke } from "./core";

export type Unlisten = () => void;

/**
 * Listens for a window event to this page. The shell is told too: some
 * events change what it does while a page listens (with a listener for
 * "tazlo://close-requested" the page decides when its window closes).
 */
export async function listen<T>(event: string, handler: (payload: T, source: string) => void): Promise<Unlisten> {
  const off = addEventListener(event, (p, s) => handler(p as T, s));
  let id: number | null = null;
  if (inShell()) {
    try {
      id = await invoke<number>("plugin:event|listen", { event });
    } catch (e) {
      console.error(`[Tazlo IDE] The shell did not take the listener for ${event}`, e);
    }
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
    if (id !== null) void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {}); // the page may be going away, and its listeners with it
  };
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}
