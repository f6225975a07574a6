// The property page of every object group: caption, type names, fields and
// the statement each edited field becomes.
import { OBJECT_TYPES, isGroupId, type ObjectRef } from "../objectTypes";
import { literal, qualified, quoted } from "../quoting";
import type { FieldDef, PageDef, PageRef, Row } from "./model";

const ROLES_QUERY = "select rolname from pg_roles where rolname !~ '^pg_' order by 1";
const TABLESPACES_QUERY = "select spcname from pg_tablespace order by 1";
const q = (o: PageRef) => qualified(o.name, o.schema);
const commentText = (v: string) => (v.trim() ? literal(v) : "NULL");

function objectHeader(keyword?: string, options: { owner?: boolean } = {}): FieldDef[] {
  return [
    { key: "SCHEMA_NAME", caption: "Schema", section: "Object" },
    { key: "OBJECT_NAME", caption: "Name", section: "Object", rename: true },
    {
      key: "OWNER", caption: "Owner", section: "Object", link: (r) => (r.OWNER ? { group: "roles", name: r.OWNER } : null),
      edit: keyword && options.owner !== false ? { optionsQuery: ROLES_QUERY, statement: (o, v) => `ALTER ${keyword} ${q(o)} OWNER TO ${quoted(v)}` } : undefined,
    },
  ];
}

function comments(target: (o: PageRef, r: Row) => string): FieldDef {
  return { key: "COMMENTS", caption: "Comments", section: "Comments", kind: "multiline", edit: { statement: (o, v, r) => `COMMENT ON ${target(o, r)} IS ${commentText(v)}` } };
}
const commentOn = (keyword: string) => comments((o) => `${keyword} ${q(o)}`);
const commentOnGlobal = (keyword: string) => comments((o) => `${keyword} ${quoted(o.name)}`);

const check = (key: string, caption: string, section?: string, on?: (o: PageRef) => string, off?: (o: PageRef) => string): FieldDef => ({
  key, caption, section, kind: "check",
  edit: on && off ? { options: ["Y", "N"], statement: (o, v) => (v === "Y" ? on(o) : off(o)) } : undefined,
});
const field = (key: string, caption: string, section?: string, extra: Partial<FieldDef> = {}): FieldDef => ({ key, caption, section, ...extra });
const tableOf = (r: Row, o: PageRef) => qualified(r.TABLE_NAME || o.signature || "", o.schema);
const tableLink = (r: Row): PageRef | null => (r.TABLE_NAME ? { group: r.TABLE_GROUP || "tables", name: r.TABLE_NAME, schema: r.SCHEMA_NAME || null } : null);

function routinePage(label: string, keyword: "FUNCTION" | "PROCEDURE"): PageDef {
  const routine = (o: PageRef, r: Row) => `${q(o)}(${r.IDENTITY_ARGUMENTS ?? o.signature ?? ""})`;
  const clause = (key: string, caption: string, build: (v: string) => string, extra: Partial<FieldDef> = {}): FieldDef => ({
    key, caption, section: "Options", ...extra, edit: { options: extra.edit?.options, statement: (o, v, r) => `ALTER ${keyword} ${routine(o, r)} ${build(v)}` },
  });
  const fields: FieldDef[] = [
    field("SCHEMA_NAME", "Schema", "Object"),
    field("OBJECT_NAME", "Name", "Object"),
    { ...objectHeader()[2], edit: { optionsQuery: ROLES_QUERY, statement: (o, v, r) => `ALTER ${keyword} ${routine(o, r)} OWNER TO ${quoted(v)}` } },
    field("KIND", "Kind", "Object"),
    field("LANGUAGE", "Language", "Object"),
    field("ARGUMENTS", "Parameters", "Signature", { kind: "multiline" }),
  ];
  if (keyword === "FUNCTION") {
    fields.push(
      field("RESULT_TYPE", "Returns", "Signature"),
      clause("VOLATILITY", "Volatility", (v) => v, { edit: { options: ["IMMUTABLE", "STABLE", "VOLATILE"], statement: () => "" } }),
      clause("PARALLEL", "Parallel", (v) => `PARALLEL ${v}`, { edit: { options: ["SAFE", "RESTRICTED", "UNSAFE"], statement: () => "" } }),
      clause("STRICT", "Strict", (v) => (v === "Y" ? "STRICT" : "CALLED ON NULL INPUT"), { kind: "check", edit: { options: ["Y", "N"], statement: () => "" } }),
      clause("LEAKPROOF", "Leakproof", (v) => (v === "Y" ? "LEAKPROOF" : "NOT LEAKPROOF"), { kind: "check", edit: { options: ["Y", "N"], statement: () => "" } }),
      field("RETURNS_SET", "Returns a set", "Options", { kind: "check" }),
      clause("COST", "Cost", (v) => `COST ${Number(v)}`),
      clause("ROWS_ESTIMATE", "Rows", (v) => `ROWS ${Number(v)}`),
    );
  }
  fields.push(
    clause("SECURITY_DEFINER", "Security definer", (v) => (v === "Y" ? "SECURITY DEFINER" : "SECURITY INVOKER"), { kind: "check", edit: { options: ["Y", "N"], statement: () => "" } }),
    field("SETTINGS", "Settings", "Options", { kind: "multiline" }),
    comments((o, r) => `${keyword} ${routine(o, r)}`),
  );
  return { label, types: keyword === "FUNCTION" ? ["FUNCTION", "AGGREGATE", "WINDOW FUNCTION"] : ["PROCEDURE"], fields };
}

