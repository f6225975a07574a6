// What the Privileges window needs of the shell, set once at start-up.
import { create } from "zustand";
import type { Connection } from "../../connection/model";
import type { GuardOptions } from "../../shell/services/protection";

export interface PrivilegesServices {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  guard(c: Connection, sql: string, options: GuardOptions): Promise<boolean>;
  confirm(o: { message: string; confirmText: string; cancelText?: string }): Promise<boolean>;
  openSqlWindow(o: { text: string; title: string }): void;
  /** Runs the statements in a preview transaction and commits it; the problem text, or null. */
  runCommitted(c: Connection, statements: string[]): Promise<string | null>;
}

export const usePrivilegesServices = create<{ services: PrivilegesServices | null }>(() => ({ services: null }));

/** What a Privileges window shows, kept by window id while other windows are in front. */
export interface WindowView {
  tab: "matrix" | "defaults";
  schema: string;
  grantee: string;
  filter: string;
  /** The schemas and roles last read, so a window shown again draws them at once while they are read again. */
  lists: PrivilegeLists | null;
}

export interface PrivilegeLists {
  /** The connection they were read from. */
  connection: string;
  schemas: string[];
  roles: string[];
  user: string;
}

export const useWindowViews = create<{ views: Record<string, WindowView> }>(() => ({ views: {} }));

export const DEFAULT_VIEW: WindowView = { tab: "matrix", schema: "", grantee: "PUBLIC", filter: "", lists: null };

export function setView(id: string, change: Partial<WindowView>): void {
  useWindowViews.setState((s) => ({ views: { ...s.views, [id]: { ...(s.views[id] ?? DEFAULT_VIEW), ...change } } }));
}

export function forgetView(id: string): void {
  useWindowViews.setState((s) => {
    const views = { ...s.views };
    delete views[id];
    return { views };
  });
}
