// The grid's "Open in the Table Data Editor" button: the editor plugs its
// opener in when it installs, so the grid does not depend on it.
export type TableDataOpener = (schema: string, table: string, connectionId?: string) => string | null;

let opener: TableDataOpener | null = null;

export function setTableDataOpener(open: TableDataOpener): void {
  opener = open;
}

/** The editor's window id, or null when there is no editor or no connection. */
export function openTableData(schema: string, table: string, connectionId?: string): string | null {
  return opener ? opener(schema, table, connectionId) : null;
}