function rolePage(label: string, types: string[]): PageDef {
  const role = (o: PageRef) => `ALTER ROLE ${quoted(o.name)}`;
  const attr = (key: string, caption: string, word: string) => check(key, caption, "Attributes", (o) => `${role(o)} ${word}`, (o) => `${role(o)} NO${word}`);
  return {
    label, types, global: true,
    fields: [
      field("ROLE_NAME", "Name", "Role", { rename: true }),
      field("MEMBER_OF", "Member of", "Role"),
      field("MEMBERS", "Members", "Role"),
      attr("CAN_LOGIN", "Can log in", "LOGIN"),
      attr("SUPERUSER", "Superuser", "SUPERUSER"),
      attr("CREATE_DB", "Create databases", "CREATEDB"),
      attr("CREATE_ROLE", "Create roles", "CREATEROLE"),
      attr("INHERIT", "Inherit privileges", "INHERIT"),
      attr("REPLICATION", "Replication", "REPLICATION"),
      attr("BYPASS_RLS", "Bypass row security", "BYPASSRLS"),
      field("CONNECTION_LIMIT", "Connection limit", "Login", { edit: { statement: (o, v) => `${role(o)} CONNECTION LIMIT ${v.trim() ? Number(v) : -1}` } }),
      field("VALID_UNTIL", "Password valid until", "Login", { edit: { statement: (o, v) => `${role(o)} VALID UNTIL ${v.trim() ? literal(v.trim()) : "'infinity'"}` } }),
      field("SETTINGS", "Settings", "Login", { kind: "multiline" }),
      commentOnGlobal("ROLE"),
    ],
  };
}

function sequenceClause(key: string, caption: string, build: (v: string) => string, extra: Partial<FieldDef> = {}): FieldDef {
  return { key, caption, section: "Sequence", ...extra, edit: { options: extra.edit?.options, statement: (o, v) => `ALTER SEQUENCE ${q(o)} ${build(v.trim())}` } };
}
const num = (v: string) => {
  if (!/^-?\d+$/.test(v)) throw new Error(`${v} is not a whole number.`);
  return v;
};

