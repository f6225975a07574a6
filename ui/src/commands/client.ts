// The command client: calls a named core command with one JSON object of
// camelCase arguments. A failure first tells each failure listener, then
// rejects with the core's message text unchanged.
import { Channel, invoke } from "../platform/core";
import { addressSessionsByKey } from "./sessionKeys";

export { Channel };

export type FailureListener = (command: string, failure: string) => void;

const failureListeners = new Set<FailureListener>();

export function onCommandFailure(listener: FailureListener): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

/** Adjusts a command's arguments before they are sent (the read-only frame of locked connections). */
export type ArgumentFilter = (command: string, args: Record<string, unknown>) => Record<string, unknown>;

const argumentFilters = new Set<ArgumentFilter>();

export function addArgumentFilter(filter: ArgumentFilter): () => void {
  argumentFilters.add(filter);
  return () => argumentFilters.delete(filter);
}

const send = addressSessionsByKey(invoke);

export async function call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  for (const f of argumentFilters) args = f(command, args);
  try {
    return (await send(command, args)) as T;
  } catch (e) {
    const text = typeof e === "string" ? e : e instanceof Error ? e.message : JSON.stringify(e);
    for (const l of [...failureListeners]) {
      try {
        l(command, text);
      } catch {
        // a listener's own fault must not hide the command's failure
      }
    }
    throw text;
  }
}
