// Window events addressed by label ("main", "debugger").
import { addEventListener, invoke } from "./core";

export type Unlisten = () => void;

export async function listen<T>(event: string, handler: (payload: T, source: string) => void): Promise<Unlisten> {
  return addEventListener(event, (p, s) => handler(p as T, s));
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}
