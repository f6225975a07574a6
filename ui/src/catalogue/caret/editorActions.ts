// The editor's object actions on the real services: the SQL window's
// context menu, its object commands and Ctrl+click.
import { call } from "../../commands/client";
import type { Connection } from "../../connection/model";
import { dictionaryStore, getDictionary } from "../../completion/store";
import type { MenuEntry } from "../../shell/services/contextMenu";
import { copyText } from "../../shell/services/desktop";
import { shellExtensions } from "../../shell/services/extensions";
import { notify, setStatus, showError } from "../../shell/services/messages";
import { openSqlWindow } from "../../shell/services/windowManager";
import { ddlQuery } from "../ddl";
import { objectActions } from "../install";
import { openDependenciesWindow } from "../dependencies/open";
import { openFirstOf } from "../properties/open";
import { lookupQuery } from "../properties/resolve";
import { openDescribe } from "../properties/store";
import { nameAtCaret } from "./nameAtCaret";
import { groupOfKind, objectActionsMenu, objectsAtCaret, runObjectAction, type ActionWindow, type EditorAction, type EditorObject, type RunDeps } from "./objectActions";

interface Answer {
  results: { rows?: (string | null)[][] }[];
}

const cell = (v: string | null | undefined) => (v == null || v === "NULL" ? null : v);

export function currentSchemaFor(c: Connection | null): string {
  if (!c) return "";
  return dictionaryStore()?.currentSchemaOf(c) ?? (c.username ?? "").toLowerCase();
}

/** The first target the database knows, with its kind, schema and signature. */
async function lookup(c: Connection, o: EditorObject, schema: string): Promise<EditorObject | null> {
  const targets = o.targets.length ? o.targets : [{ schema: o.owner ?? undefined, name: o.name }];
  for (const t of targets) {
    const a = await call<Answer>("execute_query", { connection: c, sql: lookupQuery(t.name, t.schema ?? null), binds: {}, maxRows: 1 });
    const row = a.results[a.results.length - 1]?.rows?.[0];
    if (!row || !cell(row[0])) continue;
    return { ...o, owner: cell(row[1]) ?? schema, name: t.name, type: cell(row[0]), signature: cell(row[2]) };
  }
  return null;
}

const DDL_TYPE: Record<string, string> = { "PARTITIONED TABLE": "TABLE", "FOREIGN TABLE": "TABLE" };

function runDeps(w: ActionWindow): RunDeps {
  const schema = currentSchemaFor(w.connection);
  return {
    currentSchema: schema,
    setStatus,
    info: (t) => notify.info(t),
    showError,
    copy: async (t) => void (await copyText(t)),
    openProperties: async (c, o) => {
      const candidates = o.type && o.owner ? [{ type: o.type, name: o.name, schema: o.owner, signature: o.signature ?? null }] : o.targets.map((t) => ({ name: t.name, schema: t.schema ?? null }));
      await openFirstOf(c, o.label || o.name, candidates, setStatus, (t) => notify.info(t));
    },
    openDescribe: (c, o) => openDescribe({ ...o, type: o.type as "TABLE" | "VIEW" | "MATERIALIZED VIEW", connection: c }),
    describeTargets: async (c, o) => {
      if (!c) return void notify.info("Connect to a database to view object properties.");
      const found = await lookup(c, o, schema);
      if (!found) return void notify.info(`${o.label || o.name} was not found in the database.`);
      const group = groupOfKind(found.type);
      if (!group) return void notify.info(`Describe is not available for a ${(found.type ?? "object").toLowerCase()}.`);
      await objectActions().perform({ action: "describe", group, name: found.name, schema: found.owner === schema ? null : found.owner, extra: found.signature ?? null });
    },
    openSqlWindow: (o) => void openSqlWindow(o),
    openProgramUnit: shellExtensions().openProgramUnit
      ? (ref) => shellExtensions().openProgramUnit!(ref, {})
      : undefined,
    lookup: (c, o) => lookup(c, o, schema),
    ddl: async (c, o) => {
      const type = (o.type ?? "").toUpperCase();
      const a = await call<Answer>("execute_query", {
        connection: c,
        sql: ddlQuery({ type: (DDL_TYPE[type] ?? type).replace(/ /g, "_"), name: o.name, schema: o.owner, extra: o.signature ?? null }),
        binds: {},
        maxRows: 1,
      });
      return a.results[a.results.length - 1]?.rows?.[0]?.[0] ?? "";
    },
    perform: (r) => objectActions().perform(r),
    openDependencies: (c, o) =>
      void openDependenciesWindow(c, { owner: o.owner ?? schema, name: o.name, type: (o.type ?? "").replace(/ BODY$/, ""), signature: o.signature ?? null }),
    openTest: (o) =>
      objectActions().perform({
        action: "test", group: o.type?.toUpperCase() === "PROCEDURE" ? "procedures" : "functions", name: o.name,
        schema: o.owner && o.owner !== schema ? o.owner : null, extra: o.signature != null ? `${o.name}(${o.signature})` : null,
      }),
  };
}

