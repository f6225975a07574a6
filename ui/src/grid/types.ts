// Shapes of a result tab and its view. A result tab is a page of a query
// (as the core answers it) plus what the interface keeps about it.

export interface ColumnMeta {
  name: string;
  dataType: string;
  baseType: string;
  length: number | null;
  precision: number | null;
  scale: number | null;
  nullable: boolean;
}

/** One page of rows as the core answers it. */
export interface QueryResult {
  statementIndex: number;
  title: string;
  sql: string;
  kind: string;
  columns: string[];
  rows: string[][];
  nulls: number[][];
  message: string;
  page: number;
  pageSize: number;
  hasNextPage: boolean;
  binds: Record<string, string> | null;
  debugSql: string;
  debugExecutedSql: string;
  columnMeta: ColumnMeta[];
  partial: number[][];
  iso: string[][];
  offset: number;
  fetchMs: number;
  affectedRows: number | null;
}

export type FetchState = "executing" | "fetching" | "more" | "complete" | "stopped" | "error";

export type ColumnKind = "number" | "date" | "lob" | "binary" | "text" | "other";

export interface SortKey {
  column: number;
  direction: "asc" | "desc";
  nulls: "default" | "first" | "last";
}

export type Operator =
  | "isNull" | "isNotNull" | "=" | "<>" | ">" | ">=" | "<" | "<=" | "between" | "in" | "notIn"
  | "like" | "notLike" | "contains" | "startsWith" | "endsWith";

export interface Condition {
  kind: "condition";
  column: number;
  operator: Operator;
  value?: string;
  value2?: string;
  values?: string[];
  caseSensitive?: boolean;
}

export interface ConditionGroup {
  kind: "group";
  join: "and" | "or";
  items: ConditionNode[];
}

export type ConditionNode = Condition | ConditionGroup;

/** The NULL marker of value lists. */
export const NULL_MARKER = "\u0000NULL";

export type Aggregate =
  | "count" | "countValues" | "countDistinct" | "sum" | "min" | "max" | "avg" | "median" | "stddev" | "variance";

export interface ColumnFormat {
  decimals?: number | null;
  thousands?: boolean;
  datePattern?: string;
}

export type RuleColor = "Red" | "Orange" | "Yellow" | "Green" | "Teal" | "Blue" | "Purple" | "Gray";

export interface ColorRule {
  enabled: boolean;
  scope: "cell" | "row";
  condition: Condition;
  color: RuleColor;
}

export interface ResultView {
  order: number[];
  hidden: number[];
  widths: Record<number, number>;
  frozenLeft: number;
  frozenRight: number;
  sort: SortKey[];
  sortMode: "local" | "server";
  filter: ConditionNode | null;
  serverFilter: ConditionNode | null;
  qbe: Record<number, string>;
  totals: Record<number, Aggregate[]>;
  groupBy: number[];
  collapsedGroups: string[];
  formats: Record<number, ColumnFormat>;
  split: boolean;
  recentFilters: ConditionNode[];
  colorRules: ColorRule[];
}

export type { PendingChange as PendingEdit } from "./edit/types";
import type { EditState, PendingChange } from "./edit/types";

export interface ResultTab extends QueryResult {
  resultId: number;
  view: ResultView;
  fetchState: FetchState;
  executedAt: number;
  elapsedMs: number;
  totalRows?: number;
  effectiveSql?: string;
  customTitle?: string;
  pinned?: boolean;
  autoRefreshSeconds?: 5 | 15 | 30 | 45 | 60;
  refreshOnChannel?: string;
  pending?: PendingChange[];
  edit?: EditState;
  link?: unknown;
}

export function freshView(columnCount: number): ResultView {
  return {
    order: Array.from({ length: columnCount }, (_, i) => i),
    hidden: [],
    widths: {},
    frozenLeft: 0,
    frozenRight: 0,
    sort: [],
    sortMode: "local",
    filter: null,
    serverFilter: null,
    qbe: {},
    totals: {},
    groupBy: [],
    collapsedGroups: [],
    formats: {},
    split: false,
    recentFilters: [],
    colorRules: [],
  };
}

export function shownTitle(tab: Pick<ResultTab, "customTitle" | "title">): string {
  return tab.customTitle || tab.title;
}
