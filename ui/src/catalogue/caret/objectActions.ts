// The object actions of an editor: the object under the caret and the unit
// its statement creates, the submenu offered for one, and what each item does.
import { splitStatements } from "../../code";
import type { Connection } from "../../connection/model";
import type { DictionaryState } from "../../completion/dictionary";
import type { MenuEntry } from "../../shell/services/contextMenu";
import type { ActionRequest } from "../handler";
import { actionCaption, actionsOf, createEntries, isGroupId, type GroupId } from "../objectTypes";
import { nameAtCaret, normalisePart, type Target } from "./nameAtCaret";

export interface EditorObject {
  owner: string | null;
  name: string;
  /** The dictionary's kind (TABLE, VIEW, FUNCTION, …), or null when not known. */
  type: string | null;
  targets: Target[];
  /** The written label. */
  label: string;
  member?: string;
  signature?: string | null;
}

/** The editor window the actions work for. */
export interface ActionWindow {
  text: string;
  caret: number;
  connection: Connection | null;
  /** The label of the window's own connection while it is not connected. */
  ownConnectionLabel?: string | null;
  /** The unit the window edits itself (a program unit window). */
  currentUnit?: { owner: string | null; name: string; type: string } | null;
}

const TYPE_GROUP: Record<string, GroupId> = {
  TABLE: "tables", "PARTITIONED TABLE": "tables", VIEW: "views", "MATERIALIZED VIEW": "materializedViews",
  "FOREIGN TABLE": "foreignTables", SEQUENCE: "sequences", INDEX: "indexes", FUNCTION: "functions",
  PROCEDURE: "procedures", AGGREGATE: "aggregates", TYPE: "types", DOMAIN: "types", TRIGGER: "triggers",
  CONSTRAINT: "constraints",
};

export const groupOfKind = (type: string | null | undefined): GroupId | null => (type ? TYPE_GROUP[type.toUpperCase()] ?? null : null);

const RELATIONS = new Set(["TABLE", "PARTITIONED TABLE", "VIEW", "MATERIALIZED VIEW", "FOREIGN TABLE"]);
const QUERYABLE = new Set(["TABLE", "PARTITIONED TABLE", "VIEW", "MATERIALIZED VIEW"]);
const EDITABLE = new Set(["PROCEDURE", "FUNCTION", "PACKAGE", "PACKAGE BODY"]);
const TESTABLE = new Set(["PROCEDURE", "FUNCTION", "PACKAGE"]);

const sameObject = (a: { owner: string | null; name: string; type: string | null }, b: { owner: string | null; name: string; type: string | null }) =>
  a.name === b.name && (a.owner ?? "") === (b.owner ?? "") && (a.type ?? "").replace(/ BODY$/, "") === (b.type ?? "").replace(/ BODY$/, "");

/** A target as the dictionary knows it: own objects for the current schema, else that schema's. */
function known(d: DictionaryState, schema: string, t: Target): { owner: string; name: string; type: string } | null {
  if (!t.schema || t.schema === schema) {
    const own = d.ownObjects.get(t.name);
    if (own) return { owner: schema, name: t.name, type: own.type };
    if (!t.schema) return null;
  }
  const other = d.foreignObjects.get(t.schema!)?.find((o) => o.name === t.name);
  return other ? { owner: t.schema!, name: t.name, type: other.type } : null;
}

