// A comparison run and the actions on its result, apart from any window.
import {
  compareModels, confirmedSame, grantDiff, grantSignature, grantSummary, itemKey, needsConfirmation, privilegeSignature,
  privilegesItem, sameDdl, type CompareItem,
} from "./compare";
import { buildModel } from "./model";
import {
  applyStatements, compareTableData, DdlReader, ddlStatements, errorText, readSnapshot, replaceInTransaction,
  type ApplyResult, type Core, type Profile,
} from "./backend";
import type { DataMode } from "./data";
import { makeScript, needsDdl, needsTargetDdl } from "./script";
import { grantStatement, revokeStatement, schemaPrivilegeStatement, ident } from "./statements";
import { inTypeOrder, splitName, type Grant, type SchemaModel, type SchemaPrivilege } from "./types";

export interface Comparison {
  source: string;
  target: string;
  items: CompareItem[];
  crossDatabase: boolean;
  sourceConnection: string;
  targetConnection: string;
  sourceLabel: string;
  targetLabel: string;
  dataMode: DataMode;
  types: string[];
  ignoreWhitespace: boolean;
}

export const connectionLabel = (p: Profile | null | undefined) => String(p?.name || p?.username || "connection");
export const schemaLabel = (schema: string, database: string) => (database ? `${schema}@${database}` : schema);

export interface RunParams {
  connection: Profile;
  source: string;
  sourceDatabase: string;
  targetConnection: Profile | null;
  target: string;
  targetDatabase: string;
  types: string[];
  dataMode: DataMode;
  ignoreWhitespace: boolean;
}

export interface RunHooks {
  progress(text: string): void;
  stopped(): boolean;
}

export interface RunOutcome {
  comparison: Comparison | null;
  notes: string[];
  sourceModel?: SchemaModel;
  targetModel?: SchemaModel;
  sourceReader?: DdlReader;
  targetReader?: DdlReader;
  stoppedEarly?: boolean;
}

/** Checks before a run; a text is the error to show. */
export function runRefusal(p: { source: string; target: string; types: string[]; sameConnection: boolean }): string | null {
  if (p.sameConnection && p.source === p.target) return "Choose two different schemas.";
  if (!p.types.length) return "Choose the object types to compare.";
  return null;
}

export async function runComparison(core: Core, p: RunParams, hooks: RunHooks): Promise<RunOutcome> {
  const types = inTypeOrder(p.types);
  const cross = !!p.targetConnection;
  const targetProfile = p.targetConnection ?? p.connection;
  hooks.progress(`Reading ${p.source} and ${p.target}…`);
  const [s, t] = await Promise.all([readSnapshot(core, p.connection, p.source, types), readSnapshot(core, targetProfile, p.target, types)]);
  if (hooks.stopped()) return { comparison: null, notes: [], stoppedEarly: true };
  const sourceModel = buildModel(s);
  const targetModel = buildModel(t);
  let items = compareModels(sourceModel, targetModel, types);
  const sourceReader = new DdlReader(core, p.connection, [p.source, p.target]);
  const targetReader = cross ? new DdlReader(core, targetProfile, [p.source, p.target]) : sourceReader;
  const notes: string[] = [];
  let stopped = false;
  if (cross || p.ignoreWhitespace) {
    const todo = items.filter(needsConfirmation);
    for (let i = 0; i < todo.length; i++) {
      if (hooks.stopped()) {
        notes.push(`${todo.length - i} of ${todo.length} differences were not confirmed by their DDL (they may be identical)`);
        stopped = true;
        break;
      }
      const item = todo[i];
      hooks.progress(`Confirming differences ${i + 1} of ${todo.length}: ${item.name}`);
      try {
        const [a, b] = await Promise.all([sourceReader.read(item, p.source), targetReader.read(item, p.target)]);
        if (sameDdl(a, b, p.ignoreWhitespace)) items = items.map((x) => (x === item ? confirmedSame(x) : x));
      } catch {
        // the digest verdict stands
      }
    }
  }
  if (p.dataMode !== "off") {
    if (stopped) notes.push("the data was not compared");
    else {
      const tables = items.filter((i) => i.type === "TABLE");
      for (let i = 0; i < tables.length; i++) {
        if (hooks.stopped()) {
          notes.push(`the data of ${tables.length - i} of ${tables.length} tables was not compared`);
          break;
        }
        const item = tables[i];
        hooks.progress(`Comparing data ${i + 1} of ${tables.length}: ${item.name}`);
        const data = await compareTableData(
          core, item, { connection: p.connection, schema: p.source, model: sourceModel },
          { connection: targetProfile, schema: p.target, model: targetModel }, p.dataMode, !cross,
        );
        items = items.map((x) => (x === item ? { ...x, data } : x));
      }
    }
  }
  let sourceLabel = schemaLabel(p.source, p.sourceDatabase);
  let targetLabel = schemaLabel(p.target, p.targetDatabase);
  if (cross && sourceLabel === targetLabel) {
    sourceLabel += ` (${connectionLabel(p.connection)})`;
    targetLabel += ` (${connectionLabel(targetProfile)})`;
  }
  const comparison: Comparison = {
    source: p.source, target: p.target, items, crossDatabase: cross, sourceConnection: connectionLabel(p.connection),
    targetConnection: connectionLabel(targetProfile), sourceLabel, targetLabel, dataMode: p.dataMode, types, ignoreWhitespace: p.ignoreWhitespace,
  };
  return { comparison, notes, sourceModel, targetModel, sourceReader, targetReader };
}

