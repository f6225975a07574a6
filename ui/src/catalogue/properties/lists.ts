// The detail lists of the Properties window: which groups show which list,
// in order, and how a list reads.
import type { Connection } from "../../connection/model";
import { listQuery } from "./listQueries";
import { literal, quoted } from "../quoting";
import type { PageRef } from "./model";
import type { WindowServices } from "./store";

export interface ListDef {
  id: string;
  caption: string;
  groups: string[];
  source?: boolean;
  /** The query key per group where it differs from the id. */
  queryOf?: Record<string, string>;
  /** The column that names a row. */
  nameKey?: string;
  drop?(o: PageRef, row: ListRow): string;
  /** The statement that renames a row. */
  rename?(o: PageRef, row: ListRow, newName: string): string;
  /** Check columns whose change runs a statement at once. */
  toggles?: Record<string, (o: PageRef, row: ListRow, on: boolean) => string>;
  add?: AddForm;
  /** The object a row stands for, opened on double-click. */
  rowObject?(row: ListRow, o: PageRef): PageRef | null;
  actions?: { id: string; caption: string; when(row: ListRow): boolean; statement(o: PageRef, row: ListRow): string }[];
}

export type AddValues = Record<string, string | string[]>;

export interface AddField {
  key: string;
  caption: string;
  options?: string[];
  /** Fixed choices that depend on the object. */
  optionsFor?(o: PageRef): string[];
  /** A password: typed hidden, and shown masked wherever the statement is shown. */
  secret?: boolean;
  /** A query of the choices, built from the values so far (a column list follows its table). */
  optionsQuery?(values: AddValues, o: PageRef): string;
  multiple?: boolean;
  placeholder?: string;
  visible?(values: AddValues): boolean;
  optional?: boolean;
  /** Fields emptied when this one changes. */
  clears?: string[];
}

export interface AddForm {
  fields: AddField[];
  statement(o: PageRef, values: AddValues): string;
}

/** The add statement as it may be shown: secret values masked. */
export function shownAddStatement(form: AddForm, o: PageRef, values: AddValues): string {
  const masked = { ...values };
  for (const f of form.fields) if (f.secret && text(values[f.key])) masked[f.key] = "********";
  return form.statement(o, masked);
}

/** Add is possible when every visible, non-optional field has a value. */
export function canAdd(form: AddForm, values: AddValues): boolean {
  return form.fields.every((f) => f.optional || (f.visible && !f.visible(values)) || (Array.isArray(values[f.key]) ? (values[f.key] as string[]).length > 0 : !!String(values[f.key] ?? "").trim()));
}

/** A field's new value, with the fields that depend on it emptied. */
export function setAddValue(form: AddForm, values: AddValues, key: string, value: string | string[]): AddValues {
  const next: AddValues = { ...values, [key]: value };
  for (const k of form.fields.find((f) => f.key === key)?.clears ?? []) delete next[k];
  return next;
}

const text = (v: string | string[] | undefined) => (Array.isArray(v) ? v.join(", ") : (v ?? "")).trim();
/** "a, b" or a picked list becomes the quoted names joined by ", ". */
export const columnList = (v: string | string[] | undefined) =>
  (Array.isArray(v) ? v : text(v).split(",")).map((c) => c.trim()).filter(Boolean).map((c) => quoted(c)).join(", ");

const ROLES_WITH_PUBLIC = "select rolname from pg_roles where rolname !~ '^pg_' union all select 'PUBLIC' order by 1";
const ROLES = "select rolname from pg_roles where rolname !~ '^pg_' order by 1";
const TABLES = "select relname from pg_class where relnamespace = (select oid from pg_namespace where nspname = current_schema()) and relkind in ('r', 'p') order by 1";
const columnsOfTable = (t: string) =>
  `select a.attname from pg_attribute a join pg_class c on c.oid = a.attrelid where c.relnamespace = (select oid from pg_namespace where nspname = current_schema()) and c.relname = ${literal(t)} and a.attnum > 0 and not a.attisdropped order by a.attnum`;
