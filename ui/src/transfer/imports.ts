// The CSV import as the Object Browser starts it: the file, the wizard, the
// guard, the new table, and the jobs that run in the background with their
// progress, cancel and the disconnect guard.
import { create } from "zustand";
import type { Connection } from "../connection/model";
import { quoted } from "../catalogue/quoting";
import { literal } from "../catalogue/quoting";
import { quoteIdentifier } from "../code/identifiers";
import { createTableSql, headingsOf, parseCsv, type ColumnDesign } from "./csv";
import { failureText, preview, resultText, type ImportOptions, type Prepared, type RunResult } from "./runner";

export interface WizardOptions extends ImportOptions {
  delimiter: string;
  encoding: string;
}

export interface WizardRequest {
  connection: Connection;
  /** The existing table's name; empty for a new table. */
  table: string;
  path: string;
  options: WizardOptions;
  createTable: boolean;
  existingTables: string[];
}

export interface WizardAnswer {
  options: WizardOptions;
  mapping: (string | null)[];
  /** The file as the wizard read and parsed it with these options: not read a second time. */
  parsed?: { headings: string[]; data: string[][]; lines: number[] };
  tableName?: string;
  design?: ColumnDesign[];
}

export interface ImportJob {
  id: number;
  title: string;
  connectionId: string;
  done: number;
  total: number;
  imported: number;
  failed: number;
  state: "running" | "cancelling" | "done" | "failed";
  minimised: boolean;
  created: boolean;
  result?: RunResult;
  error?: string;
  cancel: () => void;
  ended: Promise<void>;
}

interface ImportsState {
  wizard: { request: WizardRequest; answer(a: WizardAnswer | null): void } | null;
  jobs: ImportJob[];
}

export const useImports = create<ImportsState>(() => ({ wizard: null, jobs: [] }));

export function askWizard(request: WizardRequest): Promise<WizardAnswer | null> {
  return new Promise((resolve) =>
    useImports.setState({
      wizard: {
        request,
        answer: (a) => {
          resolve(a);
          // closed in the next task: the import's call goes out first, and
          // the core works while the page takes the wizard down
          setTimeout(() => {
            if (useImports.getState().wizard?.request === request) useImports.setState({ wizard: null });
          }, 0);
        },
      },
    }),
  );
}

function patchJob(id: number, change: Partial<ImportJob>): void {
  useImports.setState((s) => ({ jobs: s.jobs.map((j) => (j.id === id ? { ...j, ...change } : j)) }));
}

let counter = 0;

export function percentOf(j: { done: number; total: number }): number {
  return j.total ? Math.min(100, Math.round((j.done / j.total) * 100)) : 0;
}

export function cancelJob(id: number): void {
  const j = useImports.getState().jobs.find((x) => x.id === id);
  if (!j || j.state !== "running") return;
  patchJob(id, { state: "cancelling" });
  j.cancel();
}

export function minimise(id: number, on: boolean): void {
  patchJob(id, { minimised: on });
}

export function closeJob(id: number): void {
  useImports.setState((s) => ({ jobs: s.jobs.filter((j) => j.id !== id || j.state === "running" || j.state === "cancelling") }));
}

export function runningImports(connectionId: string): { title: string }[] {
  return useImports.getState().jobs.filter((j) => j.connectionId === connectionId && (j.state === "running" || j.state === "cancelling"));
}

export async function stopImports(connectionId: string): Promise<void> {
  const mine = useImports.getState().jobs.filter((j) => j.connectionId === connectionId && (j.state === "running" || j.state === "cancelling"));
  for (const j of mine) cancelJob(j.id);
  await Promise.all(mine.map((j) => j.ended));
}

export interface ImportDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  pref(key: string, connectionId: string): unknown;
  openDialog(o: { title?: string; defaultPath?: string; filters?: { name: string; extensions: string[] }[] }): Promise<string | string[] | null>;
  guard(c: Connection, sql: string): Promise<boolean>;
  setStatus(text: string): void;
  error(e: unknown): void;
  reloadTables(c: Connection): void;
  now(): number;
  /** A progress channel for one call (the `events` argument). */
  channel<T>(onRecord: (record: T) => void): { close(): void };
}

