// Terminating another client session of the server.
import type { Connection } from "../connection/model";
import type { PickOptions, ConfirmOptions } from "./services/dialogs";
import type { ShellExtensions } from "./services/extensions";

export const LIST_SESSIONS_SQL = `select pid::text, coalesce(usename, ''), coalesce(state, ''), coalesce(datname, ''),
       coalesce(application_name, ''), coalesce(client_addr::text, '')
  from pg_stat_activity
 where backend_type = 'client backend' and pid <> pg_backend_pid()
 order by coalesce(usename, '') = '', usename, pid`;

export const TERMINATE_SQL = "select pg_terminate_backend(cast(:pid as integer))";

interface QueryBatch {
  results: { rows: (string | null)[][] }[];
}

export interface KillDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  pick(options: PickOptions): Promise<string | null>;
  confirm(options: ConfirmOptions): Promise<boolean>;
  setStatus(text: string): void;
  notify(text: string): void;
  showError(error: unknown): void;
  ext: ShellExtensions;
}

export async function killSession(deps: KillDeps, connection: Connection): Promise<void> {
  deps.setStatus("Loading sessions…");
  let rows: (string | null)[][];
  try {
    const batch = (await deps.call("execute_query", { connection, sql: LIST_SESSIONS_SQL, maxRows: 1000 })) as QueryBatch;
    rows = batch.results?.[0]?.rows ?? [];
  } catch (e) {
    deps.setStatus("Sessions could not be listed");
    deps.showError(e);
    return;
  }
  if (rows.length === 0) {
    deps.setStatus("No other client sessions");
    return;
  }
  const pid = await deps.pick({
    title: "Terminate session",
    placeholder: "Filter by user, database, application or address",
    items: rows.map((r) => ({
      id: r[0] ?? "",
      label: `${r[1] || "(no user)"} · PID ${r[0]}`,
      description: [r[2], r[3]].filter(Boolean).join(" · "),
      detail: [r[4], r[5]].filter(Boolean).join(" · "),
    })),
  });
  deps.setStatus("Ready");
  if (!pid || !/^\d+$/.test(pid)) return;
  const ok = await deps.confirm({
    message: `Terminate process ${pid}? Its session is closed and its open transaction rolled back.`,
    confirmText: "Terminate",
    cancelText: "Cancel",
    messageType: "warning",
  });
  if (!ok) return;
  // the question shows the process number (checked digits), not the bind
  const shown = TERMINATE_SQL.replace(":pid", pid);
  if (deps.ext.guard && !(await deps.ext.guard(connection, shown, { windowTitle: "Terminate session" }))) return;
  try {
    const batch = (await deps.call("execute_query", { connection, sql: TERMINATE_SQL, binds: { pid } })) as QueryBatch;
    const cell = (batch.results?.[0]?.rows?.[0]?.[0] ?? "").toLowerCase();
    const text = cell === "t" || cell === "true" ? `Process ${pid} terminated.` : `Process ${pid} is no longer running.`;
    deps.notify(text);
    deps.setStatus(text);
  } catch (e) {
    deps.showError(e);
  }
}
