// The forms of tables, views, materialized views, indexes, constraints,
// triggers and table copies.
import type { Field, Form, Grid, Values } from "./model";
import { BASE_TYPES, INTEGER_TYPES, codeOf, displayName, lengthProblem, lengthRule, listOf, nameOf, refOf, textOf, typeText, unwrapped } from "./names";

const NAME: Field = { key: "name", caption: "Name", kind: "text", required: true };
const TABLESPACES = "select spcname from pg_tablespace where spcname <> 'pg_global' order by 1";
const tablespace = (visible?: (v: Values) => boolean): Field => ({ key: "tablespace", caption: "Tablespace", kind: "combo", optionsQuery: TABLESPACES, placeholder: "Default", visible });
const comment: Field = { key: "comment", caption: "Comment", kind: "multiline" };
const on = (v: string | undefined) => v === "Y";
const ofKind = (key: string, ...values: string[]) => (v: Values) => values.includes(v[key] ?? "");

/** Length, scale and array cells of a typed row, shared by columns, attributes and parameters. */
export const typeColumns = (): Field[] => [
  { key: "type", caption: "Type", kind: "combo", options: BASE_TYPES, required: true },
  { key: "length", caption: "Length / Precision", kind: "number", enabled: (r) => !!lengthRule(r.type ?? "") },
  { key: "scale", caption: "Scale", kind: "number", enabled: (r) => !!lengthRule(r.type ?? "")?.scale },
  { key: "array", caption: "Array", kind: "check" },
];

export const rowType = (r: Values) => typeText(r.type ?? "", r.length ?? "", r.scale ?? "", on(r.array));
export const rowTypeProblem = (r: Values) => lengthProblem(r.name ?? "", r.type ?? "", r.length ?? "", r.scale ?? "");

const identityAllowed = (r: Values) => INTEGER_TYPES.has((r.type ?? "").trim().toLowerCase()) && !on(r.array);

const COLUMNS: Grid = {
  key: "columns",
  caption: "Columns",
  columns: [
    { key: "name", caption: "Name", kind: "text" },
    ...typeColumns(),
    { key: "notNull", caption: "Not null", kind: "check" },
    { key: "default", caption: "Default value", kind: "text", enabled: (r) => !r.identity && !(r.generated ?? "").trim() },
    { key: "identity", caption: "Identity", kind: "select", options: ["", "BY DEFAULT", "ALWAYS"], captions: { "": "—" }, enabled: identityAllowed },
    { key: "generated", caption: "Generated as (stored)", kind: "text", enabled: (r) => !r.identity },
    { key: "pk", caption: "Primary key", kind: "check" },
    { key: "unique", caption: "Unique", kind: "check" },
    { key: "comment", caption: "Comment", kind: "text" },
  ],
  template: { name: "", type: "text" },
  check: rowTypeProblem,
};

function columnLine(r: Values, onlyPk: boolean): string {
  let s = `${nameOf(r.name)} ${rowType(r)}`;
  const generated = (r.generated ?? "").trim();
  if (r.identity && identityAllowed(r)) s += ` GENERATED ${r.identity} AS IDENTITY`;
  else if (generated) s += ` GENERATED ALWAYS AS (${unwrapped(generated)}) STORED`;
  else if ((r.default ?? "").trim()) s += ` DEFAULT ${codeOf(r.default)}`;
  if (on(r.notNull) && !(onlyPk && on(r.pk))) s += " NOT NULL";
  if (on(r.unique)) s += " UNIQUE";
  return s;
}

/** The name of the table's primary key: the table's name cut to 58 characters and "_pkey". */
function pkeyName(table: string): string {
  const base = `${displayName(table).slice(0, 58)}_pkey`;
  return table.trim().startsWith('"') ? `"${base.replace(/"/g, '""')}"` : nameOf(base);
}

