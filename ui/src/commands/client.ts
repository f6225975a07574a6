// The command client: calls a named core command with one JSON object of
// camelCase arguments. A failure first tells each failure listener, then
// rejects with the core's message text unchanged.
import { Channel, invoke } from "../platform/core";

export { Channel };

export type FailureListener = (command: string, failure: string) => void;

const failureListeners = new Set<FailureListener>();

export function onCommandFailure(listener: FailureListener): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

export async function call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(command, args);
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
