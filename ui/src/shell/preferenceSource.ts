// The shell's view of the preferences store: read a value (optionally for a
// connection), store values in a scope, hear about changes. The real store is
// plugged in at start; until then an in-memory one with the defaults below
// serves, so the shell and its tests run on their own.

export type PreferenceScope = "user" | "workspace" | "connection";

export interface PreferenceSource {
  get(key: string, connectionId?: string): unknown;
  set(values: Record<string, unknown>, scope?: PreferenceScope, connectionId?: string): void | Promise<void>;
  /** Removes the keys from a scope, so the next layer (or the default) shows through. */
  reset?(keys: string[], scope?: PreferenceScope, connectionId?: string): void | Promise<void>;
  subscribe(listener: () => void): () => void;
}

/** Defaults of the keys the shell reads, used while no store answers for them. */
export const SHELL_DEFAULTS: Readonly<Record<string, unknown>> = {
  "keyboard.preset": "tazlo",
  "appearance.ui.look": "fluent",
  "appearance.theme": "light",
  "appearance.ui.scale": 100,
  "appearance.tabs.position": "top",
  "appearance.tabs.icons": true,
  "appearance.tabs.modifiedIndicator": true,
  "appearance.tabs.closeButton": "always",
  "appearance.tabs.pathTooltip": true,
  "appearance.indicator.enabled": true,
  "appearance.indicator.statusBar": true,
  "appearance.indicator.windowTitle": true,
  "appearance.indicator.color.production": "#dc2626",
  "appearance.indicator.color.uat": "#d97706",
  "appearance.indicator.color.test": "#2563eb",
  "appearance.indicator.color.development": "#16a34a",
  "appearance.indicator.color.custom": "#7c3aed",
  "connection.environment": "none",
  "connection.environment.customLabel": "",
  "security.protectedEnvironments": "production",
  "sql.transaction.autoCommit": false,
  "sql.transaction.showState": true,
  "editor.font.zoom": 100,
  "general.startup.showWelcome": true,
  "general.startup.showWelcomeWindow": false,
  "general.confirm.closeAll": true,
  "workspace.panels.layout": null,
  "workspace.panels.left.visible": true,
  "workspace.panels.right.visible": true,
  "workspace.panels.left.pinned": true,
  "workspace.panels.right.pinned": true,
  "workspace.panels.left.defaultTab": "objects",
  "workspace.panels.rememberState": true,
  "workspace.panels.right.showOnOpen": false,
  "workspace.layout.leftPanelWidth": 300,
  "workspace.layout.rightPanelWidth": 300,
  "workspace.layout.resultsHeight": 300,
  "workspace.layout.autoSave": true,
  "workspace.layout.restoreOnStartup": true,
  "ai.assistant.enabled": false,
};

type Layer = Map<string, unknown>;

/** An in-memory store with user, workspace and connection layers over the defaults. */
export function createMemorySource(defaults: Record<string, unknown> = {}): PreferenceSource {
  const user: Layer = new Map();
  const workspace: Layer = new Map();
  const connections = new Map<string, Layer>();
  const listeners = new Set<() => void>();
  const layerOf = (scope: PreferenceScope = "user", connectionId?: string): Layer => {
    if (scope === "workspace") return workspace;
    if (scope === "connection") {
      const id = connectionId ?? "";
      let l = connections.get(id);
      if (!l) connections.set(id, (l = new Map()));
      return l;
    }
    return user;
  };
  const notify = () => {
    for (const l of [...listeners]) l();
  };
  return {
    get(key, connectionId) {
      const c = connectionId != null ? connections.get(connectionId) : undefined;
      if (c?.has(key)) return c.get(key);
      if (workspace.has(key)) return workspace.get(key);
      if (user.has(key)) return user.get(key);
      if (key in defaults) return defaults[key];
      return SHELL_DEFAULTS[key];
    },
    set(values, scope, connectionId) {
      const layer = layerOf(scope, connectionId);
      for (const [k, v] of Object.entries(values)) layer.set(k, v);
      notify();
    },
    reset(keys, scope, connectionId) {
      const layer = layerOf(scope, connectionId);
      for (const k of keys) layer.delete(k);
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

let current: PreferenceSource = createMemorySource();
const swapListeners = new Set<() => void>();

export function preferenceSource(): PreferenceSource {
  return current;
}

/** Plugs in the real preferences store; readers subscribed through `subscribePreferences` follow. */
export function setPreferenceSource(source: PreferenceSource): void {
  current = source;
  for (const l of [...swapListeners]) l();
}

export function getPreference<T = unknown>(key: string, connectionId?: string): T {
  const v = current.get(key, connectionId);
  return (v === undefined ? SHELL_DEFAULTS[key] : v) as T;
}

export function setPreferences(values: Record<string, unknown>, scope: PreferenceScope = "user", connectionId?: string) {
  return current.set(values, scope, connectionId);
}

/** Subscribes to changes of whichever store is plugged in, also across a swap. */
export function subscribePreferences(listener: () => void): () => void {
  let inner = current.subscribe(listener);
  const onSwap = () => {
    inner();
    inner = current.subscribe(listener);
    listener();
  };
  swapListeners.add(onSwap);
  return () => {
    inner();
    swapListeners.delete(onSwap);
  };
}
