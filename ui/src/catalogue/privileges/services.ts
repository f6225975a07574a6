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
