// Statement commands name an SQL window's session by its id: the profile goes
// to the core once (attach_worksheet_session), again only when it changed or
// the core no longer holds it, and never with each statement.

/** The core's refusal of a session id it holds no profile for (nothing ran). */
export const NOT_ATTACHED = "This SQL Window's session is not open here: connect the window again, then run.";

const BY_KEY = new Set([
  "execute_worksheet_statement",
  "execute_worksheet_batch",
  "worksheet_session_info",
  "set_worksheet_schema",
  "execute_query",
  "execute_query_page",
  "fetch_result_rows",
  "count_result_rows",
  "stream_result_rows",
  "export_query_rows",
]);

export type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface Attached {
  profile: string;
  connectionId: unknown;
  done: Promise<void>;
}

/** Wraps a sender so that statement commands carry the session id alone. */
export function addressSessionsByKey(send: Send): Send {
  const attached = new Map<string, Attached>();

  const attach = (id: string, connection: object, profile: string): Promise<void> => {
    const held = attached.get(id);
    if (held && held.profile === profile) return held.done;
    const done = send("attach_worksheet_session", { sessionId: id, connection }).then(() => undefined);
    const entry = { profile, connectionId: (connection as { id?: unknown }).id, done };
    attached.set(id, entry);
    // a failed attach is not remembered: the next call tries again
    done.catch(() => {
      if (attached.get(id) === entry) attached.delete(id);
    });
    return done;
  };

  const forget = (command: string, args: Record<string, unknown>) => {
    if (command === "close_worksheet_session" || command === "abandon_worksheet_session") attached.delete(String(args.sessionId));
    if (command === "close_connection_sessions")
      for (const [id, a] of attached) if (a.connectionId === args.connectionId) attached.delete(id);
  };

  return async (command, args) => {
    const id = args.sessionId;
    const connection = args.connection;
    if (!BY_KEY.has(command) || typeof id !== "string" || !connection || typeof connection !== "object") {
      forget(command, args);
      return send(command, args);
    }
    const profile = JSON.stringify(connection);
    const lean = { ...args };
    delete lean.connection;
    await attach(id, connection, profile);
    try {
      return await send(command, lean);
    } catch (e) {
      // the core let the session go (closed, disconnected): attach it again once
      if (e !== NOT_ATTACHED) throw e;
      if (attached.get(id)?.profile === profile) attached.delete(id);
      await attach(id, connection, profile);
      return send(command, lean);
    }
  };
}
