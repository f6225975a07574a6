// Save column values to files: names from a pattern, one file per row.
import { safeFileName } from "./fileNames";

const BINARY = new Set(["BLOB", "RAW", "LONG RAW", "BFILE", "BYTEA"]);

export function isBinaryBase(baseType: string | undefined): boolean {
  return BINARY.has((baseType ?? "").toUpperCase());
}

export function defaultPattern(columns: string[], column: number, binary: boolean): string {
  const other = columns.find((_, i) => i !== column);
  return `{${other ?? "n"}}${binary ? ".bin" : ".txt"}`;
}

/** {n} is the row number, {COLUMN} that row's value, anything else in braces stays as its text. */
export function nameFromPattern(pattern: string, columns: string[], row: (string | null)[], rowIndex: number): string {
  const filled = pattern.replace(/\{([^{}]*)\}/g, (_, part: string) => {
    if (part.toLowerCase() === "n") return String(rowIndex + 1);
    const c = columns.findIndex((x) => x.toLowerCase() === part.toLowerCase());
    return c >= 0 ? row[c] ?? "" : part;
  });
  const dot = filled.lastIndexOf(".");
  if (dot < 0) return safeFileName(filled);
  return safeFileName(filled.slice(0, dot)) + "." + filled.slice(dot + 1).replace(/[^A-Za-z0-9_.]/g, "");
}
