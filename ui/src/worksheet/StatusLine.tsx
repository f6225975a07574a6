// The SQL window's status line: state, connection, session, schema and transaction.
import type { Connection } from "../connection/model";
import { connectionName } from "../connection/model";
import { isSharedKey } from "./session/sessions";
import { useSqlField } from "./store";
import type { ExecutionState } from "./state";
import { formatDuration } from "./run/runner";

const STATE_WORDS: Record<ExecutionState, string> = {
  ready: "Ready",
  executing: "Executing",
  cancelling: "Cancelling",
  completed: "Completed",
  failed: "Failed",
  disconnected: "Disconnected",
};

const ENCODING_WORDS: Record<string, string> = { utf8bom: "UTF-8 BOM", ansi: "ANSI", utf8: "UTF-8" };

export function sessionText(connected: boolean, status: string | undefined, sid: string | null | undefined): string {
  if (!connected) return "Not connected";
  if (status === "connected") return sid ? `Connected · PID ${sid}` : "Connected";
  if (status === "connecting") return "Connecting…";
  if (status === "lost") return "Connection lost";
  return "Disconnected";
}

export function StatusLine({ id, connection, classification }: { id: string; connection: Connection | null; classification: { label: string; color: string; protected: boolean } | null }) {
  const state = (useSqlField(id, "executionState") ?? "ready") as ExecutionState;
  const status = useSqlField(id, "sessionStatus");
  const sid = useSqlField(id, "sid");
  const key = useSqlField(id, "sessionKey") ?? id;
  const schema = useSqlField(id, "schema");
  const user = useSqlField(id, "user");
  const tx = useSqlField(id, "transactionOpen");
  const failed = useSqlField(id, "transactionFailed");
  const line = useSqlField(id, "cursorLine") ?? 1;
  const col = useSqlField(id, "cursorColumn") ?? 1;
  const sel = useSqlField(id, "selectionLength") ?? 0;
  const last = useSqlField(id, "lastDurationMs");
  const modified = useSqlField(id, "modified");
  const readOnly = useSqlField(id, "readOnlyMode");
  const dbmsOn = useSqlField(id, "dbmsOutputEnabled");
  const encoding = useSqlField(id, "encoding");
  const lineEnding = useSqlField(id, "lineEnding") ?? "crlf";
  const readOnlyFile = useSqlField(id, "readOnlyFile");
  return (
    <div className="tazlo-sql-status" role="status" aria-label="SQL Window status">
      <span data-part="state">{connection ? STATE_WORDS[state] : "Disconnected"}</span>
      <span data-part="connection" title={connection ? connectionName(connection) : undefined}>{connection ? connectionName(connection) : "No connection"}</span>
      <span data-part="session">
        {sessionText(!!connection, status, sid)}
        {connection && isSharedKey(id, key) ? " (shared)" : ""}
      </span>
      <span data-part="schema">Schema {schema || user || "?"}</span>
      {classification ? (
        <span className={`tazlo-badge${classification.protected ? " protected" : ""}`} style={{ background: classification.color }}>
          {classification.label}
        </span>
      ) : null}
      {tx ? (
        failed ? (
          <span data-part="transaction" className="tazlo-tx failed" title="A statement failed in the transaction outside Tazlo's savepoints: PostgreSQL refuses every other statement until you roll back.">
            Transaction failed: roll back
          </span>
        ) : (
          <span
            data-part="transaction"
            className="tazlo-tx"
            title="Commit keeps the changes; Rollback undoes all of them since the transaction began, table changes (CREATE, ALTER, DROP) included: in PostgreSQL DDL is part of the transaction."
          >
            Uncommitted transaction
          </span>
        )
      ) : null}
      {readOnly ? <span>Read-only window</span> : null}
      {!dbmsOn ? <span data-part="notices">Notices off</span> : null}
      <span className="tazlo-status-fill" />
      {last != null ? <span title="Duration of the last execution">{formatDuration(last)}</span> : null}
      <span>
        Ln {line}, Col {col}
      </span>
      {sel > 0 ? <span>{sel} selected</span> : null}
      <span data-part="encoding">{ENCODING_WORDS[encoding ?? "utf8"] ?? "UTF-8"}</span>
      <span data-part="line-ending">{lineEnding.toUpperCase()}</span>
      {readOnlyFile ? <span>Read-only file</span> : null}
      {modified ? <span>Modified</span> : null}
    </div>
  );
}