const COLUMN_PRIVILEGES = ["SELECT", "INSERT", "UPDATE", "REFERENCES"];
const OBJECT_PRIVILEGES: Record<string, string[]> = { functions: ["EXECUTE"], procedures: ["EXECUTE"], types: ["USAGE"], sequences: ["USAGE", "SELECT", "UPDATE"] };
const OBJECT_KEYWORDS: Record<string, string> = { functions: "FUNCTION", procedures: "PROCEDURE", types: "TYPE", sequences: "SEQUENCE" };
/** The keyword and name of a routine, type or sequence; routines with their arguments. */
const objectOf = (o: PageRef, signature: string) =>
  `${OBJECT_KEYWORDS[o.group]} ${quoted(o.name)}${o.group === "functions" || o.group === "procedures" ? `(${signature})` : ""}`;
const TABLE_PRIVILEGES = ["SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"];
const pick = (v: string | string[] | undefined, allowed: string[]) => {
  const word = text(v).toUpperCase();
  if (!allowed.includes(word)) throw new Error(`${word || "(empty)"} is not one of ${allowed.join(", ")}.`);
  return word;
};

/** A list row by upper-case column name. */
export type ListRow = Record<string, string>;

const obj = (o: PageRef) => quoted(o.name);
/** PUBLIC stays the keyword; any other grantee is quoted. */
export const grantee = (g: string) => (g.trim().toUpperCase() === "PUBLIC" ? "PUBLIC" : quoted(g.trim()));
const PRIVILEGE_COLUMNS: [string, string][] = [["SEL", "SELECT"], ["INS", "INSERT"], ["UPD", "UPDATE"], ["DEL", "DELETE"], ["TRU", "TRUNCATE"], ["REFS", "REFERENCES"], ["TRG", "TRIGGER"]];
const privilegeToggles = Object.fromEntries(
  PRIVILEGE_COLUMNS.map(([key, word]) => [key, (o: PageRef, r: ListRow, on: boolean) => (on ? `GRANT ${word} ON ${obj(o)} TO ${grantee(r.GRANTEE)};` : `REVOKE ${word} ON ${obj(o)} FROM ${grantee(r.GRANTEE)};`)]),
);

const RELATIONS = ["tables", "views", "materializedViews", "foreignTables"];

