// Every create form by its group id, and what opening one starts with.
import type { Form, Values } from "./model";
import { constraints, indexes, materializedViews, tableClone, tables, triggers, views } from "./relationForms";
import { functions, procedures, sequences, types } from "./codeForms";
import { databases, extensions, languages, operators, roles, schemas, tablespaces, users } from "./serverForms";

export const FORMS: Record<string, Form> = {
  tables, views, materializedViews, indexes, constraints, triggers, functions, procedures, types, sequences,
  users, roles, tablespaces, schemas, databases, extensions, languages, operators, tableClone,
};

export function formOf(group: string): Form | null {
  return FORMS[group] ?? null;
}

/** The field values and grid rows a new dialog starts with. */
export function initialState(form: Form, initial: Values = {}): { values: Values; grids: Record<string, Values[]> } {
  const values: Values = { ...(form.defaults ?? {}), ...initial };
  const grids: Record<string, Values[]> = {};
  for (const g of form.grids ?? []) grids[g.key] = (form.rows?.[g.key] ?? []).map((r) => ({ ...g.template, ...r }));
  return { values, grids };
}

/** The object's name as the dialog's result speaks of it. */
export const nameKeyOf = (form: Form) => form.nameKey ?? "name";

export const allowsPreview = (form: Form, v: Values) =>
  !form.programUnit && (typeof form.preview === "function" ? form.preview(v) : form.preview !== false);

const QUERYABLE = new Set(["tables", "views", "materializedViews", "tableClone"]);
export const testQueryOf = (form: Form, name: string) => (QUERYABLE.has(form.group) && name ? `SELECT * FROM ${name}` : "");
