// Advanced Search wired to the application: the one runner, the schema
// list of the shown connection, the searches and the opening of hits.
import { call } from "../commands/client";
import type { Connection } from "../connection/model";
import { openProperties } from "../catalogue/properties/open";
import { shellExtensions } from "../shell/services/extensions";
import { setStatus, showError, notify } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { activateWindow, listWindows, openSqlWindow } from "../shell/services/windowManager";
import { runObjectSearch, type ObjectSearchDeps } from "./objectSearch";
import { openObjectHit, type OpenDeps } from "./openHit";
import { SearchRunner } from "./runner";
import { SCHEMAS_SQL } from "./sql";
import { anyRunning, blankObjectState, patchObject, patchObjectCriteria, patchValue, useSearch, type ObjectCriteria, type ObjectHit } from "./store";
import { closePreview } from "./preview";
import { blankValueState, ready, runValueSearch, type ValueHit } from "./valueSearch";
import { openTableData } from "../tabledata/install";
import { listDirectory, listFolder } from "../files/folders";
import { splitNotes } from "../worksheet/filing/notes";
import { runFileSearch, type FileHit } from "./fileSearch";
import { patchFiles } from "./store";
import { loadedEditor, runEditorFind, centreLine, waitFor } from "./editorFind";
import { findOf as objectFindOf } from "./openHit";

const deps = {
  call: <T = unknown>(command: string, args: Record<string, unknown>) => call<T>(command, args),
  pref: (key: string, connectionId?: string | null) => prefs().get(key, connectionId),
};

export const runner = new SearchRunner(deps);

/** The schema chosen for the connection in the workspace, else its user in lower case. */
export function defaultSchema(c: Connection): string {
  const chosen = (c as unknown as { schema?: string | null }).schema;
  return (chosen ?? "").trim() || (c.username ?? "").trim().toLowerCase();
}

export async function readSchemas(c: Connection): Promise<void> {
  if (useSearch.getState().schemas?.connectionId === c.id) return;
  let names: string[] = [];
  let current = "";
  try {
    const batch = await call<{ results: { rows: string[][] }[] }>("execute_query", { connection: c, sql: SCHEMAS_SQL, maxRows: 100000 });
    const rows = batch.results?.[0]?.rows ?? [];
    names = rows.map((r) => r[0]);
    current = rows[0]?.[1] || defaultSchema(c);
  } catch {
    const d = defaultSchema(c);
    names = d ? [d] : [];
    current = d;
  }
  useSearch.setState({ schemas: { connectionId: c.id, names, current } });
  const o = useSearch.getState().object.criteria;
  if (!o.schema) patchObjectCriteria({ schema: current });
  const v = useSearch.getState().value.criteria;
  if (!v.schema) patchValue({ criteria: { ...v, schema: current } });
}

function objectDeps(): ObjectSearchDeps {
  return {
    ...deps,
    now: () => Date.now(),
    get: () => useSearch.getState().object,
    patch: patchObject,
    busy: () => anyRunning(),
    currentSchema: () => useSearch.getState().schemas?.current ?? "",
    defaultSchema,
  };
}

export function searchObjects(c: Connection): Promise<void> {
  return runObjectSearch(objectDeps(), runner, c);
}

export function searchValues(c: Connection): Promise<void> {
  const o = objectDeps();
  // a new search starts without a preview
  if (ready(useSearch.getState().value.criteria) && !o.busy()) closePreview();
  return runValueSearch({ ...o, get: () => useSearch.getState().value, patch: patchValue }, runner, c);
}

export { previewHit } from "./preview";

export function executeHit(hit: ValueHit, run: boolean): void {
  openSqlWindow({ text: hit.sql, title: `${hit.table}.${hit.column}`, runAtOnce: run });
}

export function openHitTable(c: Connection, hit: ValueHit): void {
  openTableData(hit.owner, hit.table, c.id);
}

export async function readFileText(path: string): Promise<string> {
  const f = await call<{ content: string }>("read_source_file", { path });
  return splitNotes(f.content).sql;
}

