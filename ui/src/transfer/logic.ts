// What the Export/Import Tables window decides without touching the screen:
// its start state and title, the catalogue statements, the checks before a
// start, the requests, the file-to-table guess, the progress events and the
// texts of a job.
import { literal } from "../catalogue/quoting";

export type Operation = "export" | "import";
export type ImportMethod = "copy" | "script";
export type Mode = "tables" | "schemas";
export type FormatName = "csv" | "text" | "binary";

export interface TransferStart {
  operation?: Operation;
  mode?: Mode;
  owner?: string;
  tables?: string[];
}

export interface CopyFormat {
  format: FormatName;
  header: boolean;
  delimiter: string;
  nullText: string | null;
  quote: string;
  encoding: string;
}

export interface FileItem {
  path: string;
  /** "schema.name", or empty until chosen. */
  table: string;
}

export interface TableRef {
  schema: string;
  name: string;
}

export interface JobDisplay {
  running: boolean;
  stopping: boolean;
  percent: number;
  errors: number;
  state: string;
  log: string[];
  current: string;
  bytes: number;
  title: string;
  operation: Operation;
  method: ImportMethod;
  jobId: string;
  failed?: string;
}

export interface ScriptOptions {
  stopOnError: boolean;
  commitAtEnd: boolean;
}

export interface TransferState {
  operation: Operation;
  importMethod: ImportMethod;
  mode: Mode;
  schema: string;
  tables: string[];
  schemas: string[];
  exportFormat: CopyFormat;
  importFormat: CopyFormat;
  where: string;
  folder: string;
  files: FileItem[];
  targetSchema: string;
  columnsFromHeader: boolean;
  truncate: boolean;
  lists: { schemas: string[]; current: string; cut: boolean } | null;
  tablesOf: Record<string, string[]>;
  tablesCut: Record<string, boolean>;
  importable: TableRef[] | null;
  tableFilter: string;
  run: JobDisplay | null;
  message: string;
  scriptOptions: ScriptOptions;
  scriptPath: string;
}

export const LOG_LIMIT = 5000;
export const SCHEMA_LIMIT = 100000;
export const TABLE_LIMIT = 20000;
export const HELP_TOPIC = "export-import-tables";

export const FORMATS: { value: FormatName; label: string; note: string }[] = [
  { value: "csv", label: "CSV", note: "Comma-separated values, read by spreadsheets and most tools. Values with the delimiter, quotes or line breaks are quoted." },
  { value: "text", label: "Text", note: "PostgreSQL's text format: values separated by tabs, NULL written \\N, special characters escaped with a backslash." },
  { value: "binary", label: "Binary", note: "PostgreSQL's binary format: the fastest, read only by PostgreSQL, into columns of the same types." },
];

export const ENCODINGS: { value: string; label: string }[] = [
  { value: "", label: "UTF-8" },
  { value: "WIN1252", label: "Windows-1252 (Western European)" },
  { value: "LATIN1", label: "ISO-8859-1 (Latin-1)" },
  { value: "LATIN9", label: "ISO-8859-15 (Latin-9)" },
  { value: "WIN1250", label: "Windows-1250 (Central European)" },
  { value: "WIN1251", label: "Windows-1251 (Cyrillic)" },
  { value: "WIN1256", label: "Windows-1256 (Arabic)" },
  { value: "SJIS", label: "Shift JIS" },
  { value: "GBK", label: "GBK (Chinese)" },
];

export const SCHEMAS_SQL =
  "select n.nspname, current_schema() from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1";

const EXPORT_KINDS = "'r', 'p', 'v', 'm', 'f'";
const IMPORT_KINDS = "'r', 'p', 'f'";

/** The tables of some schemas; `page` reads them by pages of `limit` rows. */
export function tablesSql(schemas: string[], operation: Operation, page?: { limit: number; offset: number }): string {
  const list = schemas.map(literal).join(", ");
  const kinds = operation === "export" ? EXPORT_KINDS : IMPORT_KINDS;
  const base =
    "select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname in (" +
    list +
    ") and c.relkind in (" +
    kinds +
    ") and not c.relispartition order by 1, 2";
  return page ? `${base} limit ${page.limit} offset ${page.offset}` : base;
}

export function defaultFormat(): CopyFormat {
  return { format: "csv", header: true, delimiter: "", nullText: null, quote: "", encoding: "" };
}

export function initialState(start: TransferStart = {}): TransferState {
  const tables = start.tables ?? [];
  return {
    operation: start.operation ?? "export",
    importMethod: "copy",
    mode: tables.length || start.mode === "tables" ? "tables" : start.mode === "schemas" ? "schemas" : "tables",
    schema: start.owner ?? "",
    tables: [...tables],
    schemas: start.owner ? [start.owner] : [],
    exportFormat: defaultFormat(),
    importFormat: defaultFormat(),
    where: "",
    folder: "",
    files: [],
    targetSchema: "",
    columnsFromHeader: true,
    truncate: false,
    lists: null,
    tablesOf: {},
    tablesCut: {},
    importable: null,
    tableFilter: "",
    run: null,
    message: "",
    scriptOptions: { stopOnError: true, commitAtEnd: true },
    scriptPath: "",
  };
}

