// Shared by the design tools (ER diagram, Query Builder, Schema Compare):
// the schema list of a database, the privilege hint added to catalogue
// failures, and how a failure is split into a summary and its details.
import type { Connection } from "../connection/model";

/** The core call the readers go through (`call` of the command client, or a test's). */
export type CoreCall = <T = unknown>(command: string, args: Record<string, unknown>) => Promise<T>;

interface QueryAnswer {
  results?: { columns?: string[]; rows?: (string | null)[][]; hasNextPage?: boolean }[];
}

/** The first result of an answer, as columns and rows of texts (NULL reads as empty). */
export function firstResult(answer: QueryAnswer): { columns: string[]; rows: string[][]; more: boolean } {
  const r = answer?.results?.[0];
  return {
    columns: r?.columns ?? [],
    rows: (r?.rows ?? []).map((row) => row.map((v) => v ?? "")),
    more: !!r?.hasNextPage,
  };
}

export const SCHEMA_LIST_SQL =
  "select n.nspname, current_schema(), current_database() from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1";

export interface SchemaList {
  schemas: string[];
  currentSchema: string;
  database: string;
}

/** The schemas of the database and the current schema (the user name when nothing came back). */
export async function readSchemaList(call: CoreCall, connection: Connection): Promise<SchemaList> {
  const answer = await call<QueryAnswer>("execute_query", { connection, sql: SCHEMA_LIST_SQL, binds: {}, maxRows: 100000 });
  const { rows } = firstResult(answer);
  if (!rows.length) return { schemas: [], currentSchema: String(connection.username ?? "").toLowerCase(), database: "" };
  return { schemas: rows.map((r) => r[0]), currentSchema: rows[0][1] ?? "", database: rows[0][2] ?? "" };
}

export const PRIVILEGE_HINT =
  "Your role lacks a privilege this needs: SELECT on a table to compare its data, or the ownership of an object (or of the schema) to change it in the target.";

/** A failure's text, with the privilege hint after a blank line when it is a permission failure. */
export function withPrivilegeHint(error: unknown): string {
  const text = errorText(error);
  return /permission denied|42501/i.test(text) ? `${text}\n\n${PRIVILEGE_HINT}` : text;
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The banner's summary (first two lines of the first paragraph) and its details (the rest). */
export function bannerParts(message: string): { summary: string; details: string } {
  const text = message.trim();
  const blank = text.search(/\n[ \t]*\n/);
  const first = blank < 0 ? text : text.slice(0, blank);
  const after = blank < 0 ? "" : text.slice(blank).replace(/^\s*\n/, "").trim();
  const lines = first.split("\n");
  const summary = lines.slice(0, 2).join("\n");
  const rest = lines.slice(2).join("\n").trim();
  const details = [rest, after].filter(Boolean).join("\n\n");
  return { summary, details };
}