export const tables: Form = {
  group: "tables",
  caption: "Table",
  fields: [
    NAME,
    { key: "kind", caption: "Kind", kind: "select", options: ["", "UNLOGGED", "TEMPORARY"], captions: { "": "Table", UNLOGGED: "Unlogged (faster writes; emptied after a crash, not replicated)", TEMPORARY: "Temporary (this session only)" }, clears: ["onCommit"] },
    { key: "onCommit", caption: "At commit", kind: "select", options: ["", "DELETE ROWS", "DROP"], captions: { "": "Keep the rows", "DELETE ROWS": "Delete the rows", DROP: "Drop the table" }, visible: ofKind("kind", "TEMPORARY") },
    tablespace((v) => v.kind !== "TEMPORARY"),
    { key: "like", caption: "Columns copied from (LIKE … INCLUDING ALL)", kind: "text" },
    { key: "inherits", caption: "Inherits from (INHERITS)", kind: "multi" },
    { key: "partitionBy", caption: "Partitioned by", kind: "select", options: ["", "RANGE", "LIST", "HASH"], captions: { "": "Not partitioned" }, clears: ["partitionKey"] },
    { key: "partitionKey", caption: "Partition key", kind: "text", required: (v) => !!v.partitionBy, visible: (v) => !!v.partitionBy },
    { key: "exclude", caption: "Exclusion constraint (EXCLUDE)", kind: "text" },
    { key: "check", caption: "Check", kind: "text" },
    comment,
  ],
  grids: [COLUMNS],
  rows: { columns: [{ name: "id", type: "bigint", notNull: "Y", identity: "BY DEFAULT", pk: "Y" }] },
  check: (v, g) => (!(g.columns ?? []).some((r) => (r.name ?? "").trim()) && !(v.like ?? "").trim() && !listOf(v.inherits).length
    ? "Columns: add at least one (or copy them with LIKE, or inherit them)." : null),
  build(v, g) {
    const name = nameOf(v.name);
    const cols = g.columns ?? [];
    const pk = cols.filter((r) => on(r.pk));
    const items: string[] = [];
    if ((v.like ?? "").trim()) items.push(`LIKE ${refOf(v.like)} INCLUDING ALL`);
    for (const r of cols) items.push(columnLine(r, pk.length === 1));
    if (pk.length) items.push(`CONSTRAINT ${pkeyName(v.name)} PRIMARY KEY (${pk.map((r) => nameOf(r.name)).join(", ")})`);
    if ((v.check ?? "").trim()) items.push(`CHECK (${unwrapped(v.check)})`);
    if ((v.exclude ?? "").trim()) items.push(`EXCLUDE ${codeOf(v.exclude).replace(/^exclude\s+/i, "")}`);
    let s = `CREATE ${v.kind ? `${v.kind} ` : ""}TABLE ${name} (\n${items.map((i) => `  ${i}`).join(",\n")}\n)`;
    if (listOf(v.inherits).length) s += `\nINHERITS (${listOf(v.inherits).map(refOf).join(", ")})`;
    if (v.partitionBy) s += `\nPARTITION BY ${v.partitionBy} (${unwrapped(v.partitionKey ?? "")})`;
    if (v.kind === "TEMPORARY" && v.onCommit) s += `\nON COMMIT ${v.onCommit}`;
    if (v.kind !== "TEMPORARY" && (v.tablespace ?? "").trim()) s += `\nTABLESPACE ${nameOf(v.tablespace)}`;
    const out = [s];
    if ((v.comment ?? "").trim()) out.push(`COMMENT ON TABLE ${name} IS ${textOf(v.comment.trim())}`);
    for (const r of cols) if ((r.comment ?? "").trim()) out.push(`COMMENT ON COLUMN ${name}.${nameOf(r.name)} IS ${textOf(r.comment.trim())}`);
    return out;
  },
};

export const views: Form = {
  group: "views",
  caption: "View",
  fields: [
    NAME,
    { key: "replace", caption: "Replace if it exists", kind: "check" },
    { key: "checkOption", caption: "Rows written through the view", kind: "select", options: ["", "LOCAL", "CASCADED"], captions: { "": "Any (no check)" } },
    { key: "barrier", caption: "Filters first, functions after (security_barrier: for row-level security views)", kind: "check" },
    { key: "temporary", caption: "Temporary (this session only)", kind: "check" },
    { key: "query", caption: "Query", kind: "code", required: true },
    comment,
  ],
  defaults: { query: "SELECT *\nFROM " },
  build(v) {
    const name = nameOf(v.name);
    let s = `CREATE ${on(v.replace) ? "OR REPLACE " : ""}${on(v.temporary) ? "TEMPORARY " : ""}VIEW ${name}${on(v.barrier) ? " WITH (security_barrier)" : ""} AS\n${codeOf(v.query)}`;
    if (v.checkOption) s += `\nWITH ${v.checkOption} CHECK OPTION`;
    const out = [s];
    if ((v.comment ?? "").trim()) out.push(`COMMENT ON VIEW ${name} IS ${textOf(v.comment.trim())}`);
    return out;
  },
};

