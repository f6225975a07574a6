// Cancelling a process's statement or ending the process: refused for the
// listing's own process, confirmed, passed through the production guard,
// and sent only to the process that was confirmed.
import type { Connection } from "../connection/model";
import { clientText, userText, withHint, type SessionRecord } from "./model";
import { signalSql, type Signal } from "./sql";

export interface SignalDeps {
  confirm(o: { message: string; confirmText: string; cancelText: string; messageType: "warning" }): Promise<boolean>;
  guard(c: Connection, sql: string, o: { windowTitle: string }): Promise<boolean>;
  query(c: Connection, sql: string, binds: Record<string, string>): Promise<{ rows: string[][] }>;
  info(text: string): void;
  warn(text: string): void;
  error(text: string): void;
  log(text: string): void;
  refresh(): void;
}

export function whoText(s: SessionRecord): string {
  return [userText(s) || s.backendType, s.database, s.applicationName, clientText(s)].filter(Boolean).join(" · ");
}

export async function signalProcess(deps: SignalDeps, c: Connection, s: SessionRecord, kind: Signal): Promise<void> {
  if (s.isCurrent) {
    deps.warn("This is the session Tazlo IDE used to list the sessions.");
    return;
  }
  const message =
    kind === "cancel"
      ? `Cancel the statement of process ${s.pid}?\n\n${whoText(s)}\n\nThe session stays connected. If it is in a transaction, the transaction fails and must be rolled back.`
      : `Terminate process ${s.pid}?\n\n${whoText(s)}\n\nIts session is closed and its open transaction rolled back.`;
  if (!(await deps.confirm({ message, confirmText: kind === "cancel" ? "Cancel Statement" : "Terminate", cancelText: "Keep it", messageType: "warning" }))) return;
  let sql: string;
  try {
    sql = signalSql(kind, s.pid);
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    deps.log(text);
    deps.error(text);
    return;
  }
  if (!(await deps.guard(c, sql, { windowTitle: "Session Manager" }))) return;
  try {
    const r = await deps.query(c, sql, { STARTED: s.backendStart });
    const cell = (r.rows[0]?.[0] ?? "").toLowerCase();
    if (cell === "t" || cell === "true") deps.info(kind === "cancel" ? `Cancel sent to process ${s.pid}.` : `Process ${s.pid} terminated.`);
    else deps.warn(`Process ${s.pid} is no longer running.`);
  } catch (e) {
    deps.error(withHint(e instanceof Error ? e.message : String(e)));
  }
  deps.refresh();
}