export const PAGES: Record<string, PageDef> = {
  tables: {
    label: "Table", types: ["TABLE", "PARTITIONED TABLE", "FOREIGN TABLE"], data: "edit",
    actions: [{ id: "analyze", caption: "Analyze", statement: (o) => `ANALYZE ${q(o)}` }],
    fields: [
      ...objectHeader("TABLE"),
      field("KIND", "Kind", "Object"),
      field("PARENT_TABLE", "Partition of", "Partitioning", { link: (r) => (r.PARENT_TABLE ? { group: "tables", name: r.PARENT_TABLE, schema: r.PARENT_SCHEMA || null } : null) }),
      field("PARTITION_BOUND", "Bound", "Partitioning"),
      field("PARTITION_KEY", "Partition key", "Partitioning"),
      field("TABLESPACE_NAME", "Tablespace", "Storage", { edit: { optionsQuery: TABLESPACES_QUERY, statement: (o, v) => `ALTER TABLE ${q(o)} SET TABLESPACE ${quoted(v)}` } }),
      check("UNLOGGED", "Unlogged", "Storage", (o) => `ALTER TABLE ${q(o)} SET UNLOGGED`, (o) => `ALTER TABLE ${q(o)} SET LOGGED`),
      check("ROW_SECURITY", "Row security", "Storage", (o) => `ALTER TABLE ${q(o)} ENABLE ROW LEVEL SECURITY`, (o) => `ALTER TABLE ${q(o)} DISABLE ROW LEVEL SECURITY`),
      field("OPTIONS", "Options", "Storage"),
      field("NUM_ROWS", "Rows (estimated)", "Statistics"),
      field("TOTAL_SIZE", "Total size", "Statistics"),
      field("TABLE_SIZE", "Table size", "Statistics"),
      field("INDEXES_SIZE", "Indexes size", "Statistics"),
      field("LAST_ANALYZED", "Last analyzed", "Statistics"),
      field("LAST_VACUUMED", "Last vacuumed", "Statistics"),
      field("LIVE_ROWS", "Live rows", "Statistics"),
      field("DEAD_ROWS", "Dead rows (not yet vacuumed)", "Statistics"),
      field("DEAD_SHARE", "Dead share", "Statistics"),
      commentOn("TABLE"),
    ],
  },
  views: {
    label: "View", types: ["VIEW"], data: "read",
    fields: [
      ...objectHeader("VIEW"),
      field("UPDATABLE", "Updatable", "Options"),
      field("CHECK_OPTION", "Check option", "Options"),
      check("SECURITY_BARRIER", "Security barrier", "Options", (o) => `ALTER VIEW ${q(o)} SET (security_barrier = true)`, (o) => `ALTER VIEW ${q(o)} SET (security_barrier = false)`),
      commentOn("VIEW"),
    ],
  },
  materializedViews: {
    label: "Materialized View", types: ["MATERIALIZED VIEW"], data: "read",
    actions: [{ id: "refresh", caption: "Refresh", statement: (o) => `REFRESH MATERIALIZED VIEW ${q(o)}` }],
    fields: [
      ...objectHeader("MATERIALIZED VIEW"),
      field("POPULATED", "Populated", "Storage", { kind: "check" }),
      field("TABLESPACE_NAME", "Tablespace", "Storage", { edit: { optionsQuery: TABLESPACES_QUERY, statement: (o, v) => `ALTER MATERIALIZED VIEW ${q(o)} SET TABLESPACE ${quoted(v)}` } }),
      field("NUM_ROWS", "Rows (estimated)", "Storage"),
      field("TOTAL_SIZE", "Total size", "Storage"),
      commentOn("MATERIALIZED VIEW"),
    ],
  },
  indexes: {
    label: "Index", types: ["INDEX"],
    actions: [{ id: "reindex", caption: "Reindex", statement: (o) => `REINDEX INDEX ${q(o)}` }],
    fields: [
      ...objectHeader(),
      field("TABLE_NAME", "Table", "Index", { link: tableLink }),
      field("METHOD", "Method", "Index"),
      check("IS_UNIQUE", "Unique", "Index"), check("IS_PRIMARY", "Primary key", "Index"), check("IS_VALID", "Valid", "Index"),
      field("CONSTRAINT_NAME", "Constraint", "Index", { link: (r) => (r.CONSTRAINT_NAME ? { group: "constraints", name: r.CONSTRAINT_NAME, schema: r.SCHEMA_NAME || null, signature: r.TABLE_NAME } : null) }),
      field("PREDICATE", "Where", "Index"),
      field("TABLESPACE_NAME", "Tablespace", "Storage", { edit: { optionsQuery: TABLESPACES_QUERY, statement: (o, v) => `ALTER INDEX ${q(o)} SET TABLESPACE ${quoted(v)}` } }),
      field("TOTAL_SIZE", "Total size", "Storage"),
      field("DEFINITION", "Definition", "Definition", { kind: "multiline" }),
      commentOn("INDEX"),
    ],
  },
  constraints: {
    label: "Constraint", types: ["CONSTRAINT"],
    actions: [{ id: "validate", caption: "Validate", when: (r) => r.VALIDATED === "N", statement: (o, r) => `ALTER TABLE ${tableOf(r, o)} VALIDATE CONSTRAINT ${quoted(o.name)}` }],
    fields: [
      field("SCHEMA_NAME", "Schema", "Object"), field("OBJECT_NAME", "Name", "Object", { rename: true }),
      field("TABLE_NAME", "Table", "Object", { link: tableLink }), field("CONSTRAINT_TYPE", "Type", "Object"),
      field("DEFINITION", "Definition", "Definition", { kind: "multiline" }),
      field("INDEX_NAME", "Index", "Key"), field("REFERENCED_TABLE", "References", "Key", { link: (r) => (r.REFERENCED_TABLE ? { group: "tables", name: r.REFERENCED_TABLE, schema: r.REFERENCED_SCHEMA || null } : null) }), field("ON_UPDATE", "On update", "Key"), field("ON_DELETE", "On delete", "Key"),
      check("DEFERRABLE", "Deferrable", "State"), check("DEFERRED", "Initially deferred", "State"), check("VALIDATED", "Validated", "State"),
      comments((o, r) => `CONSTRAINT ${quoted(o.name)} ON ${tableOf(r, o)}`),
    ],
  },
  triggers: {
    label: "Trigger", types: ["TRIGGER"],
    actions: [
      { id: "enable", caption: "Enable", when: (r) => r.ENABLED !== "Y", statement: (o, r) => `ALTER TABLE ${tableOf(r, o)} ENABLE TRIGGER ${quoted(o.name)}` },
      { id: "disable", caption: "Disable", when: (r) => r.ENABLED === "Y", statement: (o, r) => `ALTER TABLE ${tableOf(r, o)} DISABLE TRIGGER ${quoted(o.name)}` },
    ],
    fields: [
      field("SCHEMA_NAME", "Schema", "Object"), field("OBJECT_NAME", "Name", "Object", { rename: true }),
      field("TABLE_NAME", "Table", "Object", { link: tableLink }),
      field("FUNCTION_NAME", "Function", "Object", { link: (r) => (r.FUNCTION_NAME ? { group: "functions", name: r.FUNCTION_NAME, schema: r.FUNCTION_SCHEMA || null, signature: r.FUNCTION_ARGUMENTS ?? "" } : null) }),
      { key: "ENABLED", caption: "Enabled", section: "Firing", kind: "check", edit: { options: ["Y", "N"], statement: (o, v, r) => `ALTER TABLE ${tableOf(r, o)} ${v === "Y" ? "ENABLE" : "DISABLE"} TRIGGER ${quoted(o.name)}` } },
      field("FIRES", "Fires in", "Firing"), field("TIMING", "Timing", "Firing"), field("EVENTS", "Events", "Firing"), field("LEVEL", "For each", "Firing"),
      check("CONSTRAINT_TRIGGER", "Constraint trigger", "Firing"),
      field("DEFINITION", "Definition", "Definition", { kind: "multiline" }),
      comments((o, r) => `TRIGGER ${quoted(o.name)} ON ${tableOf(r, o)}`),
    ],
  },
  functions: routinePage("Function", "FUNCTION"),
  procedures: routinePage("Procedure", "PROCEDURE"),
  sequences: {
    label: "Sequence", types: ["SEQUENCE"],
    fields: [
      ...objectHeader("SEQUENCE"),
      field("OWNED_BY", "Owned by column", "Object"),
      sequenceClause("DATA_TYPE", "Data type", (v) => `AS ${v}`, { edit: { options: ["smallint", "integer", "bigint"], statement: () => "" } }),
      field("LAST_VALUE", "Last value", "Sequence"),
      sequenceClause("START_VALUE", "Start with", (v) => `START WITH ${num(v)}`),
      sequenceClause("INCREMENT_BY", "Increment by", (v) => `INCREMENT BY ${num(v)}`),
      sequenceClause("MIN_VALUE", "Min value", (v) => (v ? `MINVALUE ${num(v)}` : "NO MINVALUE")),
      sequenceClause("MAX_VALUE", "Max value", (v) => (v ? `MAXVALUE ${num(v)}` : "NO MAXVALUE")),
      sequenceClause("CACHE_SIZE", "Cache", (v) => `CACHE ${num(v)}`),
      sequenceClause("CYCLE", "Cycle", (v) => (v === "Y" ? "CYCLE" : "NO CYCLE"), { kind: "check", edit: { options: ["Y", "N"], statement: () => "" } }),
      commentOn("SEQUENCE"),
    ],
  },
  users: rolePage("User", ["USER"]),
  roles: rolePage("Role", ["ROLE"]),
  tablespaces: {
    label: "Tablespace", types: ["TABLESPACE"], global: true,
    fields: [
      field("TABLESPACE_NAME", "Name", "Object", { rename: true }),
      field("OWNER", "Owner", "Object", { edit: { optionsQuery: ROLES_QUERY, statement: (o, v) => `ALTER TABLESPACE ${quoted(o.name)} OWNER TO ${quoted(v)}` } }),
      field("LOCATION", "Location", "Object"), field("TOTAL_SIZE", "Total size", "Object"), field("OPTIONS", "Options", "Object"),
      commentOnGlobal("TABLESPACE"),
    ],
  },
};