export function searchFiles(): Promise<void> {
  return runFileSearch({
    pref: (k) => prefs().get(k),
    listFolder,
    listDirectory,
    read: readFileText,
    now: () => Date.now(),
    get: () => useSearch.getState().files,
    patch: patchFiles,
    busy: () => anyRunning(),
    cancelled: () => runner.cancelFlag,
    begin: () => void (runner.cancelFlag = false),
  });
}

/** Opens a file hit in its SQL window (or a copy in a new one) at the line, with the search's find. */
export async function openFileHit(hit: FileHit, newWindow: boolean, line?: number): Promise<void> {
  const searched = useSearch.getState().files.searched ?? useSearch.getState().files.criteria;
  const at = line ?? hit.lines[0]?.line;
  try {
    let id: string | undefined;
    if (newWindow) {
      const text = await readFileText(hit.path);
      id = openSqlWindow({ text, title: `Copy of ${hit.name}` });
      setStatus(`The text of ${hit.path} is in a new window (not linked to the file)`);
    } else {
      await shellExtensions().openSqlFile?.(hit.path);
      id = listWindows().find((w) => w.filePath === hit.path)?.id;
    }
    if (!id) return;
    const wid = id;
    const anchorText = hit.lines.find((l) => l.line === at)?.text ?? "";
    const editor = await waitFor(() => loadedEditor(wid, anchorText), 5000);
    if (!editor) return;
    const find = objectFindOf({ key: hit.key, owner: "", name: hit.name, type: "FILE", matchType: hit.matchType, lines: hit.lines }, { ...searched, schema: "", types: [] });
    if (find) runEditorFind(editor, find, at ? { line: at, text: anchorText } : null);
    else if (at) centreLine(editor, at);
  } catch (e) {
    showError(e);
  }
}

export function cancelSearch(): void {
  const s = useSearch.getState();
  if (s.object.progress.running) patchObject({ progress: { ...s.object.progress, cancelling: true } });
  if (s.value.progress.running) patchValue({ progress: { ...s.value.progress, cancelling: true } });
  if (s.files.progress.running) patchFiles({ progress: { ...s.files.progress, cancelling: true } });
  runner.cancel();
}

export function stopAll(): Promise<void> {
  if (anyRunning()) cancelSearch();
  return runner.stopAll();
}

/** Another active connection: stop all, forget the schema list and the database results. */
export function resetForConnection(): void {
  void stopAll();
  const criteria: ObjectCriteria = { ...useSearch.getState().object.criteria, schema: "" };
  const value = blankValueState();
  value.criteria = { ...useSearch.getState().value.criteria, schema: "" };
  closePreview();
  useSearch.setState({ schemas: null, object: blankObjectState(criteria), value, preview: null });
}

function openDeps(): OpenDeps {
  return {
    call: (c, a) => call(c, a),
    openProgramUnit: shellExtensions().openProgramUnit,
    openSqlWindow: (text, title) => openSqlWindow({ text, title }),
    windows: () => listWindows().map((w) => ({ id: w.id, title: w.title, filePath: w.filePath })),
    activate: (id) => void activateWindow(id),
    setStatus,
    showError,
    openProperties: (c, r) => void openProperties(c, r, (t) => notify.warning(t)),
  };
}

export function openHit(c: Connection, hit: ObjectHit, line?: number): Promise<void> {
  const searched = useSearch.getState().object.searched ?? useSearch.getState().object.criteria;
  return openObjectHit(openDeps(), c, hit, searched, line);
}

export function hitProperties(c: Connection, hit: ObjectHit): void {
  const name = hit.type === "FUNCTION" || hit.type === "PROCEDURE" ? hit.name.replace(/\(.*$/s, "") : hit.type === "TRIGGER" ? hit.name.replace(/ on .*$/s, "") : hit.name;
  const signature = hit.type === "FUNCTION" || hit.type === "PROCEDURE" ? (/\((.*)\)$/s.exec(hit.name)?.[1] ?? "") : undefined;
  void openProperties(c, { type: hit.type, name, schema: hit.owner, signature }, (t) => notify.warning(t));
}
