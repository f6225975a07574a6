// The Home page's table of recent and pinned files: kinds, order and times.
import { baseName, dirName } from "../worksheet/filing/paths";

export type FileKind = "sql" | "test" | "report" | "dashboard" | "file";

export const KIND_WORDS: Record<FileKind, string> = {
  sql: "SQL Worksheet",
  test: "Test",
  report: "Report",
  dashboard: "Dashboard",
  file: "File",
};

const OWN_KINDS: Record<string, FileKind> = { tazlotest: "test", tazloreport: "report", tazlodashboard: "dashboard" };

export const SQL_FILE_EXTENSIONS = ["sql", "pls", "plsql", "pks", "pkb", "pck", "prc", "fnc", "trg", "typ", "tps", "tpb", "vw", "ddl", "dml", "txt"];

/** The kind of a file by its extension; `sqlExtensions` adds the ones the preferences open as SQL. */
export function fileKind(path: string, sqlExtensions: readonly string[] = []): FileKind {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return "file";
  const ext = name.slice(dot + 1).toLowerCase();
  if (OWN_KINDS[ext]) return OWN_KINDS[ext];
  return SQL_FILE_EXTENSIONS.includes(ext) || sqlExtensions.includes(ext) ? "sql" : "file";
}

export interface FileRow {
  path: string;
  name: string;
  folder: string;
  kind: FileKind;
  /** Modification time; null when it could not be read, undefined until asked. */
  modifiedMs: number | null | undefined;
}

export function fileRows(paths: readonly string[], times: ReadonlyMap<string, number | null>, sqlExtensions: readonly string[] = []): FileRow[] {
  return paths.map((path) => ({ path, name: baseName(path), folder: dirName(path), kind: fileKind(path, sqlExtensions), modifiedMs: times.get(path) }));
}

export type SortColumn = "name" | "location" | "modified";
export interface FileSort {
  column: SortColumn;
  descending: boolean;
}

/** A header click: first its own direction (newest first for times), then reversed, then the list's own order. */
export function nextSort(current: FileSort | null, column: SortColumn): FileSort | null {
  const first = column === "modified";
  if (!current || current.column !== column) return { column, descending: first };
  if (current.descending === first) return { column, descending: !first };
  return null;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
const byName = (a: FileRow, b: FileRow) => collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

export function sortRows(rows: readonly FileRow[], sort: FileSort | null): FileRow[] {
  if (!sort) return [...rows];
  const sign = sort.descending ? -1 : 1;
  const timed = (r: FileRow) => typeof r.modifiedMs === "number";
  return [...rows].sort((a, b) => {
    if (sort.column === "modified") {
      // files without a time stay last in both directions
      if (timed(a) !== timed(b)) return timed(a) ? -1 : 1;
      const d = timed(a) ? (a.modifiedMs as number) - (b.modifiedMs as number) : 0;
      return sign * d || byName(a, b);
    }
    if (sort.column === "location") return sign * collator.compare(a.folder, b.folder) || byName(a, b);
    return sign * byName(a, b);
  });
}

const stamp = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

export function modifiedText(ms: number | null | undefined): string {
  return typeof ms === "number" ? stamp.format(new Date(ms)) : "";
}
