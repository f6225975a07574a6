// What the core sends for results: a page of rows, a batch of them, and the
// outcome of one worksheet statement. The golden forms of the core's tests
// are checked against these shapes.
import { arrayOf, bool, nullable, num, object, oneOf, optional, recordOf, str, type Infer } from "./shape";

export const COLUMN_META = object({
  name: str,
  dataType: str,
  baseType: str,
  length: nullable(num),
  precision: nullable(num),
  scale: nullable(num),
  nullable: bool,
});
export type ColumnMeta = Infer<typeof COLUMN_META>;

/** One page of rows, or the message of a statement without rows. */
export const QUERY_RESULT = object({
  statementIndex: num,
  title: str,
  sql: str,
  kind: oneOf("statement", "query"),
  columns: arrayOf(str),
  rows: arrayOf(arrayOf(str)),
  /** Per row, the column positions holding NULL (rows hold "" there). */
  nulls: arrayOf(arrayOf(num)),
  message: str,
  page: num,
  pageSize: num,
  hasNextPage: bool,
  binds: recordOf(str),
  debugSql: str,
  debugExecutedSql: str,
  columnMeta: arrayOf(COLUMN_META),
  /** Per row, the column positions whose value was cut to the fetch limit. */
  partial: arrayOf(arrayOf(num)),
  iso: arrayOf(arrayOf(str)),
  offset: num,
  fetchMs: num,
  affectedRows: nullable(num),
});
export type QueryResult = Infer<typeof QUERY_RESULT>;

/** One column of a pass's batch: its cells as one text, each ended by a NUL. */
export const COLUMN_CELLS = object({
  text: str,
  /** Batch rows holding NULL ("" in the text). */
  nulls: arrayOf(num),
  /** Batch rows whose value was cut to the fetch limit. */
  partial: arrayOf(num),
  /** ISO forms, NUL-ended like the text; null for a column without them. */
  iso: nullable(str),
});
export type ColumnCells = Infer<typeof COLUMN_CELLS>;

/** A batch of a pass over all rows (Fetch All), column by column. */
export const ROW_BATCH = object({
  offset: num,
  count: num,
  hasNextPage: bool,
  fetchMs: num,
  message: str,
  columns: arrayOf(str),
  columnMeta: arrayOf(COLUMN_META),
  cells: arrayOf(COLUMN_CELLS),
});
export type RowBatch = Infer<typeof ROW_BATCH>;

export const QUERY_BATCH = object({
  results: arrayOf(QUERY_RESULT),
  message: str,
  transactionOpen: bool,
});
export type QueryBatch = Infer<typeof QUERY_BATCH>;

export const STATEMENT_ERROR = object({
  message: str,
  code: num,
  offset: num,
  line: nullable(num),
  column: nullable(num),
});
export type StatementError = Infer<typeof STATEMENT_ERROR>;

const COMPILE_ERROR = object({ line: num, position: num, text: str, attribute: str });

export const CURSOR = object({
  columns: arrayOf(str),
  rows: arrayOf(arrayOf(nullable(str))),
  columnMeta: arrayOf(COLUMN_META),
  /** Left out when no value has a machine form. */
  iso: optional(arrayOf(arrayOf(str))),
  truncated: bool,
  error: nullable(str),
});

export const STATEMENT_OUTCOME = object({
  result: nullable(QUERY_RESULT),
  error: nullable(STATEMENT_ERROR),
  durationMs: num,
  dbmsOutput: arrayOf(str),
  outBinds: recordOf(nullable(str)),
  transactionOpen: bool,
  transactionFailed: bool,
  connectionLost: bool,
  compileErrors: arrayOf(COMPILE_ERROR),
  compiledObject: nullable(str),
  plan: arrayOf(str),
  statistics: arrayOf(arrayOf(str)),
  notes: arrayOf(str),
  cursors: arrayOf(CURSOR),
});
export type StatementOutcome = Infer<typeof STATEMENT_OUTCOME>;