export interface ScriptOutcome {
  script: string | null;
  count: number;
  unread: number;
}

/** Reads the DDL the script needs and makes the script; null when stopped. */
export async function buildSyncScript(
  c: Comparison, items: CompareItem[], reader: DdlReader, targetOwner: string, hooks: RunHooks, targetReader?: DdlReader | null,
): Promise<ScriptOutcome> {
  const todo = items.filter(needsDdl);
  const ddl = new Map<string, string>();
  const ddlErrors = new Map<string, string>();
  for (let i = 0; i < todo.length; i++) {
    if (hooks.stopped()) return { script: null, count: items.length, unread: 0 };
    const item = todo[i];
    hooks.progress(`Reading DDL ${i + 1} of ${todo.length}: ${item.name}`);
    try {
      ddl.set(itemKey(item), await reader.read(item, c.source, item.type !== "TABLE"));
    } catch (e) {
      ddlErrors.set(itemKey(item), errorText(e).split("\n")[0]);
    }
  }
  const targetDdl = new Map<string, string>();
  for (const item of targetReader ? items.filter(needsTargetDdl) : []) {
    if (hooks.stopped()) return { script: null, count: items.length, unread: 0 };
    try {
      targetDdl.set(itemKey(item), await targetReader!.read(item, c.target));
    } catch {
      // without it the script keeps its hint to drop the routine first
    }
  }
  const script = makeScript(items, {
    source: c.source, target: c.target, targetOwner, ddl, ddlErrors, targetDdl,
    ...(c.crossDatabase ? { sourceConnection: c.sourceConnection, targetConnection: c.targetConnection } : {}),
  });
  return { script, count: items.length, unread: ddlErrors.size };
}

export const scriptTitle = (c: Comparison) => `Sync ${c.target} from ${c.source}`;

export function scriptNotice(n: number, unread: number): string {
  return `Sync script for ${n} ${n === 1 ? "object" : "objects"} opened in a SQL Window. Review it before running it.`.replace(
    /\.$/,
    unread ? ` (${unread} DDL could not be read).` : ".",
  );
}

// --- Replace From Source ---

export const canReplace = (i: CompareItem) =>
  ["VIEW", "FUNCTION", "PROCEDURE", "TRIGGER"].includes(i.type) && (i.status === "onlySource" || (i.status === "different" && !i.grantsOnly));

export function replaceQuestion(i: CompareItem, c: Comparison): string {
  const how =
    i.type === "TRIGGER"
      ? `This runs DROP TRIGGER and CREATE TRIGGER in ${c.targetLabel} now. The target's current definition is not kept.`
      : `This runs CREATE OR REPLACE in ${c.targetLabel} now. The target's current definition is not kept.`;
  return `Replace ${i.type} ${i.name} in ${c.targetLabel} with its definition from ${c.sourceLabel}?\n\n${how}`;
}

export interface ReplaceOutcome {
  item: CompareItem;
  errors: string[];
  notice: { kind: "warning" | "success"; text: string };
}

export async function replaceFromSource(
  core: Core, c: Comparison, item: CompareItem, targetConnection: Profile, sourceReader: DdlReader, targetReader: DdlReader,
): Promise<ReplaceOutcome> {
  const ddl = await sourceReader.read(item, c.source);
  const statements = ddlStatements(ddl);
  if (item.type === "TRIGGER" && item.status !== "onlySource") {
    const { name, detail } = splitName(item.type, item.name);
    statements.unshift(`DROP TRIGGER IF EXISTS ${ident(name)} ON ${ident(detail)}`);
  }
  const result = await replaceInTransaction(core, targetConnection, c.target, statements);
  const errors = result.errors.filter((e): e is string => e !== null);
  let next: CompareItem;
  let after = "";
  try {
    after = await targetReader.read(item, c.target);
  } catch {
    after = "";
  }
  if (after && sameDdl(ddl, after, c.ignoreWhitespace)) {
    next = item.grantDiff
      ? { ...item, status: "different", summary: grantSummary(item.grantDiff), grantsOnly: true }
      : { ...item, status: "same", summary: "", grantsOnly: false };
  } else next = { ...item, status: "different", summary: "Definition differs" };
  const notice = errors.length
    ? { kind: "warning" as const, text: `${item.type} ${item.name} was not replaced in ${c.targetLabel}, with errors:\n${errors.join("\n")}` }
    : { kind: "success" as const, text: `${item.type} ${item.name} replaced in ${c.targetLabel} from ${c.sourceLabel}.` };
  return { item: next, errors, notice };
}

