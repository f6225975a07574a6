// The data dictionary of one connection: built from the core's completion
// metadata answers, immutable once published.
import { quoteIdentifier } from "../code";

export type Row = string[];

export interface CompletionMetadata {
  objects: Row[];
  columns: Row[];
  arguments: Row[];
  packageMembers: Row[];
  comments: Row[];
  foreignKeys: Row[];
  primaryKeys: Row[];
  warnings: string[];
  schema: string;
}

export interface ForeignColumns {
  tables: Row[];
  truncated: boolean;
  primaryKeys: Row[];
  foreignKeys: Row[];
  warnings: string[];
}

export interface RawRecord {
  core: CompletionMetadata;
  rest?: CompletionMetadata;
}

export interface DictItem {
  label: string;
  insertText: string;
  detail: string;
  routine?: { name: string };
  table?: string;
}

export interface OverloadParameter {
  name: string;
  mode: string;
  type: string;
  defaulted: boolean;
}

export interface Overload {
  kind: "FUNCTION" | "PROCEDURE";
  name: string;
  parameters: OverloadParameter[];
  returnType?: string;
}

export interface ForeignKey {
  name: string;
  childOwner: string;
  childTable: string;
  parentOwner: string;
  parentTable: string;
  pairs: [string, string][];
}

export type DictionaryStatus = "idle" | "loading" | "ready" | "error";

export interface DictionaryState {
  status: DictionaryStatus;
  refreshing: boolean;
  loadedAt: number;
  durationMs: number;
  fromCopy: boolean;
  error: string;
  warnings: string[];
  schemaCompletions: DictItem[];
  signatures: Map<string, Overload[]>;
  packageMembers: Map<string, DictItem[]>;
  objectCount: number;
  columnCount: number;
  columnInfo: Map<string, { type: string; nullable: boolean }>;
  schemas: string[];
  schema: string;
  foreignObjects: Map<string, { name: string; type: string }[]>;
  ownObjects: Map<string, { type: string }>;
  comments: Map<string, string>;
  foreignKeys: ForeignKey[];
  primaryKeys: Set<string>;
  otherSchemaColumns: Map<string, string[]>;
  otherSchemaColumnsTruncated: boolean;
  otherSchemaPrimaryKeys: Set<string>;
  otherSchemaForeignKeys: ForeignKey[];
}

export function initialState(): DictionaryState {
  return {
    status: "idle",
    refreshing: false,
    loadedAt: 0,
    durationMs: 0,
    fromCopy: false,
    error: "",
    warnings: [],
    schemaCompletions: [],
    signatures: new Map(),
    packageMembers: new Map(),
    objectCount: 0,
    columnCount: 0,
    columnInfo: new Map(),
    schemas: [],
    schema: "",
    foreignObjects: new Map(),
    ownObjects: new Map(),
    comments: new Map(),
    foreignKeys: [],
    primaryKeys: new Set(),
    otherSchemaColumns: new Map(),
    otherSchemaColumnsTruncated: false,
    otherSchemaPrimaryKeys: new Set(),
    otherSchemaForeignKeys: [],
  };
}

export function emptyMetadata(): CompletionMetadata {
  return { objects: [], columns: [], arguments: [], packageMembers: [], comments: [], foreignKeys: [], primaryKeys: [], warnings: [], schema: "" };
}

/** Rows of the answer's lists; a missing list counts as empty. */
export function normalizeMetadata(m: Partial<CompletionMetadata> | null | undefined): CompletionMetadata {
  const e = emptyMetadata();
  if (!m) return e;
  return {
    objects: m.objects ?? e.objects,
    columns: m.columns ?? e.columns,
    arguments: m.arguments ?? e.arguments,
    packageMembers: m.packageMembers ?? e.packageMembers,
    comments: m.comments ?? e.comments,
    foreignKeys: m.foreignKeys ?? e.foreignKeys,
    primaryKeys: m.primaryKeys ?? e.primaryKeys,
    warnings: m.warnings ?? e.warnings,
    schema: m.schema ?? "",
  };
}