export const materializedViews: Form = {
  group: "materializedViews",
  caption: "Materialized View",
  fields: [
    NAME,
    tablespace(),
    { key: "fill", caption: "Fill with data", kind: "select", options: ["WITH DATA", "WITH NO DATA"], captions: { "WITH DATA": "Now (WITH DATA)", "WITH NO DATA": "At the first REFRESH (WITH NO DATA: unreadable until then)" } },
    { key: "refreshNote", caption: "", kind: "info", note: "PostgreSQL refreshes a materialized view only when asked: Refresh in its Properties (REFRESH MATERIALIZED VIEW), or a scheduled job (pg_cron)." },
    { key: "query", caption: "Query", kind: "code", required: true },
    comment,
  ],
  defaults: { fill: "WITH DATA", query: "SELECT *\nFROM " },
  build(v) {
    const name = nameOf(v.name);
    const ts = (v.tablespace ?? "").trim() ? `\nTABLESPACE ${nameOf(v.tablespace)}` : "";
    const out = [`CREATE MATERIALIZED VIEW ${name}${ts} AS\n${codeOf(v.query)}\n${v.fill || "WITH DATA"}`];
    if ((v.comment ?? "").trim()) out.push(`COMMENT ON MATERIALIZED VIEW ${name} IS ${textOf(v.comment.trim())}`);
    return out;
  },
};

const METHODS: Record<string, string> = {
  btree: "B-tree (=, <, >, sorting; the usual one)",
  hash: "Hash (= only)",
  gin: "GIN (arrays, jsonb, full-text search, pg_trgm)",
  gist: "GiST (ranges, geometry, nearest neighbour, exclusion)",
  spgist: "SP-GiST (points, IP addresses, text prefixes)",
  brin: "BRIN (huge tables in the order of a column: dates, ids)",
};

/** A key written as a name stays one; an expression not yet in parentheses gets them. */
function keyText(text: string): string {
  const t = codeOf(text);
  if (/^[A-Za-z_][A-Za-z0-9_$]*$/.test(t) || /^"(?:[^"]|"")+"$/.test(t)) return nameOf(t);
  if (t.startsWith("(") && t.endsWith(")")) return t;
  return `(${t})`;
}

export const indexes: Form = {
  group: "indexes",
  caption: "Index",
  fields: [
    NAME,
    { key: "table", caption: "Table", kind: "text", required: true },
    { key: "method", caption: "Method", kind: "select", options: Object.keys(METHODS), captions: METHODS },
    { key: "unique", caption: "Unique (no two rows with the same key)", kind: "check", visible: ofKind("method", "btree") },
    { key: "include", caption: "Also store (INCLUDE)", kind: "multi", visible: ofKind("method", "btree", "gist", "spgist") },
    { key: "where", caption: "Only the rows where (partial index)", kind: "text" },
    tablespace(),
    { key: "concurrently", caption: "Build without blocking writes (CONCURRENTLY: runs outside a transaction, and takes longer)", kind: "check" },
  ],
  grids: [{
    key: "keys", caption: "Key", required: true,
    columns: [
      { key: "expr", caption: "Column or expression", kind: "text" },
      { key: "order", caption: "Order", kind: "select", options: ["", "ASC", "DESC"] },
      { key: "nulls", caption: "Nulls", kind: "select", options: ["", "NULLS FIRST", "NULLS LAST"] },
      { key: "opclass", caption: "Operator class", kind: "text" },
    ],
    template: { expr: "" },
  }],
  defaults: { method: "btree" },
  rows: { keys: [{ expr: "" }] },
  reread: ["indexes", "tables"],
  preview: (v) => !on(v.concurrently),
  build(v, g) {
    const btree = (v.method || "btree") === "btree";
    const keys = (g.keys ?? []).map((r) => [keyText(r.expr), (r.opclass ?? "").trim(), btree ? r.order : "", btree ? r.nulls : ""].filter(Boolean).join(" "));
    let s = `CREATE ${btree && on(v.unique) ? "UNIQUE " : ""}INDEX ${on(v.concurrently) ? "CONCURRENTLY " : ""}${nameOf(v.name)} ON ${refOf(v.table)}`;
    if (!btree) s += ` USING ${v.method}`;
    s += ` (${keys.join(", ")})`;
    const include = ["btree", "gist", "spgist"].includes(v.method || "btree") ? listOf(v.include) : [];
    if (include.length) s += ` INCLUDE (${include.map(nameOf).join(", ")})`;
    if ((v.tablespace ?? "").trim()) s += ` TABLESPACE ${nameOf(v.tablespace)}`;
    if ((v.where ?? "").trim()) s += `\nWHERE ${codeOf(v.where)}`;
    return [s];
  },
};

