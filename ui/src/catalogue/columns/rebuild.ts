// Changing a table's column order: PostgreSQL cannot move a column, so the
// table is made again in the new order in one transaction and everything it
// had is put back. What cannot be put back stops the rebuild.
import { literal, quoted } from "../quoting";

export interface Grant { grantee: string; privilege: string; grantable: boolean }
export interface TableColumn {
  name: string;
  type: string;
  notNull: boolean;
  default: string | null;
  identity: "a" | "d" | null;
  generated: string | null;
  expression: string | null;
  collation: string | null;
  comment: string | null;
  storage: string | null;
  compression: string | null;
  attributeOptions: string[] | null;
  statisticsTarget: number;
  sequence: { schema: string; name: string; start: string; increment: string; min: string; max: string; cache: string; cycle: boolean } | null;
  grants: Grant[];
}
export interface Named { name: string; definition: string; comment: string | null }
export interface TableTrigger extends Named { enabled: string }
export interface Policy { name: string; command: string; permissive: boolean; roles: string[]; using: string | null; check: string | null; comment: string | null }
export interface ReferencingKey extends Named { schema: string; table: string }
export interface DependentView {
  schema: string; name: string; kind: string; depth: number; definition: string | null; options: string[] | null; owner: string; comment: string | null;
  columnComments: { column: string; comment: string }[]; grants: Grant[]; triggers: number; rules: number; defaults: number; labels: number;
}
export interface TableDocument {
  schema: string; name: string; owner: string; unlogged: boolean; tablespace: string | null; comment: string | null;
  rowSecurity: boolean; forceRowSecurity: boolean; options: string[] | null; toastOptions: string[] | null;
  replicaIdentity: string; replicaIndex: string | null; clusterIndex: string | null;
  columns: TableColumn[]; constraints: Named[]; indexes: Named[]; triggers: TableTrigger[]; policies: Policy[]; grants: Grant[];
  referencingKeys: ReferencingKey[]; ownedSequences: { schema: string; name: string; column: string }[]; views: DependentView[];
  partitioned: boolean; partition: boolean; typed: boolean; inherits: boolean; inherited: boolean; rules: number; published: boolean; labels: number; statistics: number;
}

/** The reasons the table cannot be rebuilt here. */
export function blockersOf(d: TableDocument): string[] {
  const out: string[] = [];
  if (d.partitioned) out.push("It is partitioned: its partitions would have to be rebuilt too.");
  if (d.partition) out.push("It is a partition of another table.");
  if (d.typed) out.push("It is a typed table (OF a composite type): its columns follow the type.");
  if (d.inherits) out.push("It inherits from another table (INHERITS).");
  if (d.inherited) out.push("Other tables inherit from it.");
  if (d.views.some((v) => v.kind === "m")) out.push("Materialized views depend on it.");
  if (d.rules > 0) out.push("It has rules (CREATE RULE).");
  if (d.published) out.push("It is in a publication (logical replication).");
  if (d.labels > 0) out.push("It has security labels (SECURITY LABEL): they cannot be put back.");
  const views = (pick: (v: DependentView) => number) => d.views.filter((v) => v.kind === "v" && pick(v) > 0).map((v) => `${v.schema}.${v.name}`).join(", ");
  const triggers = views((v) => v.triggers);
  if (triggers) out.push(`Dependent views have triggers, which would be lost: ${triggers}.`);
  const rules = views((v) => v.rules);
  if (rules) out.push(`Dependent views have rules (CREATE RULE), which would be lost: ${rules}.`);
  const defaults = views((v) => v.defaults);
  if (defaults) out.push(`Dependent views have column defaults, which would be lost: ${defaults}.`);
  const labels = views((v) => v.labels);
  if (labels) out.push(`Dependent views have security labels, which would be lost: ${labels}.`);
  return out;
}

