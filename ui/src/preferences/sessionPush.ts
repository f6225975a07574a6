// Pushes the database-session part of the preferences to the core, only
// when it changed since the last push that went through.
import { SESSION_PARAMETERS } from "./catalogue/families";
import type { CallFn, Logger, PreferencesStore } from "./store";

export interface SessionPreferences {
  parameters: Record<string, string>;
  callTimeoutSeconds: number;
  autoCommit: boolean;
}

export interface SessionPreferencesPayload {
  defaults: SessionPreferences;
  connections: Record<string, SessionPreferences>;
  connectTimeoutSeconds: number;
  expireTimeMinutes: number;
}

function settingsOf(store: PreferencesStore, connectionId: string | null): SessionPreferences {
  const parameters: Record<string, string> = {};
  for (const [key, name] of SESSION_PARAMETERS) {
    const value = store.get(`session.parameter.${key}`, connectionId);
    const trimmed = typeof value === "string" ? value.trim() : "";
    if (trimmed !== "") parameters[name] = trimmed;
  }
  return {
    parameters,
    callTimeoutSeconds: Number(store.get("sql.execution.queryTimeout", connectionId)) || 0,
    autoCommit: store.get("sql.transaction.autoCommit", connectionId) === true,
  };
}

export function buildSessionPayload(store: PreferencesStore): SessionPreferencesPayload {
  const connections: Record<string, SessionPreferences> = {};
  for (const id of Object.keys(store.getLayers().connections)) connections[id] = settingsOf(store, id);
  return {
    defaults: settingsOf(store, null),
    connections,
    connectTimeoutSeconds: Number(store.get("oracle.connection.timeout", null)) || 0,
    expireTimeMinutes: Number(store.get("oracle.connection.expireTime", null)) || 0,
  };
}

/** Pushes once now and after every notification of the store; answers the unsubscribe. */
export function startSessionPush(store: PreferencesStore, call: CallFn, log: Logger = console): () => void {
  let lastSent: string | undefined;
  const push = () => {
    const preferences = buildSessionPayload(store);
    const text = JSON.stringify(preferences);
    if (text === lastSent) return;
    lastSent = text;
    call("set_session_preferences", { preferences }).catch((e) => {
      if (lastSent === text) lastSent = undefined;
      log.error("[Tazlo IDE] Could not apply database session preferences", e);
    });
  };
  push();
  return store.subscribe(push);
}
