// The Connection Manager: saved profiles on the left, the selected
// profile's form on the right, and Test, Save, Delete, Forget password and
// Connect. Failures are shown exactly as the core sends them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Database, Plus } from "lucide-react";
import { choose, confirm } from "../shell/services/dialogs";
import { errorText } from "./trustFlow";
import type { Connection, ConnectionSummary } from "./model";
import { copyConnection, newConnection } from "./model";
import { checkDraft, isDirty, mergeDraft, tidyDraft } from "./profileEdit";
import * as api from "./api";
import { call } from "../commands/client";
import { ConnectionForm } from "./ConnectionForm";
import { deleteQuestion, summaryDetail } from "./listText";
import "./connection.css";

export interface ConnectionManagerProps {
  /**
   * Gets the connected profile; the manager closes when it resolves. False:
   * the switch did not happen (the user kept the current connection).
   */
  onConnected(connection: Connection): Promise<void | boolean> | void | boolean;
  /** Whether the program works on a connection of this id already (its sessions are then not closed). */
  inUse?(connectionId: string): boolean;
  onClose(): void;
  /** Title of the connect button ("Connect", or "Open SQL Window"). */
  connectText?: string;
}

type Outcome = { kind: "ok" | "error" | "busy"; text: string } | null;

// The URI too: the password written into it is not kept in the file.
type Secrets = Pick<Connection, "password" | "uri"> & { ssh?: string | null; proxy?: string | null };

function secretsOf(c: Connection): Secrets {
  return { password: c.password ?? null, uri: c.uri ?? null, ssh: c.ssh?.secret ?? null, proxy: c.proxy?.secret ?? null };
}

/** The profile with the secrets typed in this run put back where the loaded one has none. */
function withSecrets(c: Connection, kept: Secrets | undefined): Connection {
  if (!kept) return c;
  const out = copyConnection(c);
  if (!out.password && kept.password) out.password = kept.password;
  if (kept.uri && out.uri) out.uri = kept.uri;
  if (out.ssh && !out.ssh.secret && kept.ssh) out.ssh.secret = kept.ssh;
  if (out.proxy && !out.proxy.secret && kept.proxy) out.proxy.secret = kept.proxy;
  return out;
}

