// The grid's editing operations on a result tab: make editable, lock, set
// value, insert, delete, revert, apply, show SQL, load a file, paste.
import { gridEnv, type GridEnv } from "../env";
import { getTab, patchTab } from "../results";
import type { ResultTab } from "../types";
import { shownTitle } from "../types";
import { COLUMNS_SQL, KEYS_SQL, TABLE_SQL, checkText, editStateOf, type CatalogueColumn, type CatalogueKey } from "./analysis";
import { applyEdits } from "./apply";
import { editHost } from "./host";
import { deleteRows, insertRow, revert, setValue } from "./pending";
import { statementsOf } from "./apply";
import { keyCondition, plural, quoteIdent, showSql } from "./statements";
import type { EditState } from "./types";

interface Batch {
  results: { rows: (string | null)[][] }[];
}

const readOnly = (reason: string): EditState => ({ readOnlyReason: reason, owner: "", table: "", keyColumns: [], writable: {}, required: [] });

/** The editability check of a result, from its statement and the catalogue. */
export async function editabilityOf(windowId: string, tab: ResultTab, env: GridEnv = gridEnv()): Promise<EditState> {
  if (tab.kind !== "query") return readOnly("Only query results can be edited.");
  const v = tab.view;
  if (v.serverFilter || Object.keys(v.qbe).length || (v.sortMode === "server" && v.sort.length) || tab.effectiveSql)
    return readOnly("Clear the database-side sort / filter first: the edited rows must come from the original query.");
  const t = checkText(tab.sql);
  if ("reason" in t) return readOnly(t.reason);
  const target = env.target(windowId);
  if (!target) return readOnly("Connect to a database first.");
  const q = async (sql: string, binds: Record<string, string>) =>
    ((await env.call<Batch>("execute_query", { connection: target.connection, sql, binds, maxRows: 10000 })).results[0]?.rows ?? []);
  const found = await q(TABLE_SQL, { tbl: t.table, sch: t.owner ?? "" });
  if (!found.length) return readOnly(`${t.owner ? t.owner + "." : ""}${t.table} is not a table you can see (views and remote objects are read-only in the grid).`);
  const owner = found[0][0] ?? "";
  const table = found[0][1] ?? t.table;
  const cols: CatalogueColumn[] = (await q(COLUMNS_SQL, { tbl: table, sch: owner })).map((r) => ({ name: r[0] ?? "", nullable: r[1] === "t", virtual: r[2] === "t" }));
  const keys: CatalogueKey[] = (await q(KEYS_SQL, { tbl: table, sch: owner })).map((r) => ({ name: r[0] ?? "", primary: r[1] === "p", columns: JSON.parse(r[2] ?? "[]") }));
  return editStateOf(owner, table, tab.columns, tab.columnMeta, cols, keys);
}

export async function makeEditable(windowId: string, resultId: number, env: GridEnv = gridEnv()): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab) return false;
  const title = shownTitle(tab);
  env.status(`Checking whether ${title} can be edited…`);
  let edit: EditState;
  try {
    edit = await editabilityOf(windowId, tab, env);
  } catch (e) {
    env.error(e instanceof Error ? e.message : String(e));
    env.status("");
    return false;
  }
  patchTab(windowId, resultId, { edit, pending: [] });
  if (edit.readOnlyReason) {
    env.status(`${title} is read-only: ${edit.readOnlyReason}`);
    return false;
  }
  env.status(`${title} can be edited (${edit.owner}.${edit.table}); changes are posted with Apply`);
  return true;
}

export function isEditable(tab: ResultTab | undefined): tab is ResultTab & { edit: EditState } {
  return !!tab?.edit && !tab.edit.readOnlyReason;
}

export async function lock(windowId: string, resultId: number, env: GridEnv = gridEnv()): Promise<boolean> {
  const tab = getTab(windowId, resultId);
  if (!tab) return false;
  const title = shownTitle(tab);
  const n = tab.pending?.length ?? 0;
  if (n) {
    const ok = await env.confirm(`${title} has ${plural(n, "change")} not applied yet. Discard ${n === 1 ? "it" : "them"} and lock the grid?`, "Discard and lock", "Cancel");
    if (!ok) return false;
    const r = revert(tab, tab.pending ?? []);
    patchTab(windowId, resultId, { ...r.rows });
  }
  patchTab(windowId, resultId, { edit: undefined, pending: undefined });
  env.status(`${title} is locked (read-only)`);
  return true;
}

