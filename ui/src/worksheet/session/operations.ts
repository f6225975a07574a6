// The session commands of a SQL window: new session, reconnect, attach,
// detach, current schema, commit, rollback and savepoints.
import type { Connection } from "../../connection/model";
import type { WindowDeps } from "./deps";
import {
  askUncommitted, connectionText, endWindowSession, freshSession, message, needConnection, notBusy, refreshSession,
  schemaText, sessionIdOf,
} from "./sessions";

interface Outcome {
  error: { message: string } | null;
  transactionOpen: boolean;
  transactionFailed: boolean;
  result: { message: string } | null;
}

/** Runs one statement on the window's session with no binds or options. */
async function runOne(deps: WindowDeps, id: string, c: Connection, sql: string): Promise<Outcome> {
  const key = deps.store.get(id)!.sessionKey;
  return deps.call<Outcome>("execute_worksheet_statement", { connection: c, sessionId: sessionIdOf(c.id, key), sql, binds: {}, options: null });
}

export async function newSession(deps: WindowDeps, id: string): Promise<void> {
  if (!needConnection(deps, id, "open a session") || !notBusy(deps, id)) return;
  const answer = await askUncommitted(deps, id, "open a new session");
  if (!answer || !(await endWindowSession(deps, id, answer))) return;
  deps.store.patch(id, freshSession(deps, id));
  await refreshSession(deps, id);
  message(deps, id, "info", `New session opened (PID ${deps.store.get(id)?.sid || "?"}).`, "Tazlo IDE");
}

