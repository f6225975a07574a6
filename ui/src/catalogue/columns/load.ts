// Reading a table's columns for the editor, and its whole description for a rebuild.
import type { Connection } from "../../connection/model";
import type { RunnerDeps } from "../properties/apply";
import { columnEditorQuery, columnOfRow, type ColumnDraft } from "./columnEdits";
import { rebuildQuery } from "./rebuildQuery";
import type { TableDocument } from "./rebuild";

interface Answer {
  results: { rows?: (string | null)[][] }[];
}

export async function loadColumns(deps: RunnerDeps, c: Connection, schema: string | null | undefined, table: string): Promise<ColumnDraft[]> {
  const a = await deps.call<Answer>("execute_query", { connection: c, sql: columnEditorQuery(schema, table), binds: {}, maxRows: 20000 });
  return (a.results[a.results.length - 1]?.rows ?? []).map(columnOfRow);
}

export async function loadTableDocument(deps: RunnerDeps, c: Connection, schema: string | null | undefined, table: string): Promise<TableDocument> {
  const a = await deps.call<Answer>("execute_query", { connection: c, sql: rebuildQuery(schema, table), binds: {}, maxRows: 1 });
  const text = a.results[a.results.length - 1]?.rows?.[0]?.[0];
  if (!text) throw new Error(`The table ${table} was not found.`);
  return JSON.parse(text) as TableDocument;
}
