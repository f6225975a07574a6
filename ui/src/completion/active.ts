// The connection completion works on, and the hook of SQL runs; no editor code here.
import type { Connection } from "../connection/model";
import { anyDdl } from "../worksheet/sqlText";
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

/** After a SQL window ran statements: DDL and compiled routines refresh the dictionary. */
export function statementsRan(c: Connection | null, sql: string): void {
  const store = dictionaryStore();
  if (!c || !store || !anyDdl(sql)) return;
  const compile = /^\s*create\s+(or\s+replace\s+)?(function|procedure|trigger)\b/i.test(sql);
  store.refreshAfterChange(c, compile ? "compile" : "ddl", sql);
}
