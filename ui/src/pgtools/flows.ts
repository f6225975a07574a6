// The Backup/Restore window's work: loading what the form offers, starting,
// following and stopping a job, the item list, files and psql. The state of
// each window lives in the per-window store, so it survives switching away.
import type { Connection } from "../connection/model";
import type { ConfirmOptions } from "../shell/services/dialogs";
import type { WriteGuardOptions } from "../shell/services/protection";
import type { FileFilter, OpenDialogOptions } from "../shell/services/desktop";
import { getWindowValue, setWindowValue } from "../shell/services/windowState";
import {
  SCHEMAS_SQL, SCHEMA_LIMIT, SERVER_SQL, TABLE_LIMIT, appendLog, backupPlan, backupResult, databaseName, eventLines,
  failJob, finishJob, folderTarget, initialState, logText, restorePlan, stopQuestion, suggestedName, tablesSql,
  type Job, type Operation, type PgToolStart, type PgToolState,
} from "./logic";
import { appendItemColumns, formatInfo, type ArchiveItem, type ArchiveItemColumns, type BackupOptions, type RestoreOptions, type ToolEvent, type ToolInfo, type ToolOutcome } from "./options";

export interface PgDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onRecord: (record: unknown) => void): { close(): void };
  confirm(options: ConfirmOptions): Promise<boolean>;
  info(text: string): void;
  error(error: unknown): void;
  now(): Date;
  pref(key: string, connectionId: string): unknown;
  environment(connectionId: string): { label: string; protected: boolean } | null;
  /** The production guard's one question before a write (absent: a plain confirmation). */
  guardWrite?(c: Connection, o: WriteGuardOptions): Promise<boolean>;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  writeText(path: string, text: string): Promise<void>;
}

const KEY = "pgtool";

export function stateOf(windowId: string, start?: PgToolStart): PgToolState {
  return getWindowValue<PgToolState>(windowId, KEY, () => initialState(start));
}

export function update(windowId: string, change: (s: PgToolState) => Partial<PgToolState>): void {
  const s = stateOf(windowId);
  setWindowValue(windowId, KEY, { ...s, ...change(s) });
}

export function toolsFolder(deps: PgDeps, connection: Connection): string | null {
  const v = deps.pref("postgres.tools.folder", connection.id);
  return typeof v === "string" && v.trim() ? v : null;
}

interface Batch {
  results: { rows: (string | null)[][]; hasNextPage?: boolean }[];
}

async function query(deps: PgDeps, connection: Connection, sql: string, maxRows: number) {
  const batch = (await deps.call("execute_query", { connection, sql, binds: {}, maxRows })) as Batch;
  const r = batch.results[0] ?? { rows: [] };
  return { rows: r.rows, cut: !!r.hasNextPage || r.rows.length >= maxRows };
}

const loading = new Set<string>();

export function isLoading(windowId: string): boolean {
  return loading.has(windowId);
}

/** Loads the tools, the server and the schemas once, when the window first has a connection. */
export async function ensureLoaded(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  if (stateOf(windowId).tools || loading.has(windowId)) return;
  loading.add(windowId);
  const fail = (e: unknown) => update(windowId, () => ({ message: String(e) }));
  const tools = deps
    .call("pg_tools_find", { folder: toolsFolder(deps, connection) })
    .then((t) => update(windowId, () => ({ tools: t as ToolInfo[] })), fail);
  const server = query(deps, connection, SERVER_SQL, 1).then((r) => {
    const row = r.rows[0];
    if (row) update(windowId, () => ({ server: { major: Number(row[0] ?? 0), database: row[1] ?? "" } }));
  }, fail);
  const schemas = query(deps, connection, SCHEMAS_SQL, SCHEMA_LIMIT).then((r) => {
    const current = r.rows[0]?.[1] ?? "public";
    update(windowId, (s) => ({
      schemas: r.rows.map((x) => x[0] ?? ""),
      schemasCut: r.cut,
      tableSchema: s.tableSchema || current,
    }));
  }, fail);
  await Promise.all([tools, server, schemas]);
  await ensureTables(deps, windowId, connection);
}

