// The connection completion works on, and the hook of SQL runs; no editor code here.
import type { Connection } from "../connection/model";
import { anyDdl } from "../code/sqlText";
import { dictionaryStore, getDictionary } from "./store";

let connection: Connection | null = null;

/** The connection whose dictionary completion reads; an idle dictionary starts loading. */
export function setCompletionConnection(c: Connection | null): void {
  connection = c;
  const store = dictionaryStore();
  if (c && store && getDictionary(c.id).status === "idle" && !store.isDictionaryLoading(c.id)) void store.loadDictionary(c);
}

export function completionConnection(): Connection | null {
  return connection;
}

// DDL run inside a transaction is seen by the dictionary's own sessions only
// after the commit: it is read again then as well.
const uncommitted = new Map<string, string[]>();

function kindOf(sql: string): "ddl" | "compile" {
  return /^\s*create\s+(or\s+replace\s+)?(function|procedure|trigger)\b/i.test(sql) ? "compile" : "ddl";
}

/** After a SQL window ran statements: DDL and compiled routines refresh the dictionary. */
export function statementsRan(c: Connection | null, sql: string, transactionOpen = false): void {
  const store = dictionaryStore();
  if (!c || !store || !anyDdl(sql)) return;
  if (transactionOpen) uncommitted.set(c.id, [...(uncommitted.get(c.id) ?? []), sql]);
  store.refreshAfterChange(c, kindOf(sql), sql);
}

/** After a SQL window's commit or rollback. */
export function transactionEnded(c: Connection | null, committed: boolean): void {
  const store = dictionaryStore();
  if (!c || !store) return;
  const pending = uncommitted.get(c.id);
  uncommitted.delete(c.id);
  if (!pending || !committed) return;
  const sql = pending.join(";\n");
  store.refreshAfterChange(c, kindOf(sql), sql);
}

/** The object-action handler changed or dropped objects: the dictionary is read again. */
export function objectsChanged(c: Connection | null): void {
  const store = dictionaryStore();
  if (c && store) store.refreshAfterChange(c, "ddl");
}
