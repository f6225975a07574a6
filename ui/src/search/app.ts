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
import { anyRunning, blankObjectState, patchObject, patchObjectCriteria, useSearch, type ObjectCriteria, type ObjectHit } from "./store";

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

export function cancelSearch(): void {
  const s = useSearch.getState();
  if (s.object.progress.running) patchObject({ progress: { ...s.object.progress, cancelling: true } });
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
  useSearch.setState({ schemas: null, object: blankObjectState(criteria) });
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