/** Foreign keys grouped by (schema, table, constraint), from 7-cell rows. */
export function groupForeignKeys(rows: Row[]): ForeignKey[] {
  const out: ForeignKey[] = [];
  const byKey = new Map<string, ForeignKey>();
  for (const r of rows) {
    const [schema, name, table, column, pSchema, pTable, pColumn] = r;
    const k = JSON.stringify([schema, table, name]);
    let fk = byKey.get(k);
    if (!fk) {
      fk = { name, childOwner: schema, childTable: table, parentOwner: pSchema, parentTable: pTable, pairs: [] };
      byKey.set(k, fk);
      out.push(fk);
    }
    fk.pairs.push([column, pColumn]);
  }
  return out;
}

function signaturesOf(objects: Row[], args: Row[]): Map<string, Overload[]> {
  const sigs = new Map<string, Overload[]>();
  const seen = new Map<string, Overload>();
  for (const r of args) {
    const [pkg, routine, overload, , name, mode, type, defaulted] = r;
    const key = `${pkg}.${routine}`;
    const id = `${key}\u0000${overload}`;
    let o = seen.get(id);
    if (!o) {
      o = { kind: "PROCEDURE", name: routine, parameters: [] };
      seen.set(id, o);
      const list = sigs.get(key) ?? [];
      list.push(o);
      sigs.set(key, list);
    }
    if (name && name.trim() !== "") o.parameters.push({ name, mode, type, defaulted: defaulted === "Y" });
  }
  for (const [name, kind] of objects) {
    if (kind !== "FUNCTION" && kind !== "PROCEDURE") continue;
    const key = `.${name}`;
    if (!sigs.has(key)) sigs.set(key, [{ kind: "PROCEDURE", name, parameters: [] }]);
  }
  return sigs;
}

/** The published dictionary of {core, rest}, other-schema answer optional. */
export function buildDictionary(raw: RawRecord, foreign: ForeignColumns | null, base: Partial<DictionaryState>): DictionaryState {
  const core = raw.core;
  const rest = raw.rest ?? emptyMetadata();
  const s = initialState();
  Object.assign(s, base);
  const items: DictItem[] = [];
  let objectCount = 0;
  for (const [name, kind] of core.objects) {
    if (kind === "SCHEMA") {
      s.schemas.push(name);
      continue;
    }
    objectCount++;
    const dot = name.indexOf(".");
    if (dot >= 0) {
      const owner = name.slice(0, dot);
      const list = s.foreignObjects.get(owner) ?? [];
      list.push({ name: name.slice(dot + 1), type: kind });
      s.foreignObjects.set(owner, list);
      continue;
    }
    if (!s.ownObjects.has(name)) s.ownObjects.set(name, { type: kind });
    const item: DictItem = { label: name, insertText: quoteIdentifier(name), detail: kind };
    if (kind === "FUNCTION" || kind === "PROCEDURE") item.routine = { name };
    items.push(item);
  }
  for (const [table, column, type, nullable] of core.columns) {
    items.push({ label: column, insertText: quoteIdentifier(column), detail: `${table}.${column} ${type}`, table });
    s.columnInfo.set(`${table}.${column}`, { type, nullable: nullable !== "N" });
  }
  s.schemaCompletions = items;
  s.objectCount = objectCount;
  s.columnCount = core.columns.length;
  s.schema = core.schema ?? "";
  s.signatures = signaturesOf(core.objects, rest.arguments);
  for (const [table, column, text] of rest.comments) s.comments.set(column ? `${table}.${column}` : table, text);
  s.foreignKeys = groupForeignKeys(rest.foreignKeys);
  for (const [schema, table, column] of rest.primaryKeys) s.primaryKeys.add(`${schema}.${table}.${column}`);
  if (foreign) {
    for (const row of foreign.tables) s.otherSchemaColumns.set(`${row[0]}.${row[1]}`, row.slice(2));
    s.otherSchemaColumnsTruncated = !!foreign.truncated;
    for (const [schema, table, column] of foreign.primaryKeys) s.otherSchemaPrimaryKeys.add(`${schema}.${table}.${column}`);
    s.otherSchemaForeignKeys = groupForeignKeys(foreign.foreignKeys);
  }
  return s;
}