export const LISTS: ListDef[] = [
  { id: "columns", caption: "Columns", groups: RELATIONS },
  {
    id: "constraints", caption: "Constraints", groups: ["tables"], nameKey: "CONSTRAINT_NAME",
    rename: (o, r, n) => `ALTER TABLE ${obj(o)} RENAME CONSTRAINT ${quoted(r.CONSTRAINT_NAME)} TO ${quoted(n)};`,
    rowObject: (r, o) => ({ group: "constraints", name: r.CONSTRAINT_NAME, schema: o.schema ?? null, signature: o.name }), drop: (o, r) => `ALTER TABLE ${obj(o)} DROP CONSTRAINT ${quoted(r.CONSTRAINT_NAME)};`,
    add: {
      fields: [
        { key: "name", caption: "Constraint Name" },
        { key: "type", caption: "Type", options: ["PRIMARY KEY", "UNIQUE", "CHECK"], clears: ["columns", "condition"] },
        { key: "columns", caption: "Columns", multiple: true, optionsQuery: (_v, o) => columnsOfTable(o.name), visible: (v) => !!v.type && v.type !== "CHECK" },
        { key: "condition", caption: "Condition", placeholder: "price > 0", visible: (v) => v.type === "CHECK" },
      ],
      statement: (o, v) => {
        const type = pick(v.type, ["PRIMARY KEY", "UNIQUE", "CHECK"]);
        return type === "CHECK"
          ? `ALTER TABLE ${obj(o)} ADD CONSTRAINT ${quoted(text(v.name))} CHECK (${text(v.condition)});`
          : `ALTER TABLE ${obj(o)} ADD CONSTRAINT ${quoted(text(v.name))} ${type} (${columnList(v.columns)});`;
      },
    },
    actions: [{ id: "validate", caption: "Validate", when: (r) => r.VALIDATED === "N", statement: (o, r) => `ALTER TABLE ${obj(o)} VALIDATE CONSTRAINT ${quoted(r.CONSTRAINT_NAME)};` }],
  },
  {
    id: "indexes", caption: "Indexes", groups: ["tables", "materializedViews"], nameKey: "INDEX_NAME",
    rename: (_o, r, n) => `ALTER INDEX ${quoted(r.OWNER)}.${quoted(r.INDEX_NAME)} RENAME TO ${quoted(n)};`,
    rowObject: (r) => ({ group: "indexes", name: r.INDEX_NAME, schema: r.OWNER || null }), drop: (_o, r) => `DROP INDEX ${quoted(r.OWNER)}.${quoted(r.INDEX_NAME)};`,
    add: {
      fields: [
        { key: "name", caption: "Index Name" },
        { key: "unique", caption: "Type (Normal)", options: ["UNIQUE"], optional: true },
        { key: "columns", caption: "Columns", multiple: true, optionsQuery: (_v, o) => columnsOfTable(o.name) },
      ],
      statement: (o, v) => `CREATE ${text(v.unique) ? `${pick(v.unique, ["UNIQUE"])} ` : ""}INDEX ${quoted(text(v.name))} ON ${obj(o)} (${columnList(v.columns)});`,
    },
  },
  { id: "privileges", caption: "Privileges", groups: RELATIONS, nameKey: "GRANTEE", toggles: privilegeToggles, drop: (o, r) => `REVOKE ALL ON ${obj(o)} FROM ${grantee(r.GRANTEE)};`,
    add: {
      fields: [{ key: "grantee", caption: "Grantee", optionsQuery: () => ROLES_WITH_PUBLIC }, { key: "privilege", caption: "Privilege", options: TABLE_PRIVILEGES }],
      statement: (o, v) => `GRANT ${pick(v.privilege, TABLE_PRIVILEGES)} ON ${obj(o)} TO ${grantee(text(v.grantee))};`,
    },
  },
  {
    id: "triggers", caption: "Triggers", groups: ["tables", "views"], nameKey: "TRIGGER_NAME",
    rename: (o, r, n) => `ALTER TRIGGER ${quoted(r.TRIGGER_NAME)} ON ${obj(o)} RENAME TO ${quoted(n)};`,
    rowObject: (r, o) => ({ group: "triggers", name: r.TRIGGER_NAME, schema: r.OWNER || o.schema || null, signature: o.name }),
    drop: (o, r) => `DROP TRIGGER ${quoted(r.TRIGGER_NAME)} ON ${obj(o)};`,
    actions: [
      { id: "enable", caption: "Enable", when: (r) => r.ENABLED === "N", statement: (o, r) => `ALTER TABLE ${obj(o)} ENABLE TRIGGER ${quoted(r.TRIGGER_NAME)};` },
      { id: "disable", caption: "Disable", when: (r) => r.ENABLED !== "N", statement: (o, r) => `ALTER TABLE ${obj(o)} DISABLE TRIGGER ${quoted(r.TRIGGER_NAME)};` },
    ],
  },
  {
    id: "foreignKeys", caption: "Foreign Keys", groups: ["tables"], nameKey: "CONSTRAINT_NAME",
    rename: (o, r, n) => `ALTER TABLE ${obj(o)} RENAME CONSTRAINT ${quoted(r.CONSTRAINT_NAME)} TO ${quoted(n)};`,
    rowObject: (r, o) => ({ group: "constraints", name: r.CONSTRAINT_NAME, schema: o.schema ?? null, signature: o.name }), drop: (o, r) => `ALTER TABLE ${obj(o)} DROP CONSTRAINT ${quoted(r.CONSTRAINT_NAME)};`,
    add: {
      fields: [
        { key: "name", caption: "Constraint Name" },
        { key: "columns", caption: "Local Columns", multiple: true, optionsQuery: (_v, o) => columnsOfTable(o.name) },
        { key: "table", caption: "Referenced Table", optionsQuery: () => TABLES, clears: ["referenced"] },
        { key: "referenced", caption: "Referenced Columns", multiple: true, optionsQuery: (v) => columnsOfTable(text(v.table)), visible: (v) => !!text(v.table) },
      ],
      statement: (o, v) =>
        `ALTER TABLE ${obj(o)} ADD CONSTRAINT ${quoted(text(v.name))} FOREIGN KEY (${columnList(v.columns)}) REFERENCES ${quoted(text(v.table))} (${columnList(v.referenced)});`,
    },
  },
  { id: "inheritance", caption: "Inheritance", groups: ["tables"] },
  { id: "inheritedColumns", caption: "Column Origin", groups: ["tables"] },
  { id: "dependencies", caption: "Uses", groups: ["views", "materializedViews"] },
  {
    id: "grants", caption: "Column Privileges", groups: ["tables", "views"], nameKey: "GRANTEE",
    drop: (o, r) => `REVOKE ${r.PRIVILEGE.replace(/[^A-Z ]/g, "")} (${quoted(r.COLUMN_NAME)}) ON ${obj(o)} FROM ${grantee(r.GRANTEE)};`,
    add: {
      fields: [
        { key: "grantee", caption: "Grantee", optionsQuery: () => ROLES_WITH_PUBLIC },
        { key: "column", caption: "Column", optionsQuery: (_v, o) => columnsOfTable(o.name) },
        { key: "privilege", caption: "Privilege", options: COLUMN_PRIVILEGES },
      ],
      statement: (o, v) => `GRANT ${pick(v.privilege, COLUMN_PRIVILEGES)} (${quoted(text(v.column))}) ON ${obj(o)} TO ${grantee(text(v.grantee))};`,
    },
  },
  { id: "viewSql", caption: "SQL", groups: ["views"], source: true },
  { id: "mviewQuery", caption: "Query", groups: ["materializedViews"], source: true },
  { id: "indexColumns", caption: "Columns", groups: ["indexes"] },
  { id: "constraintColumns", caption: "Columns", groups: ["constraints"] },
  { id: "routineSource", caption: "Source", groups: ["functions", "procedures"], source: true },
  { id: "arguments", caption: "Arguments", groups: ["functions", "procedures"] },
  { id: "routineTriggers", caption: "Triggers", groups: ["functions"] },
  {
    id: "objectPrivileges", caption: "Privileges", groups: ["functions", "procedures", "types", "sequences"], nameKey: "GRANTEE",
    queryOf: { functions: "objectPrivileges:FUNCTION", procedures: "objectPrivileges:PROCEDURE", types: "objectPrivileges:TYPE", sequences: "objectPrivileges:SEQUENCE" },
    add: {
      fields: [
        { key: "grantee", caption: "Grantee", optionsQuery: () => ROLES_WITH_PUBLIC },
        { key: "privilege", caption: "Privilege", optionsFor: (o) => OBJECT_PRIVILEGES[o.group] ?? [] },
      ],
      statement: (o, v) => `GRANT ${pick(v.privilege, OBJECT_PRIVILEGES[o.group] ?? [])} ON ${objectOf(o, o.signature ?? "")} TO ${grantee(text(v.grantee))};`,
    },
    drop: (o, r) => `REVOKE ${pick(r.PRIVILEGE, OBJECT_PRIVILEGES[o.group] ?? [])} ON ${objectOf(o, r.SIGNATURE ?? o.signature ?? "")} FROM ${grantee(r.GRANTEE)};`,
  },
  { id: "triggerSource", caption: "Source", groups: ["triggers"], source: true },
  { id: "typeAttributes", caption: "Attributes", groups: ["types"] },
  { id: "enumValues", caption: "Values", groups: ["types"] },
  { id: "typeUsage", caption: "Used By", groups: ["types"] },
  {
    id: "roleMemberOf", caption: "Member Of", groups: ["users", "roles"], nameKey: "ROLE_NAME",
    rowObject: (r) => ({ group: r.ROLE_GROUP || "roles", name: r.ROLE_NAME }), drop: (o, r) => `REVOKE ${quoted(r.ROLE_NAME)} FROM ${obj(o)};`,
    add: { fields: [{ key: "role", caption: "Role", optionsQuery: () => ROLES }], statement: (o, v) => `GRANT ${quoted(text(v.role))} TO ${obj(o)};` },
  },
  {
    id: "roleMembers", caption: "Members", groups: ["users", "roles"], nameKey: "MEMBER_NAME",
    rowObject: (r) => ({ group: r.MEMBER_GROUP || "roles", name: r.MEMBER_NAME }), drop: (o, r) => `REVOKE ${obj(o)} FROM ${quoted(r.MEMBER_NAME)};`,
    add: { fields: [{ key: "member", caption: "Member", optionsQuery: () => ROLES }], statement: (o, v) => `GRANT ${obj(o)} TO ${quoted(text(v.member))};` },
  },
  { id: "roleObjects", caption: "Objects", groups: ["users", "roles"] },
  { id: "roleObjectPrivileges", caption: "Privileges", groups: ["users", "roles"] },
  { id: "tablespaceObjects", caption: "Objects", groups: ["tablespaces"] },
  { id: "extensionObjects", caption: "Objects", groups: ["extensions"] },
  { id: "languageRoutines", caption: "Functions", groups: ["languages"] },
  {
    id: "userMappings", caption: "User Mappings", groups: ["foreignServers"], nameKey: "USER_NAME",
    drop: (o, r) => `DROP USER MAPPING FOR ${grantee(r.USER_NAME)} SERVER ${obj(o)};`,
    add: {
      fields: [
        { key: "user", caption: "User", optionsQuery: () => ROLES_WITH_PUBLIC },
        { key: "remoteUser", caption: "Remote user", placeholder: "the user on the foreign server", optional: true },
        { key: "remotePassword", caption: "Remote password", placeholder: "kept in the catalog: only its owner and superusers see it", optional: true, secret: true },
      ],
      statement: (o, v) => {
        const options = [text(v.remoteUser) ? `user ${literal(text(v.remoteUser))}` : "", text(v.remotePassword) ? `password ${literal(text(v.remotePassword))}` : ""].filter(Boolean);
        return `CREATE USER MAPPING FOR ${grantee(text(v.user))} SERVER ${obj(o)}${options.length ? ` OPTIONS (${options.join(", ")})` : ""};`;
      },
    },
  },
  { id: "serverForeignTables", caption: "Foreign Tables", groups: ["foreignServers"] },
  { id: "wrapperServers", caption: "Servers", groups: ["foreignDataWrappers"] },
  { id: "publicationTables", caption: "Tables", groups: ["publications"], nameKey: "TABLE_NAME", drop: (o, r) => `ALTER PUBLICATION ${obj(o)} DROP TABLE ${quoted(r.OWNER)}.${quoted(r.TABLE_NAME)};`,
    add: { fields: [{ key: "table", caption: "Table", optionsQuery: () => TABLES }], statement: (o, v) => `ALTER PUBLICATION ${obj(o)} ADD TABLE ${quoted(text(v.table))};` },
  },
  { id: "textSearchMappings", caption: "Mappings", groups: ["textSearchConfigurations"] },
  { id: "jobSteps", caption: "Steps", groups: ["pgAgentJobs"] },
  { id: "jobSchedules", caption: "Schedules", groups: ["pgAgentJobs"] },
  { id: "jobRuns", caption: "Last Runs", groups: ["pgAgentJobs"] },
];

