// One store per window: the user's preferences in three layers (connection ›
// workspace › user › registry default), validated, saved through the core in
// order, and announced to listeners.
import { call as coreCall } from "../commands/client";
import { takeEarlyRead } from "../platform/earlyReads";
import {
  type LoadIssue, type PreferenceLayers, SCHEMA_VERSION, type Values, baseConnectionId, copyLayers, emptyLayers, fileVersion,
  isPlainObject, looksSecret, migrate,
} from "./layers";
import { copyValue, preferencesRegistry, type PreferencesRegistry, valuesEqual } from "./registry";
import type { ExtraScope, PreferenceGetter, Scope } from "./types";
import { typeRule } from "./validation";

export type CallFn = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
export interface Logger {
  warn(message: string, ...details: unknown[]): void;
  error(message: string, ...details: unknown[]): void;
}

export interface GetOptions {
  /** Other layers to read (a draft) in place of the stored ones. */
  layers?: PreferenceLayers;
  /** Default: the active connection; null reads no connection layer. */
  connectionId?: string | null;
  workspaceId?: string;
  /** "user" reads the user layer alone; "workspace" skips the connection layer. */
  scope?: Scope;
}

export type Target = { scope: "user" } | { scope: ExtraScope; key: string };
export type CommitResult = { ok: true; saved: Promise<void> } | { ok: false; issues: LoadIssue[] };
export type ValueSource = "connection" | "workspace" | "user" | "default";
export type Listener = () => void;

interface LoadedPreferences {
  path: string;
  content: string | null;
}

interface Split {
  layers: PreferenceLayers;
  unknown: PreferenceLayers;
  issues: LoadIssue[];
}

/** Splits each layer of a file into known valid values, unknown ids and issues. */
export function splitLayers(doc: Record<string, unknown>, registry: PreferencesRegistry): Split {
  const out: Split = { layers: emptyLayers(), unknown: emptyLayers(), issues: [] };
  const take = (raw: unknown, scope: Scope, key: string | undefined, known: Values, unknown: Values) => {
    if (!isPlainObject(raw)) return;
    for (const [id, value] of Object.entries(raw)) {
      const def = registry.definition(id);
      if (!def) {
        if (!looksSecret(id)) unknown[id] = value;
        continue;
      }
      const issue = (message: string) => out.issues.push({ id, scope, ...(key !== undefined ? { scopeKey: key } : {}), message });
      if (!registry.scopeAllowed(def, scope)) {
        issue(`Cannot be set for a ${scope}.`);
        continue;
      }
      const message = typeRule(def, value);
      if (message !== undefined) issue(message);
      else known[id] = value;
    }
  };
  take(doc.user, "user", undefined, out.layers.user, out.unknown.user);
  for (const [group, scope] of [["workspaces", "workspace"], ["connections", "connection"]] as const) {
    const entries = doc[group];
    if (!isPlainObject(entries)) continue;
    for (const [key, raw] of Object.entries(entries)) {
      const known: Values = {};
      const unknown: Values = {};
      take(raw, scope, key, known, unknown);
      if (Object.keys(known).length) out.layers[group][key] = known;
      if (Object.keys(unknown).length) out.unknown[group][key] = unknown;
    }
  }
  return out;
}

function hasValues(layers: PreferenceLayers): boolean {
  return (
    Object.keys(layers.user).length > 0 ||
    Object.values(layers.workspaces).some((l) => Object.keys(l).length > 0) ||
    Object.values(layers.connections).some((l) => Object.keys(l).length > 0)
  );
}

export const EXPORT_GROUPS: readonly (readonly [id: string, label: string, pages: readonly string[]])[] = [
  ["general", "General", ["general."]],
  ["appearance", "Appearance", ["appearance."]],
  ["editor", "Editor", ["editor.general", "editor.indentation", "editor.display", "editor.search"]],
  ["syntax", "Syntax Highlighting", ["editor.syntax"]],
  ["formatter", "SQL Formatter", ["formatter."]],
  ["completion", "Code Completion", ["completion.general", "completion.suggestions", "completion.parameterHints"]],
  ["snippets", "Snippets", ["completion.snippets"]],
  ["autoReplace", "Auto Replace", ["completion.autoReplace"]],
  ["worksheet", "SQL Worksheet", ["worksheet."]],
  ["grid", "Result Grid", ["grid."]],
  ["objectBrowser", "Object Browser", ["objectBrowser."]],
  ["oracle", "PostgreSQL", ["oracle."]],
  ["codeQuality", "Code Quality", ["codeQuality."]],
  ["files", "Files", ["files."]],
  ["workspace", "Workspace", ["workspace."]],
  ["keyboard", "Keyboard", ["keyboard."]],
  ["versionControl", "Version Control", ["versionControl."]],
  ["data", "Data", ["data."]],
  ["security", "Security rules", ["security."]],
  ["other", "Printing, Updates and Advanced", ["printing.", "updates.", "advanced."]],
];

