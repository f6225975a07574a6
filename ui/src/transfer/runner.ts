// The CSV import runner: the file's rows as INSERT statements, run in
// batches under a savepoint in one transaction (or one per commit interval),
// a failing batch retried row by row, cancel decided by the job's own flag.
import { literal } from "../catalogue/quoting";
import { quoteIdentifier } from "../code/identifiers";

export interface ImportOptions {
  header: boolean;
  nullText: string;
  dateFormat: string;
  batchSize: number;
  commitInterval: number;
  stopOnError: boolean;
}

export interface Target {
  index: number;
  name: string;
}

/** What the statements are built from. */
export interface Prepared {
  table: string;
  targets: Target[];
  /** The type of each target (by position without targets), lower case. */
  types: string[];
  rows: string[][];
  lines: number[];
  options: ImportOptions;
}

export interface RunResult {
  imported: number;
  total: number;
  failed: { row: number; error: string }[];
  rolledBack: number;
  tableRows: number | null;
  cancelled?: boolean;
  stoppedAt?: number;
}

function value(cell: string | undefined, type: string, o: ImportOptions): string {
  if (isNull(cell, o)) return "NULL";
  if (o.dateFormat) {
    if (type === "date") return `to_date(${literal(cell!)}, ${literal(o.dateFormat)})`;
    if (type.startsWith("timestamp")) {
      const plain = type === "timestamp" || type.includes("without time zone");
      return `to_timestamp(${literal(cell!)}, ${literal(o.dateFormat)})${plain ? "::timestamp" : ""}`;
    }
  }
  return literal(cell!);
}

function isNull(cell: string | undefined, o: ImportOptions): boolean {
  return cell == null || cell === "" || (o.nullText !== "" && cell === o.nullText);
}

function values(p: Prepared, row: string[]): string[] {
  if (p.targets.length) return p.targets.map((t, i) => value(row[t.index], p.types[i] ?? "", p.options));
  return row.map((cell, i) => value(cell, p.types[i] ?? "", p.options));
}

function head(p: Prepared): string {
  const cols = p.targets.length ? ` (${p.targets.map((t) => quoteIdentifier(t.name)).join(", ")})` : "";
  return `INSERT INTO ${p.table}${cols} VALUES `;
}

/** A row's statement with its cells as literals: what the guard and the preview show. */
export function rowStatement(p: Prepared, row: string[]): string {
  return `${head(p)}(${values(p, row).join(", ")})`;
}

/** The literal form of a batch (one multi-row INSERT); without a column list shorter rows take DEFAULT. */
export function batchStatement(p: Prepared, rows: string[][]): string {
  const all = rows.map((r) => values(p, r));
  let width = 0;
  for (const v of all) if (v.length > width) width = v.length;
  const padded = all.map((v) => (v.length < width ? v.concat(Array(width - v.length).fill("DEFAULT")) : v));
  return `${head(p)}${padded.map((v) => `(${v.join(", ")})`).join(",\n")}`;
}

export function preview(p: Prepared): string {
  return p.rows.length ? `${rowStatement(p, p.rows[0]!)};\nCOMMIT;` : "";
}

/** A statement whose cells travel as bound values ($1, $2, …), never as SQL text. */
export interface Bound {
  sql: string;
  params: (string | null)[];
}

/** The protocol counts a statement's bound values in 16 bits. */
export const MAX_PARAMS = 65535;

/** Builds the bound statements of an import; equal shapes share one text. */
export class Statements {
  private readonly head: string;
  private readonly cells: ((n: number) => string)[];
  private readonly texts = new Map<string, string>();

  constructor(private readonly p: Prepared) {
    this.head = head(p);
    const o = p.options;
    const format = o.dateFormat ? literal(o.dateFormat) : "";
    const cell = (type: string) => {
      if (format && type === "date") return (n: number) => `to_date($${n}, ${format})`;
      if (format && type.startsWith("timestamp")) {
        const cast = type === "timestamp" || type.includes("without time zone") ? "::timestamp" : "";
        return (n: number) => `to_timestamp($${n}, ${format})${cast}`;
      }
      return (n: number) => `$${n}`;
    };
    const width = p.targets.length || p.types.length;
    this.cells = Array.from({ length: width }, (_, i) => cell(p.types[i] ?? ""));
  }