export function importOptions(pref: (k: string) => unknown): WizardOptions {
  const num = (k: string, d: number, min: number) => {
    const v = Number(pref(k));
    return Number.isFinite(v) ? Math.max(min, Math.floor(v)) : d;
  };
  const delimiter = String(pref("data.import.csv.delimiter") ?? ",");
  return {
    header: pref("data.import.csv.header") !== false,
    delimiter: delimiter === "\\t" ? "\t" : delimiter || ",",
    nullText: String(pref("data.import.nullText") ?? ""),
    encoding: String(pref("data.import.encoding") ?? "utf8"),
    dateFormat: String(pref("data.import.dateFormat") ?? "YYYY-MM-DD"),
    batchSize: num("data.import.batchSize", 500, 1),
    commitInterval: num("data.import.commitInterval", 0, 0),
    stopOnError: pref("data.import.stopOnError") !== false,
  };
}

/** The file reader's name for the setting (none: its own recognition), the same in the core's import. */
export function readEncoding(setting: string): string | undefined {
  return setting === "ansi" ? "ansi" : setting === "utf8" || setting === "utf8bom" ? "utf8" : undefined;
}

type Rows = { results: { rows: (string | null)[][]; affectedRows?: number | null }[] };

/** The existing table's columns: name and type text, in order. */
export async function tableColumns(call: ImportDeps["call"], c: Connection, table: string): Promise<[string, string][]> {
  const sql =
    "select a.attname, format_type(a.atttypid, a.atttypmod) from pg_attribute a where a.attrelid = to_regclass(" +
    literal(quoteIdentifier(table)) +
    ") and a.attnum > 0 and not a.attisdropped order by a.attnum";
  const r = (await call("execute_query", { connection: c, sql, binds: {}, maxRows: 20000 })) as Rows;
  return (r.results[0]?.rows ?? []).map((x) => [x[0] ?? "", x[1] ?? ""]);
}

/** The rows and statements of one import. */
export async function prepare(
  deps: ImportDeps,
  c: Connection,
  table: string,
  path: string,
  options: WizardOptions,
  mapping: (string | null)[],
  newTypes?: [string, string][],
  read?: WizardAnswer["parsed"],
): Promise<Prepared> {
  if (!read) {
    const file = (await deps.call("read_source_file", { path, encoding: readEncoding(options.encoding) })) as { content: string };
    read = headingsOf(parseCsv(file.content ?? "", options.delimiter), options.header);
  }
  const { headings, data, lines } = read;
  if (!data.length) throw new Error("The CSV file has no data rows.");
  let columns: [string, string][] = newTypes ?? [];
  if (!newTypes) columns = await tableColumns(deps.call, c, table.replace(/^"|"$/g, "").replace(/""/g, '"')).catch(() => []); // handled: a column list that cannot be read gives no types to convert to
  const typeOf = new Map(columns.map(([n, t]) => [n.toLowerCase(), t.toLowerCase()]));
  const targets = mapping.length
    ? mapping.flatMap((name, index) => (name ? [{ index, name }] : []))
    : options.header
      ? headings.map((h, index) => ({ index, name: h.trim() }))
      : [];
  if ((mapping.length || options.header) && !targets.length) throw new Error("Choose at least one column to import.");
  const types = targets.length ? targets.map((t) => typeOf.get(t.name.toLowerCase()) ?? "") : columns.map(([, t]) => t.toLowerCase());
  return { table, path, targets, types, rows: data, lines, options };
}

