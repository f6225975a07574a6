// Small results for the model's tests.
import type { ColumnMeta, QueryResult, ResultTab } from "./types";
import { freshView, heldRows } from "./types";

const BASE: Record<string, [string, string]> = {
  int: ["integer", "INTEGER"],
  num: ["numeric", "NUMBER"],
  text: ["text", "TEXT"],
  date: ["date", "DATE"],
  ts: ["timestamp without time zone", "TIMESTAMP"],
  tstz: ["timestamp with time zone", "TIMESTAMP"],
  bytea: ["bytea", "BYTEA"],
  bool: ["boolean", "BOOLEAN"],
};

/** A result from column specs "name:type" and rows where null stands for NULL. */
export function makeResult(columns: string[], rows: (string | null)[][], extra: Partial<QueryResult> = {}): QueryResult {
  const metas: ColumnMeta[] = columns.map((c) => {
    const [name, type = "text"] = c.split(":");
    const [dataType, baseType] = BASE[type] ?? ["text", "TEXT"];
    return { name, dataType, baseType, length: null, precision: null, scale: null, nullable: true };
  });
  const iso = rows.map((r) =>
    r.map((v, i) => {
      if (v === null) return "";
      const t = metas[i].dataType;
      if (t === "date") return v;
      if (t.startsWith("timestamp")) return v.replace(" ", "T");
      return "";
    }),
  );
  return {
    statementIndex: 0, title: "Result", sql: "select * from t", kind: "query",
    columns: metas.map((m) => m.name),
    rows: rows.map((r) => r.map((v) => v ?? "")),
    nulls: rows.map((r) => r.flatMap((v, i) => (v === null ? [i] : []))),
    message: "", page: 0, pageSize: 100, hasNextPage: false, binds: {}, debugSql: "", debugExecutedSql: "",
    columnMeta: metas, partial: rows.map(() => []), iso, offset: 0, fetchMs: 1, affectedRows: null,
    ...extra,
  };
}

export function makeTab(columns: string[], rows: (string | null)[][], extra: Partial<ResultTab> = {}): ResultTab {
  const r = makeResult(columns, rows);
  return { ...r, ...heldRows(r), resultId: 1, view: freshView(r.columns.length), fetchState: "complete", executedAt: 0, elapsedMs: 0, ...extra };
}