/** One rename statement per row whose trimmed draft differs from its name, in row order. */
export function renameStatements(list: ListDef, o: PageRef, rows: ListRow[], drafts: Record<number, string>): string[] {
  if (!list.rename || !list.nameKey) return [];
  return rows.flatMap((r, i) => {
    const next = (drafts[i] ?? "").trim();
    return next && next !== r[list.nameKey!] ? [list.rename!(o, r, next)] : [];
  });
}

export function listsOf(group: string): ListDef[] {
  return LISTS.filter((l) => l.groups.includes(group));
}

export const LIST_ROWS = 20000;

export interface ListResult {
  columns: string[];
  rows: string[][];
  /** The list reached the row limit: more rows may exist. */
  cut: boolean;
}

interface Answer {
  results: { columns?: string[]; rows?: (string | null)[][]; truncated?: boolean }[];
}

export async function loadList(services: Pick<WindowServices, "call">, c: Connection, list: ListDef, ref: PageRef): Promise<ListResult> {
  const sql = listQuery(list.queryOf?.[ref.group] ?? list.id, ref);
  const answer = await services.call<Answer>("execute_query", { connection: c, sql, binds: {}, maxRows: LIST_ROWS });
  const last = answer.results[answer.results.length - 1];
  const rows = (last?.rows ?? []).map((r) => r.map((v) => (v == null || v === "NULL" ? "" : String(v))));
  return { columns: (last?.columns ?? []).map((k) => k.toUpperCase()), rows, cut: !!last?.truncated || rows.length >= LIST_ROWS };
}

