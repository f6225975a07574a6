// What the shell reads and writes of the preferences. The shell talks to
// this small interface; the preferences store plugs itself in with
// `setPreferenceAccess` at boot. Until then an in-memory store with the defaults
// the shell relies on answers.

import { setShortcutPreferences } from "../../commands/keyResolver";

/** The window of another database of a connection shares its settings. */
export function baseConnectionId(id: string): string {
  const cut = id.indexOf("#db:");
  return cut < 0 ? id : id.slice(0, cut);
}

export type PreferenceScope = "user" | "workspace" | "connection";

export interface PreferenceAccess {
  initialize(): Promise<unknown>;
  /** Starts reading the stored preferences ahead of `initialize`, which then takes that read. */
  readAhead?(): void;
  /** The effective value; with a connection id its own layer counts first. */
  get<T = unknown>(key: string, connectionId?: string | null): T;
  set(values: Record<string, unknown>, scope?: PreferenceScope, connectionId?: string): Promise<void> | void;
  subscribe(listener: () => void): () => void;
  /** Ids of the connections that have a preference layer of their own. */
  connectionLayerIds(): string[];
  /** The value of the global (user/workspace) layers, ignoring connection layers. */
  getGlobal<T = unknown>(key: string): T;
  /** Replaces built-in defaults (the document folders worked out at start). */
  setDefaults?(values: Record<string, unknown>): void;
}

/** Defaults of the keys the shell reads. */
export const SHELL_DEFAULTS: Record<string, unknown> = {
  "general.startup.showSplash": true,
  "general.startup.showConnectionManager": true,
  "general.startup.showWelcome": false,
  "general.startup.showWelcomeWindow": true,
  "general.startup.reconnect": false,
  "general.reports.offerAfterCrash": true,
  "general.confirm.exit": true,
  "general.confirm.disconnect": true,
  "general.confirm.modified": true,
  "general.confirm.activeTransaction": true,
  "sql.transaction.promptOnClose": true,
  "sql.transaction.disconnectAction": "ask",
  "sql.transaction.autoCommit": false,
  "sql.execution.queryTimeout": 0,
  "oracle.connection.timeout": 0,
  "oracle.connection.expireTime": 0,
  "appearance.ui.look": "fluent",
  "appearance.indicator.enabled": true,
  "appearance.indicator.windowTitle": true,
  "connection.environment": "none",
  "connection.environment.customLabel": "",
  "security.protectedEnvironments": "production",
  "security.production.warnOnConnect": true,
  "security.production.readOnly": false,
  "editor.showWhitespace": false,
  "files.extensions.sql": [".sql"],
  "files.extensions.plsql": [".fnc", ".prc", ".trg", ".psql", ".pgsql"],
  "files.directory.sql": "",
  "files.directory.templates": "",
  "files.directory.reports": "",
  "files.directory.dashboards": "",
  "session.parameter.searchPath": "",
  "session.parameter.timeZone": "",
  "session.parameter.workMem": "",
  "session.parameter.lockTimeout": "",
  "session.parameter.idleInTransaction": "",
  "keyboard.preset": "tazlo",
  "appearance.theme": "system",
  "appearance.ui.scale": 100,
  "appearance.tabs.position": "top",
  "appearance.tabs.icons": true,
  "appearance.tabs.modifiedIndicator": true,
  "appearance.tabs.closeButton": "hover",
  "appearance.tabs.pathTooltip": true,
  "appearance.indicator.statusBar": true,
  "appearance.indicator.color.production": "#dc2626",
  "appearance.indicator.color.uat": "#d97706",
  "appearance.indicator.color.test": "#0891b2",
  "appearance.indicator.color.development": "#16a34a",
  "appearance.indicator.color.custom": "#7c3aed",
  "sql.transaction.showState": true,
  "editor.font.zoom": 100,
  "general.confirm.closeAll": true,
  "workspace.panels.layout": null,
  "workspace.panels.left.visible": true,
  "workspace.panels.right.visible": true,
  "workspace.panels.left.pinned": true,
  "workspace.panels.right.pinned": true,
  "workspace.panels.left.defaultTab": "objects",
  "workspace.panels.rememberState": true,
  "workspace.panels.right.showOnOpen": true,
  "workspace.layout.leftPanelWidth": 280,
  "workspace.layout.rightPanelWidth": 280,
  "workspace.layout.resultsHeight": 240,
  "workspace.layout.autoSave": true,
  "workspace.layout.restoreOnStartup": true,
  "ai.assistant.enabled": true,
};

export function memoryPreferences(given: Record<string, unknown> = SHELL_DEFAULTS): PreferenceAccess {
  const defaults = { ...given };
  const user: Record<string, unknown> = {};
  const connections: Record<string, Record<string, unknown>> = {};
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const l of [...listeners]) l();
  };
  return {
    initialize: () => Promise.resolve(),
    get<T>(key: string, connectionId?: string | null): T {
      if (connectionId) {
        const layer = connections[baseConnectionId(connectionId)];
        if (layer && key in layer) return layer[key] as T;
      }
      return (key in user ? user[key] : defaults[key]) as T;
    },
    getGlobal<T>(key: string): T {
      return (key in user ? user[key] : defaults[key]) as T;
    },
    set(values, scope = "user", connectionId) {
      const target = scope === "connection" && connectionId ? (connections[baseConnectionId(connectionId)] ??= {}) : user;
      Object.assign(target, values);
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    connectionLayerIds: () => Object.keys(connections),
    setDefaults(values) {
      Object.assign(defaults, values);
    },
  };
}

let current: PreferenceAccess = memoryPreferences();

/** Plugs in the application's preferences store. */
export function setPreferenceAccess(access: PreferenceAccess): void {
  current = access;
}

export function prefs(): PreferenceAccess {
  return current;
}

// the key resolver reads the stored shortcuts through whatever store is plugged in
setShortcutPreferences((key) => {
  const v = current.get(key);
  return v === undefined ? SHELL_DEFAULTS[key] : v;
});

export function pref<T = unknown>(key: string, connectionId?: string | null): T {
  return current.get<T>(key, connectionId);
}
