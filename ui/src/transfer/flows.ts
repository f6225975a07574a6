// The Export/Import Tables window's work: the catalogue reads, starting,
// following and stopping a COPY job, adding files and saving the log. Each
// window's state lives in the per-window store, so it survives switching away.
import type { Connection } from "../connection/model";
import type { WriteGuardOptions } from "../shell/services/protection";
import type { ConfirmOptions } from "../shell/services/dialogs";
import type { FileFilter, OpenDialogOptions } from "../shell/services/desktop";
import { getWindowValue, setWindowValue } from "../shell/services/windowState";
import {
  SCHEMAS_SQL, SCHEMA_LIMIT, TABLE_LIMIT, addFiles, applyEvent, baseName, countText, endJob, formatCheck, importPlan,
  initialState, logText, requestFormat, sizeText, startJob, stopQuestion, tablesSql, targetText, whereCheck,
  type CopyEvent, type CopyOutcome, type JobDisplay, type TableRef, type TransferStart, type TransferState,
} from "./logic";

export interface TransferDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onRecord: (record: unknown) => void): { close(): void };
  confirm(options: ConfirmOptions): Promise<boolean>;
  warn(message: string): Promise<void>;
  info(text: string): void;
  error(error: unknown): void;
  now(): Date;
  environment(connectionId: string): { label: string; protected: boolean } | null;
  /** The production guard's one question before a write (absent: a plain confirmation). */
  guardWrite?(c: Connection, o: WriteGuardOptions): Promise<boolean>;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  writeText(path: string, text: string): Promise<void>;
}

const KEY = "transfer";

export function stateOf(windowId: string, start?: TransferStart): TransferState {
  return getWindowValue<TransferState>(windowId, KEY, () => initialState(start));
}

export function update(windowId: string, change: (s: TransferState) => Partial<TransferState>): void {
  const s = stateOf(windowId);
  setWindowValue(windowId, KEY, { ...s, ...change(s) });
}

interface Batch {
  results: { rows: (string | null)[][]; hasNextPage?: boolean; error?: string | null }[];
}

async function query(deps: TransferDeps, connection: Connection, sql: string, maxRows: number) {
  const batch = (await deps.call("execute_query", { connection, sql, binds: {}, maxRows })) as Batch;
  const r = batch.results[0] ?? { rows: [] };
  if (r.error) throw new Error(r.error);
  return { rows: r.rows, cut: !!r.hasNextPage };
}

/** Every table of the schemas, read page by page. */
export async function allTables(deps: TransferDeps, connection: Connection, schemas: string[], operation: "export" | "import"): Promise<TableRef[]> {
  const out: TableRef[] = [];
  for (let offset = 0; ; offset += TABLE_LIMIT) {
    const r = await query(deps, connection, tablesSql(schemas, operation, { limit: TABLE_LIMIT, offset }), TABLE_LIMIT);
    out.push(...r.rows.map((x) => ({ schema: x[0] ?? "", name: x[1] ?? "" })));
    if (r.rows.length < TABLE_LIMIT) return out;
  }
}

const loading = new Set<string>();

/** The schema list, once per window; then the chosen schema's tables and, for import, the importable tables. */
export async function ensureLoaded(deps: TransferDeps, windowId: string, connection: Connection): Promise<void> {
  if (!stateOf(windowId).lists && !loading.has(windowId)) {
    loading.add(windowId);
    try {
      const r = await query(deps, connection, SCHEMAS_SQL, SCHEMA_LIMIT);
      const current = r.rows[0]?.[1] ?? "public";
      update(windowId, (s) => ({
        lists: { schemas: r.rows.map((x) => x[0] ?? ""), current, cut: r.cut },
        schema: s.schema || current,
        targetSchema: s.targetSchema || current,
        schemas: s.schemas.length ? s.schemas : [current],
      }));
    } catch (e) {
      update(windowId, () => ({ message: String(e) }));
      return;
    } finally {
      loading.delete(windowId);
    }
  }
  await Promise.all([ensureTables(deps, windowId, connection), ensureImportable(deps, windowId, connection)]);
}

const tableReads = new Set<string>();

