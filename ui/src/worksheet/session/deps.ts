// What the session and run logic needs of the rest of the application,
// passed in so the logic runs the same against the real shell and in tests.
import type { Connection } from "../../connection/model";
import type { ChoiceOptions, ConfirmOptions, PickOptions, PromptOptions } from "../../shell/services/dialogs";
import type { SqlWindowStore } from "../store";
import type { HistoryStore } from "../history/historyStore";

export interface WindowDeps {
  store: SqlWindowStore;
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  pref(key: string, connectionId?: string | null): unknown;
  confirm(options: ConfirmOptions): Promise<boolean>;
  choose(options: ChoiceOptions): Promise<string | null>;
  prompt(options: PromptOptions): Promise<string | null>;
  pick(options: PickOptions): Promise<string | null>;
  notify: { info(t: string): void; success(t: string): void; warning(t: string): void };
  showError(error: unknown): void;
  setStatus(text: string): void;
  windowTitle(windowId: string): string;
  /** The open connection the window works on: its own, else the application's current one. */
  connectionOf(windowId: string): Connection | null;
  /** The label of the connection the window is bound to when that one is not open. */
  unopenedBinding(windowId: string): string | null;
  classification(connectionId: string): { label: string; protected: boolean } | null;
  /** The production-protection guard of the application. */
  guard?(connection: Connection, sql: string, options: { windowTitle: string; schema?: string; quiet?: boolean }): Promise<boolean>;
  /** After the server refused a locked connection's write: true when the user unlocked it (run it again). */
  unlockAfterRefusal?(connection: Connection, sql: string, error: string, options: { windowTitle: string }): Promise<boolean>;
  /** Schema names the catalogue knows for a connection, if any. */
  schemas?(connectionId: string): string[] | null;
  now(): number;
  /** The SQL history that runs are recorded in (none in tests that leave it out). */
  history?(): HistoryStore | null;
}
