// The keep-alive timer of the main window and its maintenance round, which
// marks the windows whose idle sessions the core closed or found dead.
import type { WindowDeps } from "./deps";
import { message, sessionIdOf } from "./sessions";

function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/** Seconds between rounds, or null when no timer runs. */
export function keepAlivePeriod(keepAlive: number, closeUnusedMinutes: number): number | null {
  if (keepAlive <= 0 && closeUnusedMinutes <= 0) return null;
  return Math.max(15, Math.min(keepAlive > 0 ? keepAlive : 60, 60));
}

export const IDLE_CLOSED =
  "The idle session was closed (Preferences › PostgreSQL › Connections › Close unused connections). The next run opens a new one.";
export const IDLE_LOST_RECONNECTS = "The database closed the idle session. The next run reconnects automatically.";
export const IDLE_LOST = "The database closed the idle session. Reconnect to continue; your SQL is kept.";

/** One round: the core pings or closes idle sessions; the windows learn of it. */
export async function maintenanceRound(deps: WindowDeps, activeConnectionId: string | null): Promise<void> {
  if (!activeConnectionId) return;
  const keepAliveSeconds = num(deps.pref("oracle.connection.keepAlive", activeConnectionId));
  const closeAfterSeconds = num(deps.pref("oracle.connection.closeUnused", activeConnectionId)) * 60;
  if (keepAliveSeconds <= 0 && closeAfterSeconds <= 0) return;
  let report: { closed: string[]; lost: string[] };
  try {
    report = await deps.call("maintain_worksheet_sessions", { keepAliveSeconds, closeAfterSeconds });
  } catch {
    return;
  }
  const closed = new Set(report?.closed ?? []);
  const lost = new Set(report?.lost ?? []);
  if (closed.size === 0 && lost.size === 0) return;
  for (const rec of deps.store.list()) {
    const connId = deps.connectionOf(rec.id)?.id ?? activeConnectionId;
    const sid = sessionIdOf(connId, rec.sessionKey);
    if (closed.has(sid)) {
      deps.store.patch(rec.id, { sessionStatus: "disconnected", sid: null, transactionOpen: false });
      message(deps, rec.id, "info", IDLE_CLOSED, "Tazlo IDE");
    } else if (lost.has(sid)) {
      const auto = deps.pref("oracle.connection.autoReconnect", connId) !== false;
      deps.store.patch(rec.id, { sessionStatus: auto ? "disconnected" : "lost", sid: null, transactionOpen: false });
      message(deps, rec.id, "warning", auto ? IDLE_LOST_RECONNECTS : IDLE_LOST, "Database");
    }
  }
}

/** Keeps one repeating timer in step with the active connection and its two values. */
export function keepAliveTimer(deps: WindowDeps, activeConnectionId: () => string | null) {
  let timer: ReturnType<typeof setInterval> | null = null;
  let shape = "";
  return {
    update(): void {
      const id = activeConnectionId();
      const ka = id ? num(deps.pref("oracle.connection.keepAlive", id)) : 0;
      const cu = id ? num(deps.pref("oracle.connection.closeUnused", id)) : 0;
      const period = id ? keepAlivePeriod(ka, cu) : null;
      const next = `${id}|${ka}|${cu}`;
      if (next === shape) return;
      shape = next;
      if (timer) clearInterval(timer);
      timer = null;
      if (period != null) timer = setInterval(() => void maintenanceRound(deps, activeConnectionId()), period * 1000);
    },
    stop(): void {
      if (timer) clearInterval(timer);
      timer = null;
      shape = "";
    },
  };
}
