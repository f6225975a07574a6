// The database-session part of the preferences goes to the core at start
// and after every change, only when its text changed.
import { SESSION_PARAMETERS } from "../../preferences/catalogue/families";
import type { PreferenceAccess } from "../services/prefs";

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

/** A whole number of at least 1, else 0 (no limit). */
function whole(value: unknown): number {
  const n = Number(value ?? 0);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

function entry(get: (key: string) => unknown): SessionPreferences {
  const parameters: Record<string, string> = {};
  for (const [id, name] of SESSION_PARAMETERS) {
    const v = get(`session.parameter.${id}`);
    const text = typeof v === "string" ? v.trim() : v == null ? "" : String(v).trim();
    if (text) parameters[name] = text;
  }
  return {
    parameters,
    callTimeoutSeconds: whole(get("sql.execution.queryTimeout")),
    autoCommit: get("sql.transaction.autoCommit") === true,
  };
}

export function buildSessionPayload(p: PreferenceAccess): SessionPreferencesPayload {
  const connections: Record<string, SessionPreferences> = {};
  for (const id of p.connectionLayerIds()) connections[id] = entry((k) => p.get(k, id));
  return {
    defaults: entry((k) => p.getGlobal(k)),
    connections,
    connectTimeoutSeconds: whole(p.getGlobal("oracle.connection.timeout")),
    expireTimeMinutes: whole(p.getGlobal("oracle.connection.expireTime")),
  };
}

/** Pushes once now and after every change notification; answers the unsubscribe function. */
export function startSessionPush(
  p: PreferenceAccess,
  call: (command: string, args: Record<string, unknown>) => Promise<unknown>,
  log: Pick<Console, "error"> = console,
): () => void {
  let lastSent: string | null = null;
  const push = () => {
    const preferences = buildSessionPayload(p);
    const text = JSON.stringify(preferences);
    if (text === lastSent) return;
    lastSent = text;
    call("set_session_preferences", { preferences }).catch((e) => {
      // A later push that went through stays remembered.
      if (lastSent === text) lastSent = null;
      log.error("[Tazlo IDE] Could not apply database session preferences", e);
    });
  };
  push();
  return p.subscribe(push);
}
