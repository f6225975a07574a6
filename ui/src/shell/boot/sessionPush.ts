// The database-session part of the preferences goes to the core at start
// and after every change, only when its text changed.
import type { PreferenceAccess } from "../services/prefs";

/** Session parameters: preference id suffix and the server's name. */
export const SESSION_PARAMETERS: [string, string][] = [
  ["searchPath", "search_path"],
  ["timeZone", "TimeZone"],
  ["workMem", "work_mem"],
  ["lockTimeout", "lock_timeout"],
  ["idleInTransaction", "idle_in_transaction_session_timeout"],
];

interface SessionPreferences {
  parameters: Record<string, string>;
  callTimeoutSeconds: number;
  autoCommit: boolean;
}

function entry(get: (key: string) => unknown): SessionPreferences {
  const parameters: Record<string, string> = {};
  for (const [id, name] of SESSION_PARAMETERS) {
    const v = get(`session.parameter.${id}`);
    const text = typeof v === "string" ? v.trim() : v == null ? "" : String(v).trim();
    if (text) parameters[name] = text;
  }
  const timeout = Number(get("sql.execution.queryTimeout") ?? 0);
  return {
    parameters,
    callTimeoutSeconds: Number.isFinite(timeout) && timeout > 0 ? Math.floor(timeout) : 0,
    autoCommit: get("sql.transaction.autoCommit") === true,
  };
}

export function buildSessionPayload(p: PreferenceAccess) {
  const connections: Record<string, SessionPreferences> = {};
  for (const id of p.connectionLayerIds()) connections[id] = entry((k) => p.get(k, id));
  const whole = (key: string) => {
    const n = Number(p.getGlobal(key) ?? 0);
    return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  };
  return {
    defaults: entry((k) => p.getGlobal(k)),
    connections,
    connectTimeoutSeconds: whole("oracle.connection.timeout"),
    expireTimeMinutes: whole("oracle.connection.expireTime"),
  };
}

/** Starts the push; answers the unsubscribe function. */
export function startSessionPush(
  p: PreferenceAccess,
  call: (command: string, args: Record<string, unknown>) => Promise<unknown>,
): () => void {
  let lastSent: string | null = null;
  const push = () => {
    const payload = buildSessionPayload(p);
    const text = JSON.stringify(payload);
    if (text === lastSent) return;
    lastSent = text;
    call("set_session_preferences", { preferences: payload }).catch(() => {
      lastSent = null;
      console.error("[Tazlo IDE] Could not apply database session preferences");
    });
  };
  push();
  return p.subscribe(push);
}
