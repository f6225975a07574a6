// Per-window (and per-panel) values that outlive re-rendering and
// re-docking; dropped with their clean-up callbacks when the window closes.
import { useSyncExternalStore } from "react";
import { onWindowClosed } from "./windowManager";

const values = new Map<string, Map<string, unknown>>();
const flags = new Map<string, Map<string, unknown>>();
const cleanups = new Map<string, Map<string, () => void>>();
const listeners = new Set<() => void>();

function bucket<T>(m: Map<string, Map<string, T>>, id: string): Map<string, T> {
  let b = m.get(id);
  if (!b) m.set(id, (b = new Map()));
  return b;
}

export function getWindowValue<T>(windowId: string, key: string, initial: T | (() => T)): T {
  const b = bucket(values, windowId);
  if (!b.has(key)) b.set(key, typeof initial === "function" ? (initial as () => T)() : initial);
  return b.get(key) as T;
}

export function setWindowValue<T>(windowId: string, key: string, value: T): void {
  bucket(values, windowId).set(key, value);
  for (const l of [...listeners]) l();
}

/** The non-rendering map of a window, for flags and reader objects. */
export function windowFlags(windowId: string): Map<string, unknown> {
  return bucket(flags, windowId);
}

export function onWindowCleanup(windowId: string, key: string, fn: () => void): void {
  bucket(cleanups, windowId).set(key, fn);
}

export function releaseWindow(windowId: string): void {
  for (const fn of cleanups.get(windowId)?.values() ?? []) {
    try {
      fn();
    } catch (e) {
      console.error("[Tazlo IDE] Window cleanup failed", e);
    }
  }
  cleanups.delete(windowId);
  values.delete(windowId);
  flags.delete(windowId);
  for (const l of [...listeners]) l();
}

onWindowClosed(releaseWindow);

/** React access: re-renders the reader when the value is set. */
export function useWindowValue<T>(windowId: string, key: string, initial: T | (() => T)): [T, (v: T) => void] {
  const v = useSyncExternalStore(
    (cb) => {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    () => getWindowValue(windowId, key, initial),
  );
  return [v, (next: T) => setWindowValue(windowId, key, next)];
}
