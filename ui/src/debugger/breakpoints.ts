// The breakpoints the user set, kept in "breakpoints.json", with what the
// last synchronisation said of each (status, message, hits, numbers).
import type { Breakpoint, BreakpointResult } from "./types";

export interface BreakpointDocs {
  load(): Promise<string | null>;
  save(text: string): Promise<unknown>;
  log(text: string): void;
  now(): number;
  random(): number;
}

/** "bp-{time in base 36}-{four base-36 characters}". */
export function breakpointId(now: number, random: number): string {
  const r = random.toString(36).replace(/^0\./, "").padEnd(4, "0").slice(0, 4);
  return `bp-${now.toString(36)}-${r}`;
}

const SAVED = ["id", "owner", "name", "unitType", "line", "lineText", "enabled", "condition", "hitCount", "group"] as const;

function savedForm(b: Breakpoint): Record<string, unknown> {
  const o: Record<string, unknown> = {};
  for (const k of SAVED) o[k] = b[k];
  return o;
}

function fromDocument(text: string | null): Breakpoint[] {
  if (!text) return [];
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  const out: Breakpoint[] = [];
  for (const e of raw) {
    if (!e || typeof e !== "object" || Array.isArray(e) || typeof (e as { line?: unknown }).line !== "number") continue;
    const o = e as Record<string, unknown>;
    const s = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : "");
    out.push({
      id: s("id") || `bp-${out.length}`,
      owner: s("owner"),
      name: s("name"),
      unitType: s("unitType") || "FUNCTION",
      line: o.line as number,
      lineText: s("lineText"),
      enabled: o.enabled !== false,
      condition: s("condition"),
      hitCount: typeof o.hitCount === "number" && o.hitCount > 0 ? Math.floor(o.hitCount) : 0,
      group: s("group"),
    });
  }
  return out;
}

export const RUN_TO_CURSOR_ID = "tazlo-run-to-cursor";
export const LINE_CHANGED = "The line changed since the breakpoint was set.";
const SEARCH_DISTANCE = 50;

export class BreakpointStore {
  private items: Breakpoint[] = [];
  private loading: Promise<void> | null = null;
  private listeners = new Set<() => void>();
  /** From the number the core gave a breakpoint to its id. */
  numbers = new Map<number, string>();

  constructor(private docs: BreakpointDocs) {}

  /** Reads the document once. */
  load(): Promise<void> {
    if (!this.loading)
      this.loading = this.docs.load().then(
        (t) => this.replace(fromDocument(t)),
        () => this.replace([]),
      );
    return this.loading;
  }

  private replace(list: Breakpoint[]): void {
    // entries added before the document arrived stay
    const ids = new Set(list.map((b) => b.id));
    this.items = [...list, ...this.items.filter((b) => !ids.has(b.id))];
    this.changed();
  }

  list(): Breakpoint[] {
    return this.items;
  }

  get(id: string): Breakpoint | undefined {
    return this.items.find((b) => b.id === id);
  }

  of(owner: string, name: string, unitType: string): Breakpoint[] {
    return this.items.filter((b) => b.owner === owner && b.name === name && b.unitType === unitType);
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  private write(): void {
    const text = JSON.stringify(this.items.map(savedForm), null, 2);
    void Promise.resolve()
      .then(() => this.docs.save(text))
      .catch((e) => this.docs.log(`breakpoints.json could not be written: ${String(e)}`));
  }

  private set(list: Breakpoint[], save: boolean): void {
    this.items = list;
    if (save) this.write();
    this.changed();
  }

  /** Removes the breakpoint on that line, or adds one; answers whether one is there now. */
  toggle(owner: string, name: string, unitType: string, line: number, lineText: string): boolean {
    const at = this.items.findIndex((b) => b.owner === owner && b.name === name && b.unitType === unitType && b.line === line);
    if (at >= 0) {
      this.set(this.items.filter((_, i) => i !== at), true);
      return false;
    }
    const b: Breakpoint = {
      id: breakpointId(this.docs.now(), this.docs.random()),
      owner, name, unitType, line,
      lineText: lineText.trim(),
      enabled: true,
      condition: "",
      hitCount: 0,
      group: "",
    };
    this.set([...this.items, b], true);
    return true;
  }

  change(id: string, fields: Partial<Breakpoint>): void {
    const clean = { ...fields };
    if (clean.hitCount !== undefined) clean.hitCount = Number.isFinite(clean.hitCount) && clean.hitCount > 0 ? Math.floor(clean.hitCount) : 0;
    this.set(this.items.map((b) => (b.id === id ? { ...b, ...clean, id: b.id } : b)), true);
  }

  remove(ids: string[] | "all"): void {
    const set = ids === "all" ? null : new Set(ids);
    this.set(set ? this.items.filter((b) => !set.has(b.id)) : [], true);
  }

  setAllEnabled(enabled: boolean, group: string | null = null): void {
    this.set(this.items.map((b) => (group === null || b.group === group ? { ...b, enabled } : b)), true);
  }

  /** What the core is sent: a breakpoint whose line was lost goes disabled. */
  specs(): { id: string; owner: string; name: string; unitType: string; line: number; enabled: boolean }[] {
    return this.items.map((b) => ({
      id: b.id, owner: b.owner, name: b.name, unitType: b.unitType, line: b.line,
      enabled: b.enabled && b.status !== "unresolved",
    }));
  }

  merge(results: BreakpointResult[]): void {
    this.numbers = new Map();
    const byId = new Map<string, BreakpointResult>();
    for (const r of results) {
      if (r.number != null) this.numbers.set(r.number, r.id);
      byId.set(r.id, r);
    }
    this.set(
      this.items.map((b) => {
        const r = byId.get(b.id);
        if (!r) return b;
        const status = r.status === "unresolved" || r.status === "invalid" ? r.status : "ok";
        const next: Breakpoint = { ...b, status };
        if (r.message) next.message = r.message;
        else delete next.message;
        return next;
      }),
      false,
    );
  }

  resetHits(): void {
    this.set(this.items.map((b) => ({ ...b, hits: 0 })), false);
  }

  /** Marks in memory only: hits, an invalid condition. */
  mark(id: string, fields: Partial<Pick<Breakpoint, "hits" | "status" | "message">>): void {
    this.set(this.items.map((b) => (b.id === id ? { ...b, ...fields } : b)), false);
  }

  /**
   * Follows each breakpoint of a routine to the line that now holds its
   * text: the same line, else the nearest within 50 lines (above first).
   */
  checkLines(owner: string, name: string, unitType: string, source: string): void {
    const lines = source.replace(/\r\n?/g, "\n").split("\n").map((l) => l.trim());
    const textAt = (n: number) => (n >= 1 && n <= lines.length ? lines[n - 1] : undefined);
    let moved = false;
    let touched = false;
    const next = this.items.map((b) => {
      if (b.owner !== owner || b.name !== name || b.unitType !== unitType) return b;
      if (!b.lineText || textAt(b.line) === b.lineText) {
        if (b.status !== "unresolved") return b;
        touched = true;
        const { status: _s, message: _m, ...rest } = b;
        return rest;
      }
      for (let d = 1; d <= SEARCH_DISTANCE; d++) {
        for (const n of [b.line - d, b.line + d]) {
          if (textAt(n) === b.lineText) {
            moved = true;
            const { status: _s, message: _m, ...rest } = b;
            return { ...rest, line: n };
          }
        }
      }
      touched = true;
      return { ...b, status: "unresolved" as const, message: LINE_CHANGED };
    });
    if (moved || touched) this.set(next, moved);
  }
}