/** Pages whose fields are read straight off their row, with owner and comment editing where a keyword is known. */
const PLAIN: [string, string, string[], string | null, boolean][] = [
  ["types", "Type", ["TYPE", "DOMAIN"], null, false],
  ["extensions", "Extension", ["EXTENSION"], "EXTENSION", true],
  ["languages", "Language", ["LANGUAGE"], "LANGUAGE", true],
  ["operators", "Operator", ["OPERATOR"], null, false],
  ["aggregates", "Aggregate", ["AGGREGATE"], null, false],
  ["foreignTables", "Foreign Table", ["FOREIGN TABLE"], "FOREIGN TABLE", false],
  ["rules", "Rule", ["RULE"], null, false],
  ["collations", "Collation", ["COLLATION"], "COLLATION", false],
  ["textSearchConfigurations", "Text Search Configuration", ["TEXT SEARCH CONFIGURATION"], "TEXT SEARCH CONFIGURATION", false],
  ["textSearchDictionaries", "Text Search Dictionary", ["TEXT SEARCH DICTIONARY"], "TEXT SEARCH DICTIONARY", false],
  ["eventTriggers", "Event Trigger", ["EVENT TRIGGER"], "EVENT TRIGGER", true],
  ["foreignDataWrappers", "Foreign Data Wrapper", ["FOREIGN DATA WRAPPER"], "FOREIGN DATA WRAPPER", true],
  ["foreignServers", "Foreign Server", ["SERVER", "FOREIGN SERVER"], "SERVER", true],
  ["publications", "Publication", ["PUBLICATION"], "PUBLICATION", true],
  ["subscriptions", "Subscription", ["SUBSCRIPTION"], "SUBSCRIPTION", true],
  ["pgAgentJobs", "pgAgent Job", ["PGAGENT JOB", "JOB"], null, true],
];
for (const [group, label, types, keyword, global] of PLAIN) {
  PAGES[group] = { label, types, global, data: group === "foreignTables" ? "read" : undefined, fields: [], ...(keyword ? { keyword } : {}) } as PageDef & { keyword?: string };
}

