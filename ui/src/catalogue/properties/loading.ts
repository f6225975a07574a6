// Reads the General tab's row: column names upper-cased into keys, "NULL" read as empty.
import type { Connection } from "../../connection/model";
import { generalQuery } from "./generalQueries";
import type { PageRef, Row } from "./model";
import type { WindowServices } from "./store";

interface Answer {
  results: { columns?: string[]; rows?: (string | null)[][] }[];
}

export async function loadRow(services: Pick<WindowServices, "call">, c: Connection, ref: PageRef): Promise<{ row: Row | null; columns: string[] }> {
  const answer = await services.call<Answer>("execute_query", { connection: c, sql: generalQuery(ref.group, ref), binds: {}, maxRows: 20000 });
  const last = answer.results[answer.results.length - 1];
  const columns = (last?.columns ?? []).map((k) => k.toUpperCase());
  const first = last?.rows?.[0];
  if (!first) return { row: null, columns };
  const row: Row = {};
  columns.forEach((k, i) => (row[k] = first[i] == null || first[i] === "NULL" ? "" : String(first[i])));
  return { row, columns };
}

/** The title of an object: "{schema.}{name}{signature}". */
export function titleOf(ref: PageRef): string {
  const base = `${ref.schema ? `${ref.schema}.` : ""}${ref.name}`;
  if (ref.signature == null) return base;
  if (ref.group === "triggers" || ref.group === "constraints" || ref.group === "rules") return `${base} on ${ref.signature}`;
  if (ref.group === "functions" || ref.group === "procedures" || ref.group === "aggregates") return `${base}(${ref.signature})`;
  return base;
}
