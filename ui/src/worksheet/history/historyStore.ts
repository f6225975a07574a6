// The SQL history: every statement the SQL windows ran, grouped, limited,
// searched and stored as "sql-history.json" 800 ms after the last change.
import { excluded } from "./secrets";
import { shownType, statementType, type StatementType } from "./statementType";

export type RunStatus = "success" | "failed" | "cancelled";
export type RunMode = "all" | "selection" | "statement" | "script";

export interface HistoryEntry {
  id: string;
  sql: string;
  at: number;
  firstAt: number;
  count: number;
  statementType: string;
  connectionId: string;
  connectionName: string;
  database: string;
  schema: string;
  windowTitle: string;
  mode: RunMode | string;
  durationMs: number;
  status: RunStatus;
  rows?: number;
  error?: string;
  name?: string;
  description?: string;
  tags?: string[];
  binds?: Record<string, string>;
  pinned?: boolean;
}

export type RunRecord = Omit<HistoryEntry, "id" | "at" | "count" | "firstAt" | "statementType">;

export interface HistoryQuery {
  text?: string;
  matchCase?: boolean;
  connectionId?: string;
  database?: string;
  schema?: string;
  status?: "success" | "failedOrCancelled";
  from?: number;
  to?: number;
  favoritesOnly?: boolean;
  types?: StatementType[];
}

export interface HistoryDeps {
  pref(key: string, connectionId?: string | null): unknown;
  load(directory?: string): Promise<string | null>;
  save(content: string, directory?: string): Promise<unknown>;
  now(): number;
  random?(): number;
  log?(text: string, error?: unknown): void;
}

export const STORE_DELAY_MS = 800;
const DAY_MS = 86_400_000;