export interface TransferOptions {
  includeWorkspace?: boolean;
  includeConnections?: boolean;
}

export interface ImportResult {
  layers: PreferenceLayers;
  imported: number;
  issues: LoadIssue[];
}

export class PreferencesStore {
  private layers: PreferenceLayers = emptyLayers();
  private unknown: PreferenceLayers = emptyLayers();
  private loadIssues: LoadIssue[] = [];
  private readonly listeners = new Set<Listener>();
  private version = 0;
  private activeConnectionId: string | null = null;
  private workspaceId = "default";
  private saveQueue: Promise<void> = Promise.resolve();
  private filePath: string | undefined;
  private readOnly = false;
  private loading: Promise<void> | undefined;
  private reading: Promise<LoadedPreferences> | undefined;
  private readonly reportedUnknown = new Set<string>();
  private readonly call: CallFn;
  private readonly log: Logger;
  readonly registry: PreferencesRegistry;

  constructor(deps: { call?: CallFn; log?: Logger; registry?: PreferencesRegistry } = {}) {
    this.call = deps.call ?? coreCall;
    this.log = deps.log ?? console;
    this.registry = deps.registry ?? preferencesRegistry;
  }

  /**
   * Starts the one read of the stored preferences, so it overlaps the other
   * steps of the start; `initialize` takes this read instead of its own.
   */
  readAhead(): void {
    if (this.loading || this.reading) return;
    const read = () => this.call<LoadedPreferences>("load_preferences");
    // the window's read started at load; a failed one is asked again, so its failure is reported as any call's
    const early = this.call === coreCall ? takeEarlyRead<LoadedPreferences>("preferences") : undefined;
    this.reading = early ? early.catch(read) : read();
    this.reading.catch(() => {}); // answered where `initialize` waits for it
  }

  /** The one load; later calls get the same promise. */
  initialize(): Promise<void> {
    if (!this.loading) this.loading = this.load();
    return this.loading;
  }

  get isReadOnly(): boolean {
    return this.readOnly;
  }

  get preferencesPath(): string | undefined {
    return this.filePath;
  }

  getLayers(): PreferenceLayers {
    return copyLayers(this.layers);
  }

  getLoadIssues(): LoadIssue[] {
    return this.loadIssues.map((i) => ({ ...i }));
  }

  getWorkspaceId(): string {
    return this.workspaceId;
  }

  getActiveConnectionId(): string | null {
    return this.activeConnectionId;
  }

  getVersion(): number {
    return this.version;
  }

  /** The effective value; the second argument may be a connection id (null: none) or options. */
  get(id: string, options?: GetOptions | string | null): unknown {
    const o: GetOptions = typeof options === "string" || options === null ? { connectionId: options } : (options ?? {});
    if (!this.registry.has(id) && !this.reportedUnknown.has(id)) {
      this.reportedUnknown.add(id);
      this.log.warn(`[Tazlo IDE] Unknown preference requested: ${id}`);
    }
    const layers = o.layers ?? this.layers;
    const scope = o.scope ?? "connection";
    const connectionId = "connectionId" in o ? o.connectionId : this.activeConnectionId;
    if (scope === "connection" && connectionId) {
      const layer = layers.connections[baseConnectionId(connectionId)];
      if (layer && id in layer) return layer[id];
    }
    if (scope !== "user") {
      const layer = layers.workspaces[o.workspaceId ?? this.workspaceId];
      if (layer && id in layer) return layer[id];
    }
    if (id in layers.user) return layers.user[id];
    return this.registry.defaultOf(id);
  }

  /** A getter bound to a connection id (null: none) or to read options. */
  getter(options?: GetOptions | string | null): PreferenceGetter {
    return (id) => this.get(id, options);
  }

  getValueSource(id: string, connectionId: string | null = this.activeConnectionId): ValueSource {
    if (connectionId) {
      const layer = this.layers.connections[baseConnectionId(connectionId)];
      if (layer && id in layer) return "connection";
    }
    const ws = this.layers.workspaces[this.workspaceId];
    if (ws && id in ws) return "workspace";
    if (id in this.layers.user) return "user";
    return "default";
  }

  setActiveConnection(id: string | null | undefined): void {
    const next = id ?? null;
    if (next === this.activeConnectionId) return;
    this.activeConnectionId = next;
    this.notify();
  }