  private placeholder(i: number, n: number): string {
    return (this.cells[i] ?? ((k: number) => `$${k}`))(n);
  }

  /** The values a row sends, in column order. */
  private rowParams(row: string[]): (string | null)[] {
    const o = this.p.options;
    const pick = (c: string | undefined) => (isNull(c, o) ? null : c!);
    return this.p.targets.length ? this.p.targets.map((t) => pick(row[t.index])) : row.map(pick);
  }

  /** The rows as INSERTs of at most MAX_PARAMS values each; without a column list shorter rows take DEFAULT. */
  batch(rows: string[][]): Bound[] {
    const per = rows.map((r) => this.rowParams(r));
    let width = 1;
    for (const v of per) if (v.length > width) width = v.length;
    const step = Math.max(1, Math.floor(MAX_PARAMS / width));
    const out: Bound[] = [];
    for (let at = 0; at < per.length; at += step) out.push(this.statement(per.slice(at, at + step), width));
    return out;
  }

  row(row: string[]): Bound {
    const v = this.rowParams(row);
    return this.statement([v], v.length);
  }

  private statement(rows: (string | null)[][], width: number): Bound {
    const params: (string | null)[] = [];
    let uniform = true;
    for (const v of rows) {
      if (v.length !== width) uniform = false;
      for (const x of v) params.push(x);
    }
    const key = uniform ? `${rows.length}x${width}` : "";
    let sql = key ? this.texts.get(key) : undefined;
    if (sql == null) {
      let n = 0;
      const tuples = rows.map((v) => {
        const parts: string[] = [];
        for (let i = 0; i < width; i++) parts.push(i < v.length ? this.placeholder(i, ++n) : "DEFAULT");
        return `(${parts.join(", ")})`;
      });
      sql = `${this.head}${tuples.join(",\n")}`;
      if (key) this.texts.set(key, sql);
    }
    return { sql, params };
  }
}

export interface RunnerDeps {
  /** Runs SQL on the import's session, the values bound to its last statement; answers the affected rows, or throws the error text. */
  execute(sql: string, params?: (string | null)[]): Promise<number>;
  /** The first value of a query's first row. */
  scalar(sql: string): Promise<string | null>;
  close(): Promise<void>;
  cancelled(): boolean;
  progress(p: { processed: number; total: number; imported: number; failed: number }): void;
}

