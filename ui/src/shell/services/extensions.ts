// Hooks through which later areas (SQL windows, program units, reports,
// imports, recovery, catalogue, manual, problem reports) take part in what
// the shell does. An absent hook means the area is not there: the shell
// then does the neutral thing (nothing to settle, nothing to restore).
// Each hook has one owner; what several areas answer goes into a named
// registry below, one entry per window kind or job kind.
import type { Connection } from "../../connection/model";
import type { WindowRecord } from "./windowManager";
import type { GuardOptions } from "./protection";
import { NamedRegistry } from "./namedRegistry";

/** Saves a window of one kind (reports, dashboards); false when the save failed. */
export const windowSavers = new NamedRegistry<(windowId: string) => Promise<boolean>>("Window savers");

/** Help topics of window kinds, in front of the manual's own table. */
export const windowHelpTopics = new NamedRegistry<string>("Window help topics");

/** Jobs that write into a connection's tables (script and file imports), by job kind. */
export const importJobs = new NamedRegistry<{ running(connectionId: string): { title: string }[]; stop(connectionId: string): Promise<void> }>("Import jobs");

export interface SqlSettleAnswer {
  ok: boolean;
  /** Windows answered "Don't save". */
  discarded: string[];
}

export interface ShellExtensions {
  /** Program-unit and test windows: stop debugging, compile, save or discard. */
  settleProgramUnits?(verb: string, options: { close: boolean; ids?: string[] }): Promise<boolean>;
  /** Opens a routine in its Program Unit window; answers the window id. */
  openProgramUnit?(ref: { owner: string; name: string; type: string; signature?: string | null }, options?: { line?: number; readOnly?: boolean; reuse?: boolean }): Promise<string>;
  /** Unsaved SQL windows, one prompt per modified window. */
  settleSqlWindows?(windows: WindowRecord[], verb: string): Promise<SqlSettleAnswer>;
  /** Saves a report or dashboard window; false when the save failed. */
  saveReportWindow?(windowId: string, kind: string): Promise<boolean>;
  runningImports?(connectionId: string): { title: string }[];
  /** Rolls back the open preview transactions of a connection before its sessions are closed. */
  rollBackPreviews?(connectionId: string): Promise<void>;
  stopImports?(connectionId: string): Promise<void>;
  /** Puts discarded windows with a file back to their saved text. */
  revertWindow?(windowId: string): void;
  writeRecovery?(): Promise<void>;
  removeSessionMarker?(): Promise<void>;
  /** Whether the previous run left its session marker. */
  previousRunMarker?(): Promise<boolean>;
  /** Resolves when the restore of the last session has run. */
  sessionRestored?(): Promise<void>;
  /** Whether the restore asked the recovery question (which says the last run did not end normally). */
  recoveryOffered?(): Promise<boolean>;
  openProblemReport?(kind: "problem" | "feedback", crashText?: string): void;
  loadObjectGroups?(connection: Connection): Promise<unknown[]>;
  forgetDataDictionary?(connectionId: string): void;
  /** DDL ran on a connection (an object action): the completion metadata may be stale. */
  ddlRan?(connection: Connection): void;
  reloadDataDictionary?(connection: Connection): void;
  /** Loads the connection's data dictionary; settles when the load has ended. */
  loadDataDictionary?(connection: Connection): Promise<void>;
  /** SQL windows that follow the active connection and hold another connection's object code. */
  confirmObjectCodeOnSwitch?(from: Connection, to: Connection): Promise<boolean>;
  resetAdvancedSearch?(): void;
  /** Opens a SQL source file in a window (or activates the window that has it). */
  openSqlFile?(path: string): Promise<void>;
  /** The recent files of File › Recent, newest first. */
  recentFiles?(): { load(): Promise<void>; list(): readonly string[]; subscribe(fn: () => void): () => void };
  revealPanel?(panel: string): void;
  openPreferences?(page?: string): void;
  /** The classification of a connection: label and whether it is protected. */
  classification?(connectionId: string): { label: string; protected: boolean } | null;
  /**
   * The production guard: whether a statement (or a script) may run on a
   * connection; asks the user when the connection's protection says so.
   */
  guard?(connection: Connection, sql: string, options: GuardOptions): Promise<boolean>;
  /**
   * After a statement failed with the core's refusal for a locked read-only
   * connection: offers "Unlock and run"; true when unlocked (run it again).
   */
  unlockAfterRefusal?(connection: Connection, sql: string, error: string, options: GuardOptions): Promise<boolean>;
  /** The feature name when an AI command's feature is turned off. */
  aiFeatureOff?(commandId: string): string | null;
  /** The command bound to a key event in the active keymap, if it may run for the focused element. */
  commandForKey?(event: KeyboardEvent): string | null;
  /** True while an overlay (Preferences, pick list) that owns the keys is open. */
  overlayOpen?(): boolean;
  /** The help topic of a window kind. */
  windowHelpTopic?(kind: string): string | undefined;
  /** The window whose debug session is under way, if any. */
  debuggingWindow?(): string | null;
  /** The label of a command in the command registry. */
  commandLabel?(commandId: string): string | undefined;
  /** An update waiting to be installed at exit. */
  pendingUpdate?(): { install(): Promise<void>; restart(): Promise<void> } | null;
}

// The hooks answered by the registries above belong to the shell itself.
const SHELL = "the shell";
const ext: ShellExtensions = {
  saveReportWindow: (id, kind) => windowSavers.get(kind)?.(id) ?? Promise.resolve(false),
  runningImports: (id) => importJobs.values().flatMap((j) => j.running(id)),
  stopImports: async (id) => {
    await Promise.all(importJobs.values().map((j) => j.stop(id)));
  },
};
const owners = new Map<keyof ShellExtensions, string>([
  ["saveReportWindow", SHELL],
  ["runningImports", SHELL],
  ["stopImports", SHELL],
]);

export function shellExtensions(): ShellExtensions {
  return ext;
}

/** A later area plugs its hooks in; a hook another area already answers is refused. */
export function extendShell(hooks: Partial<ShellExtensions>, owner = "an area"): void {
  const keys = Object.keys(hooks) as (keyof ShellExtensions)[];
  for (const key of keys) {
    const held = owners.get(key);
    if (held) throw new Error(`Shell hooks: "${key}" is already answered by ${held}; ${owner} cannot answer it too.`);
  }
  for (const key of keys) owners.set(key, owner);
  Object.assign(ext, hooks);
}