export const GENERIC_PAGE: PageDef = {
  label: "Object", types: [], fields: [field("SCHEMA_NAME", "Schema", "Object"), field("OBJECT_NAME", "Name", "Object")],
};

export function pageOf(group: string): PageDef {
  return PAGES[group] ?? GENERIC_PAGE;
}

/** Maps a type word ("PARTITIONED TABLE", "DOMAIN") to its group. */
export function groupOfType(type: string): string | null {
  const word = type.trim().toUpperCase();
  for (const [group, page] of Object.entries(PAGES)) if (page.types.includes(word)) return group;
  return null;
}

const caption = (key: string) => key.charAt(0) + key.slice(1).toLowerCase().replace(/_/g, " ");

/** The fields of a page; a page read straight off its row takes its columns in order. */
export function fieldsOf(group: string, row: Row | null, columns: string[]): FieldDef[] {
  const page = pageOf(group) as PageDef & { keyword?: string };
  if (page.fields.length) return page.fields;
  const keyword = page.keyword;
  const target = (o: PageRef) => (page.global ? quoted(o.name) : q(o));
  return columns.map((key): FieldDef => {
    if (key === "COMMENTS" && keyword) return comments((o) => `${keyword} ${target(o)}`);
    if (key === "OWNER" && keyword && group !== "subscriptions")
      return { key, caption: "Owner", section: "Object", edit: { optionsQuery: ROLES_QUERY, statement: (o, v) => `ALTER ${keyword} ${target(o)} OWNER TO ${quoted(v)}` } };
    const multiline = key === "COMMENTS" || key === "DEFINITION" || key === "DESCRIPTION" || (row?.[key] ?? "").includes("\n");
    return { key, caption: caption(key), section: key === "COMMENTS" ? "Comments" : "Object", kind: multiline ? "multiline" : undefined, rename: key === "OBJECT_NAME" || (page.global && columns.indexOf(key) === 0) };
  });
}

/** The rename statement of a group, through the object types. */
export function renameStatement(group: string, o: PageRef, newName: string, table: string | null): string | null {
  if (!isGroupId(group)) return null;
  const build = OBJECT_TYPES[group].rename;
  if (!build) return null;
  const ref: ObjectRef = { name: o.name, schema: o.schema ?? null, args: o.signature ?? null, table, newName };
  return build(ref);
}
