// React access to current preference values: readers re-render on every change.
import { useCallback, useSyncExternalStore } from "react";
import { preferencesStore } from "./instance";
import type { GetOptions, PreferencesStore } from "./store";
import type { PreferenceGetter } from "./types";

function useVersion(store: PreferencesStore): number {
  const subscribe = useCallback((onChange: () => void) => store.subscribe(onChange), [store]);
  return useSyncExternalStore(subscribe, () => store.getVersion());
}

/** The effective value of one id (the second argument as for the store's get). */
export function usePreference<T = unknown>(id: string, options?: GetOptions | string | null, store: PreferencesStore = preferencesStore): T {
  useVersion(store);
  return store.get(id, options) as T;
}

/** A getter that stays current; its identity changes with every change of the store. */
export function usePreferenceGetter(options?: GetOptions | string | null, store: PreferencesStore = preferencesStore): PreferenceGetter {
  const version = useVersion(store);
  return useCallback((id: string) => store.get(id, options), [store, version, JSON.stringify(options ?? null)]);
}
