// The CSV import's statements as the guard and the preview show them, and
// the texts of its result; the core runs the import itself (run_csv_import).
import { literal } from "../catalogue/quoting";
import { quoteIdentifier } from "../code/identifiers";

export interface ImportOptions {
  header: boolean;
  /** How the core reads the file: the delimiter and the encoding setting. */
  delimiter?: string;
  encoding?: string;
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

/** What the statements are built from; the core reads the rows from `path` itself. */
export interface Prepared {
  table: string;
  path: string;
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
