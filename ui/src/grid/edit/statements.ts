// Validation of pending changes and the single-row statements that post
// them, with every value a bind.
import type { ColumnMeta, ResultTab } from "../types";
import { fetchedValue } from "./pending";
import type { EditState, PendingChange } from "./types";

type Result = Pick<ResultTab, "rows" | "nulls" | "partial" | "iso" | "columns" | "columnMeta">;

export const quoteIdent = (name: string) => '"' + name.replace(/"/g, '""') + '"';

export function tableName(e: Pick<EditState, "owner" | "table">): string {
  return `${quoteIdent(e.owner)}.${quoteIdent(e.table)}`;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

const NUMBER_RE = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

function isNumberColumn(meta: ColumnMeta | undefined): boolean {
  const b = meta?.baseType?.toUpperCase();
  return b === "NUMBER" || b === "INTEGER";
}

function normalNumber(v: string, separator: string): string {
  return separator === "." ? v : v.split(separator).join(".");
}

/** The problems of the inserts and updates, as "Row {n}: …" lines; rows count from 1. */
export function validate(r: Result, e: EditState, pending: PendingChange[], separator = "."): string[] {
  const out: string[] = [];
  for (const p of pending) {
    if (p.kind === "delete") continue;
    const cols = new Set(Object.keys(p.values).map(Number));
    if (p.kind === "insert") for (const c of e.required) cols.add(c);
    for (const col of [...cols].sort((a, b) => a - b)) {
      if (!(col in e.writable)) continue;
      const name = r.columns[col];
      const meta = r.columnMeta?.[col];
      const v = col in p.values ? p.values[col] : null;
      const problem = (m: string) => out.push(`Row ${p.row + 1}: ${m}`);
      if (v === null || v === "") {
        if (e.required.includes(col)) problem(`${name} is required (NOT NULL).`);
        continue;
      }
      if (isNumberColumn(meta)) {
        const n = normalNumber(v.trim(), separator);
        if (!NUMBER_RE.test(n)) { problem(`${name}: "${v}" is not a number.`); continue; }
        if (meta?.precision && meta.precision > 0) {
          const whole = n.replace(/^[+-]/, "").split(/[.eE]/)[0].replace(/^0+/, "");
          if (whole.length > meta.precision - (meta.scale ?? 0)) problem(`${name}: too many digits for ${meta.dataType}.`);
        }
      } else if (meta?.baseType?.toUpperCase() === "TEXT" && meta.length && [...v].length > meta.length) {
        problem(`${name}: ${[...v].length} characters, at most ${meta.length} allowed.`);
      }
    }
  }
  return out;
}

export function validationMessage(problems: string[]): string {
  const head = problems.slice(0, 10).join("\n");
  return `The changes were not posted:\n\n${head}${problems.length > 10 ? `\n… and ${problems.length - 10} more` : ""}`;
}

const DATE_TIME = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})(:\d{2})?(\.\d+)?([+-]\d{2}(?::?\d{2})?)?$/;

/** A value as it is bound: numbers with "." and date-times in the server's form. */
export function bindValue(meta: ColumnMeta | undefined, v: string, separator = "."): string {
  if (isNumberColumn(meta)) return normalNumber(v, separator);
  const m = DATE_TIME.exec(v);
  if (!m) return v;
  return `${m[1]} ${m[2]}${m[3] ?? ":00"}${m[4] ?? ""}${m[5] ? " " + m[5] : ""}`;
}

export interface EditStatement {
  change: PendingChange;
  sql: string;
  binds: Record<string, string>;
}

