// A window's worksheet session as the interface sees it: its id, the
// windows sharing it, the checks before work on it, and the information
// refresh that also opens it.
import type { Connection } from "../../connection/model";
import type { SqlWindowState } from "../state";
import type { WindowDeps } from "./deps";

export const BUSY_TEXT = "The session of this SQL Window is busy. Wait for the running statement or cancel it.";

export function sessionIdOf(connectionId: string, sessionKey: string): string {
  return `${connectionId}:${sessionKey}`;
}

export function windowSessionId(deps: WindowDeps, windowId: string): string | null {
  const c = deps.connectionOf(windowId);
  if (!c) return null;
  return sessionIdOf(c.id, deps.store.get(windowId)?.sessionKey ?? windowId);
}

/** A new session key: the window id, "~" and the time in base 36. */
export function newSessionKey(windowId: string, now: number): string {
  return `${windowId}~${now.toString(36)}`;
}

/** True when the window's key is not its own (another window's session). */
export function isSharedKey(windowId: string, key: string): boolean {
  return key !== windowId && !key.startsWith(`${windowId}~`);
}

export function message(deps: WindowDeps, id: string, kind: "info" | "success" | "warning" | "error", text: string, source: string): void {
  deps.store.addMessage(id, { kind, text, source });
}

/** The connection check: the window's connection, or an error naming what to do. */
export function needConnection(deps: WindowDeps, id: string, action: string): Connection | null {
  const c = deps.connectionOf(id);
  if (c) return c;
  const bound = deps.unopenedBinding(id);
  deps.showError(
    bound
      ? `This SQL Window works on ${bound}, which is not connected. Choose its connection with the connection button of the window's toolbar to ${action}.`
      : `Connect to a database to ${action}. The SQL Window stays editable while disconnected.`,
  );
  deps.setStatus("No database connection");
  return null;
}

export function notBusy(deps: WindowDeps, id: string): boolean {
  if (!deps.store.isBusy(id)) return true;
  deps.notify.warning(BUSY_TEXT);
  deps.setStatus(BUSY_TEXT);
  message(deps, id, "warning", BUSY_TEXT, "Tazlo IDE");
  return false;
}

interface SessionInfo {
  sid: string;
  schema: string;
  user: string;
  transactionOpen: boolean;
  serverEncoding?: string;
}

/** What the window says of a database that is not UTF-8; null when there is nothing to say. */
export function encodingNote(encoding: string | undefined): string | null {
  const e = (encoding ?? "").toUpperCase();
  if (!e || e === "UTF8" || e === "UNICODE") return null;
  if (e === "SQL_ASCII")
    return "This database's encoding is SQL_ASCII: the server stores bytes without checking them, so bytes that are not valid UTF-8 show as \"\uFFFD\".";
  return `This database's encoding is ${e}: characters it cannot hold are refused by the server.`;
}

/** Fetches the session's facts; the core opens the session when it has none. */
export async function refreshSession(deps: WindowDeps, id: string): Promise<void> {
  const c = deps.connectionOf(id);
  const rec = deps.store.get(id);
  if (!c || !rec) return;
  deps.store.patchSession(id, { sessionStatus: "connecting" });
  try {
    const info = await deps.call<SessionInfo>("worksheet_session_info", { connection: c, sessionId: sessionIdOf(c.id, rec.sessionKey) });
    const fresh = rec.sid !== info.sid;
    deps.store.patchSession(id, { sessionStatus: "connected", sid: info.sid, schema: info.schema, user: info.user, transactionOpen: info.transactionOpen });
    // said once per server session, not on every refresh
    const note = fresh ? encodingNote(info.serverEncoding) : null;
    if (note) message(deps, id, "info", note, "Database");
  } catch (e) {
    deps.store.patchSession(id, { sessionStatus: "lost", sid: null });
    message(deps, id, "error", `Could not open the session: ${String(e)}`, "Database");
  }
}

/** The uncommitted-work question for one window: "commit", "rollback" or null (stop). */
export async function askUncommitted(deps: WindowDeps, id: string, action: string): Promise<"commit" | "rollback" | null> {
  const rec = deps.store.get(id);
  if (!rec || !rec.transactionOpen || rec.sessionStatus === "lost") return "rollback";
  const answer = await deps.choose({
    message: `The session of ${deps.windowTitle(id)} has uncommitted changes.\n\nWhat should happen to them before you ${action}?`,
    messageType: "warning",
    choices: [
      { id: "commit", label: "Commit", variant: "primary" },
      { id: "rollback", label: "Roll back", variant: "danger" },
      { id: "cancel", label: "Cancel" },
    ],
  });
  return answer === "commit" || answer === "rollback" ? answer : null;
}

/** Closes the window's session unless another window shares it; false stops. */
export async function endWindowSession(deps: WindowDeps, id: string, decision: "commit" | "rollback"): Promise<boolean> {
  const c = deps.connectionOf(id);
  const rec = deps.store.get(id);
  if (!c || !rec) return true;
  if (deps.store.sessionWindows(id).length > 1) return true;
  try {
    await deps.call("close_worksheet_session", {
      sessionId: sessionIdOf(c.id, rec.sessionKey),
      commit: decision === "commit" && rec.transactionOpen,
    });
    return true;
  } catch (e) {
    if (rec.sessionStatus === "lost") return true;
    deps.showError(e);
    return false;
  }
}

/** A window's session left behind: a fresh key, nothing known yet. */
export function freshSession(deps: WindowDeps, id: string): Partial<SqlWindowState> {
  return {
    sessionKey: newSessionKey(id, deps.now()),
    sessionStatus: "disconnected",
    sid: null,
    transactionOpen: false,
    transactionFailed: false,
    savepoints: [],
  };
}

/** The connection as commit and guard questions name it: name and [label]. */
export function connectionText(deps: WindowDeps, c: Connection): string {
  const cls = deps.classification(c.id);
  const name = c.name || `${c.username ?? ""}@${c.hostname ?? ""}`;
  return cls?.label ? `${name} [${cls.label}]` : name;
}

export function schemaText(rec: SqlWindowState | undefined, c: Connection): string {
  return rec?.schema || c.username || "";
}
