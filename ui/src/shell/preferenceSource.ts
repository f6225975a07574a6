// The main window's view of the preferences: read a value (optionally for a
// connection), store values in a scope, hear about changes.

import { prefs, SHELL_DEFAULTS, type PreferenceScope } from "./services/prefs";

export type { PreferenceScope };

export interface PreferenceSource {
  get(key: string, connectionId?: string): unknown;
  set(values: Record<string, unknown>, scope?: PreferenceScope, connectionId?: string): void | Promise<void>;
  /** Removes the keys from a scope, so the next layer (or the default) shows through. */
  reset?(keys: string[], scope?: PreferenceScope, connectionId?: string): void | Promise<void>;
  subscribe(listener: () => void): () => void;
}

// Reads go through the shell's preference access (services/prefs), which the
// preferences store replaces at boot; keys it does not know fall back to the
// shell's defaults.

export function preferenceSource(): PreferenceSource {
  const access = prefs();
  return {
    get: (key, connectionId) => access.get(key, connectionId),
    set: (values, scope, connectionId) => access.set(values, scope, connectionId),
    reset: (keys, scope, connectionId) => {
      void resetKeys(keys, scope, connectionId);
    },
    subscribe: (listener) => access.subscribe(listener),
  };
}

export function getPreference<T = unknown>(key: string, connectionId?: string): T {
  const v = prefs().get(key, connectionId);
  return (v === undefined ? SHELL_DEFAULTS[key] : v) as T;
}

export function setPreferences(values: Record<string, unknown>, scope: PreferenceScope = "user", connectionId?: string) {
  return prefs().set(values, scope, connectionId);
}

/**
 * Removes keys from a scope when the store can; otherwise stores the
 * defaults there, which reads the same.
 */
export function resetKeys(keys: string[], scope: PreferenceScope = "user", connectionId?: string) {
  const access = prefs() as ReturnType<typeof prefs> & { reset?: (keys: string[], scope?: PreferenceScope, connectionId?: string) => unknown };
  if (typeof access.reset === "function") return access.reset(keys, scope, connectionId);
  const values: Record<string, unknown> = {};
  for (const k of keys) values[k] = SHELL_DEFAULTS[k];
  return access.set(values, scope, connectionId);
}

export function subscribePreferences(listener: () => void): () => void {
  return prefs().subscribe(listener);
}