const UNIT = /^\s*create\s+(?:or\s+replace\s+)?(?:(?:temp|temporary|unlogged|constraint)\s+)?(materialized\s+view|foreign\s+table|package\s+body|function|procedure|package|trigger|view|table|type|sequence|domain)\s+(?:if\s+not\s+exists\s+)?((?:"[^"\n]*"|[A-Za-z_][\w$#]*)(?:\s*\.\s*(?:"[^"\n]*"|[A-Za-z_][\w$#]*))?)/i;

/** The object the statement at the caret creates, or null. */
export function unitAtCaret(text: string, caret: number, schema: string): EditorObject | null {
  const s = splitStatements(text).find((x) => caret >= x.start && caret <= x.end);
  if (!s) return null;
  const m = UNIT.exec(s.text);
  if (!m) return null;
  const parts = m[2].split(/\s*\.\s*/).map(normalisePart);
  const name = parts[parts.length - 1];
  const owner = parts.length > 1 ? parts[0] : schema || null;
  const type = m[1].toUpperCase().replace(/\s+/g, " ").replace(/ BODY$/, "");
  return { owner, name, type, targets: [{ schema: owner ?? undefined, name }], label: m[2].replace(/\s+/g, "") };
}

/** The object under the caret (through the dictionary) and the unit at the caret; caret goes when it is the unit. */
export function objectsAtCaret(w: ActionWindow, d: DictionaryState, schema: string): { caret: EditorObject | null; unit: EditorObject | null } {
  const unit = unitAtCaret(w.text, w.caret, schema);
  const found = nameAtCaret(w.text, w.caret);
  let caret: EditorObject | null = null;
  if (found) {
    for (const t of found.candidates) {
      const k = known(d, schema, t);
      if (!k) continue;
      caret = { ...k, targets: found.candidates, label: found.label };
      if (k.type === "PACKAGE") {
        const i = found.parts.indexOf(k.name);
        caret.member = i >= 0 && found.parts[i + 1] ? found.parts[i + 1] : found.parts.length >= 2 ? found.parts[found.parts.length - 1] : undefined;
      }
      break;
    }
    if (!caret && d.status !== "ready" && found.candidates.length) {
      const t = found.candidates[0];
      caret = { owner: t.schema ?? null, name: t.name, type: null, targets: found.candidates, label: found.label };
    }
  }
  if (caret && unit && sameObject(caret, unit)) caret = null;
  return { caret, unit };
}

export type EditorAction =
  | "properties" | "edit" | "test" | "query" | "describe" | "ddl" | "dependencies" | "copyName" | "copyQualified"
  | { group: GroupId; action: string; extra?: string };

const SKIPPED = new Set(["properties", "query", "describe", "edit", "viewScript", "refresh", "test"]);

/** The submenu for one object. */
export function objectActionsMenu(
  o: EditorObject,
  options: { currentSchema: string; leading?: MenuEntry[]; currentUnit?: boolean; testWindow?: boolean; run(action: EditorAction): void },
): MenuEntry {
  const type = o.type?.toUpperCase() ?? null;
  const item = (label: string, action: EditorAction, danger = false): MenuEntry => ({ kind: "item", label, danger, action: () => options.run(action) });
  const items: MenuEntry[] = [];
  if (options.leading?.length) items.push(...options.leading, { kind: "separator" });
  items.push(item("Properties", "properties"));
  if (type && EDITABLE.has(type) && !options.currentUnit) items.push(item("Edit in Program Unit Window", "edit"));
  if (type && TESTABLE.has(type) && options.testWindow && !options.currentUnit) items.push(item(o.member ? `Test ${o.member}...` : "Test...", "test"));
  if (type && QUERYABLE.has(type)) items.push(item("Query Data", "query"));
  items.push(item("Describe", "describe"), item("View Definition (DDL)", "ddl"), item("Dependencies and References", "dependencies"), { kind: "separator" });
  const group = groupOfKind(type);
  const own = !o.owner || o.owner === options.currentSchema;
  if (group && own) {
    for (const action of actionsOf(group)) {
      if (SKIPPED.has(action)) continue;
      const caption = actionCaption(action, group);
      if (action === "new") {
        const entries = createEntries(group, o.name);
        if (entries.length)
          items.push({ kind: "submenu", label: caption, items: entries.map((e) => item(`${e.caption}...`, { group, action: "new", extra: e.id })) });
      } else if (action === "generateStatement" && group === "tables") {
        items.push({ kind: "submenu", label: caption, items: ["SELECT", "INSERT", "UPDATE", "DELETE"].map((k) => item(k, { group, action, extra: k })) });
      } else items.push(item(caption, { group, action }, action === "drop"));
    }
    items.push({ kind: "separator" });
  }
  items.push(item("Copy Name", "copyName"), item("Copy Qualified Name", "copyQualified"));
  return { kind: "submenu", label: `${o.name}${type ? ` (${type.toLowerCase()})` : ""}`, items };
}

export const qualifiedOf = (o: EditorObject) => (o.owner ? `${o.owner}.${o.name}` : o.name);

export interface RunDeps {
  currentSchema: string;
  setStatus(text: string): void;
  info(text: string): void;
  showError(e: unknown): void;
  copy(text: string): Promise<void>;
  openProperties(c: Connection | null, o: EditorObject): void | Promise<void>;
  openDescribe(c: Connection, o: { schema: string; name: string; type: string }): void;
  /** The window's own describe: the describe query of the first target the database knows. */
  describeTargets(c: Connection | null, o: EditorObject): void | Promise<void>;
  openSqlWindow(o: { text: string; title: string }): void;
  openProgramUnit?(ref: { owner: string; name: string; type: string; signature?: string | null }): void | Promise<unknown>;
  /** Finds the object of the targets in the database; null when none is there. */
  lookup(c: Connection, o: EditorObject): Promise<EditorObject | null>;
  ddl(c: Connection, o: EditorObject): Promise<string>;
  openDependencies(c: Connection, o: EditorObject): void;
  openTest?(o: EditorObject): void | Promise<void>;
  perform(request: ActionRequest): void | Promise<void>;
}

function noConnection(w: ActionWindow, d: RunDeps, verb: string): void {
  d.info(
    w.ownConnectionLabel
      ? `This SQL Window works on ${w.ownConnectionLabel}, which is not connected. Choose its connection with the connection button of the window's toolbar to ${verb}.`
      : `Connect to a database to ${verb}. The SQL Window stays editable while disconnected.`,
  );
  d.setStatus("No database connection");
}

/** Carries out one item of the submenu. */
export async function runObjectAction(w: ActionWindow, action: EditorAction, o: EditorObject, d: RunDeps): Promise<void> {
  const c = w.connection;
  try {
    if (typeof action === "object") {
      const schema = o.owner && o.owner !== d.currentSchema ? o.owner : null;
      await d.perform({ action: action.action, group: action.group, name: o.name, extra: action.extra ?? o.signature ?? null, schema });
      return;
    }
    switch (action) {
      case "properties":
        await d.openProperties(c, o);
        return;
      case "copyName":
      case "copyQualified": {
        const text = action === "copyName" ? o.name : qualifiedOf(o);
        await d.copy(text);
        d.setStatus(`Copied ${text}`);
        return;
      }
      case "describe":
        if (c && o.owner && o.type && RELATIONS.has(o.type.toUpperCase()) && o.type.toUpperCase() !== "FOREIGN TABLE") {
          d.openDescribe(c, { schema: o.owner, name: o.name, type: o.type.toUpperCase() === "PARTITIONED TABLE" ? "TABLE" : o.type.toUpperCase() });
          return;
        }
        await d.describeTargets(c, o);
        return;
      case "query":
        d.openSqlWindow({ text: `select *\n  from ${qualifiedOf(o).toLowerCase()};\n`, title: o.name });
        return;
      case "edit":
        if (!d.openProgramUnit) {
          d.info("Edit in Program Unit Window is not available yet.");
          return;
        }
        await d.openProgramUnit({ owner: o.owner ?? d.currentSchema, name: o.name, type: (o.type ?? "FUNCTION").replace(/ BODY$/, ""), signature: o.signature ?? null });
        return;
      case "test":
        if (d.openTest) await d.openTest(o);
        else d.info("Test... is not available yet.");
        return;
      case "ddl":
      case "dependencies": {
        const verb = action === "ddl" ? "view object definitions" : "show dependencies";
        if (!c) return noConnection(w, d, verb);
        const target = o.owner && o.type ? o : await d.lookup(c, o);
        if (!target) {
          d.info(`${o.label || o.name} was not found in the database.`);
          return;
        }
        if (action === "dependencies") {
          d.openDependencies(c, target);
          return;
        }
        d.setStatus("Loading definition…");
        const text = await d.ddl(c, target);
        if (!text) {
          d.info(`Could not generate a statement for ${target.name}.`);
          return;
        }
        d.openSqlWindow({ text, title: `${target.name} DDL` });
        d.setStatus(`Definition of ${target.owner ?? d.currentSchema}.${target.name}`);
        return;
      }
    }
  } catch (e) {
    d.showError(e);
  }
}

/** The group of an object, as the object actions know it (null for kinds without actions). */
export const actionGroupOf = (o: EditorObject): GroupId | null => {
  const g = groupOfKind(o.type);
  return g && isGroupId(g) ? g : null;
};