  /**
   * Stores values (undefined or null removes an id) in the user layer or in a
   * workspace or connection layer; "workspace" and "connection" alone mean the
   * current workspace and the active connection. Throws when refused; the
   * promise settles when the file is saved.
   */
  set(values: Values, target: Target | Scope = { scope: "user" }): Promise<void> {
    const t = this.resolveTarget(target);
    const next = copyLayers(this.layers);
    const layer = this.layerOf(next, t, true)!;
    for (const [id, value] of Object.entries(values)) {
      if (value === undefined || value === null) delete layer[id];
      else layer[id] = copyValue(value);
    }
    const result = this.commit(next);
    if (!result.ok) throw new Error(result.issues.map((i) => `${i.id}: ${i.message}`).join("\n"));
    return result.saved;
  }

  reset(ids: string[], target: Target | Scope = { scope: "user" }): Promise<void> {
    return this.set(Object.fromEntries(ids.map((id) => [id, undefined])), target);
  }

  commit(layers: PreferenceLayers): CommitResult {
    const next = this.normalize(copyLayers(layers));
    const issues = this.validateLayers(next);
    if (issues.length > 0) return { ok: false, issues };
    this.layers = next;
    this.loadIssues = [];
    this.notify();
    return { ok: true, saved: this.save() };
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Removes user values equal to their defaults and empty workspace and connection entries. */
  normalize(layers: PreferenceLayers): PreferenceLayers {
    for (const [id, value] of Object.entries(layers.user)) {
      if (this.registry.has(id) && valuesEqual(value, this.registry.defaultOf(id))) delete layers.user[id];
    }
    for (const group of ["workspaces", "connections"] as const) {
      for (const [key, layer] of Object.entries(layers[group])) if (Object.keys(layer).length === 0) delete layers[group][key];
    }
    return layers;
  }

  validateLayers(layers: PreferenceLayers): LoadIssue[] {
    const issues: LoadIssue[] = [];
    const check = (values: Values, scope: Scope, key: string | undefined, get: PreferenceGetter) => {
      for (const [id, value] of Object.entries(values)) {
        const push = (message: string) => issues.push({ id, scope, ...(key !== undefined ? { scopeKey: key } : {}), message });
        const def = this.registry.definition(id);
        if (!def) push("Unknown preference.");
        else if (!this.registry.scopeAllowed(def, scope)) push(`This preference cannot be set for a ${scope}.`);
        else {
          const message = this.registry.validate(def, value, get);
          if (message !== undefined) push(message);
        }
      }
    };
    check(layers.user, "user", undefined, this.getter({ layers, scope: "user" }));
    for (const [key, values] of Object.entries(layers.workspaces))
      check(values, "workspace", key, this.getter({ layers, connectionId: null, workspaceId: key }));
    for (const [key, values] of Object.entries(layers.connections))
      check(values, "connection", key, this.getter({ layers, connectionId: key }));
    return issues;
  }

  /** The file text of the current state. */
  fileText(): string {
    const doc: Record<string, unknown> = { schemaVersion: SCHEMA_VERSION, ...copyLayers(this.layers) };
    if (hasValues(this.unknown)) doc.unknown = copyLayers(this.unknown);
    return JSON.stringify(doc, null, 2);
  }

  /** Queues a save of the state of this moment; skipped while read-only. */
  save(): Promise<void> {
    if (this.readOnly) return Promise.resolve();
    const content = this.fileText();
    const saved = this.saveQueue.then(() => this.call("save_preferences", { content })).then(() => undefined);
    saved.catch((e) => this.log.error("[Tazlo IDE] Could not save preferences", e));
    this.saveQueue = saved.catch(() => undefined); // the caller of save() is told; the queue only keeps the writes in order
    return saved;
  }

  /** The export of the stored layers, or of `options.layers` (a draft). */
  exportSettings(groups: string[], options: TransferOptions & { now?: Date; layers?: PreferenceLayers } = {}): string {
    const chosen = this.idsOfGroups(groups);
    const from = options.layers ?? this.layers;
    const pick = (values: Values): Values => {
      const out: Values = {};
      for (const [id, v] of Object.entries(values)) if (chosen.has(id) && !looksSecret(id)) out[id] = copyValue(v);
      return out;
    };
    const pickAll = (entries: Record<string, Values>, include: boolean | undefined) => {
      const out: Record<string, Values> = {};
      if (!include) return out;
      for (const [key, values] of Object.entries(entries)) {
        const picked = pick(values);
        if (Object.keys(picked).length) out[key] = picked;
      }
      return out;
    };
    const doc = {
      format: "tazlo-preferences",
      schemaVersion: SCHEMA_VERSION,
      exportedAt: (options.now ?? new Date()).toISOString(),
      groups: [...groups],
      user: pick(from.user),
      workspaces: pickAll(from.workspaces, options.includeWorkspace),
      connections: pickAll(from.connections, options.includeConnections),
    };
    return JSON.stringify(doc, null, 2);
  }

  /** Merges an export into a copy of the given layers; it does not commit. */
  importSettings(text: string, groups: string[], current: PreferenceLayers, options: TransferOptions = {}): ImportResult {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new Error("The file is not valid JSON.");
    }
    if (!isPlainObject(parsed) || ("format" in parsed && parsed.format !== "tazlo-preferences"))
      throw new Error("The file does not contain Tazlo IDE preferences.");
    const split = splitLayers(migrate(parsed, (m) => this.log.warn(m)), this.registry);
    const chosen = this.idsOfGroups(groups);
    const layers = copyLayers(current);
    let imported = 0;
    const apply = (from: Values, into: Values) => {
      for (const [id, v] of Object.entries(from)) {
        if (!chosen.has(id)) continue;
        into[id] = copyValue(v);
        imported++;
      }
    };
    apply(split.layers.user, layers.user);
    for (const [group, include] of [["workspaces", options.includeWorkspace], ["connections", options.includeConnections]] as const) {
      if (!include) continue;
      for (const [key, values] of Object.entries(split.layers[group])) apply(values, (layers[group][key] ??= {}));
    }
    return { layers: this.normalize(layers), imported, issues: split.issues.filter((i) => chosen.has(i.id)) };
  }