function text(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export class ImportFailure extends Error {
  constructor(message: string, readonly result: RunResult) {
    super(message);
  }
}

/** Runs the prepared rows; a failed BEGIN, SAVEPOINT or COMMIT throws an ImportFailure after the count and the close. */
export async function runImport(p: Prepared, d: RunnerDeps): Promise<RunResult> {
  const total = p.rows.length;
  const o = p.options;
  const r: RunResult = { imported: 0, total, failed: [], rolledBack: 0, tableRows: null };
  const statements = new Statements(p);
  let pending = 0;
  let sinceCommit = 0;
  let processed = 0;
  const report = () => d.progress({ processed, total, imported: r.imported, failed: r.failed.length });
  const rollback = async () => {
    await d.execute("ROLLBACK").catch(() => 0); // the first failure is the one reported; a failed rollback ends the transaction too
    r.rolledBack = pending;
    r.imported -= pending;
    pending = 0;
  };
  let failure: unknown = null;
  try {
    report();
    await d.execute("BEGIN");
    let at = 0;
    let ended = false;
    while (at < total && !ended) {
      if (d.cancelled()) {
        r.cancelled = true;
        await rollback();
        ended = true;
        break;
      }
      const size = o.commitInterval > 0 ? Math.min(o.batchSize, o.commitInterval - sinceCommit) : o.batchSize;
      const batch = p.rows.slice(at, at + size);
      sinceCommit += batch.length;
      try {
        // the savepoint goes in the batch's own round trip; a batch of more
        // values than one statement takes runs as several in the same savepoint
        let n = 0;
        const parts = statements.batch(batch);
        for (let k = 0; k < parts.length; k++) {
          const s = parts[k]!;
          n += await d.execute(k === 0 ? `SAVEPOINT tazlo_import_batch;\n${s.sql}` : s.sql, s.params);
        }
        r.imported += n;
        pending += n;
      } catch (e) {
        const batchError = text(e);
        // a statement time-out is a failing batch: only the job's flag cancels
        if (d.cancelled()) {
          r.cancelled = true;
          await rollback();
          ended = true;
          break;
        }
        await d.execute("ROLLBACK TO SAVEPOINT tazlo_import_batch");
        for (let k = 0; k < batch.length; k++) {
          try {
            const one = statements.row(batch[k]!);
            const n = await d.execute(`SAVEPOINT tazlo_import_batch;\n${one.sql}`, one.params);
            r.imported += n;
            pending += n;
          } catch (rowError) {
            if (d.cancelled()) {
              r.cancelled = true;
              await rollback();
              ended = true;
              break;
            }
            await d.execute("ROLLBACK TO SAVEPOINT tazlo_import_batch");
            const line = p.lines[at + k] ?? at + k + 1 + (o.header ? 1 : 0);
            r.failed.push({ row: line, error: text(rowError) || batchError });
            if (o.stopOnError) {
              r.stoppedAt = line;
              await rollback();
              ended = true;
              break;
            }
          }
        }
        if (ended) break;
      }
      at += batch.length;
      processed += batch.length;
      report();
      if (o.commitInterval > 0 && sinceCommit >= o.commitInterval) {
        await d.execute("COMMIT");
        await d.execute("BEGIN");
        pending = 0;
        sinceCommit = 0;
      }
    }
    if (!ended) {
      if (d.cancelled()) {
        r.cancelled = true;
        await rollback();
      } else {
        await d.execute("COMMIT");
        pending = 0;
      }
    }
  } catch (e) {
    failure = e;
  }
  try {
    const v = await d.scalar(`SELECT COUNT(*) FROM ${p.table}`);
    const n = v == null ? NaN : Number(v);
    r.tableRows = Number.isFinite(n) ? n : null;
  } catch {
    r.tableRows = null;
  }
  await d.close().catch(() => undefined); // the session may be closed already: nothing is left to undo
  if (failure) throw new ImportFailure(text(failure), r);
  return r;
}

export function rowText(n: number): string {
  return `${n.toLocaleString("en-US")} row${n === 1 ? "" : "s"}`;
}

const was = (n: number) => (n === 1 ? "was" : "were");

export function resultText(r: RunResult, title: string): string {
  if (r.cancelled)
    return `Import cancelled. ${rowText(r.imported)} ${was(r.imported)} committed before; ${rowText(r.rolledBack)} ${was(r.rolledBack)} rolled back.`;
  if (r.stoppedAt != null)
    return (
      `Import stopped at line ${r.stoppedAt} because that row failed (Preferences › Data › CSV import › Stop on error). ` +
      (r.imported > 0 ? `${rowText(r.imported)} committed before stay in the table; ` : "Nothing was saved: ") +
      `${rowText(r.rolledBack)} ${was(r.rolledBack)} rolled back.`
    );
  const failed = r.failed.length;
  return `Imported ${r.imported.toLocaleString("en-US")} of ${rowText(r.total)} into ${title}${failed ? `; ${rowText(failed)} failed and ${was(failed)} skipped` : ""}.`;
}

export function failureText(title: string, error?: string): string {
  return `The import into ${title} failed${error ? `: ${error}` : ""}. Rows after the last commit were not saved.`;
}
