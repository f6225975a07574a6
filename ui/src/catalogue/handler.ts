// The main window's object-action handler: carries out an action of the
// object menus on one object or several, and keeps the object groups.
import type { Connection } from "../connection/model";
import { connectionEnvironment, type GuardOptions } from "../shell/services/protection";
import { groupsAfterChange } from "./touchedGroups";
import { ddlQuery, DdlError } from "./ddl";
import {
  GROUP_LABELS, OBJECT_TYPES, PER_SCHEMA, actionCaption, argumentsOfLabel, describeQuery, documentationQuery,
  isGroupId, selectAllQuery, tableOfLabel, type GroupId, type ObjectRef,
} from "./objectTypes";
import { literal, qualified, quoted, schemaExpression } from "./quoting";
import type { MaintenanceTarget } from "./maintenance";

export interface ObjectItem {
  name: string;
  label?: string;
  invalid?: boolean;
  disabled?: boolean;
}

export interface ObjectGroup {
  id: string;
  label: string;
  objects: ObjectItem[];
}

export interface ActionRequest {
  action: string;
  group: string;
  name: string;
  /** The item's label, or a sub-choice ("SELECT", "INSERT", ...). */
  extra?: string | null;
  /** The object's schema; absent: the current schema. */
  schema?: string | null;
  /** Several selected objects, each with its label. */
  selected?: ObjectItem[];
  /** The table of a trigger, constraint or rule when the caller knows it (a loaded row). */
  table?: string | null;
}

