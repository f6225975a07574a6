// The window's SQL script method: its form, and the run on a session of its
// own named after the job, with its progress, log and stop.
import { useMemo } from "react";
import type { Connection } from "../connection/model";
import { appTransferDeps } from "./deps";
import { registerStopper, stateOf, update, type TransferDeps } from "./flows";
import { appendLog, baseName, endJob, startJob, targetText, type JobDisplay, type TransferState } from "./logic";
import { runScriptItems, scriptEnd, scriptItems } from "./scriptRun";

/** Script runs in progress, by connection id (they count for the disconnect guard). */
const running = new Map<string, { connectionId: string; title: string; stop(): void; ended: Promise<void> }>();

export function runningScripts(connectionId: string): { title: string }[] {
  return [...running.values()].filter((r) => r.connectionId === connectionId).map((r) => ({ title: r.title }));
}

export async function stopScripts(connectionId: string): Promise<void> {
  const mine = [...running.values()].filter((r) => r.connectionId === connectionId);
  for (const r of mine) r.stop();
  await Promise.all(mine.map((r) => r.ended));
}

function patch(windowId: string, jobId: string, change: (j: JobDisplay) => JobDisplay): void {
  update(windowId, (s) => (s.run && s.run.jobId === jobId ? { run: change(s.run) } : {}));
}

export async function startScript(deps: TransferDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const path = s.scriptPath.trim();
  if (!path) return update(windowId, () => ({ message: "Choose the SQL script to run." }));
  const env = deps.environment(connection.id);
  if (env?.protected && deps.guardWrite) {
    // the lock and the target named, with Unlock and run on a locked connection
    const details = `Run the script ${baseName(path)}.`;
    const o = { windowTitle: `Run ${path}`, what: "this script", details, question: "Run the import?", confirmText: "Import" };
    if (!(await deps.guardWrite(connection, o))) return;
  } else if (env?.protected) {
    const question = `You are connected to ${env.label}.\n\nRun the script ${baseName(path)}.\n\nTarget: ${targetText(connection)}\n\nRun the import?`;
    if (!(await deps.confirm({ message: question, confirmText: "Import", cancelText: "Cancel", messageType: "warning" }))) return;
  }
  const jobId = `${windowId}-${deps.now().getTime()}`;
  const sessionId = `transfer-${jobId}`;
  const options = { ...s.scriptOptions };
  update(windowId, () => ({ message: "", run: { ...startJob(`Run ${path}`, jobId, "import", "script"), state: "Running" } }));
  let cancelled = false;
  let end!: () => void;
  const ended = new Promise<void>((resolve) => (end = resolve));
  const stop = () => {
    cancelled = true;
    patch(windowId, jobId, (j) => (j.running ? { ...j, stopping: true } : j));
  };
  running.set(jobId, { connectionId: connection.id, title: baseName(path), stop, ended });
  const unregister = registerStopper(jobId, stop);
  const log = (line: string) => patch(windowId, jobId, (j) => ({ ...j, log: appendLog(j.log, [line]) }));
  try {
    let text: string;
    try {
      text = ((await deps.call("read_source_file", { path })) as { content: string }).content ?? "";
    } catch (e) {
      patch(windowId, jobId, (j) => endJob(j, "Failed", [String(e)]));
      return;
    }
    const parsed = scriptItems(text);
    if ("refusal" in parsed) {
      patch(windowId, jobId, (j) => endJob(j, "Failed", [parsed.refusal]));
      return;
    }
    const r = await runScriptItems(parsed.items, options, {
      execute: async (sql) =>
        (await deps.call("execute_worksheet_statement", { connection, sessionId, sql, binds: {}, options: { lobMode: "placeholder" } })) as {
          error: { message: string } | null;
          connectionLost?: boolean;
        },
      close: async (commit) => void (await deps.call("close_worksheet_session", { sessionId, commit })),
      cancelled: () => cancelled,
      progress: ({ done, total, errors }) =>
        patch(windowId, jobId, (j) => ({ ...j, state: `Statement ${done} of ${total}`, percent: total ? (done / total) * 100 : 0, errors })),
      log,
    });
    const { state, line } = scriptEnd(r, options);
    patch(windowId, jobId, (j) => endJob(j, state, r.failure ? [r.failure, line] : [line], 100));
    if (!r.failure && !r.cancelled && !r.stoppedAtError) deps.info(line);
  } finally {
    unregister();
    running.delete(jobId);
    end();
  }
}

export function ScriptForm({ id, s }: { id: string; s: TransferState }) {
  const deps = useMemo(appTransferDeps, []);
  const o = s.scriptOptions;
  const set = (patchOptions: Partial<typeof o>) => update(id, (x) => ({ scriptOptions: { ...x.scriptOptions, ...patchOptions } }));
  const browse = async () => {
    const picked = await deps.openDialog({ title: "Choose the SQL script to run", filters: [{ name: "SQL script", extensions: ["sql"] }, { name: "All files", extensions: ["*"] }] });
    if (typeof picked === "string" && picked) update(id, () => ({ scriptPath: picked }));
  };
  return (
    <section className="pg-section" aria-label="Script">
      <h4>Script (on this computer)</h4>
      <div className="pg-row">
        <input className="tazlo-input pg-file" aria-label="Script" data-testid="transfer-script" placeholder="Choose a .sql file" value={s.scriptPath} onChange={(e) => update(id, () => ({ scriptPath: e.target.value }))} />
        <button type="button" className="tazlo-button" onClick={() => void browse()}>Browse…</button>
      </div>
      <label className="tazlo-check">
        <input type="checkbox" checked={o.stopOnError} onChange={(e) => set({ stopOnError: e.target.checked })} />
        <span>Stop at the first error</span>
      </label>
      <label className="tazlo-check">
        <input type="checkbox" checked={o.commitAtEnd} onChange={(e) => set({ commitAtEnd: e.target.checked })} />
        <span>Commit at the end</span>
      </label>
      <div className="pg-hint">The statements run in a session of their own. To check a script first, open it in a SQL Window.</div>
    </section>
  );
}
