// Two schema models → the list of compared items with statuses and summaries.
import { tokenizeSql, type Token } from "../../code/lexer";
import {
  LIST_SEPARATOR, typeRank, type Column, type Constraint, type Grant, type Index, type Part, type SchemaModel,
  type SchemaPrivilege, type Sequence,
} from "./types";
import type { DataResult } from "./data";

export type Status = "onlySource" | "onlyTarget" | "different" | "same";
export const STATUS_LABELS: Record<Status, string> = {
  onlySource: "Only in source",
  onlyTarget: "Only in target",
  different: "Different",
  same: "Identical",
};

export interface TableDiff {
  addedColumns: Column[];
  removedColumns: Column[];
  changedColumns: { source: Column; target: Column }[];
  addedConstraints: Constraint[];
  removedConstraints: Constraint[];
  addedIndexes: Index[];
  removedIndexes: Index[];
}

export interface PartChange {
  kind: Part["kind"];
  name: string;
  source?: Part;
  target?: Part;
}

export interface CompareItem {
  type: string;
  name: string;
  status: Status;
  summary: string;
  tableDiff?: TableDiff;
  sequence?: Sequence;
  partDiff?: PartChange[];
  grantDiff?: { added: Grant[]; removed: Grant[] };
  grantsOnly?: boolean;
  privilegeDiff?: { added: SchemaPrivilege[]; removed: SchemaPrivilege[] };
  data?: DataResult;
}

export const itemKey = (i: { type: string; name: string }) => `${i.type}|${i.name}`;
export const PRIVILEGES_NAME = "Privileges on the schema";

const J = LIST_SEPARATOR;
export const constraintSignature = (c: Constraint, own: string) =>
  [c.type, c.columns.join(J), c.refOwner === own ? "" : c.refOwner, c.refTable, c.refColumns.join(J), c.type === "R" ? `${c.deleteRule}|${c.updateRule}` : ""].join("|");
export const indexSignature = (i: Index) => `${i.unique ? "U" : ""}|${i.definition}`;
export const grantSignature = (g: Grant) => `${g.grantee}|${g.privilege}|${g.grantable}`;
export const privilegeSignature = (p: SchemaPrivilege) => [p.kind, p.privilege, p.grantee, p.objects, p.forRole, p.admin].join("|");
export const sequenceSignature = (q: Sequence) =>
  [q.dataType, q.startValue, q.incrementBy, q.minValue, q.maxValue, q.cycle, q.cacheSize, q.ownedBy ?? ""].join("|");
const columnChanged = (a: Column, b: Column) =>
  a.dataType !== b.dataType || a.nullable !== b.nullable || a.virtual !== b.virtual || a.identity !== b.identity || a.defaultValue !== b.defaultValue;

export const count = (n: number, noun: string, plural = `${noun}s`) => `${n} ${n === 1 ? noun : plural}`;
const joinSome = (parts: string[]) => parts.filter((p) => p !== "").join(", ");

function minus<T>(a: T[], b: T[], sig: (x: T) => string): T[] {
  const have = new Set(b.map(sig));
  return a.filter((x) => !have.has(sig(x)));
}

export function tableDiff(source: SchemaModel, target: SchemaModel | null, name: string): TableDiff {
  const s = source.tables.get(name) ?? { columns: new Map(), constraints: [], indexes: [] };
  const t = target?.tables.get(name) ?? { columns: new Map<string, Column>(), constraints: [] as Constraint[], indexes: [] as Index[] };
  const own = target?.owner ?? source.owner;
  const d: TableDiff = { addedColumns: [], removedColumns: [], changedColumns: [], addedConstraints: [], removedConstraints: [], addedIndexes: [], removedIndexes: [] };
  for (const c of s.columns.values()) {
    const other = t.columns.get(c.name);
    if (!other) d.addedColumns.push(c);
    else if (columnChanged(c, other)) d.changedColumns.push({ source: c, target: other });
  }
  for (const c of t.columns.values()) if (!s.columns.has(c.name)) d.removedColumns.push(c);
  const sSig = (c: Constraint) => constraintSignature(c, source.owner);
  const tSig = (c: Constraint) => constraintSignature(c, own);
  const inTarget = new Set(t.constraints.map(tSig));
  const inSource = new Set(s.constraints.map(sSig));
  d.addedConstraints = s.constraints.filter((c) => !inTarget.has(sSig(c)));
  d.removedConstraints = t.constraints.filter((c) => !inSource.has(tSig(c)));
  d.addedIndexes = minus(s.indexes, t.indexes, indexSignature);
  d.removedIndexes = minus(t.indexes, s.indexes, indexSignature);
  return d;
}

