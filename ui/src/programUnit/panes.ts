// What the side panes of a Program Unit window read: what the routine uses
// and what uses it, its properties and grants, usages of a word, and the
// definition for the comparison.
import { showError, setStatus } from "../shell/services/messages";
import { connectionOf, modelOf, query } from "./actions";
import { dependencyBinds, dependencyRows, usedByQuery, usesQuery } from "../catalogue/dependencies/queries";
import { grantsSql, oidOf, propertiesSql, usagesSql } from "./sql";
import { units, unitTitle, type Usage } from "./units";

const PROPERTY_NAMES = ["Object id", "Owner", "Language", "Kind", "Returns", "Volatility", "Strict", "Security", "Leakproof", "Parallel", "Cost", "Rows (estimated)", "Settings", "Comment"];
const FUNCTION_ONLY = new Set(["Returns", "Volatility", "Strict", "Leakproof", "Parallel", "Cost", "Rows (estimated)"]);

/** The rows of the Properties pane, in their order, empty values left out. */
export function propertyRows(ref: { owner: string; name: string; type: string; signature?: string | null }, row: (string | null)[]): [string, string][] {
  const by = new Map(PROPERTY_NAMES.map((n, i) => [n, row[i] ?? ""]));
  const order = ["Schema", "Name", "Arguments", "Kind", "Owner", "Language", "Object id", "Security",
    ...(ref.type === "PROCEDURE" ? [] : [...FUNCTION_ONLY]), "Settings", "Comment"];
  const values: Record<string, string> = { Schema: ref.owner, Name: ref.name, Arguments: ref.signature ?? "" };
  const out: [string, string][] = [];
  for (const k of order) {
    if (FUNCTION_ONLY.has(k) && ref.type === "PROCEDURE") continue;
    const v = values[k] ?? by.get(k) ?? "";
    if (v !== "") out.push([k, v]);
  }
  return out;
}

export async function loadPanes(id: string): Promise<void> {
  const rec = units.get(id);
  const c = connectionOf(id);
  if (!rec?.loaded || !c) return;
  try {
    const [uses, usedBy, props, grants] = await Promise.all([
      query(c, usesQuery("routine"), dependencyBinds(rec.ref)),
      query(c, usedByQuery("routine"), dependencyBinds(rec.ref)),
      query(c, propertiesSql(rec.ref)),
      query(c, grantsSql(rec.ref)),
    ]);
    const text = (rows: (string | null)[][]) => rows.map((r) => r.map((v) => v ?? ""));
    units.patch(id, {
      dependencies: dependencyRows(uses),
      references: dependencyRows(usedBy),
      properties: props[0] ? propertyRows(rec.ref, props[0]) : [],
      grants: text(grants),
    });
  } catch (e) {
    showError(e);
  }
}

export async function databaseDefinition(id: string): Promise<string | null> {
  const rec = units.get(id);
  const c = connectionOf(id);
  if (!rec || !c) return null;
  const rows = await query(c, `select pg_get_functiondef(${oidOf(rec.ref)})`);
  const def = rows[0]?.[0];
  return def == null ? null : `${def.replace(/\s+$/u, "")}\n`;
}

/** Shows the database version beside the editor; again: closes it. */
export async function toggleCompare(id: string, title?: string, text?: string): Promise<void> {
  const rec = units.get(id);
  if (!rec) return;
  if (rec.compare && text === undefined) {
    units.patch(id, { compare: null });
    return;
  }
  try {
    const left = text ?? (await databaseDefinition(id));
    if (left == null) {
      showError(`${unitTitle(rec.ref)} was not found in the database.`);
      return;
    }
    units.patch(id, { compare: { title: title ?? `Database: ${unitTitle(rec.ref)}`, text: left } });
  } catch (e) {
    showError(e);
  }
}

const IDENT = /[\p{L}\p{N}_$#]/u;

/** True when the word stands alone at some place of the line (not inside a longer name). */
export function standsAlone(line: string, word: string): boolean {
  const up = line.toUpperCase();
  for (let at = up.indexOf(word); at >= 0; at = up.indexOf(word, at + 1)) {
    const before = at > 0 ? up[at - 1] : "";
    const after = up[at + word.length] ?? "";
    if (!(before && IDENT.test(before)) && !(after && IDENT.test(after))) return true;
  }
  return false;
}

export async function findUsages(id: string, rawWord: string): Promise<void> {
  const rec = units.get(id);
  if (!rec) return;
  const word = rawWord.trim().toUpperCase();
  if (!word) {
    setStatus("Put the caret on a word to find its usages");
    return;
  }
  const rows: Usage[] = [];
  modelOf(id)
    .getLinesContent()
    .forEach((text, i) => {
      if (standsAlone(text, word)) rows.push({ owner: rec.ref.owner, name: rec.ref.name, type: rec.ref.type, line: i + 1, text: text.trim(), self: true });
    });
  const c = connectionOf(id);
  if (c) {
    try {
      const found = await query(c, usagesSql(), { w: word, o: rec.ref.owner, n: rec.ref.name, t: rec.ref.type });
      for (const r of found) {
        const text = r[4] ?? "";
        if (standsAlone(text, word)) rows.push({ owner: r[0] ?? "", name: r[1] ?? "", type: r[2] ?? "", line: Number(r[3]) || 1, text: text.trim(), self: false });
      }
    } catch (e) {
      showError(e);
    }
  }
  units.patch(id, { usages: { word, rows }, pane: "references", paneOpen: true });
  setStatus(`${rows.length} usage${rows.length === 1 ? "" : "s"} of ${word}`);
}
