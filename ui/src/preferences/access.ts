// The preferences store behind the shell's preference access.
import { setPreferenceAccess, type PreferenceAccess, type PreferenceScope } from "../shell/services/prefs";
import { preferencesStore } from "./instance";
import type { PreferencesStore, Target } from "./store";

export function preferenceAccess(store: PreferencesStore, log: Pick<Console, "error"> = console): PreferenceAccess & {
  reset(keys: string[], scope?: PreferenceScope, connectionId?: string): Promise<void>;
} {
  const target = (scope: PreferenceScope = "user", connectionId?: string): Target | PreferenceScope =>
    scope === "connection" && connectionId ? { scope: "connection", key: connectionId } : scope;
  // Refusals become rejections; many callers do not wait, so they are logged here too.
  const settle = (run: () => Promise<void>): Promise<void> => {
    const p = (async () => run())();
    p.catch((e) => log.error("[Tazlo IDE] Preferences were not stored", e));
    return p;
  };
  return {
    initialize: () => store.initialize(),
    readAhead: () => store.readAhead(),
    get: <T,>(key: string, connectionId?: string | null) => store.get(key, connectionId) as T,
    getGlobal: <T,>(key: string) => store.get(key, { connectionId: null }) as T,
    set: (values, scope, connectionId) => settle(() => store.set(values, target(scope, connectionId))),
    reset: (keys, scope, connectionId) => settle(() => store.reset(keys, target(scope, connectionId))),
    subscribe: (listener) => store.subscribe(listener),
    connectionLayerIds: () => Object.keys(store.getLayers().connections),
    setDefaults: (values) => {
      const texts: Record<string, string> = {};
      for (const [id, v] of Object.entries(values)) if (typeof v === "string") texts[id] = v;
      store.registry.overrideStringDefaults(texts);
    },
  };
}

/** Plugs the window's store in; call before the shell boots. */
export function installPreferencesStore(): void {
  setPreferenceAccess(preferenceAccess(preferencesStore));
}