export function setCell(windowId: string, resultId: number, row: number, col: number, value: string | null): void {
  const tab = getTab(windowId, resultId);
  if (!isEditable(tab) || !(col in tab.edit.writable)) return;
  patchTab(windowId, resultId, { pending: setValue(tab, tab.pending ?? [], row, col, value) });
}

export function addRow(windowId: string, resultId: number, after?: number): number | null {
  const tab = getTab(windowId, resultId);
  if (!isEditable(tab)) return null;
  const r = insertRow(tab, tab.pending ?? [], after);
  patchTab(windowId, resultId, { ...r.rows, pending: r.pending });
  return r.row;
}

export async function markDeleted(windowId: string, resultId: number, rows: number[], env: GridEnv = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  if (!isEditable(tab) || !rows.length) return;
  if (env.pref("grid.edit.confirmDelete") !== false) {
    const n = rows.length;
    const ok = await env.confirm(`Mark ${plural(n, "row")} for deletion? Nothing is deleted until you apply the changes.`, "Mark for Deletion", "Cancel");
    if (!ok) return;
  }
  const now = getTab(windowId, resultId)!;
  const r = deleteRows(now, now.pending ?? [], rows);
  patchTab(windowId, resultId, { ...r.rows, pending: r.pending });
}

export function revertRows(windowId: string, resultId: number, rows?: number[], col?: number): void {
  const tab = getTab(windowId, resultId);
  if (!tab?.pending?.length) return;
  const r = revert(tab, tab.pending, rows, col);
  patchTab(windowId, resultId, { ...r.rows, pending: r.pending });
}

export function changesSql(windowId: string, resultId: number, env: GridEnv = gridEnv()): string {
  const tab = getTab(windowId, resultId);
  if (!tab) return "";
  return showSql(statementsOf(tab, String(env.pref("grid.format.decimalSeparator") ?? ".") || "."));
}

export async function apply(windowId: string, resultId: number, env: GridEnv = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  const host = editHost(windowId);
  const target = env.target(windowId);
  if (!isEditable(tab) || !tab.pending?.length) return;
  if (!host || !target) {
    env.error("Connect to a database first.");
    return;
  }
  const out = await applyEdits(tab, env, host, target);
  if (out.patch) patchTab(windowId, resultId, out.patch);
  if (out.message) env.error(out.message);
  if (out.status) env.status(out.status);
}

/** Loads a file into one bytea cell of a fetched row. */
export async function loadFileIntoCell(windowId: string, resultId: number, row: number, col: number, path: string, env: GridEnv = gridEnv()): Promise<void> {
  const tab = getTab(windowId, resultId);
  const host = editHost(windowId);
  const target = env.target(windowId);
  if (!isEditable(tab) || !(col in tab.edit.writable)) return;
  if (tab.pending?.some((p) => p.row === row && p.kind === "insert")) {
    env.error("Apply the inserted row first, then load the file into it.");
    return;
  }
  if (!host || !target) { env.error("Connect to a database first."); return; }
  const table = `${quoteIdent(tab.edit.owner)}.${quoteIdent(tab.edit.table)}`;
  const column = quoteIdent(tab.edit.writable[col]);
  const key = keyCondition(tab, tab.edit, row);
  // A typographic apostrophe: a plain one would open a string literal for the guard's reader.
  if (!(await host.guard(`UPDATE ${table} SET ${column} = (the file’s bytes) WHERE ${key.sql}`))) return;
  try {
    const n = await env.call<number>("load_lob_from_file", { connection: target.connection, sessionId: target.sessionId, table, column, whereSql: key.sql, binds: key.binds, path });
    host.setTransactionOpen(true);
    const now = getTab(windowId, resultId)!;
    const rows = now.rows.withRow(row, now.rows.row(row).map((c, j) => (j === col ? `(bytea, ${n} bytes)` : c)));
    const nulls = now.nulls.withRow(row, now.nulls.at(row).filter((c) => c !== col));
    patchTab(windowId, resultId, { rows, nulls });
    env.status(`${n} bytes loaded into ${tab.columns[col]} — not committed yet`);
  } catch (e) {
    env.error(e instanceof Error ? e.message : String(e));
  }
}
