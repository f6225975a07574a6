// The Connection Manager: saved profiles on the left, the selected
// profile's form on the right, and Test, Save, Delete, Forget password and
// Connect. Failures are shown exactly as the core sends them.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Database, Plus } from "lucide-react";
import { confirm } from "../shell/services/dialogs";
import { errorText } from "./trustFlow";
import type { Connection, ConnectionSummary } from "./model";
import { copyConnection, newConnection } from "./model";
import { checkDraft, isDirty, mergeDraft, tidyDraft } from "./profileEdit";
import * as api from "./api";
import { ConnectionForm } from "./ConnectionForm";
import "./connection.css";

export interface ConnectionManagerProps {
  /** Gets the connected profile; the manager closes when it resolves. */
  onConnected(connection: Connection): Promise<void> | void;
  onClose(): void;
  /** Title of the connect button ("Connect", or "Open SQL Window"). */
  connectText?: string;
}

type Outcome = { kind: "ok" | "error" | "busy"; text: string } | null;

export function ConnectionManager({ onConnected, onClose, connectText = "Connect" }: ConnectionManagerProps) {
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

  const reload = useCallback(async (select?: string | null) => {
    let list: Connection[] = [];
    let sums: ConnectionSummary[] = [];
    try {
      sums = await api.listConnectionSummaries();
      setSummaries(sums);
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
    startDraft(found ? copyConnection(found) : sums.length === 0 ? newConnection() : null);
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
    startDraft(found ? copyConnection(found) : null);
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
    if (loadFailed) {
      setOutcome({
        kind: "error",
        text: `The saved connections could not be read, so saving now would lose them:\n\n${loadFailed}`,
      });
      return;
    }
    void run("Saving…", async () => {
      await api.saveConnections(mergeDraft(saved, c));
      await reload(c.id);
      return `Saved ${c.name}.`;
    });
  };

  const onDelete = async () => {
    if (!draft) return;
    if (!isSaved) {
      startDraft(saved[0] ? copyConnection(saved[0]) : newConnection());
      setOutcome(null);
      return;
    }
    const ok = await confirm({
      message: `Delete the connection ${draft.name}? Its passwords are removed from the keyring.`,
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

  const connect = (c: Connection, saved: boolean) =>
    void run("Connecting…", async () => {
      await api.connectToDatabase(c);
      if (saved) api.rememberLastUsed(c.id);
      await onConnected(c);
    });

  const onConnect = () => {
    const c = checked();
    if (c) connect(c, isSaved);
  };

  // a double click connects the saved profile as it is (unless the draft has edits)
  const onDoubleClick = (id: string) => {
    if (busy) return;
    // with unsaved edits: connect the edited draft, or leave it to the question about them
    if (dirty) return draft?.id === id ? onConnect() : undefined;
    const found = saved.find((c) => c.id === id);
    if (!found) return;
    startDraft(copyConnection(found));
    connect(tidyDraft(found), true);
  };

  const onListKey = (e: React.KeyboardEvent) => {
    const at = summaries.findIndex((s) => s.id === draft?.id);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = summaries[Math.max(0, Math.min(summaries.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) void select(next.id);
    } else if (e.key === "Enter" && draft && isSaved) {
      e.preventDefault();
      onConnect();
    }
  };

  const onCloseClick = async () => {
    if (await leaveDraft()) onClose();
  };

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
          <ul role="listbox" aria-label="Saved connections" tabIndex={0} onKeyDown={onListKey}>
            {summaries.map((s) => (
              <li
                key={s.id}
                role="option"
                aria-selected={draft?.id === s.id}
                className={"tazlo-cm-item" + (draft?.id === s.id ? " tazlo-cm-item-selected" : "")}
                data-connection-id={s.id}
                onClick={() => void select(s.id)}
                onDoubleClick={() => onDoubleClick(s.id)}
              >
                <span className="tazlo-cm-item-name">{s.name}</span>
                <span className="tazlo-cm-item-detail">
                  {s.username ?? ""}
                  {s.savePassword ? " · password saved" : ""}
                </span>
              </li>
            ))}
            {draft && !isSaved && (
              <li className="tazlo-cm-item tazlo-cm-item-selected" aria-selected role="option">
                <span className="tazlo-cm-item-name">{draft.name.trim() || "New connection"}</span>
                <span className="tazlo-cm-item-detail">not saved</span>
              </li>
            )}
          </ul>
        </aside>
        <section className="tazlo-cm-main">
          {draft ? (
            <ConnectionForm value={draft} onChange={setDraft} disabled={busy} />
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
        <button type="button" className="tazlo-button" disabled={!draft || busy || !isSaved} onClick={onDelete} data-action="delete">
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
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!draft || busy} onClick={onConnect} data-action="connect">
          {connectText}
        </button>
        <button type="button" className="tazlo-button" onClick={onCloseClick} data-action="close">
          Close
        </button>
      </footer>
    </div>
  );
}