export async function ensureTables(deps: TransferDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const key = `${windowId}\u0000${s.schema}`;
  if (!s.lists || !s.schema || s.tablesOf[s.schema] || tableReads.has(key)) return;
  tableReads.add(key);
  const schema = s.schema;
  try {
    const r = await query(deps, connection, tablesSql([schema], "export"), TABLE_LIMIT);
    update(windowId, (x) => ({ tablesOf: { ...x.tablesOf, [schema]: r.rows.map((row) => row[1] ?? "") }, tablesCut: { ...x.tablesCut, [schema]: r.cut } }));
  } catch (e) {
    update(windowId, () => ({ message: String(e) }));
  } finally {
    tableReads.delete(key);
  }
}

export async function ensureImportable(deps: TransferDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const key = `${windowId}\u0000import`;
  if (!s.lists || s.operation !== "import" || s.importable || tableReads.has(key)) return;
  tableReads.add(key);
  try {
    const importable = await allTables(deps, connection, s.lists.schemas, "import");
    update(windowId, () => ({ importable }));
  } catch (e) {
    update(windowId, () => ({ message: String(e) }));
  } finally {
    tableReads.delete(key);
  }
}

function patchJob(windowId: string, jobId: string, change: (j: JobDisplay) => JobDisplay): void {
  update(windowId, (s) => (s.run && s.run.jobId === jobId ? { run: change(s.run) } : {}));
}

/** Runs one COPY command with a fresh channel whose events move the display (in batches). */
async function runCopy(
  deps: TransferDeps,
  windowId: string,
  command: "copy_export" | "copy_import",
  args: Record<string, unknown>,
  jobId: string,
): Promise<CopyOutcome> {
  let pending: CopyEvent[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    timer = null;
    if (!pending.length) return;
    const events = pending;
    pending = [];
    patchJob(windowId, jobId, (j) => events.reduce(applyEvent, j));
  };
  const channel = deps.channel((record) => {
    pending.push(record as CopyEvent);
    if (!timer) timer = setTimeout(flush, 40);
  });
  try {
    return (await deps.call(command, { ...args, events: channel })) as CopyOutcome;
  } finally {
    if (timer) clearTimeout(timer);
    flush();
    channel.close();
  }
}

export async function startExport(deps: TransferDeps, windowId: string, connection: Connection, overwrite = false): Promise<void> {
  const s = stateOf(windowId);
  const problem = formatCheck(s.exportFormat) ?? whereCheck(s.where);
  if (problem) return update(windowId, () => ({ message: problem }));
  let tables: TableRef[];
  if (s.mode === "tables") {
    tables = s.tables.map((name) => ({ schema: s.schema, name }));
    if (!tables.length) return update(windowId, () => ({ message: "Choose at least one table." }));
  } else {
    try {
      tables = s.schemas.length ? await allTables(deps, connection, s.schemas, "export") : [];
    } catch (e) {
      return update(windowId, () => ({ message: String(e) }));
    }
    if (!tables.length) return update(windowId, () => ({ message: "The schemas chosen have no tables." }));
  }
  let folder = s.folder.trim();
  if (!folder) {
    const picked = await deps.openDialog({ directory: true, title: "Choose the folder to write the files to" });
    if (typeof picked !== "string" || !picked) return;
    folder = picked;
    update(windowId, () => ({ folder }));
  }
  const label = s.exportFormat.format === "csv" ? "CSV" : s.exportFormat.format === "text" ? "Text" : "Binary";
  const jobId = `${windowId}-${deps.now().getTime()}`;
  const title = `Export ${countText(tables.length, "table")} as ${label} to ${folder}`;
  update(windowId, () => ({ message: "", run: startJob(title, jobId, "export", "copy") }));
  const request = { tables, folder, whereClause: s.where, format: requestFormat(s.exportFormat), overwrite, jobId };
  try {
    const o = await runCopy(deps, windowId, "copy_export", { connection, request }, jobId);
    if (o.cancelled) return patchJob(windowId, jobId, (j) => endJob(j, "Stopped"));
    patchJob(windowId, jobId, (j) => endJob(j, "Completed", [`${countText(o.tables, "file")}, ${sizeText(o.bytes)}, written to ${folder}.`], 100));
    deps.info(`${countText(o.tables, "table")} exported to ${baseName(folder.replace(/[\\/]+$/, "")) || folder}.`);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    if (message.includes("there already") && !overwrite) {
      update(windowId, (x) => (x.run?.jobId === jobId ? { run: null } : {}));
      const again = await deps.confirm({ message: `${message}\n\nReplace them?`, confirmText: "Replace", cancelText: "Cancel", messageType: "warning" });
      if (again) await startExport(deps, windowId, connection, true);
      return;
    }
    patchJob(windowId, jobId, (j) => ({ ...endJob(j, "Failed", [message]), failed: message }));
  }
}