export interface Patch {
  at: number;
  names: Set<string>;
  schema: string;
  answer: CompletionMetadata;
}

/** {core, rest} with a partial reload's answer put in place of the named objects. */
export function applyPatch(raw: RawRecord, p: Patch): RawRecord {
  const named = (n: string) => p.names.has(n);
  const core = raw.core;
  const rest = raw.rest ?? emptyMetadata();
  const a = normalizeMetadata(p.answer);
  const routineOf = (r: Row) => (r[0] ? r[0] : r[1]);
  const keyKeep = (r: Row) => !(r[0] === p.schema && named(r[col(r)]));
  // foreignKeys rows hold the table third, primary keys second
  const col = (r: Row) => (r.length >= 7 ? 2 : 1);
  return {
    core: {
      ...core,
      objects: [...core.objects.filter((r) => r[1] === "SCHEMA" || r[0].includes(".") || !named(r[0])), ...a.objects.filter((r) => r[1] !== "SCHEMA")],
      columns: [...core.columns.filter((r) => !named(r[0])), ...a.columns],
    },
    rest: {
      ...rest,
      arguments: [...rest.arguments.filter((r) => !named(routineOf(r))), ...a.arguments.filter((r) => named(routineOf(r)))],
      comments: [...rest.comments.filter((r) => !named(r[0])), ...a.comments.filter((r) => named(r[0]))],
      foreignKeys: [...rest.foreignKeys.filter(keyKeep), ...a.foreignKeys.filter((r) => named(r[2]))],
      primaryKeys: [...rest.primaryKeys.filter(keyKeep), ...a.primaryKeys.filter((r) => named(r[1]))],
      columns: rest.columns.filter((r) => !named(r[0])),
      packageMembers: rest.packageMembers.filter((r) => !named(r[0])),
    },
  };
}

/** Primary-key flag and referenced columns of one column. */
export function keyInfo(
  s: DictionaryState,
  owner: string,
  table: string,
  column: string,
): { primary: boolean; references: { owner: string; table: string; column: string; constraint: string }[] } {
  const k = `${owner}.${table}.${column}`;
  const primary = s.primaryKeys.has(k) || s.otherSchemaPrimaryKeys.has(k);
  const references: { owner: string; table: string; column: string; constraint: string }[] = [];
  const seen = new Set<string>();
  for (const fk of allForeignKeys(s)) {
    if (fk.childOwner !== owner || fk.childTable !== table) continue;
    for (const [c, p] of fk.pairs) {
      if (c !== column) continue;
      const id = `${fk.parentOwner}.${fk.parentTable}.${p}`;
      if (seen.has(id)) continue;
      seen.add(id);
      references.push({ owner: fk.parentOwner, table: fk.parentTable, column: p, constraint: fk.name });
    }
  }
  return { primary, references };
}

export function allForeignKeys(s: DictionaryState): ForeignKey[] {
  return [...s.foreignKeys, ...s.otherSchemaForeignKeys];
}

/** Completion items of another schema's table, or nothing. */
export function otherSchemaColumnItems(s: DictionaryState, owner: string, table: string): { label: string; insertText: string; detail: string }[] | null {
  const cells = s.otherSchemaColumns.get(`${owner}.${table}`);
  if (!cells) return null;
  const out: { label: string; insertText: string; detail: string }[] = [];
  for (let i = 0; i < cells.length; i += 3) out.push({ label: cells[i], insertText: quoteIdentifier(cells[i]), detail: cells[i + 1] ?? "" });
  return out;
}