export function ConnectionManager({ onConnected, onClose, connectText = "Connect", inUse }: ConnectionManagerProps) {
  const [summaries, setSummaries] = useState<ConnectionSummary[]>([]);
  const [saved, setSaved] = useState<Connection[]>([]);
  const [loadFailed, setLoadFailed] = useState<string | null>(null);
  const [draft, setDraftState] = useState<Connection | null>(null);
  // what the draft started from: its saved version, or the blank new profile
  const [baseline, setBaseline] = useState<Connection | null>(null);
  const setDraft = setDraftState;
  const startDraft = (c: Connection | null) => {
    setDraftState(c);
    setBaseline(c ? copyConnection(c) : null);
  };
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState(false);
  // the connect under way (its number), so that a cancelled one is recognised when it ends
  const [connecting, setConnecting] = useState(false);
  const attempt = useRef(0);
  // Secrets typed in this run that the keyring does not keep: they stay until the manager closes.
  const typed = useRef(new Map<string, Secrets>());
  const fromSaved = (c: Connection) => withSecrets(copyConnection(c), typed.current.get(c.id));
  const inUseRef = useRef(inUse);
  inUseRef.current = inUse;

  const reload = useCallback(async (select?: string | null) => {
    let list: Connection[] = [];
    let sums: ConnectionSummary[] = [];
    // The list is shown with the profiles read: an entry clicked before its
    // profile is there would select nothing and leave Connect disabled.
    try {
      sums = await api.listConnectionSummaries();
    } catch (e) {
      setOutcome({ kind: "error", text: errorText(e) });
    }
    try {
      list = await api.loadConnections();
      setLoadFailed(null);
    } catch (e) {
      setLoadFailed(errorText(e));
      setOutcome({ kind: "error", text: errorText(e) });
    }
    setSummaries(sums);
    setSaved(list);
    const wanted = select ?? api.lastUsedConnectionId() ?? sums[0]?.id ?? null;
    const found = list.find((c) => c.id === wanted) ?? list[0];
    startDraft(found ? fromSaved(found) : sums.length === 0 ? newConnection() : null);
    return list;
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const dirty = useMemo(() => (baseline ? isDirty([baseline], draft) : false), [baseline, draft]);
  const isSaved = draft ? saved.some((c) => c.id === draft.id) : false;

  const leaveDraft = async () => {
    if (!dirty || !draft) return true;
    return confirm({
      message: `Discard the changes to ${draft.name.trim() || "the new connection"}?`,
      confirmText: "Discard",
      cancelText: "Cancel",
      messageType: "warning",
    });
  };

  const select = async (id: string) => {
    if (draft?.id === id || !(await leaveDraft())) return;
    const found = saved.find((c) => c.id === id);
    setOutcome(found ? null : { kind: "error", text: loadFailed ?? "The connection could not be read." });
    startDraft(found ? fromSaved(found) : null);
  };

  const run = async (label: string, work: () => Promise<string | void>) => {
    setBusy(true);
    setOutcome({ kind: "busy", text: label });
    try {
      const text = await work();
      setOutcome(text ? { kind: "ok", text } : null);
    } catch (e) {
      setOutcome({ kind: "error", text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  const checked = (): Connection | null => {
    if (!draft) return null;
    const problem = checkDraft(draft);
    if (problem) {
      setOutcome({ kind: "error", text: problem });
      return null;
    }
    return tidyDraft(draft);
  };

  const onNew = async () => {
    if (!(await leaveDraft())) return;
    setOutcome(null);
    startDraft(newConnection());
  };

  const onTest = () => {
    const c = checked();
    if (c) void run("Testing…", () => api.testConnection(c));
  };

  const onSave = () => {
    const c = checked();
    if (!c) return;
    const refused = mayAct();
    if (refused) return setOutcome({ kind: "error", text: refused });
    void run("Saving…", () => saveDraft(c));
  };

  const saveDraft = async (c: Connection) => {
    await api.saveConnections(mergeDraft(saved, c));
    if (!c.savePassword) typed.current.set(c.id, secretsOf(c));
    else typed.current.delete(c.id);
    await reload(c.id);
    return `Saved ${c.name}.`;
  };

  const mayAct = (): string | null => {
    if (!loadFailed) return null;
    return `The saved connections could not be read, so saving now would lose them:\n\n${loadFailed}`;
  };

  const onDelete = async () => {
    if (!draft) return;
    if (!isSaved) {
      // an unsaved profile is only dropped (asked about when it has edits)
      if (!(await leaveDraft())) return;
      startDraft(saved[0] ? fromSaved(saved[0]) : newConnection());
      setOutcome(null);
      return;
    }
    const ok = await confirm({
      message: deleteQuestion(draft, saved),
      confirmText: "Delete",
      cancelText: "Cancel",
      messageType: "warning",
    });
    if (!ok) return;
    const id = draft.id;
    const name = draft.name;
    void run("Deleting…", async () => {
      await api.saveConnections(saved.filter((c) => c.id !== id));
      await api.deleteConnectionPassword(id);
      typed.current.delete(id);
      await reload(saved.find((c) => c.id !== id)?.id ?? null);
      return `Deleted ${name}.`;
    });
  };

  const onForget = async () => {
    if (!draft || !isSaved) return;
    const ok = await confirm({
      message: `Forget the saved passwords of ${draft.name}? They are removed from the keyring.`,
      confirmText: "Forget password",
      cancelText: "Cancel",
      messageType: "warning",
    });
    if (!ok) return;
    const id = draft.id;
    void run("Removing the passwords…", async () => {
      await api.forgetConnectionPassword(id);
      await reload(id);
      return "The saved passwords were removed.";
    });
  };

  // A cancelled connect still ends in the core: what it opened for the profile is closed again.
  const undoConnect = (c: Connection) => {
    if (inUseRef.current?.(c.id)) return;
    void call("close_connection_sessions", { connectionId: c.id, commit: false }).catch(() => {}); // the session may be closed already: nothing is left to undo
  };

  const connect = async (c: Connection, saved: boolean) => {
    const mine = ++attempt.current;
    const cancelled = () => attempt.current !== mine;
    setConnecting(true);
    setBusy(true);
    setOutcome({ kind: "busy", text: "Connecting…" });
    let result: Outcome = null;
    try {
      await api.connectToDatabase(c);
      if (cancelled()) return undoConnect(c);
      if (saved) api.rememberLastUsed(c.id);
      const switched = await onConnected(c);
      if (switched === false) {
        undoConnect(c);
        result = { kind: "error", text: "Connection not switched." };
      }
    } catch (e) {
      result = { kind: "error", text: errorText(e) };
    }
    if (cancelled()) return;
    setConnecting(false);
    setBusy(false);
    setOutcome(result);
  };

  /** Stops waiting for the connect under way; it is undone when it ends. */
  const cancelConnect = (text = "Connecting was cancelled.") => {
    if (!connecting) return;
    attempt.current++;
    setConnecting(false);
    setBusy(false);
    setOutcome({ kind: "error", text });
  };

  useEffect(
    () => () => {
      attempt.current++;
    },
    [],
  );

  const onConnect = async () => {
    const c = checked();
    if (!c) return;
    if (!dirty) return void connect(c, isSaved);
    const answer = await choose({
      message: `Save the changes to ${c.name} before connecting?`,
      choices: [
        { id: "save", label: "Save and connect", variant: "primary" },
        { id: "connect", label: "Connect without saving" },
        { id: "cancel", label: "Cancel" },
      ],
    });
    if (answer === "connect") return void connect(c, isSaved);
    if (answer !== "save") return;
    const refused = mayAct();
    if (refused) return setOutcome({ kind: "error", text: refused });
    setBusy(true);
    setOutcome({ kind: "busy", text: "Saving…" });
    try {
      await saveDraft(c);
    } catch (e) {
      setBusy(false);
      setOutcome({ kind: "error", text: errorText(e) });
      return;
    }
    void connect(c, true);
  };

  // a double click connects the saved profile as it is (unless the draft has edits)
  const onDoubleClick = (id: string) => {
    if (busy) return;
    // with unsaved edits: connect the edited draft, or leave it to the question about them
    if (dirty) return draft?.id === id ? void onConnect() : undefined;
    const found = saved.find((c) => c.id === id);
    if (!found) return;
    const c = fromSaved(found);
    startDraft(c);
    void connect(tidyDraft(c), true);
  };

  const onListKey = (e: React.KeyboardEvent) => {
    const at = summaries.findIndex((s) => s.id === draft?.id);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = summaries[Math.max(0, Math.min(summaries.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) void select(next.id);
    } else if (e.key === "Enter" && draft && isSaved && !busy) {
      e.preventDefault();
      void onConnect();
    }
  };

  // Closing cancels a connect under way at once, then asks about the edits.
  const onCloseClick = async () => {
    cancelConnect();
    if (await leaveDraft()) onClose();
  };

  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!draft) return;
    const items = [...(list.current?.querySelectorAll<HTMLElement>("[data-connection-id], [data-draft]") ?? [])];
    const item = items.find((el) => (isSaved ? el.dataset.connectionId === draft.id : el.hasAttribute("data-draft")));
    item?.scrollIntoView?.({ block: "nearest" });
  }, [draft?.id, isSaved, summaries]);

  return (
    <div className="tazlo-cm" role="region" aria-label="Connection Manager" data-help="connection-manager">
      <header className="tazlo-cm-header" data-drag-area>
        <Database size={16} aria-hidden />
        <h2>Connection Manager</h2>
      </header>
      <div className="tazlo-cm-body">
        <aside className="tazlo-cm-list">
          <div className="tazlo-cm-list-head">
            <span>Saved connections</span>
            <button type="button" className="tazlo-button tazlo-button-small" onClick={onNew} data-action="new" title="New connection">
              <Plus size={14} aria-hidden /> New
            </button>
          </div>
          <ul ref={list} role="listbox" aria-label="Saved connections" tabIndex={0} onKeyDown={onListKey} data-autofocus>
            {summaries.map((s) => (
              <li
                key={s.id}
                role="option"
                aria-selected={draft?.id === s.id}
                className={"tazlo-cm-item" + (draft?.id === s.id ? " tazlo-cm-item-selected" : "")}
                data-connection-id={s.id}
                onClick={() => void select(s.id)}
                onDoubleClick={() => onDoubleClick(s.id)}
                title={s.name}
              >
                <span className="tazlo-cm-item-name">{s.name}</span>
                <span className="tazlo-cm-item-detail">{summaryDetail(s, saved.find((c) => c.id === s.id))}</span>
              </li>
            ))}
            {draft && !isSaved && (
              <li className="tazlo-cm-item tazlo-cm-item-selected" aria-selected role="option" data-draft title={draft.name.trim() || "New connection"}>
                <span className="tazlo-cm-item-name">{draft.name.trim() || "New connection"}</span>
                <span className="tazlo-cm-item-detail">not saved</span>
              </li>
            )}
          </ul>
        </aside>
        <section className="tazlo-cm-main">
          {draft ? (
            <ConnectionForm key={draft.id} value={draft} onChange={setDraft} disabled={busy} />
          ) : (
            <p className="tazlo-cm-empty">Choose a saved connection or create a new one.</p>
          )}
          <div
            className={"tazlo-cm-outcome" + (outcome ? ` tazlo-cm-outcome-${outcome.kind}` : "")}
            role={outcome?.kind === "error" ? "alert" : "status"}
            data-testid="cm-outcome"
          >
            {outcome?.text ?? ""}
          </div>
        </section>
      </div>
      <footer className="tazlo-cm-footer">
        <button type="button" className="tazlo-button" disabled={!draft || busy} onClick={onDelete} data-action="delete">
          Delete
        </button>
        <button type="button" className="tazlo-button" disabled={!draft || busy || !isSaved} onClick={onForget} data-action="forget">
          Forget password
        </button>
        <span className="tazlo-spacer" />
        <button type="button" className="tazlo-button" disabled={!draft || busy} onClick={onTest} data-action="test">
          Test
        </button>
        <button type="button" className="tazlo-button" disabled={!draft || busy || (!dirty && isSaved)} onClick={onSave} data-action="save">
          Save
        </button>
        {connecting ? (
          <button type="button" className="tazlo-button" onClick={() => cancelConnect()} data-action="cancel-connect">
            Cancel
          </button>
        ) : (
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!draft || busy} onClick={() => void onConnect()} data-action="connect">
            {connectText}
          </button>
        )}
        <button type="button" className="tazlo-button" onClick={onCloseClick} data-action="close">
          Close
        </button>
      </footer>
    </div>
  );
}
