// What the system knows of each object group: the statements it can build,
// the script type, the describe query, the actions and their captions.
import { literal, plainOrQuoted, qualified, quoted, schemaExpression, QuotingError } from "./quoting";

export const GROUP_IDS = [
  "tables", "views", "materializedViews", "indexes", "sequences", "functions", "aggregates", "procedures",
  "triggers", "types", "operators", "foreignTables", "rules", "policies", "collations", "textSearchConfigurations",
  "textSearchDictionaries", "constraints", "schemas", "databases", "eventTriggers", "foreignDataWrappers",
  "foreignServers", "publications", "subscriptions", "pgAgentJobs", "users", "roles", "tablespaces",
  "extensions", "languages",
] as const;
export type GroupId = (typeof GROUP_IDS)[number];

export const GROUP_LABELS: Record<GroupId, string> = {
  tables: "Tables", views: "Views", materializedViews: "Materialized Views", indexes: "Indexes",
  sequences: "Sequences", functions: "Functions", aggregates: "Aggregates", procedures: "Procedures",
  triggers: "Triggers", types: "Types", operators: "Operators", foreignTables: "Foreign Tables", rules: "Rules", policies: "Policies",
  collations: "Collations", textSearchConfigurations: "Text Search Configurations",
  textSearchDictionaries: "Text Search Dictionaries", constraints: "Constraints", schemas: "Schemas",
  databases: "Databases", eventTriggers: "Event Triggers", foreignDataWrappers: "Foreign Data Wrappers",
  foreignServers: "Foreign Servers", publications: "Publications", subscriptions: "Subscriptions",
  pgAgentJobs: "pgAgent Jobs", users: "Users", roles: "Roles", tablespaces: "Tablespaces",
  extensions: "Extensions", languages: "Languages",
};

/** Groups whose objects live in a schema; their statements qualify the name. */
export const PER_SCHEMA: ReadonlySet<GroupId> = new Set(GROUP_IDS.slice(0, GROUP_IDS.indexOf("constraints") + 1));

/** One object as the statements see it. */
export interface ObjectRef {
  name: string;
  /** The object's schema; per-schema groups always have one by the time a statement is built. */
  schema?: string | null;
  /** Identity arguments of a routine, or the operand types of an operator. */
  args?: string | null;
  /** The table of a trigger, constraint or rule. */
  table?: string | null;
  newName?: string;
}

export type Builder = (o: ObjectRef) => string;

export interface ObjectType {
  ddlType?: string;
  queryable: boolean;
  documentable: boolean;
  rename?: Builder;
  drop?: Builder;
  enable?: Builder;
  disable?: Builder;
  rebuild?: Builder;
  refreshData?: Builder;
  /** Statements that name a table: the handler finds the table before building. */
  perTable?: boolean;
}

const q = (o: ObjectRef) => qualified(o.name, o.schema);
const newName = (o: ObjectRef) => {
  const n = (o.newName ?? "").trim();
  if (!n) throw new QuotingError("The new name is empty.");
  return quoted(n);
};
const table = (o: ObjectRef) => {
  if (!o.table) throw new QuotingError(`The table of ${o.name} is not known.`);
  return qualified(o.table, o.schema);
};

function plain(keyword: string, options: { rename?: boolean; drop?: boolean } = {}): Partial<ObjectType> {
  const out: Partial<ObjectType> = {};
  if (options.rename !== false) out.rename = (o) => `ALTER ${keyword} ${q(o)} RENAME TO ${newName(o)};`;
  if (options.drop !== false) out.drop = (o) => `DROP ${keyword} ${q(o)};`;
  return out;
}

