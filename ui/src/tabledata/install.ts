// The Table Data Editor joins the shell: its window kind, and opening a
// table's editor by name.
import { setTableDataOpener, type TableDataOptions, type TableDataStart } from "../grid/view/tableDataOpener";
import { registerWindowKind } from "../shell/main/WindowArea";
import { activateWindow, addWindow, currentConnection, listWindows } from "../shell/services/windowManager";
import { TableDataWindow } from "./TableDataWindow";

let installed = false;

/** "schema.table", a quoted name or a bare table name; null when it does not parse. */
export function parseTableName(text: string): { schema: string; table: string } | null {
  const part = String.raw`("(?:[^"]|"")+"|[^\s."]+)`;
  const m = new RegExp(`^\\s*${part}(?:\\s*\\.\\s*${part})?\\s*$`).exec(text);
  if (!m) return null;
  const name = (p: string) => (p.startsWith('"') ? p.slice(1, -1).replace(/""/g, '"') : p.toLowerCase());
  return m[2] ? { schema: name(m[1]), table: name(m[2]) } : { schema: "", table: name(m[1]) };
}

/** Opens (or shows) the editor of one table on the current connection. */
export function openTableData(schema: string, table: string, connectionId?: string, options: TableDataOptions = {}): string | null {
  const conn = currentConnection();
  const cid = connectionId ?? conn?.id ?? null;
  if (!cid) return null;
  const id = `tableData:${cid}:${schema}.${table}`;
  if (listWindows().some((w) => w.id === id)) {
    activateWindow(id);
    return id;
  }
  const start: TableDataStart = { schema, table, ...(options.readOnly ? { readOnly: true } : {}) };
  return addWindow({ id, kind: "tableData", title: schema ? `${schema}.${table}` : table, connectionId: cid, followsActive: true, start });
}

export function installTableData(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("tableData", TableDataWindow);
  setTableDataOpener(openTableData);
}
