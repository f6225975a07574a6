// All SQL window records, by window id. Subscribers may ask for a few fields
// of one window and hear only of changes to those; session fields are
// written to every window that shares the session.
import { useSyncExternalStore } from "react";
import { ResultStore, results } from "../results/store";
import {
  MAX_EXECUTED, MAX_MESSAGES, SESSION_FIELDS, freshState,
  type ExecutedSql, type NewMessage, type SqlWindowState, type WindowMessage,
} from "./state";

export type Patch = Partial<SqlWindowState> | ((s: SqlWindowState) => Partial<SqlWindowState>);

type Listener = () => void;

interface FieldListener {
  id: string;
  fields: readonly (keyof SqlWindowState)[];
  fn: Listener;
}

const SESSION_SET: ReadonlySet<string> = new Set(SESSION_FIELDS);

export class SqlWindowStore {
  private records = new Map<string, SqlWindowState>();
  private listeners = new Set<Listener>();
  private fieldListeners = new Set<FieldListener>();
  /** Records as listeners last heard of them, of windows patched unheard since. */
  private unheard: Map<string, SqlWindowState | null> | null = null;
  private counter = 1;
  version = 0;
  /** Extra defaults a fresh record takes (output panel preferences). */
  defaults: () => Partial<SqlWindowState> = () => ({});
  now: () => number = () => Date.now();

  /** The windows' result tabs; their ids come from this store's counter, shared with messages. */
  constructor(readonly results: ResultStore = new ResultStore()) {
    results.nextId = () => this.nextId();
    results.now = () => this.now();
  }

  /** The next id of a message or result tab; the first handed out is 2. */
  nextId(): number {
    this.counter += 1;
    return this.counter;
  }

  create(id: string, text: string, overrides: Partial<SqlWindowState> = {}, quiet = false): SqlWindowState {
    const rec = { ...freshState(id, text), ...this.defaults(), ...overrides, id };
    this.records.set(id, rec);
    if (!quiet) this.changed(new Map([[id, null]]));
    return rec;
  }

  get(id: string): SqlWindowState | undefined {
    return this.records.get(id);
  }

  getOrCreate(id: string, text: string): SqlWindowState {
    return this.records.get(id) ?? this.create(id, text, {}, true);
  }

  list(): SqlWindowState[] {
    return [...this.records.values()];
  }

  /** The windows whose session key is that of `id` (itself included). */
  sessionWindows(id: string): SqlWindowState[] {
    const rec = this.records.get(id);
    if (!rec) return [];
    return this.list().filter((r) => r.sessionKey === rec.sessionKey);
  }

  /** Busy: any window of the session runs or cancels. */
  isBusy(id: string): boolean {
    return this.sessionWindows(id).some((r) => r.executionState === "executing" || r.executionState === "cancelling");
  }

  patch(id: string, patch: Patch): void {
    const before = this.write(id, patch);
    if (before) this.changed(before);
  }

  /**
   * A patch its listeners hear of with the next change, or at `announce`:
   * for a start that may be over before a frame could show it.
   */
  patchUnheard(id: string, patch: Patch): void {
    const before = this.write(id, patch);
    if (!before) return;
    const unheard = this.unheard ?? new Map<string, SqlWindowState | null>();
    for (const [k, v] of before) if (!unheard.has(k)) unheard.set(k, v);
    this.unheard = unheard;
  }

  /** Listeners hear of the unheard patches now. */
  announce(): void {
    if (this.unheard) this.changed(new Map());
  }

  private write(id: string, patch: Patch): Map<string, SqlWindowState> | null {
    const rec = this.records.get(id);
    if (!rec) return null;
    const p = typeof patch === "function" ? patch(rec) : patch;
    const before = new Map<string, SqlWindowState>([[id, rec]]);
    const next = { ...rec, ...p, id };
    this.records.set(id, next);
    const shared: Partial<SqlWindowState> = {};
    let anyShared = false;
    for (const k of Object.keys(p)) {
      if (SESSION_SET.has(k)) {
        (shared as Record<string, unknown>)[k] = (p as Record<string, unknown>)[k];
        anyShared = true;
      }
    }
    if (anyShared) {
      // A key change (attach, detach) moves the window: the others keep theirs.
      const key = next.sessionKey;
      for (const other of this.list()) {
        if (other.id === id || other.sessionKey !== key) continue;
        before.set(other.id, other);
        this.records.set(other.id, { ...other, ...shared });
      }
    }
    return before;
  }

  /** Session fields of one window, written to all windows of its session. */
  patchSession(id: string, patch: Partial<SqlWindowState>): void {
    this.patch(id, patch);
  }

  remove(id: string): void {
    if (!this.records.has(id)) return;
    const rec = this.records.get(id)!;
    this.records.delete(id);
    this.results.remove(id);
    this.changed(new Map([[id, rec]]));
  }

  addMessage(id: string, message: NewMessage): WindowMessage | null {
    if (!this.records.has(id)) return null;
    const m: WindowMessage = { ...message, id: this.nextId(), at: this.now() };
    this.patch(id, (r) => {
      const all = [...r.messages, m];
      return { messages: all.length > MAX_MESSAGES ? all.slice(all.length - MAX_MESSAGES) : all };
    });
    return m;
  }

  /** Records a run of a text; a run of the same text as the last entry replaces it. */
  recordExecuted(id: string, sql: string, status: ExecutedSql["status"]): void {
    const text = sql.trim();
    this.patch(id, (r) => {
      const list = r.executedSql.length && r.executedSql[r.executedSql.length - 1].sql === text ? r.executedSql.slice(0, -1) : [...r.executedSql];
      list.push({ sql: text, at: this.now(), status });
      return { executedSql: list.length > MAX_EXECUTED ? list.slice(list.length - MAX_EXECUTED) : list };
    });
  }

  subscribe(fn: Listener): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Notified only when one of `fields` of window `id` changes by identity. */
  subscribeFields(id: string, fields: readonly (keyof SqlWindowState)[], fn: Listener): () => void {
    const entry = { id, fields, fn };
    this.fieldListeners.add(entry);
    return () => this.fieldListeners.delete(entry);
  }

  private changed(changes: Map<string, SqlWindowState | null>): void {
    // what listeners last heard of comes first: the unheard patches' records before them
    const before = this.unheard ?? changes;
    if (this.unheard) for (const [k, v] of changes) if (!before.has(k)) before.set(k, v);
    this.unheard = null;
    this.version += 1;
    for (const l of [...this.listeners]) l();
    for (const f of [...this.fieldListeners]) {
      if (!before.has(f.id)) continue;
      const old = before.get(f.id);
      const now = this.records.get(f.id);
      if (!old || !now || f.fields.some((k) => old[k] !== now[k])) f.fn();
    }
  }
}

export const sqlWindows = new SqlWindowStore(results);

/** One field of a window, re-rendering only when that field changes. */
export function useSqlField<K extends keyof SqlWindowState>(id: string, field: K): SqlWindowState[K] | undefined {
  return useSyncExternalStore(
    (fn) => sqlWindows.subscribeFields(id, [field], fn),
    () => sqlWindows.get(id)?.[field],
  );
}