const CAPTIONS: Record<string, string> = {
  OWNER: "Schema", SEL: "Select", INS: "Insert", UPD: "Update", DEL: "Delete", TRU: "Truncate", REFS: "References", TRG: "Trigger",
  DESCEND: "Order", IN_OUT: "Mode", R_OWNER: "Referenced schema",
};

/** The captions a list gives its columns where the column name does not say it. */
const LIST_CAPTIONS: Record<string, Record<string, string>> = {
  columns: { COLUMN_NAME: "Name", DATA_TYPE: "Type", DATA_DEFAULT: "Default" },
  constraints: { CONSTRAINT_NAME: "Name", REFERENCED_TABLE: "Referenced table", REFERENCED_COLUMNS: "Referenced columns", TABLE_NAME: "Table" },
  indexes: { INDEX_NAME: "Name", PREDICATE: "Where", TABLESPACE_NAME: "Tablespace" },
  triggers: { TRIGGER_NAME: "Name", TABLE_NAME: "Table", FUNCTION_NAME: "Function" },
  foreignKeys: { CONSTRAINT_NAME: "Name", REFERENCED_OWNER: "Referenced schema", TABLE_NAME: "Table" },
  grants: { COLUMN_NAME: "Column" },
  userMappings: { USER_NAME: "User" },
  publicationTables: { TABLE_NAME: "Table" },
};

/** Columns whose values are "Y" or "N". */
export const CHECK_COLUMNS = new Set(["NULLABLE", "VALID", "DEFERRABLE", "DEFERRED", "VALIDATED", "ENABLED", "GRANTABLE", "INCLUDED", "ADMIN_OPTION", "SEL", "INS", "UPD", "DEL", "TRU", "REFS", "TRG"]);

export function columnCaption(key: string, listId?: string): string {
  const own = listId ? LIST_CAPTIONS[listId]?.[key] : undefined;
  if (own) return own;
  if (CAPTIONS[key]) return CAPTIONS[key];
  const words = key.toLowerCase().replace(/_/g, " ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** Helper columns that name a group or an oid are not shown. */
export const shownColumn = (key: string) => !/_GROUP$/.test(key) && key !== "ROUTINE" && key !== "SORT";
