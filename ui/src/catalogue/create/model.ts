// The shape of a create form and what every form shares: validation and the
// script, with secret fields masked for showing.
import { displayName, listOf } from "./names";

export type Values = Record<string, string>;

export type FieldKind = "text" | "number" | "select" | "combo" | "multi" | "checks" | "check" | "code" | "multiline" | "secret" | "info";

export interface Field {
  key: string;
  caption: string;
  kind: FieldKind;
  section?: string;
  /** Fixed options, or a query whose first column gives them. */
  options?: string[];
  optionsQuery?: string;
  captions?: Record<string, string>;
  placeholder?: string;
  required?: boolean | ((v: Values) => boolean);
  visible?(v: Values): boolean;
  /** Fields emptied when this one changes. */
  clears?: string[];
  /** The secret field this one must repeat. */
  confirms?: string;
  signed?: boolean;
  /** For an info field: its text (may depend on the values). */
  note?: string | ((v: Values) => string);
  /** Grid columns: whether the cell can be changed in its row. */
  enabled?(row: Values): boolean;
}

export interface Grid {
  key: string;
  caption: string;
  required?: boolean;
  visible?(v: Values): boolean;
  columns: Field[];
  template: Values;
  check?(row: Values): string | null;
}

export interface Form {
  group: string;
  caption: string;
  fields: Field[];
  grids?: Grid[];
  defaults?: Values;
  rows?: Record<string, Values[]>;
  /** Groups read again after creating; the form's own group when absent. */
  reread?: string[];
  programUnit?: "FUNCTION" | "PROCEDURE";
  preview?: boolean | ((v: Values) => boolean);
  /** No Name field: the name is another field's (extensions, operators). */
  nameKey?: string;
  global?: boolean;
  check?(v: Values, g: Record<string, Values[]>): string | null;
  build(v: Values, g: Record<string, Values[]>): string[];
}

export const NAME_LIMIT = 128;

export const isVisible = (f: { visible?(v: Values): boolean }, v: Values) => !f.visible || f.visible(v);
const isRequired = (f: Field, v: Values) => (typeof f.required === "function" ? f.required(v) : !!f.required);

/** Rows that count: those with a value in their first column. */
export function namedRows(grid: Grid, rows: Values[] | undefined): Values[] {
  const first = grid.columns[0].key;
  return (rows ?? []).filter((r) => (r[first] ?? "").trim());
}

/** The first problem of the form, or null when it can be created. */
export function validate(form: Form, v: Values, g: Record<string, Values[]>): string | null {
  for (const f of form.fields) {
    if (!isVisible(f, v) || f.kind === "info") continue;
    const value = (v[f.key] ?? "").trim();
    if (value.includes("\u0000")) return `${f.caption || "A field"} cannot hold a NUL character.`;
    if (!value && isRequired(f, v)) return f.kind === "checks" ? `${f.caption}: choose at least one.` : `${f.caption} is required.`;
    if (f.key === "name" && displayName(value).length > NAME_LIMIT) return `Name can be at most ${NAME_LIMIT} characters.`;
    if (f.confirms && (v[f.key] ?? "") !== (v[f.confirms] ?? "")) return "The passwords do not match.";
    if (f.kind === "number" && value && !(f.signed ? /^-?\d+$/ : /^\d+$/).test(value)) return `${f.caption} must be a whole number.`;
  }
  for (const grid of form.grids ?? []) {
    if (!isVisible(grid, v)) continue;
    const rows = namedRows(grid, g[grid.key]);
    if (grid.required && !rows.length) return `${grid.caption}: add at least one.`;
    const seen = new Set<string>();
    const first = grid.columns[0].key;
    for (const row of rows) {
      const name = row[first].trim();
      const id = displayName(name);
      if (seen.has(id)) return `${grid.caption}: ${name} appears more than once.`;
      seen.add(id);
      for (const c of grid.columns.slice(1)) {
        if (c.enabled && !c.enabled(row)) continue;
        const cell = (row[c.key] ?? "").trim();
        if (!cell && isRequired(c, row)) return `${grid.caption}: ${c.caption} of ${name} is required.`;
        if (c.kind === "number" && cell && !(c.signed ? /^-?\d+$/ : /^\d+$/).test(cell)) return `${grid.caption}: ${c.caption} of ${name} must be a whole number.`;
      }
      const problem = grid.check?.(row);
      if (problem) return problem;
    }
  }
  return form.check?.(v, g) ?? null;
}

const trimmedStatement = (s: string) => s.trim().replace(/;+\s*$/, "");

export const MASK = "********";

/** The named rows of each visible grid, as the builders see them. */
export function gridRows(form: Form, v: Values, g: Record<string, Values[]>): Record<string, Values[]> {
  const out: Record<string, Values[]> = {};
  for (const grid of form.grids ?? []) out[grid.key] = isVisible(grid, v) ? namedRows(grid, g[grid.key]) : [];
  return out;
}

/** The statements with the secret fields as given in `secrets` (the masked text when absent). */
export function statementsOf(form: Form, v: Values, g: Record<string, Values[]>, secrets?: Values): string[] {
  const values = { ...v };
  for (const f of form.fields) if (f.kind === "secret") values[f.key] = secrets?.[f.key] ?? MASK;
  return form.build(values, gridRows(form, v, g)).map(trimmedStatement).filter(Boolean);
}

/** The script: the schema's search path first when one is named, each statement ended with ";". */
export function scriptOf(statements: string[], schema?: string | null, global = false): string {
  const head = schema && !global ? `SET search_path TO "${schema.replace(/"/g, '""')}", public;\n\n` : "";
  return head + statements.map((s) => `${s};\n`).join("");
}

export const joinedList = (text: string | undefined) => listOf(text).join(", ");
