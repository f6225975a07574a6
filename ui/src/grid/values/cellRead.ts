// Reading one whole cell of a result. With key columns the read is the
// result's query restricted to that row's key, so a row that moved since the
// fetch never gives another row's value; without them the read is by
// position and the row's other cells are compared with the grid's copy.
import type { GridEnv } from "../env";
import { isCut, isNull } from "../columns";
import type { ResultTab } from "../types";
import { quoteIdent } from "../edit/statements";

export interface CellValue {
  isNull: boolean;
  isBinary: boolean;
  text?: string | null;
  size: number;
  base64?: string | null;
}

export interface CellSource {
  sql: string;
  rowIndex: number;
  column: number;
  binds: Record<string, string> | null;
}

export const SHIFTED_WARNING = "The row may have changed since it was fetched: the value read by its position belongs to a row whose other values differ from the grid's.";

/** Where one cell is read from: by key when the result has key columns. */
export function cellSource(tab: ResultTab, row: number, col: number): CellSource {
  const sql = tab.effectiveSql ?? tab.sql;
  const keys = tab.edit?.keyColumns ?? [];
  if (!keys.length) return { sql, rowIndex: row, column: col, binds: tab.binds };
  const binds: Record<string, string> = { ...(tab.binds ?? {}) };
  let n = 0;
  const terms = keys.map((k) => {
    const name = `tazlo_cell.${quoteIdent(tab.columns[k])}`;
    if (tab.edit?.locators?.includes(k)) {
      binds[`tazlo_key${++n}`] = tab.rows.cell(row, k);
      return `${name} = :tazlo_key${n}::tid`;
    }
    if (isNull(tab, row, k)) return `${name} is null`;
    const v = tab.rows.cell(row, k);
    if (v === "") return `${name}::text = ''`;
    binds[`tazlo_key${++n}`] = v;
    return `${name}::text = :tazlo_key${n}`;
  });
  return { sql: `select * from (\n${sql}\n) tazlo_cell\n where ${terms.join(" and ")}`, rowIndex: 0, column: col, binds };
}

type Target = { connection: unknown; sessionId: string };

export async function readCell(env: GridEnv, target: Target, tab: ResultTab, row: number, col: number, maxBytes?: number): Promise<{ value: CellValue; warning?: string }> {
  const src = cellSource(tab, row, col);
  const ask = (column: number) => env.call<CellValue>("fetch_cell_value", {
    connection: target.connection, sessionId: target.sessionId, sql: src.sql, rowIndex: src.rowIndex, column, binds: src.binds, ...(maxBytes ? { maxBytes } : {}),
  });
  const value = await ask(col);
  if (tab.edit?.keyColumns.length) return { value };
  return (await sameRowAtPosition(env, target, tab, row, col)) ? { value } : { value, warning: SHIFTED_WARNING };
}

/** Whether the row read at the cell's position still holds the grid's other (short) values. */
export async function sameRowAtPosition(env: GridEnv, target: Target, tab: ResultTab, row: number, col: number): Promise<boolean> {
  const src = cellSource(tab, row, col);
  const others = tab.columns.map((_, i) => i).filter((i) => i !== col && !isCut(tab, row, i) && tab.columnMeta?.[i]?.baseType?.toUpperCase() !== "BYTEA").slice(0, 10);
  for (const i of others) {
    const v = await env.call<CellValue>("fetch_cell_value", {
      connection: target.connection, sessionId: target.sessionId, sql: src.sql, rowIndex: src.rowIndex, column: i, binds: src.binds,
    });
    const same = v.isNull ? isNull(tab, row, i) : !isNull(tab, row, i) && v.text === tab.rows.cell(row, i);
    if (!same) return false;
  }
  return true;
}
