// The data dictionary per connection: loads in two stages with the disk copy
// read alongside, partial reloads after DDL, and one immutable state
// published to subscribers on every change.
import { useSyncExternalStore } from "react";
import type { Connection } from "../connection/model";
import {
  applyPatch,
  buildDictionary,
  initialState,
  normalizeMetadata,
  type CompletionMetadata,
  type DictionaryState,
  type ForeignColumns,
  type Patch,
  type RawRecord,
} from "./dictionary";
import { changedObjectNames } from "./changedNames";

export interface StoreDeps {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  pref(key: string, connectionId?: string | null): unknown;
  subscribePrefs(listener: () => void): () => void;
  now(): number;
  log(message: string, error?: unknown): void;
  /** Load texts: start, end or failure. */
  report?(event: { kind: "start" | "end" | "error"; text: string; warnings: boolean }): void;
}

const JOIN_WINDOW_MS = 2000;
const DDL_DELAY_MS = 1500;
const MAX_PARTIAL_NAMES = 100;
const REST_FAILED = "Routines, keys and other schemas' objects: ";

interface RunningLoad {
  startedAt: number;
  again: boolean;
  promise: Promise<void>;
}

interface Entry {
  state: DictionaryState;
  raw: RawRecord | null;
  foreign: ForeignColumns | null;
  patches: Patch[];
  optionsKey: string | null;
  connection: Connection;
  load: RunningLoad | null;
  ddlTimer: ReturnType<typeof setTimeout> | null;
}

function text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function firstLine(s: string): string {
  return s.split(/\r?\n/)[0].replace(/\r$/, "");
}