const ACTIONS = ["", "CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT"];
const isFk = ofKind("type", "FOREIGN KEY");

export const constraints: Form = {
  group: "constraints",
  caption: "Constraint",
  fields: [
    { key: "name", caption: "Name", kind: "text", placeholder: "Generated by the database when empty" },
    { key: "table", caption: "Table", kind: "text", required: true },
    { key: "type", caption: "Kind", kind: "select", options: ["PRIMARY KEY", "UNIQUE", "FOREIGN KEY", "CHECK", "EXCLUDE"], captions: { EXCLUDE: "Exclusion (no two rows that conflict)" } },
    { key: "columns", caption: "Columns", kind: "multi", required: true, visible: (v) => !["CHECK", "EXCLUDE"].includes(v.type) },
    { key: "excluded", caption: "Excluded", kind: "text", required: true, visible: ofKind("type", "EXCLUDE") },
    { key: "condition", caption: "Condition", kind: "text", required: true, visible: ofKind("type", "CHECK") },
    { key: "parent", caption: "Parent table", kind: "text", required: true, visible: isFk },
    { key: "parentColumns", caption: "Parent columns", kind: "multi", visible: isFk },
    { key: "onDelete", caption: "When a parent row is deleted", kind: "select", options: ACTIONS, captions: { "": "none" }, visible: isFk },
    { key: "onUpdate", caption: "When a parent key changes", kind: "select", options: ACTIONS, captions: { "": "none" }, visible: isFk },
    { key: "deferrable", caption: "Checked", kind: "select", options: ["", "DEFERRABLE INITIALLY IMMEDIATE", "DEFERRABLE INITIALLY DEFERRED"], captions: { "": "not deferrable" }, visible: (v) => v.type !== "CHECK" },
    { key: "validate", caption: "Check the existing rows now", kind: "check", visible: ofKind("type", "CHECK", "FOREIGN KEY") },
  ],
  defaults: { type: "PRIMARY KEY", validate: "Y" },
  reread: ["constraints", "tables"],
  build(v) {
    const cols = listOf(v.columns).map(nameOf).join(", ");
    let body: string;
    if (v.type === "CHECK") body = `CHECK (${unwrapped(v.condition)})`;
    else if (v.type === "EXCLUDE") body = `EXCLUDE ${codeOf(v.excluded).replace(/^exclude\s+/i, "")}`;
    else if (v.type === "FOREIGN KEY") {
      const parentCols = listOf(v.parentColumns).map(nameOf).join(", ");
      body = `FOREIGN KEY (${cols})\n  REFERENCES ${refOf(v.parent)}${parentCols ? ` (${parentCols})` : ""}${v.onUpdate ? ` ON UPDATE ${v.onUpdate}` : ""}${v.onDelete ? ` ON DELETE ${v.onDelete}` : ""}`;
    } else body = `${v.type} (${cols})`;
    const name = (v.name ?? "").trim() ? `CONSTRAINT ${nameOf(v.name)} ` : "";
    const deferrable = v.type !== "CHECK" && v.deferrable ? ` ${v.deferrable}` : "";
    const notValid = ["CHECK", "FOREIGN KEY"].includes(v.type) && !on(v.validate) ? " NOT VALID" : "";
    return [`ALTER TABLE ${refOf(v.table)} ADD ${name}${body}${deferrable}${notValid}`];
  },
};

const TRIGGER_FUNCTIONS = "select p.proname from pg_proc p where p.prorettype = 'trigger'::regtype and p.pronamespace = (select oid from pg_namespace where nspname = current_schema()) order by 1";
const hasEvent = (v: Values, e: string) => listOf(v.events).includes(e);
const transition = (v: Values) => v.timing === "AFTER" && v.level === "STATEMENT";