  private idsOfGroups(groups: string[]): Set<string> {
    const pages = EXPORT_GROUPS.filter(([id]) => groups.includes(id)).flatMap(([, , p]) => p);
    const covers = (page: string) => pages.some((p) => (p.endsWith(".") ? page.startsWith(p) : page === p));
    return new Set(this.registry.definitions.filter((d) => covers(d.page)).map((d) => d.id));
  }

  private resolveTarget(target: Target | Scope): Target {
    if (typeof target !== "string") {
      return target.scope === "connection" ? { scope: "connection", key: baseConnectionId(target.key) } : target;
    }
    if (target === "user") return { scope: "user" };
    if (target === "workspace") return { scope: "workspace", key: this.workspaceId };
    if (!this.activeConnectionId) throw new Error("No connection is active.");
    return { scope: "connection", key: baseConnectionId(this.activeConnectionId) };
  }

  private layerOf(layers: PreferenceLayers, target: Target, create: boolean): Values | undefined {
    if (target.scope === "user") return layers.user;
    const group = target.scope === "workspace" ? layers.workspaces : layers.connections;
    if (!group[target.key] && create) group[target.key] = {};
    return group[target.key];
  }

  private notify(): void {
    this.version++;
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (e) {
        this.log.error("[Tazlo IDE] Preference listener failed", e);
      }
    }
  }

  private async load(): Promise<void> {
    let loaded: LoadedPreferences;
    try {
      loaded = await (this.reading ?? this.call<LoadedPreferences>("load_preferences"));
    } catch {
      this.log.warn("[Tazlo IDE] Could not read preferences; using defaults.");
      this.readOnly = true;
      this.notify();
      return;
    }
    this.filePath = loaded.path;
    const text = loaded.content;
    if (text === null || text === undefined || text.trim() === "") {
      this.notify();
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (!isPlainObject(parsed)) {
      let copy: string | undefined;
      try {
        copy = await this.call<string>("backup_preferences", { content: text });
      } catch {
        copy = undefined;
      }
      let message = "The preferences file is not valid JSON and was reset to defaults.";
      if (copy) message += ` A copy was kept at ${copy}.`;
      else {
        // Without a copy the file on disk is the user's only one: never overwrite it.
        this.readOnly = true;
        message += " No copy could be kept, so the file is left as it is and changes last for this session only.";
      }
      this.loadIssues = [{ id: "preferences.json", scope: "user", message }];
      this.log.warn("[Tazlo IDE] preferences.json is not valid JSON.");
      this.notify();
      return;
    }
    const version = fileVersion(parsed);
    const split = splitLayers(migrate(parsed, (m) => this.log.warn(m)), this.registry);
    this.layers = split.layers;
    this.unknown = split.unknown;
    const name = this.layers.user["general.startup.workspace"];
    this.workspaceId = (typeof name === "string" ? name.trim() : "") || "default";
    const issues = split.issues;
    if (issues.length > 0) this.log.warn("[Tazlo IDE] Invalid preferences were reset to their defaults:", issues);
    if (version > SCHEMA_VERSION) {
      this.readOnly = true;
      issues.push({
        id: "preferences.json",
        scope: "user",
        message: "The preferences file was written by a newer version of Tazlo IDE. Changes are applied for this session only.",
      });
    }
    this.loadIssues = issues;
    if (!this.readOnly && (version !== SCHEMA_VERSION || issues.length > 0)) this.save().catch(() => undefined); // the file keeps its older form and is brought up to date again at the next start
    this.notify();
  }
}
