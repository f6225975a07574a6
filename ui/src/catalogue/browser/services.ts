// What the Object Browser asks of the rest of the window: reading groups
// again, the SQL window's editor for inserting and dropping names, and the
// switch to another default database.
import type { Connection } from "../../connection/model";
import { connectionLabel } from "../../connection/model";
import { baseConnectionId } from "../../preferences/layers";
import { dictionaryStore } from "../../completion/store";
import { switchConnection } from "../../shell/connectionFlow";
import { flowDeps } from "../../shell/shellDeps";
import { setStatus } from "../../shell/services/messages";
import { activeWindow, listWindows, openSqlWindow, activateWindow, updateWindow, useWorkspace } from "../../shell/services/windowManager";
import { monaco } from "../../editor/monaco";
import { objectActions } from "../install";
import { call } from "../../commands/client";
import { ddlQuery } from "../ddl";
import type { ObjectItem } from "../handler";
import { OBJECT_TYPES, argumentsOfLabel, selectAllQuery, tableOfLabel, type GroupId } from "../objectTypes";
import { showError, notify } from "../../shell/services/messages";
import { useBrowser, whileLoading, whileRereading } from "./store";

function editorOfWindow(id: string): monaco.editor.ICodeEditor | null {
  const uri = `tazlo://worksheet/${encodeURIComponent(id)}.sql`;
  return monaco.editor.getEditors().find((e) => e.getModel()?.uri.toString() === uri && !e.getOption(monaco.editor.EditorOption.readOnly)) ?? null;
}

function editorUnder(x: number, y: number): monaco.editor.ICodeEditor | null {
  const el = document.elementFromPoint(x, y);
  const host = el?.closest(".monaco-editor");
  if (!host) return null;
  const e = monaco.editor.getEditors().find((ed) => ed.getDomNode()?.contains(host) || ed.getDomNode() === host);
  if (!e || e.getOption(monaco.editor.EditorOption.readOnly) || !e.getModel()?.uri.toString().startsWith("tazlo://worksheet/")) return null;
  return e;
}

function insertAt(e: monaco.editor.ICodeEditor, position: monaco.IPosition, text: string): void {
  const range = new monaco.Range(position.lineNumber, position.column, position.lineNumber, position.column);
  e.executeEdits("tazlo.objectBrowser", [{ range, text, forceMoveMarkers: true }]);
  e.focus();
}

/** The profile with another database of its server: what the switch makes the active connection. */
export const profileOnDatabase = (c: Connection, database: string): Connection => ({ ...c, database });

/**
 * The same copy as a connection of its own, beside the active one: the tree
 * of that database reads on it and its windows work on it. Its id keeps the
 * profile's, so it shares the profile's settings.
 */
export function connectionOnDatabase(c: Connection, database: string): Connection {
  if (database === c.database) return c;
  return { ...profileOnDatabase(c, database), id: `${baseConnectionId(c.id)}#db:${database}`, name: `${c.name} (${database})` };
}

/** A SQL window that works on another database, through its connection of its own. */
export function openSqlWindowOnDatabase(c: Connection, database: string, options: { text: string; title: string; runAtOnce?: boolean }): string {
  const copy = connectionOnDatabase(c, database);
  if (copy.id !== c.id) {
    const others = useWorkspace.getState().otherConnections.filter((o) => o.id !== copy.id);
    useWorkspace.setState({ otherConnections: [...others, copy] });
  }
  const id = openSqlWindow(options);
  updateWindow(id, { connectionId: copy.id, connectionLabel: connectionLabel(copy), followsActive: false });
  return id;
}

export const browserServices = {
  async refreshGroup(c: Connection, id: string): Promise<void> {
    await whileRereading([id], () => objectActions().refreshGroups(c, [id]));
  },

  /** Forgets the current database and other schemas, then reads everything again. */
  async refreshAll(c: Connection): Promise<void> {
    useBrowser.setState({ currentDb: null, currentSchema: null, otherSchemas: {} });
    void dictionaryStore()?.loadDictionary(c, { fresh: true });
    await whileLoading(() => objectActions().loadGroups(c));
  },

  /** Into the active SQL window at its caret (or the last one shown); a new window when none is open. */
  insertIntoSql(text: string): void {
    const active = activeWindow();
    const sql = active?.kind === "sql" ? active : [...listWindows()].reverse().find((w) => w.kind === "sql");
    const e = sql ? editorOfWindow(sql.id) : null;
    if (!sql || !e) {
      openSqlWindow({ text });
      return;
    }
    activateWindow(sql.id);
    const sel = e.getSelection();
    if (sel && !sel.isEmpty()) e.executeEdits("tazlo.objectBrowser", [{ range: sel, text, forceMoveMarkers: true }]);
    else insertAt(e, e.getPosition() ?? { lineNumber: 1, column: 1 }, text);
    e.focus();
  },

  editorAt(x: number, y: number): boolean {
    return !!editorUnder(x, y);
  },

  dropOnEditor(x: number, y: number, text: string): void {
    const e = editorUnder(x, y);
    if (!e) return;
    const pos = e.getTargetAtClientPoint(x, y)?.position ?? e.getPosition() ?? { lineNumber: 1, column: 1 };
    insertAt(e, pos, text);
  },

  /** The code of an object of another database (read there), in a new SQL window. */
  async codeOnDatabase(c: Connection, database: string, group: GroupId, item: ObjectItem): Promise<void> {
    const type = OBJECT_TYPES[group].ddlType;
    if (!type) return;
    const routine = group === "functions" || group === "procedures" || group === "aggregates";
    const extra = routine ? argumentsOfLabel(item.name, item.label) : OBJECT_TYPES[group].perTable ? tableOfLabel(item.name, item.label) : null;
    try {
      const a = await call<{ results: { rows?: (string | null)[][] }[] }>("execute_query", {
        connection: connectionOnDatabase(c, database), sql: ddlQuery({ type, name: item.name, schema: null, extra }), binds: {}, maxRows: 1,
      });
      const text = a.results[a.results.length - 1]?.rows?.[0]?.[0];
      if (!text) return void notify.info(`Could not generate a statement for ${item.name}.`);
      openSqlWindowOnDatabase(c, database, { text, title: `${item.name} (${database})` });
    } catch (e) {
      showError(e);
    }
  },

  /** Query Data of a table or view of another database: its rows in a SQL window working there. */
  queryOnDatabase(c: Connection, database: string, item: ObjectItem): void {
    openSqlWindowOnDatabase(c, database, { text: selectAllQuery({ name: item.name, schema: null }), title: `${item.name} (${database})`, runAtOnce: true });
  },

  /** Works on another database of the server: a copy of the profile with that database, through the switch. */
  async setDefaultDatabase(c: Connection, database: string): Promise<void> {
    if (database === c.database) return;
    setStatus(`Switching to ${database}…`);
    await switchConnection(flowDeps(), profileOnDatabase(c, database));
  },
};
