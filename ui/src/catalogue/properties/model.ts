// The shapes of the property pages: an object reference, its fields and the page.
export interface PageRef {
  group: string;
  name: string;
  /** Absent: the current schema. */
  schema?: string | null;
  /** Routine or operator arguments, or the table of a trigger, constraint or rule. */
  signature?: string | null;
}

/** A loaded row: upper-cased column names to values ("" for NULL). */
export type Row = Record<string, string>;

export interface FieldEdit {
  /** Fixed choices of a drop-down. */
  options?: string[];
  /** A query whose first column gives the choices. */
  optionsQuery?: string;
  statement(o: PageRef, value: string, row: Row): string;
}

export interface FieldDef {
  key: string;
  caption: string;
  section?: string;
  kind?: "check" | "multiline";
  rename?: boolean;
  link?(row: Row): PageRef | null;
  edit?: FieldEdit;
}

export interface HeaderAction {
  id: string;
  caption: string;
  when?(row: Row): boolean;
  statement(o: PageRef, row: Row): string;
  confirm?: string;
}

export interface PageDef {
  label: string;
  types: string[];
  global?: boolean;
  data?: "edit" | "read";
  actions?: HeaderAction[];
  fields: FieldDef[];
}