const tableDiffEmpty = (d: TableDiff) => Object.values(d).every((l) => (l as unknown[]).length === 0);

const byName = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true });

export function partDiff(source: SchemaModel, target: SchemaModel | null, key: string): PartChange[] {
  const s = source.parts.get(key) ?? new Map<string, Part>();
  const t = target?.parts.get(key) ?? new Map<string, Part>();
  const out: PartChange[] = [];
  for (const [k, p] of s) {
    const other = t.get(k);
    if (!other) out.push({ kind: p.kind, name: p.name, source: p });
    else if (other.detail !== p.detail) out.push({ kind: p.kind, name: p.name, source: p, target: other });
  }
  for (const [k, p] of t) if (!s.has(k)) out.push({ kind: p.kind, name: p.name, target: p });
  return out.sort((a, b) => (a.kind === b.kind ? byName(a.name, b.name) : a.kind === "Check" ? -1 : 1));
}

export function grantDiff(source: SchemaModel, target: SchemaModel | null, name: string): { added: Grant[]; removed: Grant[] } | undefined {
  if (!source.grants || (target && !target.grants)) return undefined;
  const s = source.grants.get(name) ?? [];
  const t = target?.grants?.get(name) ?? [];
  const added = minus(s, t, grantSignature);
  const removed = minus(t, s, grantSignature);
  return added.length || removed.length ? { added, removed } : undefined;
}

export function tableSummary(d: TableDiff): string {
  const n = (l: unknown[]) => l.length;
  return joinSome([
    n(d.addedColumns) ? `${count(n(d.addedColumns), "column")} added` : "",
    n(d.removedColumns) ? `${count(n(d.removedColumns), "column")} only in target` : "",
    n(d.changedColumns) ? `${count(n(d.changedColumns), "column")} changed` : "",
    n(d.addedConstraints) ? `${count(n(d.addedConstraints), "key")} missing` : "",
    n(d.removedConstraints) ? `${count(n(d.removedConstraints), "key")} only in target` : "",
    n(d.addedIndexes) ? `${count(n(d.addedIndexes), "index", "indexes")} missing` : "",
    n(d.removedIndexes) ? `${count(n(d.removedIndexes), "index", "indexes")} only in target` : "",
  ]);
}

export function partSummary(changes: PartChange[]): string {
  const out: string[] = [];
  for (const [kind, noun] of [["Check", "check constraint"], ["Comment", "comment"]] as const) {
    const of = changes.filter((c) => c.kind === kind);
    const missing = of.filter((c) => c.source && !c.target).length;
    const extra = of.filter((c) => !c.source && c.target).length;
    const both = of.filter((c) => c.source && c.target).length;
    if (missing) out.push(`${count(missing, noun)} missing`);
    if (extra) out.push(`${count(extra, noun)} only in target`);
    if (both) out.push(both === 1 ? `1 ${noun} differs` : `${both} ${noun}s differ`);
  }
  return out.join(", ");
}

export function grantSummary(d: { added: unknown[]; removed: unknown[] } | undefined, noun = "grant"): string {
  if (!d) return "";
  return joinSome([
    d.added.length ? `${count(d.added.length, noun)} missing` : "",
    d.removed.length ? `${count(d.removed.length, noun)} only in target` : "",
  ]);
}

const PHRASES: Record<string, string> = {
  SEQUENCE: "Properties differ",
  VIEW: "Query differs",
  "MATERIALIZED VIEW": "Query or indexes differ",
  FUNCTION: "Code differs",
  PROCEDURE: "Code differs",
  TYPE: "Definition differs",
  DOMAIN: "Definition differs",
  TRIGGER: "Definition differs",
};