/** The Object Browser's Import Data… (a table) and Import Data into New Table… (the group). */
export async function importCsv(deps: ImportDeps, c: Connection, existing: { table: string } | { existingTables: string[] }): Promise<void> {
  try {
    const folder = String(deps.pref("files.directory.imports", c.id) ?? "").trim().replace(/\/+$/, "");
    const picked = await deps.openDialog({
      title: "Import Data",
      defaultPath: folder || undefined,
      filters: [{ name: "Delimited text (CSV, TSV, TXT)", extensions: ["csv", "tsv", "txt"] }],
    });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    const createTable = !("table" in existing);
    const request: WizardRequest = {
      connection: c,
      table: "table" in existing ? existing.table : "",
      path,
      options: importOptions((k) => deps.pref(k, c.id)),
      createTable,
      existingTables: "existingTables" in existing ? existing.existingTables : [],
    };
    const answer = await askWizard(request);
    if (!answer) return;
    const name = createTable ? answer.tableName! : existing && "table" in existing ? existing.table : "";
    const table = createTable ? name : quoted(name);
    const design = (answer.design ?? []).filter((d) => d.include);
    deps.setStatus(`Reading ${path}…`);
    const newTypes = createTable ? design.map((d) => [d.name, d.type === "varchar" ? "varchar" : d.type] as [string, string]) : undefined;
    const p = await prepare(deps, c, table, path, answer.options, answer.mapping, newTypes, answer.parsed);
    const create = createTable ? createTableSql(name, answer.design ?? []) : "";
    const shown = createTable ? `${create};\n${preview(p)}` : preview(p);
    if (!(await deps.guard(c, shown))) return deps.setStatus("Import cancelled");
    deps.setStatus(`Importing into ${name}…`);
    // the core makes the table in the import's own session, just before the rows
    const result = await startJob(deps, c, name, p, createTable, create);
    deps.setStatus(result);
  } catch (e) {
    if (e instanceof CreateFailure) deps.error(`The table ${e.table} could not be created, so nothing was imported.\n\n${e.message}`);
    else deps.error(e);
    deps.setStatus("Import failed");
  }
}

/** A failed import: its error, with the result as far as it got. */
export class ImportFailure extends Error {
  constructor(message: string, readonly result: RunResult) {
    super(message);
  }
}

/** The table the import was to make could not be made: nothing was imported, no job is left. */
export class CreateFailure extends Error {
  constructor(message: string, readonly table: string) {
    super(message);
  }
}

/**
 * Starts one background job; answers its result text when it ends. With
 * `create` the core first makes the table (the table list is read again once
 * it is there); a failure of that rejects with a CreateFailure.
 */
export function startJob(deps: ImportDeps, c: Connection, title: string, p: Prepared, created: boolean, create = ""): Promise<string> {
  const id = ++counter;
  const sessionId = `${c.id}:import-${deps.now().toString(36)}`;
  let end!: () => void;
  const ended = new Promise<void>((r) => (end = r));
  const job: ImportJob = {
    id, title, connectionId: c.id, done: 0, total: p.rows.length, imported: 0, failed: 0, state: "running", minimised: false, created,
    cancel: () => void deps.call("cancel_csv_import", { importId: sessionId }).catch(() => undefined), // an import that has ended has nothing to cancel
    ended,
  };
  useImports.setState((s) => ({ jobs: [...s.jobs, job] }));
  let last = 0;
  let listed = !create;
  // the core's first progress comes once the table is made
  const listTable = () => {
    if (listed) return;
    listed = true;
    deps.reloadTables(c);
  };
  const events = deps.channel<{ kind: string; processed: number; total: number; imported: number; failed: number }>((e) => {
    listTable();
    const j = useImports.getState().jobs.find((x) => x.id === id);
    if (e.kind !== "progress" || !j || j.state !== "running") return;
    const now = deps.now();
    if (e.processed !== e.total && now - last < 100) return;
    last = now;
    patchJob(id, { done: e.processed, total: e.total, imported: e.imported, failed: e.failed });
  });
  // the core reads the file, runs the batches, savepoints, retries and commits, and closes the session
  const work = (deps.call("run_csv_import", {
    connection: c, sessionId, importId: sessionId, events,
    import: { table: p.table, create, targets: p.targets, types: p.types, path: p.path, total: p.rows.length, options: p.options },
  }) as Promise<{ result: RunResult; error: string | null; createError?: string }>)
    .then((answer) => {
      if (answer.createError != null) throw new CreateFailure(answer.createError, title);
      listTable();
      if (answer.error != null) throw new ImportFailure(answer.error, answer.result);
      return answer.result;
    })
    .finally(() => events.close());
  return work.then(
    (result) => {
      patchJob(id, { state: "done", result, imported: result.imported, failed: result.failed.length, minimised: false });
      return resultText(result, title);
    },
    (e) => {
      if (e instanceof CreateFailure) {
        useImports.setState((s) => ({ jobs: s.jobs.filter((j) => j.id !== id) }));
        throw e;
      }
      const error = e instanceof ImportFailure ? e.message : String(e);
      patchJob(id, { state: "failed", error, result: e instanceof ImportFailure ? e.result : undefined, minimised: false });
      return failureText(title, error);
    },
  ).finally(() => end());
}