export async function reconnect(deps: WindowDeps, id: string): Promise<void> {
  const c = needConnection(deps, id, "reconnect");
  if (!c || !notBusy(deps, id)) return;
  const rec = deps.store.get(id)!;
  if (rec.sessionStatus !== "lost") {
    const answer = await askUncommitted(deps, id, "reconnect");
    if (!answer || !(await endWindowSession(deps, id, answer))) return;
  } else {
    // removes the dead session from the core's registry
    await deps.call("close_worksheet_session", { sessionId: sessionIdOf(c.id, rec.sessionKey), commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
  }
  deps.store.patchSession(id, { transactionOpen: false, transactionFailed: false, savepoints: [] });
  await refreshSession(deps, id);
  if (deps.store.get(id)?.sessionStatus === "connected") message(deps, id, "success", "Reconnected.", "Tazlo IDE");
}

/** Candidates to attach to: other windows of the same connection with another session key. */
export function attachCandidates(deps: WindowDeps, id: string): string[] {
  const c = deps.connectionOf(id);
  const rec = deps.store.get(id);
  if (!c || !rec) return [];
  return deps.store
    .list()
    .filter((o) => o.id !== id && o.sessionKey !== rec.sessionKey && deps.connectionOf(o.id)?.id === c.id)
    .map((o) => o.id);
}

export async function attachSession(deps: WindowDeps, id: string): Promise<void> {
  if (!needConnection(deps, id, "attach to a session")) return;
  const candidates = attachCandidates(deps, id);
  if (candidates.length === 0) {
    deps.notify.info("No other SQL Window on this connection has a session to attach to.");
    return;
  }
  const chosen = await deps.pick({
    title: "Attach to the session of",
    items: candidates.map((cid) => {
      const o = deps.store.get(cid)!;
      return {
        id: cid,
        label: deps.windowTitle(cid),
        description: o.sid ? `PID ${o.sid}` : o.sessionStatus,
        detail: o.transactionOpen ? "uncommitted changes" : undefined,
      };
    }),
  });
  if (!chosen) return;
  if (!notBusy(deps, id) || !notBusy(deps, chosen)) return;
  const answer = await askUncommitted(deps, id, "attach to another session");
  if (!answer || !(await endWindowSession(deps, id, answer))) return;
  const o = deps.store.get(chosen);
  if (!o) return;
  deps.store.patch(id, {
    sessionKey: o.sessionKey,
    sid: o.sid,
    schema: o.schema,
    user: o.user,
    sessionStatus: o.sessionStatus,
    transactionOpen: o.transactionOpen,
    savepoints: o.savepoints,
  });
  const pid = o.sid ? ` (PID ${o.sid})` : "";
  message(deps, id, "info", `Attached to the session of ${deps.windowTitle(chosen)}${pid}. Both windows now share one transaction.`, "Tazlo IDE");
  if (o.sessionStatus !== "connected") await refreshSession(deps, id);
}

export async function detachSession(deps: WindowDeps, id: string): Promise<void> {
  if (!deps.store.get(id) || !notBusy(deps, id)) return;
  if (deps.store.sessionWindows(id).length <= 1) {
    const answer = await askUncommitted(deps, id, "detach from the session");
    if (!answer || !(await endWindowSession(deps, id, answer))) return;
  }
  deps.store.patch(id, freshSession(deps, id));
  message(deps, id, "info", "Detached from the session. The next execution opens a new one.", "Tazlo IDE");
}

export async function changeSchema(deps: WindowDeps, id: string): Promise<void> {
  const c = needConnection(deps, id, "change the current schema");
  if (!c || !notBusy(deps, id)) return;
  const rec = deps.store.get(id)!;
  const known = deps.schemas?.(c.id) ?? null;
  let name: string | null;
  if (known && known.length) {
    const other = "\u0000other";
    const picked = await deps.pick({
      title: "Change current schema (ALTER SESSION SET CURRENT_SCHEMA)",
      items: [
        ...known.map((s) => ({ id: s, label: s, description: s === rec.schema ? "current" : undefined })),
        { id: other, label: "Other schema…" },
      ],
    });
    name = picked === other ? await deps.prompt({ title: "Schema name", value: "" }) : picked;
  } else name = await deps.prompt({ title: "Schema name", value: rec.schema ?? "" });
  if (!name || !name.trim()) return;
  try {
    const info = await deps.call<{ sid: string; schema: string; user: string }>("set_worksheet_schema", {
      connection: c,
      sessionId: sessionIdOf(c.id, rec.sessionKey),
      schema: name.trim(),
    });
    deps.store.patchSession(id, { schema: info.schema, sid: info.sid, user: info.user, sessionStatus: "connected" });
    message(deps, id, "success", `Current schema is now ${info.schema}. Completion still uses the dictionary of ${c.username || "the login schema"}.`, "Database");
  } catch (e) {
    message(deps, id, "error", String(e), "Database");
    deps.showError(e);
  }
}

export const ROLLBACK_NOTHING =
  "No transaction was open: nothing was rolled back. Statements that ran outside a transaction are already committed.";
export const COMMIT_OF_FAILED = "The transaction had failed, so PostgreSQL rolled it back: nothing was committed.";

/** Whether the commit or rollback question is asked, and how. */
export function transactionQuestion(deps: WindowDeps, c: Connection, verb: "commit" | "rollback"): { ask: boolean; protectedConn: boolean } {
  const protectedConn = !!deps.classification(c.id)?.protected && deps.pref("security.production.confirmTransaction", c.id) !== false;
  const key = verb === "commit" ? "general.confirm.commit" : "general.confirm.rollback";
  const byPref = verb === "commit" ? deps.pref(key, c.id) === true : deps.pref(key, c.id) !== false;
  return { ask: protectedConn || byPref, protectedConn };
}

// Windows whose Commit or Rollback question is on screen: a second press
// (a double click, a key held down) asks nothing more, so no question about
// a transaction that the first answer ended is left behind.
const asking = new Set<string>();

export async function endTransaction(deps: WindowDeps, id: string, verb: "commit" | "rollback"): Promise<void> {
  if (asking.has(id)) return;
  const c = needConnection(deps, id, verb === "commit" ? "commit" : "roll back");
  if (!c || !notBusy(deps, id)) return;
  const rec = deps.store.get(id)!;
  const { ask, protectedConn } = transactionQuestion(deps, c, verb);
  if (ask) {
    const key = verb === "commit" ? "general.confirm.commit" : "general.confirm.rollback";
    const enforce = deps.pref("security.policy.enforce", c.id) === true;
    asking.add(id);
    let ok: boolean;
    try {
      ok = await deps.confirm({
        message: `${verb.toUpperCase()} the current transaction?\n\nConnection: ${connectionText(deps, c)}\nSchema: ${schemaText(rec, c)}`,
        confirmText: verb === "commit" ? "Commit" : "Roll back",
        cancelText: "Cancel",
        messageType: protectedConn ? "warning" : "confirm",
        dontShowAgainKey: protectedConn || enforce ? undefined : key,
      });
    } finally {
      asking.delete(id);
    }
    if (!ok) return;
  }
  // What the server will do is known from the flags before the call: a
  // commit of a failed transaction rolls back, a rollback outside one does nothing.
  const wasOpen = rec.transactionOpen;
  const wasFailed = !!rec.transactionFailed;
  let outcome: Outcome;
  try {
    outcome = await runOne(deps, id, c, verb);
  } catch (e) {
    deps.showError(e);
    // the marks show what the session holds now, as the core sees it
    const open = await deps.call<boolean>("worksheet_transaction_state", { sessionId: sessionIdOf(c.id, rec.sessionKey) }).catch(() => null);
    if (typeof open === "boolean") deps.store.patchSession(id, open ? { transactionOpen: true } : { transactionOpen: false, transactionFailed: false, savepoints: [] });
    return;
  }
  if (outcome.error) {
    message(deps, id, "error", outcome.error.message, "Database");
    deps.showError(outcome.error.message);
    deps.store.patchSession(id, { transactionOpen: outcome.transactionOpen, transactionFailed: outcome.transactionFailed, ...(outcome.transactionOpen ? {} : { savepoints: [] }) });
    return;
  }
  deps.store.patchSession(id, { transactionOpen: outcome.transactionOpen, transactionFailed: false, savepoints: [], sessionStatus: "connected" });
  let kind: "success" | "info" | "warning" = "success";
  let text = verb === "commit" ? "Commit complete." : "Rollback complete.";
  if (verb === "rollback" && !wasOpen) {
    kind = "info";
    text = ROLLBACK_NOTHING;
  } else if (verb === "commit" && wasOpen && wasFailed) {
    kind = "warning";
    text = COMMIT_OF_FAILED;
  }
  message(deps, id, kind, text, "Database");
  deps.setStatus(text);
}

const SAVEPOINT_NAME = /^[A-Za-z][A-Za-z0-9_$#]{0,127}$/;

export function savepointNameError(text: string): string | null {
  return SAVEPOINT_NAME.test(text.trim()) ? null : "Use a name that starts with a letter (letters, digits, _, $, #).";
}

export async function createSavepoint(deps: WindowDeps, id: string): Promise<void> {
  const c = needConnection(deps, id, "create a savepoint");
  if (!c || !notBusy(deps, id)) return;
  const rec = deps.store.get(id)!;
  const given = await deps.prompt({ title: "Savepoint name", value: `SP${rec.savepoints.length + 1}`, validate: savepointNameError });
  if (given == null || savepointNameError(given)) return;
  const name = given.trim().toUpperCase();
  try {
    const o = await runOne(deps, id, c, `savepoint ${name}`);
    if (o.error) return message(deps, id, "error", o.error.message, "Database");
    deps.store.patchSession(id, {
      savepoints: [...(deps.store.get(id)?.savepoints ?? []).filter((s) => s !== name), name],
      transactionOpen: o.transactionOpen,
    });
    message(deps, id, "success", `Savepoint ${name} created.`, "Database");
  } catch (e) {
    deps.showError(e);
  }
}

export async function rollbackToSavepoint(deps: WindowDeps, id: string): Promise<void> {
  const c = needConnection(deps, id, "roll back to a savepoint");
  if (!c) return;
  const rec = deps.store.get(id)!;
  if (rec.savepoints.length === 0) {
    deps.notify.info("No savepoint was created in this session. Use Create Savepoint first.");
    return;
  }
  if (!notBusy(deps, id)) return;
  const name = await deps.pick({
    title: "Rollback to savepoint",
    items: [...rec.savepoints].reverse().map((s) => ({ id: s, label: s })),
  });
  if (!name) return;
  try {
    const o = await runOne(deps, id, c, `rollback to savepoint ${name}`);
    if (o.error) return message(deps, id, "error", o.error.message, "Database");
    const list = deps.store.get(id)?.savepoints ?? [];
    const at = list.indexOf(name);
    deps.store.patchSession(id, { savepoints: at >= 0 ? list.slice(0, at + 1) : list, transactionOpen: o.transactionOpen });
    message(deps, id, "success", `Rolled back to savepoint ${name}.`, "Database");
  } catch (e) {
    deps.showError(e);
  }
}