/** What the rebuild does not copy. */
export function notCopiedOf(d: TableDocument): string[] {
  const out: string[] = [];
  if (d.statistics > 0) out.push("Extended statistics (CREATE STATISTICS): make them again afterwards.");
  if (d.columns.some((c) => c.statisticsTarget >= 0)) out.push("Per-column statistics targets (SET STATISTICS).");
  return out;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The note above the columns: what is put back. */
export function rebuildNote(d: TableDocument): string {
  const parts: string[] = [];
  if (d.constraints.length) parts.push(plural(d.constraints.length, "constraint", "constraints"));
  if (d.indexes.length) parts.push(plural(d.indexes.length, "index", "indexes"));
  if (d.triggers.length) parts.push(plural(d.triggers.length, "trigger", "triggers"));
  if (d.policies.length) parts.push(plural(d.policies.length, "row security policy", "row security policies"));
  if (d.referencingKeys.length) parts.push(plural(d.referencingKeys.length, "foreign key of other tables", "foreign keys of other tables"));
  const views = d.views.filter((v) => v.kind === "v").length;
  if (views) parts.push(plural(views, "dependent view", "dependent views"));
  if (d.grants.length || d.columns.some((c) => c.grants.length)) parts.push("the grants");
  parts.push("the owner and comments");
  const what = parts.length > 1 ? `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}` : parts[0];
  return `PostgreSQL cannot move a column: the table is made again in the new order and its rows copied, then ${what} are put back, in one transaction (all or nothing). The table is locked while it runs: a large table takes a while.`;
}

/** A name cut to at most `max` characters and as many bytes, so the server keeps it whole. */
function cut(name: string, max: number): string {
  let out = [...name].slice(0, max).join("");
  while (new TextEncoder().encode(out).length > max) out = [...out].slice(0, -1).join("");
  return out;
}
export const rebuildTableName = (table: string) => `${cut(table, 49)}_tazlo_rebuild`;
export const rebuildSequenceName = (sequence: string) => `${cut(sequence, 45)}_tazlo_rebuild_seq`;

const q2 = (schema: string, name: string) => `${quoted(schema)}.${quoted(name)}`;
const roleName = (r: string) => (r.trim().toUpperCase() === "PUBLIC" ? "PUBLIC" : quoted(r));
const comment = (what: string, text: string | null) => (text != null ? [`COMMENT ON ${what} IS ${literal(text)};`] : []);

/** Storage parameters as the WITH clause wants them: key=value, odd values as literals. */
export function optionList(options: string[] | null, prefix = ""): string[] {
  return (options ?? []).map((o) => {
    const at = o.indexOf("=");
    const key = at < 0 ? o : o.slice(0, at);
    const value = at < 0 ? "" : o.slice(at + 1);
    if (!/^[a-z_][a-z0-9_.]*$/i.test(key)) throw new Error(`Unexpected storage parameter ${key}.`);
    return `${prefix}${key}=${/^[A-Za-z0-9_.-]+$/.test(value) ? value : literal(value)}`;
  });
}

const grantLines = (on: string, grants: Grant[], columns?: string) =>
  grants.map((g) => `GRANT ${g.privilege.replace(/[^A-Z ]/g, "")}${columns ? ` (${columns})` : ""} ON TABLE ${on} TO ${roleName(g.grantee)}${g.grantable ? " WITH GRANT OPTION" : ""};`);

const STORAGE: Record<string, string> = { p: "PLAIN", e: "EXTERNAL", m: "MAIN", x: "EXTENDED" };
const COMPRESSION: Record<string, string> = { p: "pglz", l: "lz4" };

/** The column order as given, checked against the table. */
export function checkOrder(d: TableDocument, order: string[]): string | null {
  for (const name of order) if (!d.columns.some((c) => c.name === name)) return `No column ${name} in ${d.name}.`;
  if (order.length !== d.columns.length || new Set(order).size !== order.length) return "The new order must list every column once.";
  return null;
}

/** The whole rebuild, one statement a line (a statement may span lines). */
export function rebuildScript(d: TableDocument, order: string[]): string[] {
  const problem = checkOrder(d, order);
  if (problem) throw new Error(problem);
  const t = q2(d.schema, d.name);
  const tmp = rebuildTableName(d.name);
  const n = q2(d.schema, tmp);
  const columns = order.map((name) => d.columns.find((c) => c.name === name)!);
  const out: string[] = [];
  const views = d.views.filter((v) => v.kind === "v");
  // 1-4: lock, then take away what holds on to the table
  out.push(`LOCK TABLE ${t} IN ACCESS EXCLUSIVE MODE;`);
  for (const v of [...views].reverse()) out.push(`DROP VIEW ${q2(v.schema, v.name)};`);
  for (const k of d.referencingKeys) out.push(`ALTER TABLE ${q2(k.schema, k.table)} DROP CONSTRAINT ${quoted(k.name)};`);
  for (const s of d.ownedSequences) out.push(`ALTER SEQUENCE ${q2(s.schema, s.name)} OWNED BY NONE;`);
  // 5: the table in the new order; an identity's sequence gets a known temporary name
  const lines = columns.map((c) => {
    let line = `  ${quoted(c.name)} ${c.type}${c.collation ? ` COLLATE ${c.collation}` : ""}`;
    if (c.generated && c.expression) line += ` GENERATED ALWAYS AS (${c.expression}) STORED`;
    else if (c.identity && c.sequence) {
      const s = c.sequence;
      line += ` GENERATED ${c.identity === "a" ? "ALWAYS" : "BY DEFAULT"} AS IDENTITY (SEQUENCE NAME ${q2(s.schema, rebuildSequenceName(s.name))} START WITH ${s.start} INCREMENT BY ${s.increment} MINVALUE ${s.min} MAXVALUE ${s.max} CACHE ${s.cache}${s.cycle ? " CYCLE" : ""})`;
    } else if (c.default != null) line += ` DEFAULT ${c.default}`;
    if (c.notNull) line += " NOT NULL";
    return line;
  });
  const withOptions = [...optionList(d.options), ...optionList(d.toastOptions, "toast.")];
  out.push(`CREATE ${d.unlogged ? "UNLOGGED " : ""}TABLE ${n} (\n${lines.join(",\n")}\n)${withOptions.length ? ` WITH (${withOptions.join(", ")})` : ""}${d.tablespace ? ` TABLESPACE ${quoted(d.tablespace)}` : ""};`);
  for (const c of columns) {
    const col = `ALTER TABLE ${n} ALTER COLUMN ${quoted(c.name)}`;
    if (c.storage && STORAGE[c.storage]) out.push(`${col} SET STORAGE ${STORAGE[c.storage]};`);
    if (c.compression && COMPRESSION[c.compression]) out.push(`${col} SET COMPRESSION ${COMPRESSION[c.compression]};`);
    if (c.attributeOptions?.length) out.push(`${col} SET (${optionList(c.attributeOptions).join(", ")});`);
  }
  // 6: the rows
  const copied = columns.filter((c) => !c.generated).map((c) => quoted(c.name)).join(", ");
  const overriding = columns.some((c) => c.identity === "a") ? " OVERRIDING SYSTEM VALUE" : "";
  out.push(`INSERT INTO ${n} (${copied})${overriding}\nSELECT ${copied} FROM ${t};`);
  // the new identity goes on from the greater of where the old one was and the largest value
  for (const c of columns) {
    if (!c.identity || !c.sequence) continue;
    const s = c.sequence;
    const descending = s.increment.trim().startsWith("-");
    const last = `case when o.is_called then o.last_value end`;
    out.push(
      `SELECT setval(${literal(q2(s.schema, rebuildSequenceName(s.name)))}::regclass, ${descending ? "least" : "greatest"}(${last}, m.v)) FROM (SELECT last_value, is_called FROM ${q2(s.schema, s.name)}) o, (SELECT ${descending ? "min" : "max"}(${quoted(c.name)}) AS v FROM ${n}) m WHERE o.is_called OR m.v IS NOT NULL;`,
    );
  }
  // 7-9: the old table goes, the new one takes its name and its sequences theirs
  out.push(`DROP TABLE ${t};`);
  out.push(`ALTER TABLE ${n} RENAME TO ${quoted(d.name)};`);
  for (const c of columns) if (c.identity && c.sequence) out.push(`ALTER SEQUENCE ${q2(c.sequence.schema, rebuildSequenceName(c.sequence.name))} RENAME TO ${quoted(c.sequence.name)};`);
  for (const s of d.ownedSequences) out.push(`ALTER SEQUENCE ${q2(s.schema, s.name)} OWNED BY ${t}.${quoted(s.column)};`);
  // 10: constraints, indexes, triggers
  for (const k of d.constraints) {
    out.push(`ALTER TABLE ${t} ADD CONSTRAINT ${quoted(k.name)} ${k.definition};`);
    out.push(...comment(`CONSTRAINT ${quoted(k.name)} ON ${t}`, k.comment));
  }
  for (const i of d.indexes) {
    out.push(`${i.definition};`);
    out.push(...comment(`INDEX ${q2(d.schema, i.name)}`, i.comment));
  }
  if (d.clusterIndex) out.push(`ALTER TABLE ${t} CLUSTER ON ${quoted(d.clusterIndex)};`);
  if (d.replicaIdentity === "f") out.push(`ALTER TABLE ${t} REPLICA IDENTITY FULL;`);
  else if (d.replicaIdentity === "n") out.push(`ALTER TABLE ${t} REPLICA IDENTITY NOTHING;`);
  else if (d.replicaIdentity === "i" && d.replicaIndex) out.push(`ALTER TABLE ${t} REPLICA IDENTITY USING INDEX ${quoted(d.replicaIndex)};`);
  const STATES: Record<string, string> = { D: "DISABLE TRIGGER", A: "ENABLE ALWAYS TRIGGER", R: "ENABLE REPLICA TRIGGER" };
  for (const g of d.triggers) {
    out.push(`${g.definition};`);
    if (STATES[g.enabled]) out.push(`ALTER TABLE ${t} ${STATES[g.enabled]} ${quoted(g.name)};`);
    out.push(...comment(`TRIGGER ${quoted(g.name)} ON ${t}`, g.comment));
  }
  // 11: row security
  if (d.rowSecurity) out.push(`ALTER TABLE ${t} ENABLE ROW LEVEL SECURITY;`);
  if (d.forceRowSecurity) out.push(`ALTER TABLE ${t} FORCE ROW LEVEL SECURITY;`);
  for (const p of d.policies) {
    const roles = p.roles.length ? p.roles.map(roleName).join(", ") : "PUBLIC";
    out.push(`CREATE POLICY ${quoted(p.name)} ON ${t} AS ${p.permissive ? "PERMISSIVE" : "RESTRICTIVE"} FOR ${p.command} TO ${roles}${p.using != null ? ` USING (${p.using})` : ""}${p.check != null ? ` WITH CHECK (${p.check})` : ""};`);
    out.push(...comment(`POLICY ${quoted(p.name)} ON ${t}`, p.comment));
  }
  // 12: owner, grants, comments
  out.push(`ALTER TABLE ${t} OWNER TO ${quoted(d.owner)};`);
  out.push(...grantLines(t, d.grants));
  for (const c of columns) out.push(...grantLines(t, c.grants, quoted(c.name)));
  out.push(...comment(`TABLE ${t}`, d.comment));
  for (const c of columns) out.push(...comment(`COLUMN ${t}.${quoted(c.name)}`, c.comment));
  // 13: what referred to the table, back again
  for (const k of d.referencingKeys) {
    out.push(`ALTER TABLE ${q2(k.schema, k.table)} ADD CONSTRAINT ${quoted(k.name)} ${k.definition};`);
    out.push(...comment(`CONSTRAINT ${quoted(k.name)} ON ${q2(k.schema, k.table)}`, k.comment));
  }
  for (const v of views) {
    const view = q2(v.schema, v.name);
    const options = optionList(v.options);
    out.push(`CREATE VIEW ${view}${options.length ? ` WITH (${options.join(", ")})` : ""} AS\n${(v.definition ?? "").trim().replace(/;+\s*$/, "")};`);
    out.push(`ALTER VIEW ${view} OWNER TO ${quoted(v.owner)};`);
    out.push(...grantLines(view, v.grants));
    out.push(...comment(`VIEW ${view}`, v.comment));
    for (const c of v.columnComments) out.push(...comment(`COLUMN ${view}.${quoted(c.column)}`, c.comment));
  }
  // 14
  out.push(`ANALYZE ${t};`);
  return out;
}