const OPERATOR_NAME = /^[+\-*/<>=~!@#%^&|`?]+$/;

/** The text inside the parentheses of "name(...)" of a label, or null. */
export function argumentsOfLabel(name: string, label?: string | null): string | null {
  if (!label || !label.startsWith(`${name}(`) || !label.endsWith(")")) return null;
  return label.slice(name.length + 1, -1);
}

/** The table of a "{name} on {table}" label; null when the label is not of that form. */
export function tableOfLabel(name: string, label?: string | null): string | null {
  const head = `${name} on `;
  if (!label || !label.startsWith(head) || label.length === head.length) return null;
  return label.slice(head.length);
}

const routine = (kind: string): Builder => (o) => `DROP ${kind} ${q(o)}${o.args != null ? `(${o.args})` : ""};`;
const aggregateArgs = (o: ObjectRef) => (o.args != null && o.args !== "" ? o.args : "*");

const pgAgent = (set: string) => (o: ObjectRef) => `UPDATE pgagent.pga_job SET ${set} WHERE jobname = ${literal(o.name)};`;

const base = { queryable: false, documentable: false };
const rows = { queryable: true, documentable: true };

export const OBJECT_TYPES: Record<GroupId, ObjectType> = {
  tables: { ddlType: "TABLE", ...rows, ...plain("TABLE") },
  views: { ddlType: "VIEW", ...rows, ...plain("VIEW") },
  materializedViews: {
    ddlType: "MATERIALIZED_VIEW", ...rows, ...plain("MATERIALIZED VIEW"),
    refreshData: (o) => `REFRESH MATERIALIZED VIEW ${q(o)};`,
  },
  indexes: { ddlType: "INDEX", ...base, ...plain("INDEX"), rebuild: (o) => `REINDEX INDEX ${q(o)};` },
  sequences: { ddlType: "SEQUENCE", ...base, ...plain("SEQUENCE") },
  functions: { ddlType: "FUNCTION", ...base, drop: routine("FUNCTION") },
  procedures: { ddlType: "PROCEDURE", ...base, drop: routine("PROCEDURE") },
  aggregates: {
    ddlType: "AGGREGATE", ...base,
    rename: (o) => `ALTER AGGREGATE ${q(o)}(${aggregateArgs(o)}) RENAME TO ${newName(o)};`,
    drop: (o) => `DROP AGGREGATE ${q(o)}(${aggregateArgs(o)});`,
  },
  triggers: {
    ddlType: "TRIGGER", ...base, perTable: true,
    rename: (o) => `ALTER TRIGGER ${quoted(o.name)} ON ${table(o)} RENAME TO ${newName(o)};`,
    drop: (o) => `DROP TRIGGER ${quoted(o.name)} ON ${table(o)};`,
    enable: (o) => `ALTER TABLE ${table(o)} ENABLE TRIGGER ${quoted(o.name)};`,
    disable: (o) => `ALTER TABLE ${table(o)} DISABLE TRIGGER ${quoted(o.name)};`,
  },
  constraints: {
    ddlType: "CONSTRAINT", ...base, perTable: true,
    rename: (o) => `ALTER TABLE ${table(o)} RENAME CONSTRAINT ${quoted(o.name)} TO ${newName(o)};`,
    drop: (o) => `ALTER TABLE ${table(o)} DROP CONSTRAINT ${quoted(o.name)};`,
  },
  rules: {
    ddlType: "RULE", ...base, perTable: true,
    rename: (o) => `ALTER RULE ${quoted(o.name)} ON ${table(o)} RENAME TO ${newName(o)};`,
    drop: (o) => `DROP RULE ${quoted(o.name)} ON ${table(o)};`,
    enable: (o) => `ALTER TABLE ${table(o)} ENABLE RULE ${quoted(o.name)};`,
    disable: (o) => `ALTER TABLE ${table(o)} DISABLE RULE ${quoted(o.name)};`,
  },
  policies: {
    ddlType: "POLICY", ...base, perTable: true,
    rename: (o) => `ALTER POLICY ${quoted(o.name)} ON ${table(o)} RENAME TO ${newName(o)};`,
    drop: (o) => `DROP POLICY ${quoted(o.name)} ON ${table(o)};`,
  },
  types: { ddlType: "TYPE", ...base, ...plain("TYPE") },
  operators: {
    ...base,
    drop: (o) => {
      if (!OPERATOR_NAME.test(o.name)) throw new QuotingError(`"${o.name}" is not an operator name.`);
      const schema = o.schema ? `${quoted(o.schema)}.` : "";
      return `DROP OPERATOR ${schema}${o.name} (${o.args ?? "NONE, NONE"});`;
    },
  },
  foreignTables: { ddlType: "TABLE", ...rows, ...plain("FOREIGN TABLE") },
  collations: { ddlType: "COLLATION", ...base, ...plain("COLLATION") },
  textSearchConfigurations: { ddlType: "TEXT_SEARCH_CONFIGURATION", ...base, ...plain("TEXT SEARCH CONFIGURATION") },
  textSearchDictionaries: { ddlType: "TEXT_SEARCH_DICTIONARY", ...base, ...plain("TEXT SEARCH DICTIONARY") },
  schemas: { ...base, ...plain("SCHEMA") },
  databases: { ddlType: "DATABASE", ...base, ...plain("DATABASE") },
  eventTriggers: {
    ddlType: "EVENT_TRIGGER", ...base, ...plain("EVENT TRIGGER"),
    enable: (o) => `ALTER EVENT TRIGGER ${quoted(o.name)} ENABLE;`,
    disable: (o) => `ALTER EVENT TRIGGER ${quoted(o.name)} DISABLE;`,
  },
  foreignDataWrappers: { ddlType: "FOREIGN_DATA_WRAPPER", ...base, ...plain("FOREIGN DATA WRAPPER") },
  foreignServers: { ddlType: "SERVER", ...base, ...plain("SERVER") },
  publications: { ddlType: "PUBLICATION", ...base, ...plain("PUBLICATION") },
  subscriptions: {
    ddlType: "SUBSCRIPTION", ...base, ...plain("SUBSCRIPTION"),
    enable: (o) => `ALTER SUBSCRIPTION ${quoted(o.name)} ENABLE;`,
    disable: (o) => `ALTER SUBSCRIPTION ${quoted(o.name)} DISABLE;`,
  },
  pgAgentJobs: {
    ...base,
    drop: (o) => `DELETE FROM pgagent.pga_job WHERE jobname = ${literal(o.name)};`,
    enable: pgAgent("jobenabled = true"),
    disable: pgAgent("jobenabled = false"),
    refreshData: pgAgent("jobnextrun = now()"),
  },
  users: { ddlType: "USER", ...base, ...plain("ROLE") },
  roles: { ddlType: "ROLE", ...base, ...plain("ROLE") },
  tablespaces: { ddlType: "TABLESPACE", ...base, ...plain("TABLESPACE") },
  extensions: { ddlType: "EXTENSION", ...base, ...plain("EXTENSION", { rename: false }) },
  languages: { ...base },
};

export function isGroupId(id: string): id is GroupId {
  return (GROUP_IDS as readonly string[]).includes(id);
}

// ---- actions ----

export const ACTION_CAPTIONS: Record<string, string> = {
  new: "Create New", rename: "Rename...", refresh: "Refresh", describe: "Describe", query: "Query Data",
  edit: "Edit Script", drop: "Drop...", export: "Export DDL...", import: "Import Data...",
  generateStatement: "Generate Statement", documentation: "Documentation", editData: "Edit Data",
  erDiagram: "Show in ER Diagram", queryBuilder: "Query Builder", backup: "Backup…", maintenance: "Maintenance…",
  exportData: "Export Data...", dataProfile: "Data Profiling", importData: "Import Data...",
  importNewTable: "Import Data into New Table...", exportTables: "Export Tables...", properties: "Properties",
  viewScript: "View Script (read-only)", openInSql: "Open Code in SQL Window", enable: "Enable", disable: "Disable",
  rebuild: "Rebuild", refreshData: "Refresh Data", test: "Test...", connectDatabase: "Set as Default Database",
  restore: "Restore…", testData: "Generate Test Data…",
};

export function actionCaption(action: string, group: string): string {
  if (group === "functions" || group === "procedures") {
    if (action === "test") return "Test";
    if (action === "edit") return "Edit";
    if (action === "viewScript") return "View";
  }
  if (group === "pgAgentJobs" && action === "refreshData") return "Run Now";
  return ACTION_CAPTIONS[action] ?? action;
}

export const CREATABLE: Record<string, string> = {
  tables: "Table", views: "View", indexes: "Index", constraints: "Constraint", triggers: "Trigger",
  functions: "Function", procedures: "Procedure", types: "Type", materializedViews: "Materialized View",
  sequences: "Sequence", users: "User", roles: "Role", databases: "Database", schemas: "Schema",
  tablespaces: "Tablespace", extensions: "Extension", languages: "Language", operators: "Operator",
  tableClone: "Table (copy of a structure)",
};

export function creatableCaption(group: string): string {
  return CREATABLE[group] ?? "Object";
}

const FIXED: Partial<Record<GroupId, string[]>> = {
  databases: ["connectDatabase", "new", "backup", "restore", "maintenance", "describe", "openInSql", "export", "rename", "drop", "refresh"],
  tables: [
    "query", "editData", "dataProfile", "queryBuilder", "erDiagram", "openInSql", "new", "rename", "drop", "describe",
    "exportData", "exportTables", "backup", "maintenance", "testData", "importData", "importNewTable",
    "generateStatement", "export", "refresh", "properties",
  ],
  views: ["query", "dataProfile", "queryBuilder", "openInSql", "new", "rename", "drop", "describe", "exportData", "export", "refresh", "properties"],
  functions: ["test", "edit", "viewScript", "openInSql", "new", "refresh", "describe", "drop", "export", "properties"],
  procedures: ["test", "edit", "viewScript", "openInSql", "new", "refresh", "describe", "drop", "export", "properties"],
};

const GENERIC_ORDER = [
  "openInSql", "new", "rename", "refresh", "describe", "query", "rebuild", "enable", "disable", "refreshData",
  "maintenance", "drop", "export", "import", "generateStatement", "documentation",
] as const;

const MAINTAINED = new Set(["tables", "materializedViews", "indexes", "databases"]);

const OTHER_SCHEMA = new Set([
  "new", "query", "editData", "dataProfile", "erDiagram", "queryBuilder", "openInSql", "edit", "viewScript", "test",
  "describe", "exportData", "exportTables", "generateStatement", "export", "refresh", "properties",
]);

const SINGLE_ONLY = new Set(["new", "rename", "properties", "documentation", "test", "import", "importData", "exportData", "dataProfile"]);

function supports(group: GroupId, action: string): boolean {
  const t = OBJECT_TYPES[group];
  switch (action) {
    case "openInSql":
    case "export":
    case "generateStatement":
      return !!t.ddlType;
    case "new":
      return group in CREATABLE;
    case "rename":
    case "rebuild":
    case "enable":
    case "disable":
    case "refreshData":
    case "drop":
      return !!t[action];
    case "query":
      return t.queryable;
    case "documentation":
      return t.documentable;
    case "maintenance":
      return MAINTAINED.has(group);
    case "refresh":
    case "describe":
      return true;
    default:
      return false;
  }
}

/** The actions offered for objects of a group, in menu order. */
export function actionsOf(group: GroupId, options: { otherSchema?: boolean; count?: number } = {}): string[] {
  let list = FIXED[group] ?? [...GENERIC_ORDER.filter((a) => supports(group, a)), "properties"];
  if (options.otherSchema) list = list.filter((a) => OTHER_SCHEMA.has(a));
  if ((options.count ?? 1) > 1) list = list.filter((a) => !SINGLE_ONLY.has(a));
  return list;
}

// ---- "Create New" ----

export interface CreateEntry {
  id: string;
  caption: string;
  group: string;
  initial?: Record<string, string>;
}

const IDENTIFIER_LIMIT = 128;

/** A name derived from an object's: its plain-or-quoted form cut short, "_" and the suffix. */
export function derivedName(name: string, suffix: string): string {
  const room = IDENTIFIER_LIMIT - suffix.length - 1;
  return `${plainOrQuoted(name).slice(0, room)}_${suffix}`;
}

const CLONE_WORDS = "DEFAULTS, CONSTRAINTS, INDEXES, IDENTITY, GENERATED, STORAGE, COMMENTS, STATISTICS";

export function createEntries(group: string, objectName?: string | null): CreateEntry[] {
  const out: CreateEntry[] = [];
  if (group in CREATABLE) out.push({ id: group, caption: creatableCaption(group), group });
  if (!objectName) return out;
  const t = objectName;
  if (group === "tables") {
    out.push(
      { id: "indexOnTable", caption: `Index on ${t}`, group: "indexes", initial: { name: derivedName(t, "idx"), table: t } },
      { id: "primaryKey", caption: `Primary Key on ${t}`, group: "constraints", initial: { name: derivedName(t, "pkey"), table: t, type: "PRIMARY KEY" } },
      { id: "uniqueConstraint", caption: `Unique Constraint on ${t}`, group: "constraints", initial: { name: derivedName(t, "key"), table: t, type: "UNIQUE" } },
      { id: "foreignKey", caption: `Foreign Key on ${t}`, group: "constraints", initial: { name: derivedName(t, "fkey"), table: t, type: "FOREIGN KEY" } },
      { id: "checkConstraint", caption: `Check Constraint on ${t}`, group: "constraints", initial: { name: derivedName(t, "check"), table: t, type: "CHECK" } },
      { id: "triggerOnTable", caption: `Trigger on ${t}`, group: "triggers", initial: { name: derivedName(t, "trg"), table: t, timing: "BEFORE", events: "INSERT, UPDATE" } },
      { id: "tableClone", caption: `Copy of ${t}'s structure`, group: "tableClone", initial: { name: derivedName(t, "copy"), source: t, including: CLONE_WORDS } },
    );
  }
  if (group === "views") {
    out.push({ id: "insteadOfTrigger", caption: `Instead-of Trigger on ${t}`, group: "triggers", initial: { name: derivedName(t, "trg"), table: t, timing: "INSTEAD OF", events: "INSERT, UPDATE, DELETE" } });
  }
  if (group === "tables" || group === "views" || group === "materializedViews") {
    out.push({ id: "viewOnTable", caption: `View on ${t}`, group: "views", initial: { name: derivedName(t, "v"), query: `SELECT *\nFROM ${plainOrQuoted(t)}` } });
  }
  return out;
}

// ---- queries ----

export function selectAllQuery(o: ObjectRef): string {
  return `select * from ${q(o)}`;
}

const COLUMN_QUERY = (o: ObjectRef) =>
  "select a.attname as column_name, format_type(a.atttypid, a.atttypmod) as data_type, not a.attnotnull as nullable, " +
  "pg_get_expr(d.adbin, d.adrelid) as data_default from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid " +
  "and d.adnum = a.attnum where a.attrelid = (select c.oid from pg_class c where c.relnamespace = " +
  `(select oid from pg_namespace where nspname = ${schemaExpression(o.schema)}) and c.relname = ${literal(o.name)}) ` +
  "and a.attnum > 0 and not a.attisdropped order by a.attnum";

const GENERIC_QUERY = (o: ObjectRef) => {
  const s = schemaExpression(o.schema);
  const n = literal(o.name);
  return (
    "select n.nspname as schema_name, c.relname as name, c.relkind as kind, pg_get_userbyid(c.relowner) as owner " +
    `from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = ${s} and c.relname = ${n} ` +
    "union all select n.nspname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')', p.prokind, " +
    `pg_get_userbyid(p.proowner) from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = ${s} and p.proname = ${n}`
  );
};

const inSchema = (alias: string, o: ObjectRef) => `${alias} = (select oid from pg_namespace where nspname = ${schemaExpression(o.schema)})`;

const DESCRIBE: Partial<Record<GroupId, (o: ObjectRef, n: string) => string>> = {
  tables: COLUMN_QUERY,
  views: COLUMN_QUERY,
  materializedViews: COLUMN_QUERY,
  users: (_o, n) => ROLE_DESCRIBE(n),
  roles: (_o, n) => ROLE_DESCRIBE(n),
  indexes: (o, n) =>
    "select c.relname as table_name, pg_get_indexdef(i.indexrelid) as definition, i.indisunique as is_unique, i.indisvalid as is_valid " +
    `from pg_index i join pg_class c on c.oid = i.indrelid where i.indexrelid = (select x.oid from pg_class x where ${inSchema("x.relnamespace", o)} and x.relname = ${n})`,
  constraints: (o, n) =>
    "select c.relname as table_name, k.contype as constraint_type, pg_get_constraintdef(k.oid, true) as definition, k.convalidated as validated " +
    `from pg_constraint k join pg_class c on c.oid = k.conrelid where k.conname = ${n} and ${inSchema("c.relnamespace", o)}${o.table ? ` and c.relname = ${literal(o.table)}` : ""}`,
  triggers: (o, n) =>
    "select c.relname as table_name, pg_get_triggerdef(t.oid, true) as definition, t.tgenabled <> 'D' as enabled " +
    `from pg_trigger t join pg_class c on c.oid = t.tgrelid where t.tgname = ${n} and not t.tgisinternal and ${inSchema("c.relnamespace", o)}${o.table ? ` and c.relname = ${literal(o.table)}` : ""}`,
  rules: (o, n) =>
    "select c.relname as table_name, pg_get_ruledef(r.oid, true) as definition, r.ev_enabled <> 'D' as enabled " +
    `from pg_rewrite r join pg_class c on c.oid = r.ev_class where r.rulename = ${n} and ${inSchema("c.relnamespace", o)}${o.table ? ` and c.relname = ${literal(o.table)}` : ""}`,
  tablespaces: (_o, n) =>
    `select spcname as tablespace_name, pg_get_userbyid(spcowner) as owner, pg_tablespace_location(oid) as location, spcoptions as options from pg_tablespace where spcname = ${n}`,
  schemas: (_o, n) =>
    "select n.nspname as schema_name, pg_get_userbyid(n.nspowner) as owner, obj_description(n.oid, 'pg_namespace') as comment, " +
    "(select count(*) from pg_class c where c.relnamespace = n.oid and c.relkind in ('r', 'p')) as tables, " +
    `(select count(*) from pg_proc p where p.pronamespace = n.oid) as routines from pg_namespace n where n.nspname = ${n}`,
  extensions: (_o, n) =>
    "select e.extname as extension_name, e.extversion as version, n.nspname as schema_name, e.extrelocatable as relocatable " +
    `from pg_extension e join pg_namespace n on n.oid = e.extnamespace where e.extname = ${n}`,
  databases: (_o, n) =>
    "select d.datname as database_name, pg_get_userbyid(d.datdba) as owner, pg_encoding_to_char(d.encoding) as encoding, " +
    "d.datcollate as collation, d.datctype as character_type, t.spcname as tablespace, d.datconnlimit as connection_limit, " +
    "d.datistemplate as is_template, d.datallowconn as allows_connections, pg_size_pretty(pg_database_size(d.oid)) as size " +
    `from pg_database d join pg_tablespace t on t.oid = d.dattablespace where d.datname = ${n}`,
  aggregates: (o, n) =>
    "select p.proname as aggregate_name, pg_get_function_identity_arguments(p.oid) as arguments, format_type(p.prorettype, null) as result_type, " +
    "a.aggtransfn::regproc as state_function, format_type(a.aggtranstype, null) as state_type, nullif(a.aggfinalfn, 0)::regproc as final_function, " +
    `a.agginitval as initial_value from pg_proc p join pg_aggregate a on a.aggfnoid = p.oid where p.proname = ${n} and ${inSchema("p.pronamespace", o)}`,
  collations: (o, n) =>
    "select c.collname as collation_name, case c.collprovider when 'i' then 'icu' when 'b' then 'builtin' when 'c' then 'libc' else 'default' end as provider, " +
    "c.collcollate as lc_collate, c.collctype as lc_ctype, coalesce(to_jsonb(c) ->> 'colllocale', to_jsonb(c) ->> 'colliculocale') as locale, " +
    `c.collisdeterministic as deterministic from pg_collation c where c.collname = ${n} and ${inSchema("c.collnamespace", o)}`,
  textSearchConfigurations: (o, n) =>
    "select t.alias as token_type, string_agg(d.dictname, ', ' order by m.mapseqno) as dictionaries from pg_ts_config c " +
    "join pg_ts_config_map m on m.mapcfg = c.oid join ts_token_type(c.cfgparser) t on t.tokid = m.maptokentype " +
    `join pg_ts_dict d on d.oid = m.mapdict where c.cfgname = ${n} and ${inSchema("c.cfgnamespace", o)} group by t.alias order by 1`,
  textSearchDictionaries: (o, n) =>
    "select d.dictname as dictionary_name, t.tmplname as template, d.dictinitoption as options from pg_ts_dict d " +
    `join pg_ts_template t on t.oid = d.dicttemplate where d.dictname = ${n} and ${inSchema("d.dictnamespace", o)}`,
  eventTriggers: (_o, n) =>
    "select e.evtname as event_trigger_name, e.evtevent as event, e.evtfoid::regproc as function_name, array_to_string(e.evttags, ', ') as tags, " +
    `e.evtenabled <> 'D' as enabled, pg_get_userbyid(e.evtowner) as owner from pg_event_trigger e where e.evtname = ${n}`,
  foreignDataWrappers: (_o, n) =>
    "select w.fdwname as wrapper_name, pg_get_userbyid(w.fdwowner) as owner, nullif(w.fdwhandler, 0)::regproc as handler, " +
    `nullif(w.fdwvalidator, 0)::regproc as validator, array_to_string(w.fdwoptions, ', ') as options from pg_foreign_data_wrapper w where w.fdwname = ${n}`,
  foreignServers: (_o, n) =>
    "select s.srvname as server_name, w.fdwname as wrapper, s.srvtype as type, s.srvversion as version, array_to_string(s.srvoptions, ', ') as options, " +
    `pg_get_userbyid(s.srvowner) as owner from pg_foreign_server s join pg_foreign_data_wrapper w on w.oid = s.srvfdw where s.srvname = ${n}`,
  publications: (_o, n) =>
    `select t.schemaname as schema_name, t.tablename as table_name from pg_publication_tables t where t.pubname = ${n} order by 1, 2`,
  subscriptions: (_o, n) =>
    "select s.subname as subscription_name, s.subenabled as enabled, array_to_string(s.subpublications, ', ') as publications, " +
    "s.subslotname as slot_name, s.subsynccommit as synchronous_commit, pg_get_userbyid(s.subowner) as owner from pg_subscription s " +
    `where s.subname = ${n} and s.subdbid = (select oid from pg_database where datname = current_database())`,
  pgAgentJobs: (_o, n) =>
    "select s.jstname as step_name, s.jstenabled as enabled, case s.jstkind when 's' then 'SQL' else 'Batch' end as kind, " +
    "s.jstdbname as database_name, s.jstonerror as on_error, s.jstcode as code from pgagent.pga_jobstep s " +
    `join pgagent.pga_job j on j.jobid = s.jstjobid where j.jobname = ${n} order by s.jstname`,
  languages: (_o, n) =>
    `select l.lanname as language_name, l.lanpltrusted as trusted, pg_get_userbyid(l.lanowner) as owner from pg_language l where l.lanname = ${n}`,
};

function ROLE_DESCRIBE(n: string): string {
  return (
    "select r.rolname, r.rolcanlogin as can_login, r.rolsuper as superuser, r.rolcreatedb as create_db, r.rolcreaterole as create_role, " +
    "r.rolconnlimit as connection_limit, r.rolvaliduntil as valid_until, (select string_agg(g.rolname, ', ') from pg_auth_members m " +
    `join pg_roles g on g.oid = m.roleid where m.member = r.oid) as member_of from pg_roles r where r.rolname = ${n}`
  );
}

const RELATIONS = new Set<GroupId>(["tables", "views", "materializedViews"]);

/** The describe query of an object; another schema's objects take the generic one, relations keep their columns. */
export function describeQuery(group: GroupId, o: ObjectRef, options: { otherSchema?: boolean } = {}): string {
  const own = DESCRIBE[group];
  if (!own || (options.otherSchema && !RELATIONS.has(group))) return GENERIC_QUERY(o);
  return own(o, literal(o.name));
}

export function documentationQuery(o: ObjectRef): string {
  return (
    "select obj_description(c.oid, 'pg_class') from pg_class c join pg_namespace n on n.oid = c.relnamespace " +
    `where n.nspname = ${schemaExpression(o.schema)} and c.relname = ${literal(o.name)}`
  );
}
