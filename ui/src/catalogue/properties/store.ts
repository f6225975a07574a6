// The Properties stack and the Describe windows, with the services they use.
import { create } from "zustand";
import type { Connection } from "../../connection/model";
import type { GuardOptions } from "../../shell/services/protection";
import type { PageRef, Row } from "./model";

export interface WindowServices {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  guard(c: Connection, sql: string, options: GuardOptions): Promise<boolean>;
  confirm(o: { message: string; confirmText: string; cancelText?: string }): Promise<boolean>;
  /** A question with several answers: the chosen id, or null. */
  choose?(o: { message: string; choices: { id: string; label: string; variant?: "primary" | "danger" | "default" }[] }): Promise<string | null>;
  copyText(text: string): Promise<boolean>;
  info(text: string): void;
  ddlRan?(c: Connection): void;
}

export interface DescribeTarget {
  id: number;
  schema: string;
  name: string;
  type: "TABLE" | "VIEW" | "MATERIALIZED VIEW";
  connection: Connection;
}

interface State {
  connection: Connection | null;
  stack: PageRef[];
  describes: DescribeTarget[];
  services: WindowServices | null;
}

export const useObjectWindows = create<State>(() => ({ connection: null, stack: [], describes: [], services: null }));

export const sameRef = (a: PageRef, b: PageRef) =>
  a.group === b.group && a.name === b.name && (a.schema ?? null) === (b.schema ?? null) && (a.signature ?? null) === (b.signature ?? null);

/** Pushes a reference; the one already on top is not stacked twice. */
export function pushRef(stack: PageRef[], ref: PageRef): PageRef[] {
  const top = stack[stack.length - 1];
  return top && sameRef(top, ref) ? stack : [...stack, ref];
}

let describeCount = 0;
export function openDescribe(target: Omit<DescribeTarget, "id">): void {
  const id = ++describeCount;
  useObjectWindows.setState((s) => ({ describes: [...s.describes, { ...target, id }] }));
}

/** The tab cache: the 300 most recent loads, oldest out first. */
const LIMIT = 300;
const cache = new Map<string, { row: Row | null; columns: string[] }>();
export const cacheKey = (connectionId: string, ref: PageRef, tab: string) =>
  JSON.stringify([connectionId, ref.group, ref.schema ?? "", ref.name + (ref.signature ?? ""), tab]);
export function cached(key: string) {
  return cache.get(key);
}
export function remember(key: string, value: { row: Row | null; columns: string[] }): void {
  cache.delete(key);
  cache.set(key, value);
  while (cache.size > LIMIT) cache.delete(cache.keys().next().value as string);
}
export const cacheSize = () => cache.size;

/** Drop-down choices per connection and query, kept for 5 seconds. */
const options = new Map<string, { at: number; values: Promise<string[]> }>();
export function optionsOf(services: WindowServices, c: Connection, sql: string): Promise<string[]> {
  const key = `${c.id}\n${sql}`;
  const hit = options.get(key);
  if (hit && Date.now() - hit.at < 5000) return hit.values;
  const values = services
    .call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql, binds: {}, maxRows: 20000 })
    .then((a) => (a.results[a.results.length - 1]?.rows ?? []).map((r) => r[0] ?? "").filter((v) => v && v !== "NULL"));
  options.set(key, { at: Date.now(), values });
  return values;
}