// --- Grant Missing and Revoke Extra ---

export type GrantAction = "grant" | "revoke";

export function privilegeStatements(item: CompareItem, action: GrantAction, targetSchema: string, targetOwner: string): string[] {
  if (item.type === "PRIVILEGES") {
    const list = item.privilegeDiff ? (action === "grant" ? item.privilegeDiff.added : item.privilegeDiff.removed) : [];
    return list.map((p) => schemaPrivilegeStatement(p, action === "grant", targetSchema, targetOwner));
  }
  if (item.status !== "different" || !item.grantDiff) return [];
  return action === "grant" ? item.grantDiff.added.map((g) => grantStatement(item, g)) : item.grantDiff.removed.map((g) => revokeStatement(item, g));
}

export function grantQuestion(item: CompareItem, action: GrantAction, statements: string[], targetLabel: string): string {
  const lines = [`${action === "grant" ? "Grant" : "Revoke"} in ${targetLabel} now?`, "", ...statements.slice(0, 12).map((s) => `${s};`)];
  if (statements.length > 12) lines.push(`… and ${statements.length - 12} more`);
  if (item.type === "PRIVILEGES") lines.push("", "This needs the schema's owner, or a role that may grant these privileges.");
  return lines.join("\n");
}

/** The target model after the statements that succeeded. */
export function updateTargetModel(target: SchemaModel, item: CompareItem, action: GrantAction, ok: boolean[]): void {
  if (item.type === "PRIVILEGES") {
    const list = (action === "grant" ? item.privilegeDiff?.added : item.privilegeDiff?.removed) ?? [];
    const done = list.filter((_, i) => ok[i]);
    const have = target.schemaPrivileges ?? [];
    target.schemaPrivileges =
      action === "grant" ? [...have, ...done] : have.filter((p) => !done.some((d: SchemaPrivilege) => privilegeSignature(d) === privilegeSignature(p)));
    return;
  }
  const list = (action === "grant" ? item.grantDiff?.added : item.grantDiff?.removed) ?? [];
  const done = list.filter((_, i) => ok[i]);
  if (!target.grants) target.grants = new Map();
  const have = target.grants.get(item.name) ?? [];
  target.grants.set(
    item.name,
    action === "grant" ? [...have, ...done] : have.filter((g) => !done.some((d: Grant) => grantSignature(d) === grantSignature(g))),
  );
}

/** The item once more from the models after a grant or revoke. */
export function recomputeItem(item: CompareItem, source: SchemaModel, target: SchemaModel): CompareItem {
  if (item.type === "PRIVILEGES") return privilegesItem(source, target);
  if (item.status !== "different") return item;
  const diff = grantDiff(source, target, item.name);
  const summary = grantSummary(diff);
  if (item.grantsOnly) {
    if (diff) return { ...item, grantDiff: diff, summary };
    const { grantDiff: _gone, ...rest } = item;
    return { ...rest, status: "same", summary: "", grantsOnly: false };
  }
  const old = grantSummary(item.grantDiff);
  let rest = item.summary;
  if (old) rest = rest.split(", ").filter((p) => !old.split(", ").includes(p)).join(", ");
  const next: CompareItem = { ...item, summary: [rest, summary].filter((x) => x).join(", ") };
  if (diff) next.grantDiff = diff;
  else delete next.grantDiff;
  return next;
}

export interface GrantOutcome {
  item: CompareItem;
  notice: { kind: "warning" | "success"; text: string };
}

export async function runGrants(
  core: Core, c: Comparison, item: CompareItem, action: GrantAction, statements: string[], targetConnection: Profile, source: SchemaModel, target: SchemaModel,
): Promise<GrantOutcome> {
  const result: ApplyResult = await applyStatements(core, targetConnection, c.target, statements);
  const ok = result.errors.map((e) => e === null);
  updateTargetModel(target, item, action, ok);
  const next = recomputeItem(item, source, target);
  const failed = result.errors.map((e, i) => (e === null ? null : `${statements[i]}: ${e.split("\n")[0]}`)).filter((x): x is string => x !== null);
  const verb = action === "grant" ? "granted" : "revoked";
  const n = ok.filter((x) => x).length;
  const notice = failed.length
    ? { kind: "warning" as const, text: `${n} of ${statements.length} ${verb} in ${c.targetLabel}. Failed:\n${failed.join("\n")}` }
    : { kind: "success" as const, text: `${n} ${n === 1 ? "privilege" : "privileges"} ${verb} in ${c.targetLabel}.` };
  return { item: next, notice };
}

/** The production guard of the target connection, asked before anything changes it. */
export type Guard = (sql: string) => Promise<boolean>;

/** Runs the action only when the guard lets it; a refusal runs nothing and answers null. */
export async function guarded<T>(guard: Guard | undefined, sql: string, action: () => Promise<T>): Promise<T | null> {
  if (guard && !(await guard(sql))) return null;
  return action();
}
