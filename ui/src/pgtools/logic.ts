// What the Backup/Restore window decides without touching the screen: its
// starting state, the suggested file name, the program check, the requests,
// summaries and texts of a job, and the archive item list.
import type { Connection } from "../connection/model";
import {
  defaultBackupOptions, defaultRestoreOptions, formatInfo,
  type ArchiveItem, type BackupOptions, type RestoreOptions, type ToolEvent, type ToolInfo, type ToolOutcome,
} from "./options";

export type Operation = "backup" | "restore";
export type Scope = "database" | "schemas" | "tables";

export interface PgToolStart {
  operation?: Operation;
  tables?: string[];
  schemas?: string[];
}

export interface Job {
  title: string;
  jobId: string;
  running: boolean;
  stopping: boolean;
  state: "Running" | "Completed" | "Failed" | "Stopped";
  log: string[];
  failed?: string;
  /** The operation the job ran (for the log's file name and Stop's question). */
  operation: Operation;
  singleTransaction: boolean;
}

export interface PgToolState {
  operation: Operation;
  scope: Scope;
  backup: BackupOptions;
  excludeData: string;
  restore: RestoreOptions;
  items: ArchiveItem[] | null;
  itemFilter: string;
  tools: ToolInfo[] | null;
  server: { major: number; database: string } | null;
  schemas: string[] | null;
  /** The schema list stopped at its row limit. */
  schemasCut: boolean;
  tableSchema: string;
  tablesOf: Record<string, string[]>;
  tablesCut: Record<string, boolean>;
  run: Job | null;
  message: string;
}

export const LOG_LIMIT = 5000;
export const SCHEMA_LIMIT = 10000;
export const TABLE_LIMIT = 20000;

export const SERVER_SQL = "select current_setting('server_version_num')::int / 10000, current_database()";
export const SCHEMAS_SQL =
  "select n.nspname, current_schema() from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1";

export function sqlLiteral(text: string): string {
  return `'${text.replace(/'/g, "''")}'`;
}

export function tablesSql(schema: string): string {
  return (
    "select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname in (" +
    sqlLiteral(schema) +
    ") and c.relkind in ('r', 'p', 'f') and not c.relispartition order by 1, 2"
  );
}

export function initialState(start: PgToolStart = {}): PgToolState {
  const tables = start.tables ?? [];
  const schemas = start.schemas ?? [];
  const first = tables[0] ?? "";
  const dot = first.indexOf(".");
  return {
    operation: start.operation ?? "backup",
    scope: tables.length ? "tables" : schemas.length ? "schemas" : "database",
    backup: { ...defaultBackupOptions(), schemas: [...schemas], tables: [...tables] },
    excludeData: "",
    restore: defaultRestoreOptions(),
    items: null,
    itemFilter: "",
    tools: null,
    server: null,
    schemas: null,
    schemasCut: false,
    tableSchema: dot > 0 ? first.slice(0, dot) : "",
    tablesOf: {},
    tablesCut: {},
    run: null,
    message: "",
  };
}

export function windowTitle(start: PgToolStart): string {
  const base = start.operation === "restore" ? "Restore" : "Backup";
  const tables = start.tables ?? [];
  const schemas = start.schemas ?? [];
  if (tables.length === 1) return `${base}: ${tables[0]}`;
  if (tables.length > 1) return `${base}: ${tables.length} tables`;
  if (schemas.length === 1) return `${base}: ${schemas[0]}`;
  return base;
}

/** The start values and status text of the Object Browser's backup and restore actions. */
export function objectActionStart(
  action: "backup" | "restore",
  group: string,
  names: string[],
  schema: string | null | undefined,
  currentSchema: string | null | undefined,
): { start: PgToolStart; status: string } {
  if (action === "restore") return { start: { operation: "restore", tables: [], schemas: [] }, status: "Restore" };
  const owner = (schema ?? "").trim() || (currentSchema ?? "").trim() || "public";
  const tables =
    group === "tables"
      ? names.flatMap((n) => n.split("\n")).map((n) => n.trim()).filter(Boolean).map((n) => `${owner}.${n}`)
      : [];
  const status = tables.length === 1 ? `Backup of ${tables[0]}` : tables.length > 1 ? `Backup of ${tables.length} tables` : "Backup";
  return { start: { operation: "backup", tables, schemas: [] }, status };
}

const pad = (n: number) => String(n).padStart(2, "0");