/** The key condition of a fetched row, with its binds from the given counter. */
export function keyCondition(r: Result, e: EditState, row: number): { sql: string; binds: Record<string, string> } {
  const binds: Record<string, string> = {};
  let n = 0;
  const terms = e.keyColumns.map((col) => {
    const name = quoteIdent(r.columns[col]);
    if (e.locators?.includes(col)) {
      const k = `K${++n}`;
      binds[k] = r.rows.cell(row, col);
      return `ctid = :${k}::tid`;
    }
    const v = fetchedValue(r, row, col);
    if (v === null) return `${name} IS NULL`;
    // An empty bind is read as NULL, so an empty text is written in.
    if (v === "") return `${name} = ''`;
    const k = `K${++n}`;
    binds[k] = (r.iso.cell(row, col) || v).replace("T", " ");
    return `${name} = :${k}`;
  });
  return { sql: terms.join(" AND "), binds };
}

/** Deletes, then updates, then inserts, each by row position. */
export function buildStatements(r: Result, e: EditState, pending: PendingChange[], separator = "."): EditStatement[] {
  const order = { delete: 0, update: 1, insert: 2 } as const;
  const sorted = [...pending].sort((a, b) => order[a.kind] - order[b.kind] || a.row - b.row);
  const table = tableName(e);
  return sorted.map((change) => {
    const col = (c: number) => quoteIdent(e.writable[c] ?? r.columns[c]);
    if (change.kind === "delete") {
      const k = keyCondition(r, e, change.row);
      return { change, sql: `DELETE FROM ${table} WHERE ${k.sql}`, binds: k.binds };
    }
    if (change.kind === "insert") {
      const cols = Object.keys(change.values).map(Number).filter((c) => c in e.writable && change.values[c] !== null && change.values[c] !== "").sort((a, b) => a - b);
      if (!cols.length) {
        const first = Object.keys(e.writable).map(Number).sort((a, b) => a - b)[0];
        return { change, sql: `INSERT INTO ${table} (${col(first)}) VALUES (DEFAULT)`, binds: {} };
      }
      const binds: Record<string, string> = {};
      const marks = cols.map((c, i) => { binds[`V${i + 1}`] = bindValue(r.columnMeta?.[c], change.values[c]!, separator); return `:V${i + 1}`; });
      return { change, sql: `INSERT INTO ${table} (${cols.map(col).join(", ")}) VALUES (${marks.join(", ")})`, binds };
    }
    const k = keyCondition(r, e, change.row);
    const binds: Record<string, string> = { ...k.binds };
    const cols = Object.keys(change.values).map(Number).filter((c) => c in e.writable).sort((a, b) => a - b);
    let v = 0;
    const sets = cols.map((c) => {
      const val = change.values[c];
      if (val === null || val === "") return `${col(c)} = NULL`;
      binds[`V${++v}`] = bindValue(r.columnMeta?.[c], val, separator);
      return `${col(c)} = :V${v}`;
    });
    const old: string[] = [];
    let o = 0;
    for (const c of cols) {
      if (e.keyColumns.includes(c) || r.partial.has(change.row, c)) continue;
      const before = fetchedValue(r, change.row, c);
      if (before === null) old.push(`${col(c)} IS NULL`);
      else if (before === "") old.push(`${col(c)}::text = ''`);
      else {
        binds[`O${++o}`] = before;
        old.push(`${col(c)}::text = :O${o}`);
      }
    }
    return { change, sql: `UPDATE ${table} SET ${sets.join(", ")} WHERE ${[k.sql, ...old].join(" AND ")}`, binds };
  });
}

/** A value as a literal that reads the same whatever standard_conforming_strings is. */
export function literal(value: string): string {
  const backslash = value.includes("\\");
  const body = value.replace(backslash ? /['\\]/g : /'/g, (c) => c + c);
  return (backslash ? "E'" : "'") + body + "'";
}

/** The statements for reading, with their binds written in. */
export function showSql(statements: EditStatement[]): string {
  return statements
    .map((s) => s.sql.replace(/:([A-Z]\d+(?:_\d+)?)\b/g, (_, name: string) => literal(s.binds[name] ?? "")) + ";")
    .join("\n\n");
}

export function kindWord(kind: PendingChange["kind"]): string {
  return kind;
}

export { plural };
