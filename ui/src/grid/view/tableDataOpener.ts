// The grid's "Open in the Table Data Editor" button: the editor plugs its
// opener in when it installs, so the grid does not depend on it.
import { bool, object, optional, str, type Infer } from "../../results/shape";

/** What a table data window shows, kept in its window record and in the recovery snapshot. */
export const tableDataStart = object({ schema: str, table: str, readOnly: optional(bool) });
export type TableDataStart = Infer<typeof tableDataStart>;

export interface TableDataOptions {
  /** The window refuses edits until the user allows them. */
  readOnly?: boolean;
}

export type TableDataOpener = (schema: string, table: string, connectionId?: string, options?: TableDataOptions) => string | null;

let opener: TableDataOpener | null = null;

export function setTableDataOpener(open: TableDataOpener): void {
  opener = open;
}

/** The editor's window id, or null when there is no editor or no connection. */
export function openTableData(schema: string, table: string, connectionId?: string, options?: TableDataOptions): string | null {
  return opener ? opener(schema, table, connectionId, options) : null;
}