export const triggers: Form = {
  group: "triggers",
  caption: "Trigger",
  fields: [
    NAME,
    { key: "table", caption: "On table or view", kind: "text", required: true },
    { key: "timing", caption: "Fires", kind: "select", options: ["BEFORE", "AFTER", "INSTEAD OF"] },
    { key: "events", caption: "On", kind: "checks", options: ["INSERT", "UPDATE", "DELETE", "TRUNCATE"], required: true },
    { key: "updateColumns", caption: "Only when these change", kind: "multi", visible: (v) => hasEvent(v, "UPDATE") && v.timing !== "INSTEAD OF" },
    { key: "level", caption: "Fires", kind: "select", options: ["ROW", "STATEMENT"], captions: { ROW: "For each row", STATEMENT: "Once per statement" } },
    { key: "when", caption: "Only for rows where", kind: "text" },
    { key: "newTable", caption: "The new rows as the table", kind: "text", visible: transition },
    { key: "oldTable", caption: "The old rows as the table", kind: "text", visible: transition },
    { key: "function", caption: "Runs the function", kind: "combo", optionsQuery: TRIGGER_FUNCTIONS, required: true },
    { key: "arguments", caption: "With the arguments", kind: "text" },
    { key: "enabled", caption: "Enabled", kind: "check" },
  ],
  defaults: { timing: "BEFORE", level: "ROW", enabled: "Y" },
  check: (v) => (hasEvent(v, "TRUNCATE") && (v.level !== "STATEMENT" || v.timing === "INSTEAD OF")
    ? "TRUNCATE fires once per statement, before or after: choose Once per statement." : null),
  build(v) {
    const name = nameOf(v.name);
    const target = refOf(v.table);
    const events = listOf(v.events).map((e) => {
      const cols = listOf(v.updateColumns);
      return e === "UPDATE" && cols.length && v.timing !== "INSTEAD OF" ? `UPDATE OF ${cols.map(nameOf).join(", ")}` : e;
    });
    const lines = [`CREATE TRIGGER ${name}`, `${v.timing || "BEFORE"} ${events.join(" OR ")} ON ${target}`];
    if (transition(v) && ((v.newTable ?? "").trim() || (v.oldTable ?? "").trim())) {
      const parts = [(v.newTable ?? "").trim() ? `NEW TABLE AS ${nameOf(v.newTable)}` : "", (v.oldTable ?? "").trim() ? `OLD TABLE AS ${nameOf(v.oldTable)}` : ""];
      lines.push(`REFERENCING ${parts.filter(Boolean).join(" ")}`);
    }
    lines.push(v.timing === "INSTEAD OF" || v.level !== "STATEMENT" ? "FOR EACH ROW" : "FOR EACH STATEMENT");
    if ((v.when ?? "").trim()) lines.push(`WHEN (${unwrapped(v.when)})`);
    lines.push(`EXECUTE FUNCTION ${refOf(v.function)}(${(v.arguments ?? "").trim()})`);
    const out = [lines.join("\n")];
    if (!on(v.enabled)) out.push(`ALTER TABLE ${target} DISABLE TRIGGER ${name}`);
    return out;
  },
};

const CLONE: Record<string, string> = {
  DEFAULTS: "Default values", CONSTRAINTS: "Check constraints", INDEXES: "Indexes (and primary key, unique and exclusion constraints)",
  IDENTITY: "Identity columns", GENERATED: "Generated columns", STORAGE: "Storage settings", COMMENTS: "Comments", STATISTICS: "Extended statistics",
};

export const tableClone: Form = {
  group: "tableClone",
  caption: "Table",
  fields: [
    NAME,
    { key: "source", caption: "Copy the structure of", kind: "text", required: true },
    { key: "including", caption: "Also copy", kind: "checks", options: Object.keys(CLONE), captions: CLONE },
    { key: "cloneNote", caption: "", kind: "info", note: "The columns are always copied; the rows, foreign keys, triggers and grants are not. The new table does not depend on the old one." },
  ],
  reread: ["tables"],
  build(v) {
    const chosen = listOf(v.including).filter((w) => w in CLONE);
    const inc = chosen.length === Object.keys(CLONE).length ? " INCLUDING ALL" : chosen.map((w) => ` INCLUDING ${w}`).join("");
    return [`CREATE TABLE ${nameOf(v.name)} (LIKE ${refOf(v.source)}${inc})`];
  },
};
