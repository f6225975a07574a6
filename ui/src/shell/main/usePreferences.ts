// Hooks that re-render their component when a preference changes.
import { useSyncExternalStore } from "react";
import { getPreference, subscribePreferences } from "../preferenceSource";

let version = 0;
const listeners = new Set<() => void>();
let unsubscribe: (() => void) | null = null;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!unsubscribe) {
    unsubscribe = subscribePreferences(() => {
      version++;
      for (const l of [...listeners]) l();
    });
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && unsubscribe) {
      unsubscribe();
      unsubscribe = null;
    }
  };
}

/** A number that grows with every preference change. */
export function usePreferenceVersion(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}

export function usePreference<T = unknown>(key: string, connectionId?: string): T {
  usePreferenceVersion();
  return getPreference<T>(key, connectionId);
}
