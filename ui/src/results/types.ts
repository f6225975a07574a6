// Shapes of a result tab and its view: a page of a query as the core
// answers it, plus what the interface keeps about it. Every window that
// shows rows holds its tabs in these.
import type { QueryResult } from "./wire";
import type { EditState, PendingChange } from "./edit";
import { RowList } from "./rowList";
import { RowMarks } from "./rowMarks";

export type { ColumnMeta, QueryResult } from "./wire";
export { RowList } from "./rowList";
export { RowMarks } from "./rowMarks";
export type { EditState, PendingChange, PendingChange as PendingEdit } from "./edit";

export type FetchState = "executing" | "fetching" | "more" | "complete" | "stopped" | "error";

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

/** A tab of the Results view: a query's rows, a statement's message or a failure. */
export interface ResultTab extends Omit<QueryResult, "rows" | "iso" | "nulls" | "partial"> {
  rows: RowList;
  /** Per row, the column positions holding NULL (rows hold "" there). */
  nulls: RowMarks;
  /** Per row, the column positions whose value was cut to the fetch limit. */
  partial: RowMarks;
  /** Per row, the ISO forms of its date and time cells ("" for the others). */
  iso: RowList;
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
  /** Set by runs: the failure and where it is, and the statement's place in the text. */
  error?: string;
  errorLine?: number;
  errorColumn?: number;
  errorEndColumn?: number;
  sourceStart?: number;
  sourceEnd?: number;
  sourceLine?: number;
}

/** The rows of a page as a tab holds them. */
export function heldRows(page: Pick<QueryResult, "rows" | "iso" | "nulls" | "partial">): Pick<ResultTab, "rows" | "iso" | "nulls" | "partial"> {
  return { rows: RowList.of(page.rows), iso: RowList.of(page.iso ?? []), nulls: RowMarks.of(page.nulls ?? []), partial: RowMarks.of(page.partial ?? []) };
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