/** A profile's uri without the password of its user part or its password parameter. */
export function uriWithoutPassword(uri: string): string {
  return uri
    .replace(/^([a-z][a-z0-9+.-]*:\/\/[^/?#@:]*):[^/?#]*@/i, "$1@")
    .replace(/([?&])password=[^&#]*(&?)/gi, (_m, sep: string, amp: string) => (amp ? sep : ""))
    .replace(/[?&]$/, "")
    .replace(/(^|\s)password\s*=\s*('(?:[^'\\]|\\.)*'|\S*)/gi, "$1")
    .replace(/\s{2,}/g, " ")
    .trim();
}

/** The key of a connection's disk copy: no secret goes into it. */
export function cacheKey(c: Connection): string {
  const v = (x: string | null | undefined) => x ?? "";
  return JSON.stringify([v(c.id), v(c.username), v(c.type), v(c.hostname), v(c.port), v(c.database), uriWithoutPassword(v(c.uri))]);
}

export interface LoadOptions {
  tables: boolean;
  columns: boolean;
  plsql: boolean;
  synonyms: boolean;
  triggers?: boolean;
  comments: boolean;
  maxObjects: number;
}

export class DictionaryStore {
  private entries = new Map<string, Entry>();
  private listeners = new Set<() => void>();
  private connectionListeners = new Map<string, Set<() => void>>();
  private beforeDdl = new Set<(connectionId: string) => void>();
  private watched = new Set<string>();
  private prefWatch: (() => void) | null = null;

  constructor(private deps: StoreDeps) {}

  private on(key: string, c: Connection | string): unknown {
    return this.deps.pref(key, typeof c === "string" ? c : c.id);
  }

  getDictionary(connectionId: string): DictionaryState {
    return this.entries.get(connectionId)?.state ?? EMPTY;
  }

  subscribe(connectionId: string | null, listener: () => void): () => void {
    if (connectionId == null) {
      this.listeners.add(listener);
      return () => this.listeners.delete(listener);
    }
    const set = this.connectionListeners.get(connectionId) ?? new Set();
    set.add(listener);
    this.connectionListeners.set(connectionId, set);
    return () => set.delete(listener);
  }

  onBeforeDdlRefresh(listener: (connectionId: string) => void): () => void {
    this.beforeDdl.add(listener);
    return () => this.beforeDdl.delete(listener);
  }

  isDictionaryLoading(connectionId: string): boolean {
    return !!this.entries.get(connectionId)?.load;
  }

  currentSchemaOf(c: Connection): string {
    const s = this.getDictionary(c.id).schema;
    if (s) return s;
    return (c.username ?? "").toLowerCase();
  }

  options(c: Connection): { options: LoadOptions; foreign: { enabled: boolean; maxColumns: number }; key: string } {
    const b = (k: string, d: boolean) => {
      const v = this.on(k, c);
      return typeof v === "boolean" ? v : d;
    };
    const n = (k: string, d: number) => {
      const v = Number(this.on(k, c));
      return Number.isFinite(v) ? v : d;
    };
    const options: LoadOptions = {
      tables: b("metadata.cache.tables", true),
      columns: b("metadata.cache.columns", true),
      plsql: b("metadata.cache.plsql", true),
      synonyms: b("metadata.cache.synonyms", true),
      comments: b("metadata.cache.comments", false) || b("completion.showDocumentation", false) || b("objectBrowser.showComments", false),
      maxObjects: n("metadata.maxObjects", 200000),
    };
    const foreign = {
      enabled: options.columns && b("metadata.cache.otherSchemaColumns", true),
      maxColumns: n("metadata.maxOtherSchemaColumns", 500000),
    };
    return { options, foreign, key: JSON.stringify({ ...options, foreign }) };
  }

  private entry(c: Connection): Entry {
    let e = this.entries.get(c.id);
    if (!e) {
      e = { state: EMPTY, raw: null, foreign: null, patches: [], optionsKey: null, connection: c, load: null, ddlTimer: null };
      this.entries.set(c.id, e);
    }
    e.connection = c;
    return e;
  }

  private publish(id: string, state: DictionaryState): void {
    const e = this.entries.get(id);
    if (!e) return;
    e.state = state;
    this.notify(id);
  }

  private notify(id: string): void {
    for (const l of [...(this.connectionListeners.get(id) ?? [])]) l();
    for (const l of [...this.listeners]) l();
  }

  private build(e: Entry, status: Partial<DictionaryState>): DictionaryState {
    return buildDictionary(e.raw!, e.foreign, status);
  }

  private statusOf(s: DictionaryState): Partial<DictionaryState> {
    const { status, refreshing, loadedAt, durationMs, fromCopy, error, warnings } = s;
    return { status, refreshing, loadedAt, durationMs, fromCopy, error, warnings };
  }

  dropDictionary(connectionId: string): void {
    const e = this.entries.get(connectionId);
    if (!e) return;
    if (e.ddlTimer) clearTimeout(e.ddlTimer);
    this.entries.delete(connectionId);
    this.notify(connectionId);
  }

  loadDictionary(c: Connection, opts: { fresh?: boolean } = {}): Promise<void> {
    if (this.on("metadata.cache.enabled", c) === false) {
      this.dropDictionary(c.id);
      return Promise.resolve();
    }
    const e = this.entry(c);
    if (e.load) {
      if (opts.fresh || this.deps.now() - e.load.startedAt > JOIN_WINDOW_MS) e.load.again = true;
      return e.load.promise;
    }
    const load: RunningLoad = { startedAt: this.deps.now(), again: false, promise: Promise.resolve() };
    e.load = load;
    load.promise = this.run(c, e, load.startedAt).finally(() => {
      const cur = this.entries.get(c.id);
      if (cur === e) e.load = null;
      if (load.again && cur === e) return this.loadDictionary(e.connection);
    });
    return load.promise;
  }

  private async run(c: Connection, e: Entry, startedAt: number): Promise<void> {
    const { options, foreign, key } = this.options(c);
    e.optionsKey = key;
    this.watch(c.id);
    const wasReady = e.state.status === "ready";
    this.publish(c.id, wasReady ? { ...e.state, refreshing: true } : { ...initialState(), status: "loading" });
    this.deps.report?.({ kind: "start", text: "Loading data dictionary in the background…", warnings: false });
    const ck = cacheKey(c);
    const keepCopy = this.on("metadata.cache.keepCopy", c) !== false;
    let coreAnswer: CompletionMetadata | null = null;
    let restAnswer: CompletionMetadata | undefined;
    const alive = () => this.entries.get(c.id) === e;
    const patchesSince = () => e.patches.filter((p) => p.at >= startedAt);
    const publishAnswers = () => {
      if (!coreAnswer || !alive()) return;
      let raw: RawRecord = { core: coreAnswer, rest: restAnswer ?? e.raw?.rest };
      for (const p of patchesSince()) raw = applyPatch(raw, p);
      e.raw = raw;
      this.publish(c.id, this.build(e, { status: "ready", refreshing: true, loadedAt: this.deps.now(), durationMs: this.deps.now() - startedAt, fromCopy: false }));
    };
    const stage = (name: "core" | "rest") =>
      this.deps.call<CompletionMetadata>("load_completion_metadata", { connection: c, options: { ...options, stage: name } }).then(
        (answer) => {
          if (name === "core") coreAnswer = normalizeMetadata(answer);
          else restAnswer = normalizeMetadata(answer);
          publishAnswers();
          return null;
        },
        (err) => text(err),
      );
    const coreCall = stage("core");
    const restCall = stage("rest");
    if (!wasReady && keepCopy) void this.readCopy(c, e, ck, key, () => coreAnswer != null);
    const [coreError, restError] = await Promise.all([coreCall, restCall]);
    if (!alive()) return;
    if (coreError != null) {
      const prev = e.state.status === "ready" ? e.state : null;
      this.publish(c.id, prev ? { ...prev, refreshing: false, error: coreError } : { ...initialState(), status: "error", error: coreError });
      this.deps.report?.({ kind: "error", text: `Data dictionary could not be loaded: ${coreError}`, warnings: true });
      return;
    }
    const warnings = [...(coreAnswer!.warnings ?? []), ...(restAnswer?.warnings ?? [])];
    if (restError != null) warnings.push(REST_FAILED + firstLine(restError));
    const final = this.build(e, { ...this.statusOf(e.state), status: "ready", refreshing: false, fromCopy: false, error: "", warnings });
    this.publish(c.id, final);
    e.patches = patchesSince();
    this.reportLoaded(final);
    await this.loadForeign(c, e, foreign);
    if (keepCopy && restError == null && alive() && e.raw) {
      const content = JSON.stringify({ version: 1, key: ck, options: key, savedAt: this.deps.now(), core: e.raw.core, rest: e.raw.rest, ...(e.foreign ? { foreign: e.foreign } : {}) });
      setTimeout(() => {
        this.deps.call("write_completion_cache", { key: ck, content }).catch((err) => this.deps.log("Could not keep the data dictionary on this computer", err));
      }, 0);
    }
  }

  private reportLoaded(s: DictionaryState): void {
    let msg = `Data dictionary loaded: ${s.objectCount} objects, ${s.columnCount} columns, ${s.foreignKeys.length} relationships in ${(s.durationMs / 1000).toFixed(1)} s`;
    if (s.warnings.length) msg += ` (${s.warnings.length} section(s) skipped: ${s.warnings.join("; ")})`;
    this.deps.report?.({ kind: "end", text: msg, warnings: s.warnings.length > 0 });
  }

  private async readCopy(c: Connection, e: Entry, ck: string, optionsKey: string, coreArrived: () => boolean): Promise<void> {
    let copy: { version?: number; key?: string; options?: string; savedAt?: number; core?: CompletionMetadata; rest?: CompletionMetadata; foreign?: ForeignColumns };
    try {
      const t = await this.deps.call<string | null>("read_completion_cache", { key: ck });
      if (typeof t !== "string") return;
      copy = JSON.parse(t);
    } catch {
      return;
    }
    if (!copy || copy.version !== 1 || copy.key !== ck || copy.options !== optionsKey || !copy.core) return;
    if (this.entries.get(c.id) !== e || coreArrived() || e.state.status === "ready") return;
    e.raw = { core: normalizeMetadata(copy.core), rest: copy.rest ? normalizeMetadata(copy.rest) : undefined };
    if (!e.foreign && copy.foreign) e.foreign = copy.foreign;
    this.publish(c.id, this.build(e, { status: "ready", refreshing: true, loadedAt: copy.savedAt ?? 0, fromCopy: true }));
  }

  private async loadForeign(c: Connection, e: Entry, foreign: { enabled: boolean; maxColumns: number }): Promise<void> {
    if (!foreign.enabled) {
      const had = e.foreign != null;
      e.foreign = null;
      if (had && e.state.status === "ready" && e.raw) this.publish(c.id, this.build(e, this.statusOf(e.state)));
      return;
    }
    try {
      const answer = await this.deps.call<ForeignColumns>("load_foreign_columns", { connection: c, maxColumns: foreign.maxColumns });
      if (this.entries.get(c.id) !== e || e.state.status !== "ready" || !e.raw) return;
      e.foreign = answer;
      const base = this.statusOf(e.state);
      this.publish(c.id, this.build(e, { ...base, warnings: [...base.warnings!, ...(answer.warnings ?? [])] }));
    } catch (err) {
      this.deps.log("Could not load other schemas' columns", err);
    }
  }

  private watch(id: string): void {
    this.watched.add(id);
    if (this.prefWatch) return;
    this.prefWatch = this.deps.subscribePrefs(() => {
      for (const cid of [...this.watched]) {
        const e = this.entries.get(cid);
        if (!e) {
          this.watched.delete(cid);
          continue;
        }
        if (this.on("metadata.cache.enabled", cid) === false) {
          this.watched.delete(cid);
          this.dropDictionary(cid);
          continue;
        }
        if (this.options(e.connection).key !== e.optionsKey) void this.loadDictionary(e.connection);
      }
    });
  }

  refreshAfterChange(c: Connection, kind: "ddl" | "compile", sql?: string): void {
    const pref = kind === "ddl" ? "metadata.refresh.onDdl" : "metadata.refresh.onCompile";
    if (this.on(pref, c) === false) return;
    const e = this.entry(c);
    if (sql != null) {
      const schema = e.raw?.core.schema || (c.username ?? "").toLowerCase();
      const names = changedObjectNames(sql, schema);
      if (names && names.length > 0 && names.length <= MAX_PARTIAL_NAMES) void this.partialReload(c, e, names);
    }
    if (e.ddlTimer) clearTimeout(e.ddlTimer);
    e.ddlTimer = setTimeout(() => {
      e.ddlTimer = null;
      if (this.entries.get(c.id) !== e) return;
      for (const l of [...this.beforeDdl]) l(c.id);
      void this.loadDictionary(e.connection, { fresh: true });
    }, DDL_DELAY_MS);
  }

  private async partialReload(c: Connection, e: Entry, names: string[]): Promise<void> {
    if (this.on("metadata.cache.enabled", c) === false || e.state.status !== "ready" || !e.raw) return;
    const at = this.deps.now();
    let answer: CompletionMetadata;
    try {
      answer = normalizeMetadata(await this.deps.call<CompletionMetadata>("load_object_metadata", { connection: c, options: this.options(c).options, names }));
    } catch (err) {
      this.deps.log("Could not read the changed objects", err);
      return;
    }
    if (this.entries.get(c.id) !== e || e.state.status !== "ready" || !e.raw) return;
    const patch: Patch = { at, names: new Set(names), schema: answer.schema || e.raw.core.schema || "", answer };
    e.patches.push(patch);
    e.raw = applyPatch(e.raw, patch);
    this.publish(c.id, this.build(e, this.statusOf(e.state)));
  }
}

const EMPTY = initialState();

let shared: DictionaryStore | null = null;

export function setDictionaryStore(s: DictionaryStore): void {
  shared = s;
}

export function dictionaryStore(): DictionaryStore | null {
  return shared;
}

export function getDictionary(connectionId: string): DictionaryState {
  return shared?.getDictionary(connectionId) ?? EMPTY;
}

export function useDictionary(connectionId: string | null | undefined): DictionaryState {
  return useSyncExternalStore(
    (l) => (shared && connectionId ? shared.subscribe(connectionId, l) : () => {}),
    () => (connectionId ? getDictionary(connectionId) : EMPTY),
  );
}

export { changedObjectNames };
export { keyInfo, otherSchemaColumnItems, allForeignKeys } from "./dictionary";