export function privilegesItem(source: SchemaModel, target: SchemaModel): CompareItem {
  const s = source.schemaPrivileges ?? [];
  const t = target.schemaPrivileges ?? [];
  const added = minus(s, t, privilegeSignature);
  const removed = minus(t, s, privilegeSignature);
  const item: CompareItem = { type: "PRIVILEGES", name: PRIVILEGES_NAME, status: "same", summary: "" };
  if (added.length || removed.length) {
    item.status = "different";
    item.privilegeDiff = { added, removed };
    item.summary = grantSummary(item.privilegeDiff, "privilege");
  }
  return item;
}

function bothSides(source: SchemaModel, target: SchemaModel, type: string, name: string, key: string): CompareItem {
  const item: CompareItem = { type, name, status: "same", summary: "" };
  const grants = grantDiff(source, target, name);
  if (grants) item.grantDiff = grants;
  const gs = grantSummary(grants);
  if (type === "TABLE") {
    const d = tableDiff(source, target, name);
    const parts = partDiff(source, target, key);
    const structureSame = tableDiffEmpty(d) && parts.length === 0;
    if (!tableDiffEmpty(d)) item.tableDiff = d;
    if (parts.length) item.partDiff = parts;
    if (!structureSame || grants) item.status = "different";
    item.summary = joinSome([tableDiffEmpty(d) ? "" : tableSummary(d), partSummary(parts), gs]);
    if (structureSame && grants) item.grantsOnly = true;
    return item;
  }
  let a: string | undefined;
  let b: string | undefined;
  if (type === "SEQUENCE") {
    const sq = source.sequences.get(name);
    const tq = target.sequences.get(name);
    if (sq) item.sequence = sq;
    a = sq && sequenceSignature(sq);
    b = tq && sequenceSignature(tq);
  } else {
    a = source.definitions.get(key);
    b = target.definitions.get(key);
  }
  if (a === b && !grants) return item;
  item.status = "different";
  if (a === b) {
    item.grantsOnly = true;
    item.summary = gs;
  } else item.summary = joinSome([PHRASES[type] ?? "Definition differs", gs]);
  return item;
}

export function sortItems(items: CompareItem[]): CompareItem[] {
  return items.sort((a, b) => typeRank(a.type) - typeRank(b.type) || a.name.localeCompare(b.name));
}

export function compareModels(source: SchemaModel, target: SchemaModel, types: Iterable<string>): CompareItem[] {
  const chosen = new Set(types);
  const keys = new Map<string, string>();
  for (const [k, t] of source.objects) keys.set(k, t);
  for (const [k, t] of target.objects) if (!keys.has(k)) keys.set(k, t);
  const items: CompareItem[] = [];
  for (const [key, type] of keys) {
    if (!chosen.has(type)) continue;
    const name = key.slice(type.length + 1);
    const inSource = source.objects.has(key);
    const inTarget = target.objects.has(key);
    if (inSource && !inTarget) {
      const item: CompareItem = { type, name, status: "onlySource", summary: "Only in source" };
      if (type === "TABLE") item.tableDiff = tableDiff(source, null, name);
      const seq = source.sequences.get(name);
      if (type === "SEQUENCE" && seq) item.sequence = seq;
      const g = source.grants?.get(name);
      if (g && g.length) item.grantDiff = { added: [...g], removed: [] };
      const parts = partDiff(source, null, key);
      if (parts.length) item.partDiff = parts;
      items.push(item);
    } else if (!inSource) {
      items.push({ type, name, status: "onlyTarget", summary: "Only in target" });
    } else items.push(bothSides(source, target, type, name, key));
  }
  if (chosen.has("PRIVILEGES") && source.schemaPrivileges && target.schemaPrivileges) items.push(privilegesItem(source, target));
  return sortItems(items);
}

// --- DDL texts ---

const PLAIN = /^[a-z_][a-z0-9_$]*$/;