export function windowTitle(start: TransferStart): string {
  const head = start.operation === "import" ? "Import Tables" : "Export Tables";
  const tables = start.tables ?? [];
  if (tables.length === 1) return `${head}: ${tables[0]}`;
  if (tables.length > 1) return `${head}: ${tables.length} tables`;
  if (start.mode === "schemas" && start.owner) return `${head}: ${start.owner}`;
  return head;
}

/** "1 file", "1,200 rows". */
export function countText(n: number, word: string): string {
  return `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} bytes`;
  const units = ["kB", "MB", "GB", "TB"];
  let v = bytes / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${v.toFixed(1)} ${units[i]}`;
}

/** The file name the core gives a table's file. */
export function fileName(schema: string, name: string, format: FormatName): string {
  const ext = format === "csv" ? "csv" : format === "text" ? "txt" : "bin";
  const safe = (s: string) => s.replace(/[/\\:*?"<>|\u0000-\u001f]/g, "_");
  return `${safe(schema)}.${safe(name)}.${ext}`;
}

export function formatCheck(f: CopyFormat): string | null {
  if (f.format === "binary") return null;
  if (f.header && f.format !== "csv") return "A header line is for CSV files.";
  if (f.delimiter !== "" && f.delimiter !== "\\t" && [...f.delimiter].length !== 1) return "The delimiter must be one character (\\t for a tab).";
  if (f.format === "csv" && f.quote !== "" && [...f.quote].length !== 1) return "The quote must be one character.";
  return null;
}

export function whereCheck(where: string): string | null {
  return /;\s*\S/.test(where.trim()) ? "The WHERE clause must be a single condition." : null;
}

/** A format as sent: a delimiter written \t becomes a tab. */
export function requestFormat(f: CopyFormat): CopyFormat {
  return { ...f, delimiter: f.delimiter === "\\t" ? "\t" : f.delimiter };
}

/** A format change: anything but CSV has no header. */
export function withFormat(f: CopyFormat, format: FormatName): CopyFormat {
  return { ...f, format, header: format === "csv" ? f.header : false };
}

export function filterTables(names: string[], filter: string): string[] {
  const f = filter.trim().toLowerCase();
  return f ? names.filter((n) => n.toLowerCase().includes(f)) : names;
}

export function baseName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

const EXTENSIONS = /\.(csv|txt|tsv|bin|dat|copy)$/i;

/** The importable table a file goes into, "schema.name", or empty. */
export function guessTable(path: string, targetSchema: string, importable: TableRef[]): string {
  const rest = baseName(path).replace(EXTENSIONS, "");
  const find = (schema: string, name: string) => {
    const exact = importable.find((t) => t.schema === schema && t.name === name);
    if (exact) return exact;
    const s = schema.toLowerCase();
    const n = name.toLowerCase();
    return importable.find((t) => t.schema.toLowerCase() === s && t.name.toLowerCase() === n);
  };
  const dot = rest.indexOf(".", 1);
  let found = dot > 0 ? find(rest.slice(0, dot), rest.slice(dot + 1)) : undefined;
  if (!found) found = find(targetSchema, rest);
  return found ? `${found.schema}.${found.name}` : "";
}

/** The import format suggested by a first file's extension. */
export function formatOfFile(path: string, f: CopyFormat): CopyFormat {
  const ext = (baseName(path).match(/\.([^.]*)$/)?.[1] ?? "").toLowerCase();
  const format: FormatName = ext === "bin" ? "binary" : ext === "txt" || ext === "tsv" ? "text" : "csv";
  return withFormat(f, format);
}

/** New files added after the listed ones, each with its guessed table. */
export function addFiles(s: TransferState, paths: string[]): Partial<TransferState> {
  const known = new Set(s.files.map((f) => f.path));
  const fresh = paths.filter((p, i) => !known.has(p) && paths.indexOf(p) === i);
  if (!fresh.length) return {};
  const files = s.files.concat(fresh.map((path) => ({ path, table: guessTable(path, s.targetSchema, s.importable ?? []) })));
  return s.files.length ? { files } : { files, importFormat: formatOfFile(fresh[0]!, s.importFormat) };
}

/** "schema.name" split at its first dot. */
export function splitTable(entry: string): TableRef {
  const dot = entry.indexOf(".");
  return dot < 0 ? { schema: "", name: entry } : { schema: entry.slice(0, dot), name: entry.slice(dot + 1) };
}

export interface ImportPlan {
  items: { path: string; table: TableRef; columns: string[] }[];
  tables: string[];
  question: string | null;
  /** What the import does, for the production guard's question. */
  details: string;
  title: string;
}

/** What a COPY import sends and asks, or the first problem. */
export function importPlan(
  s: TransferState,
  environment: { label: string; protected: boolean } | null,
  target: string,
): ImportPlan | { error: string } {
  if (!s.files.length) return { error: "Choose the files to import." };
  const missing = s.files.find((f) => !f.table);
  if (missing) return { error: `Choose the table ${baseName(missing.path)} goes into.` };
  const bad = formatCheck(s.importFormat);
  if (bad) return { error: bad };
  const tables = [...new Set(s.files.map((f) => f.table))];
  let question: string | null = null;
  let details = `Import ${countText(s.files.length, "file")} into ${tables.join(", ")}.`;
  if (s.truncate) details += `\n\n${tables.length === 1 ? `${tables[0]} is` : `${countText(tables.length, "table")} are`} emptied (TRUNCATE) first.`;
  if (environment?.protected || s.truncate) {
    const q = environment?.protected ? `You are connected to ${environment.label}.\n\n` : "";
    question = `${q}${details}\n\nTarget: ${target}\n\nRun the import?`;
  }
  return {
    items: s.files.map((f) => ({ path: f.path, table: splitTable(f.table), columns: [] })),
    tables,
    question,
    details,
    title: `Import ${countText(s.files.length, "file")} with COPY`,
  };
}

/** "name (user)", or the user alone. */
export function targetText(c: { name?: string | null; username?: string | null } | null): string {
  const name = (c?.name ?? "").trim();
  const user = (c?.username ?? "").trim();
  if (!name) return user;
  return user ? `${name} (${user})` : name;
}

export function startJob(title: string, jobId: string, operation: Operation, method: ImportMethod): JobDisplay {
  return { running: true, stopping: false, percent: 0, errors: 0, state: "Starting", log: [title], current: "", bytes: 0, title, operation, method, jobId };
}

export function appendLog(log: string[], lines: string[]): string[] {
  const next = log.concat(lines);
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next;
}

export type CopyEvent =
  | { kind: "table"; index: number; count: number; schema: string; name: string; file?: string }
  | { kind: "bytes"; done: number; total: number }
  | { kind: "log"; lines: string[] };

/** One event of the job's channel applied to the display. */
export function applyEvent(j: JobDisplay, e: CopyEvent): JobDisplay {
  switch (e.kind) {
    case "log":
      return { ...j, log: appendLog(j.log, e.lines) };
    case "table":
      return {
        ...j,
        current: `${e.schema}.${e.name}`,
        bytes: 0,
        state: `Table ${e.index} of ${e.count}`,
        percent: e.count > 0 ? ((e.index - 1) / e.count) * 100 : 0,
      };
    case "bytes": {
      const m = /^Table (\d+) of (\d+)$/.exec(j.state);
      if (m && e.total > 0) {
        const i = Number(m[1]);
        const n = Number(m[2]);
        return { ...j, bytes: e.done, percent: ((i - 1 + Math.min(1, e.done / e.total)) / n) * 100 };
      }
      return { ...j, bytes: e.done };
    }
    default:
      return j;
  }
}

export interface CopyOutcome {
  tables: number;
  rows: number;
  bytes: number;
  cancelled: boolean;
}

export function endJob(j: JobDisplay, state: string, lines: string[] = [], percent?: number): JobDisplay {
  return { ...j, running: false, stopping: false, state, percent: percent ?? j.percent, log: appendLog(j.log, lines) };
}

export function stopQuestion(j: JobDisplay): string {
  const tail =
    j.operation === "export"
      ? "The file being written is not kept; files written already stay."
      : j.method === "script"
        ? "What was not committed yet is rolled back."
        : "Nothing is imported: the transaction is rolled back.";
  return `Stop the ${j.operation}? ${tail}`;
}

export function logText(lines: string[]): string {
  return lines.map((l) => l + "\r\n").join("");
}

export function noteLine(s: TransferState): string {
  if (s.operation === "export")
    return "PostgreSQL's COPY writes each table to a file on this computer (schema.table.csv), all tables as they were at one moment. The rows stream from the server: large tables need no memory here.";
  if (s.importMethod === "script") return "Runs a script of statements (INSERTs, or anything else) in a session of its own.";
  return "PostgreSQL's COPY loads files from this computer into tables, all of them in one transaction: if one row fails, nothing is imported, and the error names its line.";
}

export function toggleIn(list: string[], value: string, on: boolean): string[] {
  return on ? [...list.filter((x) => x !== value), value] : list.filter((x) => x !== value);
}
