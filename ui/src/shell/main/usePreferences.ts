// A hook that re-renders its component when a preference changes; values
// are then read with getPreference.
import { useSyncExternalStore } from "react";
import { subscribePreferences } from "../preferenceSource";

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