function num(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

function on(v: unknown, fallback = true): boolean {
  return typeof v === "boolean" ? v : fallback;
}

/** Database key of a connection: its URI, or host:port/database (user when no database), lower case. */
export function databaseKey(
  c: { type?: string; uri?: string | null; hostname?: string | null; port?: string | null; database?: string | null; username?: string | null } | null | undefined,
): string {
  if (!c) return "";
  if (c.type === "URI") return (c.uri ?? "").toLowerCase();
  const port = c.port == null || String(c.port).trim() === "" ? "5432" : String(c.port).trim();
  return `${c.hostname ?? ""}:${port}/${c.database || c.username || ""}`.toLowerCase();
}

const dupKey = (connectionId: string, sql: string) => `${connectionId}\u0000${sql}`;
const estimate = (e: HistoryEntry) => e.sql.length + (e.error?.length ?? 0) + (e.description?.length ?? 0) + 260;

export class HistoryStore {
  private entries: HistoryEntry[] = [];
  /** The newest entry of each connection and text, for grouping in constant time. */
  private newest = new Map<string, HistoryEntry>();
  /** The estimated size of all entries, kept as they come and go. */
  private size = 0;
  private searchCache = new WeakMap<HistoryEntry, string>();
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private loading: Promise<void> | null = null;
  changes = 0;

  constructor(private deps: HistoryDeps) {}

  private log(text: string, e?: unknown) {
    (this.deps.log ?? ((t, err) => console.error(t, err)))(text, e);
  }

  private directory(): string | undefined {
    const d = this.deps.pref("sql.history.directory");
    return typeof d === "string" && d.trim() ? d.trim() : undefined;
  }

  /** Reads the stored history once per run; a damaged file starts empty. */
  load(): Promise<void> {
    if (!this.loading) this.loading = this.read();
    return this.loading;
  }

  private async read(): Promise<void> {
    try {
      const text = await this.deps.load(this.directory());
      if (text) {
        const doc = JSON.parse(text) as { entries?: unknown };
        const list = Array.isArray(doc?.entries) ? doc.entries : [];
        const kept = list.filter((e): e is HistoryEntry => !!e && typeof e === "object" && typeof (e as HistoryEntry).sql === "string");
        kept.sort((a, b) => num(a.at, 0) - num(b.at, 0));
        // entries recorded before the load came back stay the newest
        this.entries = [...kept, ...this.entries];
      }
      this.reindex();
    } catch (e) {
      this.log("[Tazlo IDE] SQL history could not be read", e);
    }
    if (this.applyLimits()) this.schedule();
    this.notify();
  }

  /** The index and size after changes to many entries. */
  private reindex(): void {
    this.newest.clear();
    this.size = 0;
    for (const e of this.entries) {
      this.newest.set(dupKey(e.connectionId, e.sql), e);
      this.size += estimate(e);
    }
  }

  /** After a preference change: the limits again. */
  prefsChanged(): void {
    if (this.applyLimits()) {
      this.notify();
      this.schedule();
    }
  }

  all(): readonly HistoryEntry[] {
    return this.entries;
  }

  count(): number {
    return this.entries.length;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private notify(): void {
    this.changes += 1;
    for (const l of [...this.listeners]) l();
  }

  private newId(now: number): string {
    const rnd = this.deps.random ?? Math.random;
    let tail = "";
    for (let i = 0; i < 6; i++) tail += Math.floor(rnd() * 36).toString(36);
    return `${now.toString(36)}-${tail}`;
  }

  /** Records one run; answers the entry, or null when it is not recorded. */
  record(run: RunRecord): HistoryEntry | null {
    const entry = this.add(run);
    if (entry) this.changedByRecords();
    return entry;
  }

  /** Records the runs of a batch in order, with one change for all of them. */
  recordAll(runs: readonly RunRecord[]): (HistoryEntry | null)[] {
    const entries = runs.map((r) => this.add(r));
    if (entries.some((e) => e)) this.changedByRecords();
    return entries;
  }

  private changedByRecords(): void {
    this.notify();
    this.schedule();
  }

  private add(run: RunRecord): HistoryEntry | null {
    const cid = run.connectionId || null;
    const pref = (k: string) => this.deps.pref(k, cid);
    if (!on(pref("sql.history.enabled"))) return null;
    if (run.status === "success" ? !on(pref("sql.history.includeSuccessful")) : !on(pref("sql.history.includeFailed"))) return null;
    if (run.mode === "script" && !on(pref("sql.history.includeScripts"))) return null;
    const sql = run.sql.trim();
    if (!sql || sql.length > num(pref("sql.history.maxStatementKb"), 256) * 1024) return null;
    if (excluded(sql, pref("sql.history.excludePatterns"))) return null;
    const now = this.deps.now();
    const entry: HistoryEntry = { ...run, sql, id: this.newId(now), at: now, firstAt: now, count: 1, statementType: statementType(sql) };
    delete entry.binds;
    if (on(pref("sql.history.recordBinds"), false) && run.binds && Object.keys(run.binds).length) entry.binds = { ...run.binds };
    for (const k of ["rows", "error", "name", "description", "tags", "pinned"] as const) if (entry[k] === undefined) delete entry[k];
    const mode = pref("sql.history.duplicates");
    if (mode !== "keepAll") {
      const found = this.newest.get(dupKey(run.connectionId, sql));
      const at = found ? this.entries.lastIndexOf(found) : -1;
      if (found && at >= 0) {
        const old = found;
        if (mode === "latest") {
          if (old.pinned) entry.pinned = true;
        } else {
          entry.id = old.id;
          entry.count = num(old.count, 1) + 1;
          entry.firstAt = num(old.firstAt, num(old.at, now));
          if (old.pinned) entry.pinned = true;
        }
        if (old.name) entry.name = old.name;
        if (old.description) entry.description = old.description;
        this.entries.splice(at, 1);
        this.size -= estimate(old);
      }
    }
    this.entries.push(entry);
    this.size += estimate(entry);
    this.newest.set(dupKey(entry.connectionId, entry.sql), entry);
    this.applyLimits();
    return entry;
  }

  update(id: string, fields: Partial<HistoryEntry>): void {
    const at = this.entries.findIndex((e) => e.id === id);
    if (at < 0) return;
    const next = { ...this.entries[at], ...fields, id } as HistoryEntry;
    for (const [k, v] of Object.entries(next)) if (v === undefined) delete (next as unknown as Record<string, unknown>)[k];
    this.entries[at] = next;
    this.reindex();
    this.notify();
    this.schedule();
  }

  delete(ids: string[]): void {
    const set = new Set(ids);
    const before = this.entries.length;
    this.entries = this.entries.filter((e) => !set.has(e.id));
    if (this.entries.length !== before) {
      this.reindex();
      this.notify();
      this.schedule();
    }
  }

  clear(keepFavorites: boolean): void {
    this.entries = keepFavorites ? this.entries.filter((e) => e.pinned) : [];
    this.reindex();
    this.notify();
    this.schedule();
  }

  /** The entries of one connection, oldest first (all when none is given). */
  ofConnection(connectionId: string | null | undefined): HistoryEntry[] {
    return connectionId ? this.entries.filter((e) => e.connectionId === connectionId) : [...this.entries];
  }

  private searchText(e: HistoryEntry): string {
    let t = this.searchCache.get(e);
    if (t === undefined) {
      t = [e.sql, e.name ?? "", e.description ?? "", (e.tags ?? []).join(" ")].join("\n").toLowerCase();
      this.searchCache.set(e, t);
    }
    return t;
  }

  /** Matching entries, newest first. */
  query(q: HistoryQuery = {}): HistoryEntry[] {
    const out: HistoryEntry[] = [];
    const text = q.text ?? "";
    const lower = text.toLowerCase();
    const schema = q.schema?.toLowerCase();
    const types = q.types?.length ? new Set<string>(q.types) : null;
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const e = this.entries[i];
      if (q.connectionId && e.connectionId !== q.connectionId) continue;
      if (q.database && e.database !== q.database) continue;
      if (schema !== undefined && (e.schema ?? "").toLowerCase() !== schema) continue;
      if (q.status === "success" && e.status !== "success") continue;
      if (q.status === "failedOrCancelled" && e.status === "success") continue;
      if (q.from !== undefined && e.at < q.from) continue;
      if (q.to !== undefined && e.at > q.to) continue;
      if (q.favoritesOnly && !e.pinned) continue;
      if (types && !types.has(shownType(e.statementType, e.sql))) continue;
      if (text) {
        if (q.matchCase) {
          if (![e.sql, e.name ?? "", e.description ?? ""].join("\n").includes(text)) continue;
        } else if (!this.searchText(e).includes(lower)) continue;
      }
      out.push(e);
    }
    return out;
  }

  /** Drops entries by age, count and estimated size, oldest first; answers whether any went. */
  private applyLimits(): boolean {
    const pref = (k: string) => this.deps.pref(k);
    const keepFav = !on(pref("sql.history.cleanupFavorites"), false);
    const prot = (e: HistoryEntry) => keepFav && !!e.pinned;
    const drop: number[] = [];
    // entries are oldest first: each rule looks from the front only as far as it must
    const days = num(pref("sql.history.maxAgeDays"), 90);
    const ageLimit = days > 0 ? this.deps.now() - days * DAY_MS : -Infinity;
    const max = num(pref("sql.history.maxStatements"), 5000);
    let extra = max > 0 ? this.entries.length - max : 0;
    const mb = num(pref("sql.history.maxStorageMb"), 50);
    const sizeLimit = mb > 0 ? mb * 1024 * 1024 : Infinity;
    let total = this.size;
    for (let i = 0; i < this.entries.length; i++) {
      const e = this.entries[i];
      const old = num(e.at, 0) < ageLimit;
      if (!old && extra <= 0 && total <= sizeLimit) break;
      if (prot(e)) continue;
      drop.push(i);
      extra -= 1;
      total -= estimate(e);
    }
    if (!drop.length) return false;
    if (drop.length < 8) for (let k = drop.length - 1; k >= 0; k--) this.forget(this.entries.splice(drop[k], 1)[0]);
    else {
      const gone = new Set(drop);
      const kept: HistoryEntry[] = [];
      this.entries.forEach((e, i) => (gone.has(i) ? this.forget(e) : kept.push(e)));
      this.entries = kept;
    }
    return true;
  }

  private forget(e: HistoryEntry): void {
    this.size -= estimate(e);
    const key = dupKey(e.connectionId, e.sql);
    if (this.newest.get(key) === e) this.newest.delete(key);
  }

  private schedule(): void {
    if (!on(this.deps.pref("sql.history.persist"))) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.store();
    }, STORE_DELAY_MS);
  }

  /** Writes a pending store now (at exit). */
  async flush(): Promise<void> {
    if (!this.timer) return;
    clearTimeout(this.timer);
    this.timer = null;
    await this.store();
  }

  private async store(): Promise<void> {
    try {
      await this.deps.save(JSON.stringify({ version: 1, entries: this.entries }), this.directory());
    } catch (e) {
      this.log("[Tazlo IDE] Could not save SQL history", e);
    }
  }
}