export async function startImport(deps: TransferDeps, windowId: string, connection: Connection): Promise<void> {
  const s = stateOf(windowId);
  const plan = importPlan(s, deps.environment(connection.id), targetText(connection));
  if ("error" in plan) return update(windowId, () => ({ message: plan.error }));
  if (deps.guardWrite && deps.environment(connection.id)?.protected) {
    const ok = await deps.guardWrite(connection, {
      windowTitle: plan.title,
      what: "this import",
      details: plan.details,
      question: "Run the import?",
      confirmText: "Import",
    });
    if (!ok) return;
  } else if (plan.question) {
    const ok = await deps.confirm({ message: plan.question, confirmText: "Import", cancelText: "Cancel", messageType: "warning" });
    if (!ok) return;
  }
  const jobId = `${windowId}-${deps.now().getTime()}`;
  update(windowId, () => ({ message: "", run: startJob(plan.title, jobId, "import", "copy") }));
  const f = s.importFormat;
  const request = {
    items: plan.items,
    format: requestFormat(f),
    columnsFromHeader: f.format === "csv" && f.header && s.columnsFromHeader,
    truncate: s.truncate,
    jobId,
  };
  try {
    const o = await runCopy(deps, windowId, "copy_import", { connection, request }, jobId);
    if (o.cancelled) return patchJob(windowId, jobId, (j) => endJob(j, "Stopped"));
    patchJob(windowId, jobId, (j) =>
      endJob(j, "Completed", [`${countText(o.rows, "row")} imported into ${countText(plan.tables.length, "table")}, committed.`], 100),
    );
    deps.info(`${countText(o.rows, "row")} imported.`);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    patchJob(windowId, jobId, (j) => ({ ...endJob(j, "Failed", [message]), failed: message }));
  }
}

/** Stop hooks of other methods (the script run), by job id. */
const stoppers = new Map<string, () => void>();
export function registerStopper(jobId: string, stop: () => void): () => void {
  stoppers.set(jobId, stop);
  return () => void stoppers.delete(jobId);
}

export async function stopJob(deps: TransferDeps, windowId: string): Promise<void> {
  const job = stateOf(windowId).run;
  if (!job?.running || job.stopping) return;
  const ok = await deps.confirm({ message: stopQuestion(job), confirmText: "Stop", cancelText: "Go on", messageType: "warning" });
  if (!ok) return;
  patchJob(windowId, job.jobId, (j) => (j.running ? { ...j, stopping: true } : j));
  const other = stoppers.get(job.jobId);
  if (other) return other();
  try {
    await deps.call("copy_cancel", { jobId: job.jobId });
  } catch (e) {
    deps.error(e);
  }
}

export async function browseFolder(deps: TransferDeps, windowId: string): Promise<void> {
  const s = stateOf(windowId);
  const picked = await deps.openDialog({ directory: true, title: "Choose the folder to write the files to", defaultPath: s.folder.trim() || undefined });
  if (typeof picked === "string" && picked) update(windowId, () => ({ folder: picked }));
}

export async function chooseFiles(deps: TransferDeps, windowId: string): Promise<void> {
  const picked = await deps.openDialog({
    multiple: true,
    title: "Choose the files to import",
    filters: [{ name: "CSV, text and binary files", extensions: ["csv", "txt", "tsv", "bin", "dat"] }, { name: "All files", extensions: ["*"] }],
  });
  const paths = picked == null ? [] : Array.isArray(picked) ? picked : [picked];
  if (paths.length) update(windowId, (s) => addFiles(s, paths));
}

export async function saveLog(deps: TransferDeps, windowId: string): Promise<void> {
  const job = stateOf(windowId).run;
  if (!job || job.running) return;
  const path = await deps.saveDialog({ title: "Save the log", defaultPath: "transfer.log", filters: [{ name: "Log", extensions: ["log", "txt"] }] });
  if (!path) return;
  try {
    await deps.writeText(path, logText(job.log));
  } catch (e) {
    deps.error(e);
  }
}