/**
 * Trims, unifies line ends and removes both schemas' qualifiers from the code.
 * Routine bodies, strings and comments are left as they are: a body is the
 * routine's own text, copied and compared byte for byte.
 */
export function normaliseDdl(text: string, schemas: string[]): string {
  const source = text.replace(/\r\n/g, "\n").trim();
  const names = new Set<string>();
  for (const schema of schemas) {
    if (!schema) continue;
    names.add(`"${schema.replace(/"/g, '""')}"`);
    if (PLAIN.test(schema)) names.add(schema);
  }
  const tokens = tokenizeSql(source);
  let out = "";
  let body = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type === "bodyOpen") body++;
    else if (t.type === "bodyClose" && body > 0) body--;
    const next = tokens[i + 1];
    const qualifier = body === 0 && (t.type === "word" || t.type === "quotedIdentifier") && names.has(t.text);
    if (qualifier && next?.type === "punctuation" && next.text === "." && (i === 0 || !isDot(tokens[i - 1]))) {
      i++;
      continue;
    }
    // an object named in a literal cast to regclass, regproc, … is code too
    if (body === 0 && t.type === "string" && t.text.startsWith("'") && castToReg(tokens, i + 1)) {
      out += unqualifiedLiteral(t.text, names);
      continue;
    }
    out += t.text;
  }
  return out;
}

function castToReg(tokens: Token[], i: number): boolean {
  const cast = tokens[i];
  const type = tokens[i + 1];
  return cast?.type === "operator" && cast.text === "::" && type?.type === "word" && /^reg[a-z]*$/i.test(type.text);
}

/** 'schema.name' without the schema when it is one of the compared ones. */
function unqualifiedLiteral(literal: string, names: Set<string>): string {
  const inner = literal.slice(1, -1).replace(/''/g, "'");
  for (const name of names) {
    if (inner.startsWith(name + ".")) return "'" + inner.slice(name.length + 1).replace(/'/g, "''") + "'";
  }
  return literal;
}

const isDot = (t: Token) => t.type === "punctuation" && t.text === ".";

/** A table's DDL without its triggers and owned sequences (items of their own), and without its foreign keys when asked. */
export function tableDdlLines(text: string, keepForeignKeys: boolean): string {
  return text
    .split("\n")
    .filter((l) => !l.startsWith("CREATE TRIGGER ") && !l.startsWith("CREATE CONSTRAINT TRIGGER "))
    .filter((l) => !l.startsWith("CREATE SEQUENCE ") && !/^ALTER SEQUENCE .* OWNED BY /.test(l))
    .filter((l) => keepForeignKeys || !/^ALTER TABLE .* ADD CONSTRAINT .* FOREIGN KEY \(/.test(l))
    .join("\n");
}

export function ddlLines(text: string, ignoreWhitespace: boolean): string[] {
  const lines = text.replace(/\r\n/g, "\n").trim().split("\n");
  if (ignoreWhitespace) return lines.map((l) => l.trim().replace(/\s+/g, " ")).filter((l) => l !== "");
  return lines.map((l) => l.replace(/\s+$/, ""));
}

export function sameDdl(a: string, b: string, ignoreWhitespace: boolean): boolean {
  const x = ddlLines(a, ignoreWhitespace);
  const y = ddlLines(b, ignoreWhitespace);
  return x.length === y.length && x.every((l, i) => l === y[i]);
}

export const WHOLE_TYPES = new Set(["VIEW", "MATERIALIZED VIEW", "FUNCTION", "PROCEDURE", "TRIGGER", "TYPE", "DOMAIN"]);

/** Items the confirmation pass reads the DDL of. */
export function needsConfirmation(item: CompareItem): boolean {
  return item.status === "different" && !item.grantsOnly && !item.partDiff && WHOLE_TYPES.has(item.type);
}

/** The item once both DDL texts turned out equal. */
export function confirmedSame(item: CompareItem): CompareItem {
  if (item.grantDiff) return { ...item, status: "different", summary: grantSummary(item.grantDiff), grantsOnly: true };
  return { ...item, status: "same", summary: "" };
}