export interface HandlerDeps {
  connection(): Connection | null;
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  guard(c: Connection, sql: string, options: GuardOptions): Promise<boolean>;
  confirm(o: { message: string; confirmText: string; cancelText?: string; messageType?: "warning"; dontShowAgainKey?: string }): Promise<boolean>;
  prompt(o: { title: string; value?: string; label?: string }): Promise<string | null>;
  pref(key: string, connectionId?: string | null): unknown;
  setStatus(text: string): void;
  info(text: string): void;
  showError(error: unknown): void;
  openSqlWindow(o: { text: string; title?: string; runAtOnce?: boolean }): void;
  saveDialog(o: { title?: string; defaultPath?: string; filters?: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeTextFile(path: string, text: string): Promise<void>;
  defaultFolder(kind: string, fileName?: string): string | null;
  setGroups(groups: ObjectGroup[]): void;
  /** Tells the completion store that DDL ran on a connection. */
  ddlRan?(c: Connection): void;
  openMaintenance?(c: Connection, target: MaintenanceTarget): void;
  openTestData?(c: Connection, table: string, schema: string): void;
  /** Windows of other areas, when they are there; false when not. */
  openWindow?(action: string, c: Connection, request: ActionRequest): boolean;
}

const NOT_CONNECTED = "Please connect to a database first.";

const WORDS: Record<string, string> = { drop: "Dropped", enable: "Enabled", disable: "Disabled", rebuild: "Rebuilt", refreshData: "Refreshed" };

const OTHER_WINDOWS = new Set([
  "erDiagram", "queryBuilder", "editData", "exportData", "exportTables", "backup", "restore", "importData", "importNewTable",
  "connectDatabase", "new", "properties", "test", "dataProfile",
]);

interface QueryAnswer {
  results: { rows: (string | null)[][] }[];
}

const firstLine = (e: unknown) => (e instanceof Error ? e.message : String(e)).split("\n")[0];

function listNames(names: string[], limit: number): string {
  const shown = names.slice(0, limit).join("\n");
  return names.length > limit ? `${shown}\n… and ${names.length - limit} more` : shown;
}

/** Groups the user chose to see (objectBrowser.types.{group id}, on unless turned off). */
export function visibleGroups(groups: ObjectGroup[], pref: (key: string) => unknown): ObjectGroup[] {
  return groups.filter((g) => pref(`objectBrowser.types.${g.id}`) !== false);
}

export class ObjectActions {
  private schemaCache = new Map<string, string>();
  /** Every group of the last read, before the preferences filter them. */
  private all: ObjectGroup[] = [];
  private allOf: string | null = null;

  constructor(private deps: HandlerDeps) {}

  private isProtected(c: Connection): boolean {
    return !!connectionEnvironment((k, id) => this.deps.pref(k, id), c.id)?.protected;
  }

  private async rows(c: Connection, sql: string): Promise<(string | null)[][]> {
    const answer = await this.deps.call<QueryAnswer>("execute_query", { connection: c, sql, binds: {}, maxRows: 100000 });
    return answer.results[answer.results.length - 1]?.rows ?? [];
  }

  private async scalar(c: Connection, sql: string): Promise<string | null> {
    return (await this.rows(c, sql))[0]?.[0] ?? null;
  }

  private async run(c: Connection, sql: string): Promise<void> {
    await this.deps.call("execute_query", { connection: c, sql, binds: {}, maxRows: 1 });
  }

  // ---- groups ----

  async loadGroups(c: Connection): Promise<ObjectGroup[]> {
    this.schemaCache.delete(c.id);
    try {
      this.all = await this.deps.call<ObjectGroup[]>("get_object_explorer", { connection: c });
      this.allOf = c.id;
      return this.publish();
    } catch (e) {
      this.all = [];
      this.deps.setGroups([]);
      this.deps.showError(e);
      return [];
    }
  }

  /** Shows the groups the preferences let through; again after a preference changed. */
  publish(): ObjectGroup[] {
    const shown = visibleGroups(this.all, (k) => this.deps.pref(k, this.allOf));
    this.deps.setGroups(shown);
    return shown;
  }

  async refreshGroups(c: Connection, ids: string[]): Promise<void> {
    for (const id of ids) {
      if (!this.all.some((g) => g.id === id)) continue;
      try {
        const fresh = await this.deps.call<ObjectGroup>("get_object_group", { connection: c, groupId: id });
        this.all = this.all.map((g) => (g.id === id ? fresh : g));
        this.publish();
      } catch (e) {
        this.deps.showError(e);
      }
    }
  }

  private async changed(c: Connection, group: string): Promise<void> {
    const ids = isGroupId(group) ? groupsAfterChange(group) : [group];
    await this.refreshGroups(c, ids);
    this.deps.ddlRan?.(c);
  }

  // ---- object references ----

  private async currentSchema(c: Connection): Promise<string> {
    const known = this.schemaCache.get(c.id);
    if (known) return known;
    const s = (await this.scalar(c, "select current_schema()")) ?? "public";
    this.schemaCache.set(c.id, s);
    return s;
  }

  /** The table a trigger, constraint or rule belongs to: from the label, the caller, or a unique match. */
  private async tableOf(c: Connection, group: GroupId, item: ObjectItem, schema: string, given?: string | null): Promise<string> {
    const known = given ?? tableOfLabel(item.name, item.label);
    if (known) return known;
    const n = literal(item.name);
    const s = `(select oid from pg_namespace where nspname = ${schemaExpression(schema)})`;
    const sql =
      group === "triggers"
        ? `select c.relname from pg_trigger k join pg_class c on c.oid = k.tgrelid where k.tgname = ${n} and not k.tgisinternal and c.relnamespace = ${s} order by 1`
        : group === "constraints"
          ? `select c.relname from pg_constraint k join pg_class c on c.oid = k.conrelid where k.conname = ${n} and c.relnamespace = ${s} order by 1`
          : group === "policies"
            ? `select c.relname from pg_policy k join pg_class c on c.oid = k.polrelid where k.polname = ${n} and c.relnamespace = ${s} order by 1`
            : `select c.relname from pg_rewrite k join pg_class c on c.oid = k.ev_class where k.rulename = ${n} and c.relnamespace = ${s} order by 1`;
    const tables = (await this.rows(c, sql)).map((r) => r[0] ?? "");
    if (tables.length === 1) return tables[0];
    if (!tables.length) throw new Error(`"${item.name}" was not found in the schema ${schema}.`);
    throw new Error(`"${item.name}" is on several tables (${tables.join(", ")}). Choose it by its table ("${item.name} on …") to act on one.`);
  }

  private async refOf(c: Connection, group: GroupId, item: ObjectItem, schema: string | null | undefined, table?: string | null): Promise<ObjectRef> {
    const own = PER_SCHEMA.has(group) ? schema || (await this.currentSchema(c)) : null;
    const ref: ObjectRef = { name: item.name, schema: own };
    if (group === "functions" || group === "procedures" || group === "aggregates") ref.args = argumentsOfLabel(item.name, item.label);
    if (group === "operators") {
      const args = argumentsOfLabel(item.name, item.label);
      if (args) ref.args = args;
    }
    if (OBJECT_TYPES[group].perTable) ref.table = await this.tableOf(c, group, item, own!, table);
    return ref;
  }

  private ddlRequest(group: GroupId, ref: ObjectRef) {
    const type = OBJECT_TYPES[group].ddlType;
    if (!type) throw new DdlError(`Tazlo IDE cannot script a ${GROUP_LABELS[group].toLowerCase()} yet.`);
    const extra = group === "functions" || group === "procedures" || group === "aggregates" ? ref.args : ref.table;
    return { type, name: ref.name, schema: ref.schema, extra };
  }

  async script(c: Connection, group: GroupId, ref: ObjectRef): Promise<string> {
    return (await this.scalar(c, ddlQuery(this.ddlRequest(group, ref)))) ?? "";
  }

  // ---- actions ----

  async perform(request: ActionRequest): Promise<void> {
    const c = this.deps.connection();
    if (!c) {
      this.deps.info(NOT_CONNECTED);
      return;
    }
    if (!isGroupId(request.group) && request.action !== "new") {
      this.deps.showError(`Unknown object group: ${request.group}`);
      return;
    }
    try {
      const items = request.selected && request.selected.length > 1 ? request.selected : null;
      if (items && request.action !== "exportTables") await this.several(c, request, items);
      else await this.one(c, request);
    } catch (e) {
      this.deps.showError(e);
    }
  }

  private item(request: ActionRequest): ObjectItem {
    const label = request.extra && request.extra.startsWith(request.name) ? request.extra : undefined;
    return { name: request.name, label };
  }

  private otherSchema(request: ActionRequest): boolean {
    return !!request.schema && !!this.schemaCache.size && ![...this.schemaCache.values()].includes(request.schema);
  }

  private async one(c: Connection, request: ActionRequest): Promise<void> {
    const group = request.group as GroupId;
    const { action } = request;
    const caption = actionCaption(action, group);
    const item = this.item(request);
    const d = this.deps;
    switch (action) {
      case "refresh":
        await this.refreshGroups(c, [group]);
        return;
      case "import":
        d.info("Importing data is not implemented yet.");
        return;
      case "rename": {
        const entered = await d.prompt({ title: `Rename ${item.name}`, value: item.name, label: "New name" });
        const next = entered?.trim() ?? "";
        if (!next || next === item.name) return;
        const ref = { ...(await this.refOf(c, group, item, request.schema, request.table)), newName: next };
        const sql = OBJECT_TYPES[group].rename!(ref);
        if (!(await d.guard(c, sql, { windowTitle: "Object Browser" }))) return;
        await this.run(c, sql);
        d.setStatus(`Renamed ${item.name} to ${next}.`);
        await this.changed(c, group);
        return;
      }
      case "drop": {
        const ref = await this.refOf(c, group, item, request.schema, request.table);
        const sql = OBJECT_TYPES[group].drop!(ref);
        // a protected connection's guard asks: one question, not two
        if (!this.isProtected(c) && d.pref("general.confirm.objectDelete", c.id) !== false) {
          const ok = await d.confirm({
            message: `Are you sure you want to drop "${item.name}"? This cannot be undone.`,
            confirmText: "Drop", cancelText: "Cancel", messageType: "warning", dontShowAgainKey: "general.confirm.objectDelete",
          });
          if (!ok) return;
        }
        // the guard still sees every drop: the question above may be turned off
        if (!(await d.guard(c, sql, { windowTitle: "Object Browser" }))) return;
        await this.run(c, sql);
        d.setStatus(`Dropped ${item.name}.`);
        await this.changed(c, group);
        return;
      }
      case "enable":
      case "disable":
      case "rebuild":
      case "refreshData": {
        const ref = await this.refOf(c, group, item, request.schema, request.table);
        const sql = OBJECT_TYPES[group][action]!(ref);
        if (!(await d.guard(c, sql, { windowTitle: "Object Browser" }))) return;
        await this.run(c, sql);
        d.setStatus(`${WORDS[action]} ${item.name}.`);
        await this.changed(c, group);
        return;
      }
      case "query": {
        const ref = await this.refOf(c, group, item, request.schema);
        d.openSqlWindow({ text: selectAllQuery(ref), title: item.name, runAtOnce: true });
        return;
      }
      case "describe": {
        if (d.openWindow?.("describe", c, request)) return;
        const ref = await this.refOf(c, group, item, request.schema, request.table).catch(() => ({ name: item.name, schema: request.schema ?? null }) as ObjectRef); // handled: the fallback value stands in for what could not be read
        d.openSqlWindow({ text: describeQuery(group, ref, { otherSchema: this.otherSchema(request) }), title: `Describe ${item.name}`, runAtOnce: true });
        return;
      }
      case "documentation": {
        const ref = await this.refOf(c, group, item, request.schema);
        const text = await this.scalar(c, documentationQuery(ref));
        d.info(text ? text : `No documentation comments found for ${item.name}.`);
        return;
      }
      case "openInSql":
      case "edit":
      case "viewScript": {
        if ((group === "functions" || group === "procedures") && action !== "openInSql") {
          if (d.openWindow?.(action, c, request)) return;
          d.info(`${caption} is not available yet.`);
          return;
        }
        const ref = await this.refOf(c, group, item, request.schema, request.table);
        const text = await this.script(c, group, ref);
        if (!text) d.info(`Could not generate a statement for ${item.name}.`);
        else d.openSqlWindow({ text, title: item.name });
        return;
      }
      case "generateStatement": {
        const ref = await this.refOf(c, group, item, request.schema, request.table);
        if (group === "tables" && request.extra && ["SELECT", "INSERT", "UPDATE", "DELETE"].includes(request.extra)) {
          const text = await this.tableStatement(c, ref, request.extra);
          if (text) d.openSqlWindow({ text, title: item.name });
          else d.info(`Could not load columns for ${item.name}.`);
          return;
        }
        d.openSqlWindow({ text: ddlQuery(this.ddlRequest(group, ref)), title: item.name, runAtOnce: true });
        return;
      }
      case "export": {
        const ref = await this.refOf(c, group, item, request.schema, request.table);
        const text = await this.script(c, group, ref);
        if (!text) {
          d.info(`Could not generate a statement for ${item.name}.`);
          return;
        }
        const path = await this.askFile(`${item.name}.sql`);
        if (!path) return;
        await d.writeTextFile(path, text.endsWith("\n") ? text : `${text}\n`);
        d.setStatus(`Exported ${item.name} to ${path}`);
        return;
      }
      case "maintenance": {
        const kind = group === "tables" ? "table" : group === "materializedViews" ? "materializedView" : group === "indexes" ? "index" : "database";
        const schema = kind === "database" ? null : request.schema || (await this.currentSchema(c));
        if (d.openMaintenance) d.openMaintenance(c, { kind, name: item.name, schema });
        else d.info(`${caption} is not available yet.`);
        return;
      }
      case "testData": {
        const schema = request.schema || (await this.currentSchema(c));
        if (d.openTestData) d.openTestData(c, item.name, schema);
        else d.info(`${caption} is not available yet.`);
        return;
      }
      default:
        if (OTHER_WINDOWS.has(action) && d.openWindow?.(action, c, request)) return;
        d.info(`${caption} is not available yet.`);
    }
  }

  private async askFile(fileName: string): Promise<string | null> {
    return this.deps.saveDialog({
      title: "Export DDL",
      defaultPath: this.deps.defaultFolder("exports", fileName) ?? fileName,
      filters: [{ name: "SQL Script", extensions: ["sql"] }],
    });
  }

  /** SELECT, INSERT, UPDATE or DELETE of a table from its columns; null without columns. */
  async tableStatement(c: Connection, ref: ObjectRef, kind: string): Promise<string | null> {
    const cols = (await this.rows(c, describeQuery("tables", ref))).map((r) => r[0] ?? "");
    if (!cols.length) return null;
    const q = qualified(ref.name, ref.schema);
    if (kind === "SELECT") return `select * from ${q};`;
    if (kind === "INSERT") return `INSERT INTO ${q} (${cols.map(quoted).join(", ")})\nVALUES (${cols.map((n) => `:${bindName(n)}`).join(", ")});`;
    if (kind === "UPDATE") return `UPDATE ${q}\nSET ${cols.map((n) => `${quoted(n)} = :${bindName(n)}`).join(",\n    ")}\nWHERE ;`;
    return `DELETE FROM ${q}\nWHERE ;`;
  }

  private async several(c: Connection, request: ActionRequest, items: ObjectItem[]): Promise<void> {
    const group = request.group as GroupId;
    const { action } = request;
    const label = GROUP_LABELS[group].toLowerCase();
    const d = this.deps;
    const perObject = ["query", "describe", "openInSql", "edit", "viewScript"];
    // the Data Editor, once it is there, opens one window per table
    if (action === "editData" && d.openWindow) perObject.push("editData");
    if (perObject.includes(action)) {
      if (items.length > 10) {
        const ok = await d.confirm({ message: `Open ${items.length} windows, one for each of the ${items.length} ${label}?`, confirmText: "Open", cancelText: "Cancel" });
        if (!ok) return;
      }
      for (const it of items) await this.one(c, { ...request, name: it.name, extra: it.label ?? null, selected: undefined });
      return;
    }
    if (action === "generateStatement" || action === "export") {
      const texts: string[] = [];
      const failed: string[] = [];
      for (const it of items) {
        try {
          const text = await this.script(c, group, await this.refOf(c, group, it, request.schema));
          if (text) texts.push(text);
          else failed.push(it.name);
        } catch {
          failed.push(it.name);
        }
      }
      if (failed.length) d.info(`No statement could be generated for:\n\n${listNames(failed, 10)}`);
      if (!texts.length) return;
      const all = texts.join("\n\n");
      if (action === "generateStatement") {
        d.openSqlWindow({ text: all, title: GROUP_LABELS[group] });
        return;
      }
      const path = await this.askFile(`${group}.sql`);
      if (!path) return;
      await d.writeTextFile(path, `${all}\n`);
      d.setStatus(`Exported ${texts.length} ${label} to ${path}`);
      return;
    }
    if (WORDS[action] && OBJECT_TYPES[group][action as "drop"]) {
      const word = WORDS[action] ?? "Done:";
      const build = OBJECT_TYPES[group][action as "drop"]!;
      const statements: { name: string; sql: string }[] = [];
      const failures: string[] = [];
      for (const it of items) {
        try {
          statements.push({ name: it.name, sql: build(await this.refOf(c, group, it, request.schema)) });
        } catch (e) {
          failures.push(`${it.name}: ${firstLine(e)}`);
        }
      }
      if (action === "drop" && !this.isProtected(c)) {
        const ok = await d.confirm({
          message: `Drop these ${items.length} ${label}? This cannot be undone.\n\n${listNames(items.map((i) => i.name), 10)}`,
          confirmText: "Drop", cancelText: "Cancel", messageType: "warning",
        });
        if (!ok) return;
      }
      if (statements.length && !(await d.guard(c, statements.map((s) => s.sql).join("\n"), { windowTitle: "Object Browser", script: true }))) return;
      let ok = 0;
      for (const [i, s] of statements.entries()) {
        d.setStatus(`${word} ${i + 1} of ${items.length} ${label}…`);
        try {
          await this.run(c, s.sql);
          ok++;
        } catch (e) {
          failures.push(`${s.name}: ${firstLine(e)}`);
        }
      }
      if (ok) await this.changed(c, group);
      if (failures.length) {
        const shown = failures.slice(0, 15).join("\n") + (failures.length > 15 ? `\n… and ${failures.length - 15} more` : "");
        const summary = `${word} ${ok} of ${items.length} ${label}.`;
        d.setStatus(summary);
        d.showError(`${summary}\n\n${shown}`);
      } else d.setStatus(`${word} ${items.length} ${label}.`);
      return;
    }
    if ((action === "erDiagram" || action === "queryBuilder") && d.openWindow?.(action, c, request)) return;
    d.info(`${actionCaption(action, group)} is not available yet.`);
  }
}

/** A bind name for a column: its name when it is a plain word, else with other characters turned into "_". */
function bindName(column: string): string {
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(column) ? column : column.replace(/[^A-Za-z0-9_]/g, "_");
}
