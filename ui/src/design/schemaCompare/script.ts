// The sync script: thirteen blocks that make the target like the source.
// It is only ever opened for review, never run by the tool.
import { literal } from "../../catalogue/quoting";
import type { CompareItem } from "./compare";
import {
  addColumnStatements, changeColumnStatements, dropStatement, foreignKeyStatement, grantStatement, ident, indexStatement,
  keyStatement, objectOf, revokeStatement, schemaPrivilegeStatement, sequenceStatement,
} from "./statements";
import { PLURAL_LABELS, TYPE_ORDER, type ObjectType } from "./types";

export interface ScriptInput {
  source: string;
  target: string;
  targetOwner: string;
  /** DDL read from the source, per item key. */
  ddl: Map<string, string>;
  /** First line of the failure, per item key whose DDL could not be read. */
  ddlErrors: Map<string, string>;
  /** DDL read from the target, per key of a changed routine. */
  targetDdl?: Map<string, string>;
  sourceConnection?: string;
  targetConnection?: string;
  now?: Date;
}

const key = (i: CompareItem) => `${i.type}|${i.name}`;
const rule = (label: string) => `-- ${"-".repeat(60)} ${label}`;
const pad = (n: number) => String(n).padStart(2, "0");

export function scriptTime(d: Date): string {
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

const WORD = /[A-Za-z0-9_$"]/;

/** Whether the text names the view as a whole word, bare or in double quotes. */
export function namesView(text: string, view: string): boolean {
  for (const form of [view, `"${view.replace(/"/g, '""')}"`]) {
    let at = text.indexOf(form);
    while (at >= 0) {
      const before = at > 0 ? text[at - 1] : "";
      const after = text[at + form.length] ?? "";
      if (!WORD.test(before) && !WORD.test(after)) return true;
      at = text.indexOf(form, at + 1);
    }
  }
  return false;
}

/** Views in an order where each comes after the views it names. */
export function referenceOrder<T>(views: T[], name: (v: T) => string, text: (v: T) => string): T[] {
  const left = [...views];
  const out: T[] = [];
  while (left.length) {
    let i = left.findIndex((v) => !left.some((o) => o !== v && namesView(text(v), name(o))));
    if (i < 0) i = 0;
    out.push(left.splice(i, 1)[0]);
  }
  return out;
}

function unreadLine(item: CompareItem, input: ScriptInput): string {
  const cause = input.ddlErrors.get(key(item));
  return cause ? `-- DDL of ${item.type} ${item.name} could not be read: ${cause}.` : `-- DDL of ${item.type} ${item.name} could not be read.`;
}

const HINTS: Record<string, string> = {
  FUNCTION: "if PostgreSQL refuses (another return type or argument names), drop it first",
  PROCEDURE: "if PostgreSQL refuses (other argument names), drop it first",
  VIEW: "if PostgreSQL refuses (columns removed, renamed or of another type), drop it first",
};

const OWNED_BY = (l: string) => l.startsWith("ALTER SEQUENCE ") && l.includes(" OWNED BY ") && l.endsWith(";");

function tableStatements(item: CompareItem, input: ScriptInput): string[] {
  const out = [`-- ${item.name}: ${item.summary}`];
  const T = ident(item.name);
  const d = item.tableDiff;
  const only = `  -- only in ${input.target}`;
  if (d) {
    for (const c of d.addedColumns) out.push(...addColumnStatements(item.name, c, input.source));
    for (const { source, target } of d.changedColumns) out.push(...changeColumnStatements(item.name, source, target));
    for (const c of d.removedColumns) out.push(`-- ALTER TABLE ${T} DROP COLUMN ${ident(c.name)};${only}`);
    // a foreign key or index changed under the same name is dropped here and created again below
    const changed = `  -- changed in ${input.source}: created again below`;
    for (const c of d.removedConstraints) {
      const again = c.type === "R" && d.addedConstraints.some((a) => a.type === "R" && a.name === c.name);
      out.push(again ? `ALTER TABLE ${T} DROP CONSTRAINT ${ident(c.name)};${changed}` : `-- ALTER TABLE ${T} DROP CONSTRAINT ${ident(c.name)};${only}`);
    }
    if (d.removedConstraints.some((c) => c.type === "P") && d.addedConstraints.some((c) => c.type === "P"))
      out.push("-- The primary key changed: remove the -- of the DROP CONSTRAINT above before adding the new one.");
    for (const c of d.addedConstraints) if (c.type !== "R") out.push(keyStatement(item.name, c));
    for (const i of d.removedIndexes)
      out.push(d.addedIndexes.some((a) => a.name === i.name) ? `DROP INDEX ${ident(i.name)};${changed}` : `-- DROP INDEX ${ident(i.name)};${only}`);
    for (const i of d.addedIndexes) out.push(indexStatement(item.name, i));
  }
  for (const p of item.partDiff ?? []) {
    if (p.kind === "Comment") {
      const on = p.name === "" ? `TABLE ${T}` : `COLUMN ${T}.${ident(p.name)}`;
      out.push(p.source ? `COMMENT ON ${on} IS ${literal(p.source.detail)};` : `COMMENT ON ${on} IS NULL;${only}`);
      continue;
    }
    const part = p.source ?? p.target!;
    const byCondition = part.name !== part.ref;
    if (p.source && p.target) {
      out.push(`-- Check ${p.target.ref} has another condition in ${input.target}: remove the -- to replace it.`);
      out.push(`-- ALTER TABLE ${T} DROP CONSTRAINT ${ident(p.target.ref)};`);
      out.push(`-- ALTER TABLE ${T} ADD ${byCondition ? "" : `CONSTRAINT ${ident(p.source.ref)} `}${p.source.detail};`);
    } else if (p.source) out.push(`ALTER TABLE ${T} ADD ${byCondition ? "" : `CONSTRAINT ${ident(p.source.ref)} `}${p.source.detail};`);
    else out.push(`-- ALTER TABLE ${T} DROP CONSTRAINT ${ident(p.target!.ref)};${only}`);
  }
  return out;
}

function itemLines(item: CompareItem, input: ScriptInput, owned: string[]): string[] {
  const ddl = input.ddl.get(key(item));
  const text = ddl ?? unreadLine(item, input);
  if (item.status === "onlySource") {
    if (item.type !== "SEQUENCE" || ddl === undefined) return [text];
    const lines = ddl.split("\n");
    owned.push(...lines.filter(OWNED_BY));
    return lines.filter((l) => !OWNED_BY(l));
  }
  switch (item.type) {
    case "TABLE":
      return tableStatements(item, input);
    case "SEQUENCE":
      // the owning table may be created further down
      if (item.sequence) owned.push(`ALTER SEQUENCE ${ident(item.name)} OWNED BY ${item.sequence.ownedBy || "NONE"};`);
      return item.sequence ? [sequenceStatement(item.sequence)] : [];
    case "TYPE":
    case "DOMAIN":
      return [
        `-- ${item.name}: ${item.summary}. Columns and functions may use it: change it with ALTER ${item.type}, or remove the -- to drop it and create it as in ${input.source}.`,
        `-- ${dropStatement(item.type, item.name)}`,
        ...text.split("\n").map((l) => `-- ${l}`),
      ];
    case "MATERIALIZED VIEW":
    case "TRIGGER":
      return [`-- ${item.name}: ${item.summary}; dropped and created again.`, dropStatement(item.type, item.name), text];
    default: {
      const old = input.targetDdl?.get(key(item));
      // CREATE OR REPLACE cannot change a routine's result or argument names
      if (ddl !== undefined && old !== undefined && routineHead(ddl) !== routineHead(old))
        return [`-- ${item.name}: ${item.summary}; its result or argument names changed: dropped and created again.`, dropStatement(item.type, item.name), text];
      return [`-- ${item.name}: ${item.summary}; ${HINTS[item.type] ?? "drop it first if PostgreSQL refuses"}: DROP ${item.type} ${objectOf(item.type, item.name)};`, text];
    }
  }
}

/** A routine's signature line with its argument names and its RETURNS line. */
export function routineHead(ddl: string): string {
  const lines = ddl.split("\n");
  return [lines[0], lines.find((l) => /^\s*RETURNS /.test(l)) ?? ""].join("\n");
}

/** Changed routines: the script compares their heads on both sides. */
export const needsTargetDdl = (item: CompareItem) => (item.type === "FUNCTION" || item.type === "PROCEDURE") && item.status === "different" && !item.grantsOnly;

function section(out: string[], label: string, lines: string[]): void {
  if (!lines.length) return;
  out.push(rule(label), "", ...lines, "");
}

export function makeScript(items: CompareItem[], input: ScriptInput): string {
  const cross = input.targetConnection !== undefined;
  const target = cross ? `${input.target} (${input.targetConnection})` : input.target;
  const source = cross ? `${input.source} (${input.sourceConnection})` : input.source;
  const out = [`-- Tazlo IDE Schema Compare: makes ${target} like ${source}.`];
  if (cross) out.push(`-- Run it connected to ${input.targetConnection}.`);
  out.push(
    `-- Generated ${scriptTime(input.now ?? new Date())}. Review it before running; Tazlo IDE does not run it.`,
    "-- Statements that would drop objects or columns are commented out, except where an object PostgreSQL cannot replace is dropped to be created again.",
    "-- A table whose default or check calls a function of the schema: move that function before the table.",
    "",
    `SET search_path TO ${ident(input.target)}, public;`,
    "-- Function bodies are checked when they run, not now: a function may use a table created further down.",
    "SET check_function_bodies = off;",
    "",
  );
  const owned: string[] = [];
  for (const type of TYPE_ORDER as readonly ObjectType[]) {
    if (type === "PRIVILEGES") continue;
    let of = items.filter((i) => i.type === type && i.status !== "onlyTarget" && (i.status === "onlySource" || !i.grantsOnly));
    if (!of.length) continue;
    if (type === "VIEW" || type === "MATERIALIZED VIEW")
      of = referenceOrder(of, (i) => i.name, (i) => input.ddl.get(key(i)) ?? unreadLine(i, input));
    out.push(rule(PLURAL_LABELS[type]), "");
    for (const item of of) out.push(...itemLines(item, input, owned), "");
  }
  const foreignKeys: string[] = [];
  for (const item of items)
    if (item.type === "TABLE" && item.status !== "onlyTarget")
      for (const c of item.tableDiff?.addedConstraints ?? []) if (c.type === "R") foreignKeys.push(foreignKeyStatement(item.name, c, input.source));
  section(out, "Foreign keys", foreignKeys);
  section(out, "Sequences owned by columns", owned);
  const only = `  -- only in ${input.target}`;
  const grants: string[] = [];
  for (const item of items) {
    if (!item.grantDiff || item.status === "onlyTarget") continue;
    for (const g of item.grantDiff.added) grants.push(`${grantStatement(item, g)};`);
    for (const g of item.grantDiff.removed) grants.push(`-- ${revokeStatement(item, g)};${only}`);
  }
  section(out, "Object privileges", grants);
  const privileges: string[] = [];
  const p = items.find((i) => i.type === "PRIVILEGES" && i.privilegeDiff);
  if (p?.privilegeDiff) {
    for (const e of p.privilegeDiff.added) privileges.push(`${schemaPrivilegeStatement(e, true, input.target, input.targetOwner)};`);
    for (const e of p.privilegeDiff.removed) privileges.push(`-- ${schemaPrivilegeStatement(e, false, input.target, input.targetOwner)};${only}`);
  }
  section(out, `Privileges on the schema ${input.target} (run by its owner, or a role that may grant them)`, privileges);
  section(out, `Only in ${input.target} (not dropped: remove the -- to drop)`, items.filter((i) => i.status === "onlyTarget").map((i) => `-- ${dropStatement(i.type, i.name)}`));
  out.push("RESET check_function_bodies;");
  const left = leftOut(out);
  // after the header's opening lines, which end at the first blank line
  if (left.length) out.splice(out.indexOf(""), 0, "-- Left commented out on purpose (remove the -- where it stands to run it):", ...left.map((l) => `--   ${l}`));
  return out.join("\n");
}

const COMMENTED = /^-- (?:.*?: )?((?:ALTER|DROP|CREATE|REVOKE|GRANT) .*;)(?:  -- .*)?$/;

/** The statements the script leaves commented out, in script order. */
function leftOut(lines: string[]): string[] {
  const out: string[] = [];
  for (const l of lines) {
    const m = COMMENTED.exec(l);
    if (m) out.push(m[1]);
  }
  return out;
}

/** Items whose source DDL the script needs. */
export function needsDdl(item: CompareItem): boolean {
  if (item.type === "PRIVILEGES") return false;
  if (item.status === "onlySource") return true;
  return item.status === "different" && !item.grantsOnly && item.type !== "TABLE" && item.type !== "SEQUENCE";
}

/** The ticked items that differ, or when none is ticked, the shown ones that differ. */
export function itemsToScript(shown: CompareItem[], all: CompareItem[], checked: Set<string>): CompareItem[] {
  if (checked.size) return all.filter((i) => checked.has(key(i)) && i.status !== "same");
  return shown.filter((i) => i.status !== "same");
}