/** The submenus of the object under the caret and of the unit at the caret, each once. */
export function editorObjectEntries(w: ActionWindow, leadingForUnit: MenuEntry[] = []): MenuEntry[] {
  if (!w.connection) return [];
  const d = getDictionary(w.connection.id);
  const schema = currentSchemaFor(w.connection);
  const { caret, unit } = objectsAtCaret(w, d, schema);
  const deps = runDeps(w);
  const out: MenuEntry[] = [];
  const run = (o: EditorObject) => (a: EditorAction) => void runObjectAction(w, a, o, deps);
  // Compile and its like belong to program units, not to tables or views
  const compiled = !!unit && ["FUNCTION", "PROCEDURE", "PACKAGE", "TRIGGER"].includes(unit.type ?? "");
  // the unit a program unit window edits is offered without editing and testing it again
  const own = (o: EditorObject) => !!w.currentUnit && o.name === w.currentUnit.name && (o.type ?? "").replace(/ BODY$/, "") === w.currentUnit.type.replace(/ BODY$/, "");
  if (unit) out.push(objectActionsMenu(unit, { currentSchema: schema, leading: compiled ? leadingForUnit : [], run: run(unit), testWindow: true, currentUnit: own(unit) }));
  if (caret) out.push(objectActionsMenu(caret, { currentSchema: schema, run: run(caret), testWindow: true, currentUnit: own(caret) }));
  return out;
}

const COMMANDS: Record<string, EditorAction> = {
  "editor.describeObject": "describe",
  "editor.viewDdl": "ddl",
  "editor.objectDependencies": "dependencies",
  "editor.copyObjectName": "copyName",
  "editor.copyQualifiedName": "copyQualified",
};

export const EDITOR_OBJECT_COMMANDS = new Set(Object.keys(COMMANDS));

/** One of the editor's object commands on the object under the caret (or the unit there). */
export async function editorObjectCommand(cmd: string, w: ActionWindow): Promise<void> {
  const action = COMMANDS[cmd];
  if (!action) return;
  const schema = currentSchemaFor(w.connection);
  const d = w.connection ? getDictionary(w.connection.id) : null;
  let o: EditorObject | null = null;
  if (d) {
    const { caret, unit } = objectsAtCaret(w, d, schema);
    o = caret ?? unit;
  }
  if (!o) {
    // not in the dictionary (or no connection): the written name, looked up when needed
    const found = nameAtCaret(w.text, w.caret);
    const t = found?.candidates[0];
    if (!found || !t) return void setStatus("No database object under the caret");
    o = { owner: t.schema ?? null, name: t.name, type: null, targets: found.candidates, label: found.label };
  }
  await runObjectAction(w, action, o, runDeps(w));
}

/** Opens the properties of the object named at an offset (Ctrl+click, the window's command). */
export async function openObjectAtPosition(c: Connection | null, text: string, offset: number): Promise<void> {
  const found = nameAtCaret(text, offset);
  if (!found || !found.candidates.length) {
    setStatus("No database object under the caret");
    return;
  }
  await openFirstOf(c, found.label, found.candidates.map((t) => ({ name: t.name, schema: t.schema ?? null })), setStatus, (t) => notify.info(t));
}