const tableReads = new Set<string>();

export async function ensureTables(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  const schema = stateOf(windowId).tableSchema;
  const key = `${windowId}\u0000${schema}`;
  if (!schema || stateOf(windowId).tablesOf[schema] || tableReads.has(key)) return;
  tableReads.add(key);
  try {
    const r = await query(deps, connection, tablesSql(schema), TABLE_LIMIT);
    update(windowId, (s) => ({
      tablesOf: { ...s.tablesOf, [schema]: r.rows.map((x) => x[1] ?? "") },
      tablesCut: { ...s.tablesCut, [schema]: r.cut },
    }));
  } catch (e) {
    update(windowId, () => ({ message: String(e) }));
  } finally {
    tableReads.delete(key);
  }
}

function patchJob(windowId: string, jobId: string, change: (j: Job) => Job): void {
  update(windowId, (s) => (s.run && s.run.jobId === jobId ? { run: change(s.run) } : {}));
}

/** Runs one job: its events fill the log (in batches), its answer ends it. */
export async function runJob(
  deps: PgDeps,
  windowId: string,
  connection: Connection,
  request: { backup?: BackupOptions; restore?: RestoreOptions },
  title: string,
  result: (o: ToolOutcome) => string,
  operation: Operation,
  singleTransaction: boolean,
): Promise<void> {
  const jobId = `${windowId}-${deps.now().getTime()}`;
  const job: Job = { title, jobId, running: true, stopping: false, state: "Running", log: [title], operation, singleTransaction };
  update(windowId, () => ({ message: "", run: job }));
  let pending: string[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    timer = null;
    if (!pending.length) return;
    const lines = pending;
    pending = [];
    patchJob(windowId, jobId, (j) => ({ ...j, log: appendLog(j.log, lines) }));
  };
  const channel = deps.channel((record) => {
    pending.push(...eventLines(record as ToolEvent));
    if (!timer) timer = setTimeout(flush, 40);
  });
  const body: Record<string, unknown> = { jobId };
  if (request.backup) body.backup = request.backup;
  else body.restore = request.restore;
  body.toolsFolder = toolsFolder(deps, connection);
  try {
    const outcome = (await deps.call("pg_tool_run", { connection, request: body, events: channel })) as ToolOutcome;
    if (timer) clearTimeout(timer);
    flush();
    let notice: string | null = null;
    patchJob(windowId, jobId, (j) => {
      const done = finishJob(j, outcome, result(outcome));
      notice = done.notice;
      return done.job;
    });
    if (notice) deps.info(notice);
  } catch (e) {
    if (timer) clearTimeout(timer);
    flush();
    patchJob(windowId, jobId, (j) => failJob(j, String(e)));
  } finally {
    channel.close();
  }
}

export async function startBackup(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const plan = backupPlan(s, databaseName(s, connection));
  if ("error" in plan) return update(windowId, () => ({ message: plan.error }));
  const file = s.backup.file;
  await runJob(deps, windowId, connection, { backup: plan.backup }, plan.title, (o) => backupResult(o, file), "backup", false);
}

export async function startRestore(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const plan = restorePlan(s, connection, deps.environment(connection.id));
  if ("error" in plan) return update(windowId, () => ({ message: plan.error }));
  const ok = deps.guardWrite
    ? await deps.guardWrite(connection, {
        windowTitle: plan.title,
        what: "this restore",
        details: plan.summary,
        question: "Run the restore?",
        confirmText: "Restore",
      })
    : await deps.confirm({ message: plan.question, confirmText: "Restore", cancelText: "Cancel", messageType: "warning" });
  if (!ok) return;
  await runJob(deps, windowId, connection, { restore: plan.restore }, plan.title, () => "Restore completed.", "restore", plan.restore.singleTransaction);
}