const CSV_HEADER = [
  "Executed", "First executed", "Executions", "Type", "Connection", "Database", "Schema", "Status",
  "Duration (ms)", "Rows", "Favorite", "Name", "Description", "Window", "Error", "SQL",
];

function csvCell(v: unknown): string {
  const s = v == null ? "" : String(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

const iso = (ms: number | undefined) => (typeof ms === "number" && Number.isFinite(ms) ? new Date(ms).toISOString() : "");

export function historyCsv(entries: readonly HistoryEntry[]): string {
  const rows = [CSV_HEADER.map(csvCell).join(",")];
  for (const e of entries) {
    rows.push(
      [
        iso(e.at), iso(e.firstAt ?? e.at), e.count ?? 1, shownType(e.statementType, e.sql), e.connectionName, e.database, e.schema,
        e.status, Math.round(num(e.durationMs, 0)), e.rows ?? "", e.pinned ? "yes" : "", e.name ?? "", e.description ?? "",
        e.windowTitle, e.error ?? "", e.sql,
      ].map(csvCell).join(","),
    );
  }
  return rows.join("\r\n");
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDateTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** The statement with a terminating semicolon. */
export function terminated(sql: string): string {
  const t = sql.trimEnd();
  return t.endsWith(";") ? t : `${t};`;
}

export function historyScript(entries: readonly HistoryEntry[]): string {
  return entries
    .map((e) => {
      let head = `-- ${localDateTime(e.at)} · ${e.connectionName}`;
      if (e.schema) head += ` · ${e.schema}`;
      head += ` · ${e.status}`;
      if (e.name) head += ` · ${e.name}`;
      return `${head}\n${terminated(e.sql)}`;
    })
    .join("\n\n");
}

/** Several statements as recalled or copied: oldest first, each ending with ";", blank lines between. */
export function joinedForRecall(entries: readonly HistoryEntry[]): string {
  if (entries.length === 1) return entries[0].sql;
  return [...entries].sort((a, b) => a.at - b.at).map((e) => terminated(e.sql)).join("\n\n");
}
