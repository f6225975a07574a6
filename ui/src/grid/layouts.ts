// Remembered column layouts, kept in the application document
// grid-layouts.json by SQL text and column list.
import type { Aggregate, ColumnFormat, ResultView } from "./types";

export interface StoredLayout {
  order: string[];
  hidden: string[];
  widths: Record<string, number>;
  totals: Record<string, Aggregate[]>;
  formats: Record<string, ColumnFormat>;
  frozenLeft: number;
  frozenRight: number;
  at: number;
}

/** The key of a layout: normalised SQL text, then the column names. */
export function layoutKey(sql: string, columns: string[]): string {
  const text = sql
    .split("\n")
    .map((line) => stripLineComment(line))
    .join("\n")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/;\s*$/, "")
    .trim()
    .toUpperCase();
  return text + "\u0001" + columns.join("\u0002");
}

// Cuts a "--" comment that is outside a quoted text.
function stripLineComment(line: string): string {
  let quote: string | null = null;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === "'" || c === '"') quote = c;
    else if (c === "-" && line[i + 1] === "-") return line.slice(0, i);
  }
  return line;
}

export function layoutOfView(view: ResultView, columns: string[], now = Date.now()): StoredLayout {
  const byName = <T,>(m: Record<number, T>) => {
    const out: Record<string, T> = {};
    for (const [k, v] of Object.entries(m)) if (columns[Number(k)] !== undefined) out[columns[Number(k)]] = v;
    return out;
  };
  return {
    order: view.order.map((i) => columns[i]),
    hidden: view.hidden.map((i) => columns[i]),
    widths: byName(view.widths),
    totals: byName(view.totals),
    formats: byName(view.formats),
    frozenLeft: view.frozenLeft,
    frozenRight: view.frozenRight,
    at: now,
  };
}

export interface LayoutBackend {
  load(): Promise<string | null>;
  save(text: string): Promise<void>;
}

const KEEP = 300;
const DEBOUNCE_MS = 800;

/** The layout document: loaded once, written 800 ms after the last change. */
export class LayoutStore {
  private entries: Record<string, StoredLayout> = {};
  private loading: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private backend: LayoutBackend) {}

  load(): Promise<void> {
    if (!this.loading) {
      this.loading = this.backend.load().then(
        (text) => {
          try {
            const parsed = text ? JSON.parse(text) : {};
            if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) this.entries = { ...parsed, ...this.entries };
          } catch {
            // unreadable: start empty
          }
        },
        () => undefined,
      );
    }
    return this.loading;
  }

  get(key: string): StoredLayout | undefined {
    return this.entries[key];
  }

  put(key: string, layout: StoredLayout): void {
    this.entries[key] = layout;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), DEBOUNCE_MS);
  }

  async flush(): Promise<void> {
    this.timer = null;
    const newest = Object.entries(this.entries).sort((a, b) => b[1].at - a[1].at).slice(0, KEEP);
    this.entries = Object.fromEntries(newest);
    try {
      await this.backend.save(JSON.stringify(this.entries));
    } catch (e) {
      console.error("The grid layouts could not be saved:", e);
    }
  }

  /** Drops the remembered layouts of some keys; written like any change. */
  forget(keys: string[]): number {
    let n = 0;
    for (const k of keys) if (k in this.entries) {
      delete this.entries[k];
      n++;
    }
    if (n) {
      if (this.timer) clearTimeout(this.timer);
      this.timer = setTimeout(() => void this.flush(), DEBOUNCE_MS);
    }
    return n;
  }

  clear(): Promise<void> {
    this.entries = {};
    return this.backend.save("{}").catch((e) => console.error("The grid layouts could not be saved:", e));
  }
}