export async function stopJob(deps: PgDeps, windowId: string): Promise<void> {
  const job = stateOf(windowId).run;
  if (!job?.running || job.stopping) return;
  const ok = await deps.confirm({ message: stopQuestion(job), confirmText: "Stop", cancelText: "Go on", messageType: "warning" });
  if (!ok) return;
  patchJob(windowId, job.jobId, (j) => (j.running ? { ...j, stopping: true } : j));
  try {
    await deps.call("pg_tool_cancel", { jobId: job.jobId });
  } catch (e) {
    deps.error(e);
  }
}

export async function listItems(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  update(windowId, () => ({ message: "" }));
  const file = stateOf(windowId).restore.file;
  try {
    // An archive can hold 100,000 items: they come in parts, each read on
    // its own, and the list is drawn once, when all are in.
    const items: ArchiveItem[] = [];
    const parts = deps.channel((record) => appendItemColumns(items, record as ArchiveItemColumns));
    try {
      await deps.call("pg_restore_list", { file, toolsFolder: toolsFolder(deps, connection), events: parts });
    } finally {
      parts.close();
    }
    update(windowId, (s) =>
      s.restore.file === file ? { items, itemFilter: "", restore: { ...s.restore, items: items.map((i) => i.line) } } : {},
    );
  } catch (e) {
    update(windowId, () => ({ message: String(e) }));
  }
}

/** A new restore file: the loaded item list no longer applies. */
export function setRestoreFile(windowId: string, file: string): void {
  update(windowId, (s) => ({ items: null, restore: { ...s.restore, file, items: [] } }));
}

export function currentSuggestion(deps: PgDeps, windowId: string, connection: Connection): string {
  const s = stateOf(windowId);
  return suggestedName(databaseName(s, connection), s.backup.format, deps.now());
}

export async function browseBackup(deps: PgDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const name = currentSuggestion(deps, windowId, connection);
  let file: string | null = null;
  if (s.backup.format === "directory") {
    const folder = await deps.openDialog({ directory: true, title: "Choose the folder to write the backup's folder in" });
    if (typeof folder === "string") file = folderTarget(folder, name);
  } else {
    const info = formatInfo(s.backup.format);
    const ext = info.extension ?? "backup";
    file = await deps.saveDialog({
      title: "Save the backup as",
      defaultPath: name,
      filters: [{ name: info.label || "Backup", extensions: [ext] }, { name: "All files", extensions: ["*"] }],
    });
  }
  if (file) update(windowId, (x) => ({ backup: { ...x.backup, file: file! } }));
}

export async function browseRestore(deps: PgDeps, windowId: string, folder: boolean): Promise<void> {
  const picked = await deps.openDialog(
    folder
      ? { directory: true, title: "Choose the backup's folder (directory format)" }
      : {
          title: "Choose the backup to restore",
          filters: [{ name: "Backups", extensions: ["backup", "dump", "sql", "tar", "gz"] }, { name: "All files", extensions: ["*"] }],
        },
  );
  if (typeof picked === "string") setRestoreFile(windowId, picked);
}

export async function saveLog(deps: PgDeps, windowId: string): Promise<void> {
  const job = stateOf(windowId).run;
  if (!job || job.running) return;
  const path = await deps.saveDialog({ title: "Save the log", defaultPath: `${job.operation}.log`, filters: [{ name: "Log", extensions: ["log", "txt"] }] });
  if (!path) return;
  try {
    await deps.writeText(path, logText(job.log));
  } catch (e) {
    deps.error(e);
  }
}

export async function openPsql(deps: PgDeps, connection: Connection, setStatus?: (text: string) => void): Promise<void> {
  try {
    const answer = String(await deps.call("open_psql", { connection, toolsFolder: toolsFolder(deps, connection) }));
    setStatus?.(answer);
    deps.info(answer);
  } catch (e) {
    deps.error(e);
  }
}
