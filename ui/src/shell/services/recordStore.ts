// A store of window records by id with change listeners, for the window
// kinds that keep their state outside React (program units, test windows).
import { useSyncExternalStore } from "react";

export class RecordStore<T extends object> {
  private records = new Map<string, T>();
  private listeners = new Set<() => void>();

  get(id: string): T | undefined {
    return this.records.get(id);
  }

  entries(): [string, T][] {
    return [...this.records.entries()];
  }

  set(id: string, rec: T): void {
    this.records.set(id, rec);
    this.changed();
  }

  patch(id: string, p: Partial<T> | ((r: T) => Partial<T>)): void {
    const r = this.records.get(id);
    if (!r) return;
    this.records.set(id, { ...r, ...(typeof p === "function" ? p(r) : p) });
    this.changed();
  }

  remove(id: string): void {
    if (this.records.delete(id)) this.changed();
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }
}

/** One record of a store, re-rendered when the store changes. */
export function useRecord<T extends object>(store: RecordStore<T>, id: string): T | undefined {
  return useSyncExternalStore(
    (fn) => store.subscribe(fn),
    () => store.get(id),
  );
}