export function suggestedName(database: string, format: string, now: Date): string {
  const base = format === "globals" ? "roles_and_tablespaces" : database || "database";
  const cleaned = base.replace(/[\s<>:"/\\|?*]+/g, "_");
  const stamp = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}_${pad(now.getHours())}${pad(now.getMinutes())}`;
  const ext = formatInfo(format).extension;
  return `${cleaned}_${stamp}${ext ? "." + ext : ""}`;
}

/** The server's current database when known, else the profile's. */
export function databaseName(state: PgToolState, connection: Connection | null): string {
  return state.server?.database || (connection?.database ?? "").trim() || "";
}

/** A new format: the file named for the old one no longer fits. */
export function withFormat(b: BackupOptions, format: string): BackupOptions {
  return { ...b, format, file: "" };
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} bytes`;
  const units = ["kB", "MB", "GB", "TB"];
  let v = bytes / 1024;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  return `${v.toFixed(1)} ${units[u]}`;
}

export function isPlainScript(file: string): boolean {
  return /\.sql$/i.test(file.trim());
}

export function programOf(state: PgToolState): string {
  if (state.operation === "backup") return state.backup.format === "globals" ? "pg_dumpall" : "pg_dump";
  return isPlainScript(state.restore.file) ? "psql" : "pg_restore";
}

export const NOT_FOUND = (name: string) =>
  `${name} was not found: install PostgreSQL's client tools, or choose their folder in Preferences › PostgreSQL › Client Tools.`;

export function programCheck(state: PgToolState): string | null {
  if (!state.tools) return null;
  const name = programOf(state);
  const tool = state.tools.find((t) => t.name === name);
  if (!tool?.path) return NOT_FOUND(name);
  const server = state.server?.major ?? 0;
  const major = tool.major ?? 0;
  if (name !== "psql" && server && major && major < server)
    return `${name} ${tool.version ?? ""} is older than the server (PostgreSQL ${server}): it refuses to work with it. Install the client tools of version ${server} or later.`;
  return null;
}

export function noteLine(state: PgToolState, loading: boolean): string {
  let text = "";
  if (state.tools) {
    const tool = state.tools.find((t) => t.name === programOf(state));
    if (tool?.path) text = `${tool.name} ${tool.version ?? ""} (${tool.path})`;
  } else if (loading) text = "Looking for PostgreSQL's client tools…";
  if (state.server?.major) text += ` · server PostgreSQL ${state.server.major}`;
  return text;
}

export function splitList(text: string): string[] {
  return text.split(/[,\r\n]/).map((s) => s.trim()).filter(Boolean);
}

export type Plan<T> = { error: string } | T;

export function backupPlan(state: PgToolState, database = ""): Plan<{ backup: BackupOptions; title: string }> {
  const b = state.backup;
  if (!b.file.trim()) return { error: "Choose the file to write the backup to." };
  const globals = b.format === "globals";
  if (!globals && state.scope === "schemas" && b.schemas.length === 0) return { error: "Choose at least one schema." };
  if (!globals && state.scope === "tables" && b.tables.length === 0) return { error: "Choose at least one table." };
  const backup: BackupOptions = {
    ...b,
    schemas: !globals && state.scope === "schemas" ? [...b.schemas] : [],
    tables: !globals && state.scope === "tables" ? [...b.tables] : [],
    excludeTableData: splitList(state.excludeData),
  };
  const what = globals
    ? "the roles and tablespaces"
    : state.scope === "schemas"
      ? `${backup.schemas.length} schema(s)`
      : state.scope === "tables"
        ? `${backup.tables.length} table(s)`
        : `the database ${database || state.server?.database || ""}`.trimEnd();
  return { backup, title: `Back up ${what} to ${b.file}` };
}

export function backupResult(outcome: ToolOutcome, file: string): string {
  return `${formatSize(outcome.bytes ?? 0)} written to ${file}.`;
}

/** The chosen lines in the archive's listing order; none when every item is chosen (the whole archive). */
export function chosenItems(items: ArchiveItem[], chosen: string[]): string[] {
  const set = new Set(chosen);
  const lines = items.filter((i) => set.has(i.line)).map((i) => i.line);
  return lines.length === items.length ? [] : lines;
}

export function restorePlan(
  state: PgToolState,
  connection: Connection | null,
  environment: { label: string; protected: boolean } | null,
): Plan<{ restore: RestoreOptions; title: string; summary: string; question: string }> {
  const r = state.restore;
  if (!r.file.trim()) return { error: "Choose the backup to restore." };
  if (state.items && r.items.length === 0) return { error: "Choose at least one item to restore." };
  const target = r.create ? r.database.trim() || "postgres" : r.database.trim() || databaseName(state, connection);
  const count = state.items ? r.items.length : 0;
  const what = count ? `${count} chosen item${count === 1 ? "" : "s"}` : "the whole backup";
  const parts = [
    r.create ? `creates the database the backup names (connected to ${target} first)` : `restores into the database ${target}`,
    r.clean ? "drops each object before creating it again" : "",
    r.content === "schema" ? "only the definitions, no rows" : r.content === "data" ? "only the rows, into tables that exist" : "",
    r.singleTransaction ? "in one transaction: all of it or nothing" : "",
  ].filter(Boolean);
  const summary = `Restore ${what} of ${r.file}: ${parts.join("; ")}.`;
  const name = (connection?.name ?? "").trim() || (connection?.username ?? "").trim();
  const question =
    (environment?.protected ? `You are connected to ${environment.label}.\n\n` : "") +
    `${summary}\n\nConnection: ${name}\n\nRun the restore?`;
  const restore: RestoreOptions = {
    ...r,
    database: r.create ? target : r.database,
    items: state.items ? chosenItems(state.items, r.items) : [],
  };
  const base = r.file.split(/[\\/]/).pop() ?? r.file;
  return { restore, title: `Restore ${base} into ${r.create ? "a new database" : target}`, summary, question };
}

export function stopQuestion(job: Job): string {
  const what = job.operation === "backup" ? "backup" : "restore";
  const tail =
    job.operation === "backup"
      ? "The backup is left unfinished: do not restore it."
      : job.singleTransaction
        ? "Nothing of it stays: the transaction is rolled back."
        : "What was restored so far stays.";
  return `Stop the ${what}? ${tail}`;
}

export function eventLines(e: ToolEvent): string[] {
  if (e.kind === "started") return [`${e.tool} ${e.version}: ${e.command}`, ""];
  return [e.text];
}

export function appendLog(log: string[], lines: string[]): string[] {
  const next = log.concat(lines);
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next;
}

/** The job after its answer: state, failure and the closing lines of the log. */
export function finishJob(job: Job, outcome: ToolOutcome, resultText: string): { job: Job; notice: string | null } {
  if (outcome.cancelled) return { job: { ...job, running: false, stopping: false, state: "Stopped" }, notice: null };
  if (!outcome.success) {
    const failed = outcome.errors.length ? outcome.errors.slice(-3).join("\n") : `It ended with exit code ${outcome.exitCode}.`;
    return { job: { ...job, running: false, stopping: false, state: "Failed", failed, log: appendLog(job.log, ["", failed]) }, notice: null };
  }
  const last = `${resultText} (${outcome.seconds.toFixed(1)} s)`;
  return { job: { ...job, running: false, stopping: false, state: "Completed", log: appendLog(job.log, ["", last]) }, notice: last };
}

export function failJob(job: Job, message: string): Job {
  return { ...job, running: false, stopping: false, state: "Failed", failed: message, log: appendLog(job.log, ["", message]) };
}

export function itemLabel(i: ArchiveItem): string {
  return `${i.kind}  ${i.schema ? i.schema + "." : ""}${i.name}`;
}

export function filterItems(items: ArchiveItem[], filter: string): ArchiveItem[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return items;
  return items.filter((i) => {
    const hay = `${i.kind} ${i.schema} ${i.name}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

export function chooseAllShown(chosen: string[], shown: ArchiveItem[]): string[] {
  const have = new Set(chosen);
  return chosen.concat(shown.map((i) => i.line).filter((l) => !have.has(l) && (have.add(l), true)));
}

export function chooseNoneShown(chosen: string[], shown: ArchiveItem[]): string[] {
  const drop = new Set(shown.map((i) => i.line));
  return chosen.filter((l) => !drop.has(l));
}

export function toggleItem(chosen: string[], line: string, on: boolean): string[] {
  const rest = chosen.filter((l) => l !== line);
  return on ? [...rest, line] : rest;
}

/** The path for a directory-format backup chosen as a folder. */
export function folderTarget(folder: string, name: string): string {
  const trimmed = folder.replace(/[\\/]+$/, "");
  return `${trimmed}${folder.includes("\\") ? "\\" : "/"}${name}`;
}

export function logText(lines: string[]): string {
  return lines.map((l) => l + "\r\n").join("");
}
