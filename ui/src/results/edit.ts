// The edit state of a result and its pending changes.

export interface EditState {
  /** Set when the result stays read-only; says why. */
  readOnlyReason?: string;
  owner: string;
  table: string;
  keyColumns: number[];
  /** Result column position → table column name. */
  writable: Record<number, string>;
  required: number[];
  /** Key positions that are the row locator (ctid). */
  locators?: number[];
}

export type ChangeKind = "update" | "insert" | "delete";

export interface PendingChange {
  kind: ChangeKind;
  row: number;
  /** Column position → new text; null is SQL NULL. */
  values: Record<number, string | null>;
  after?: number;
}
