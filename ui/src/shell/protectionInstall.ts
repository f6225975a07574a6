// Puts production protection behind the shell's hooks: the guard that
// features call before they run SQL, and the read-only frame that statement
// commands of locked connections are sent with.
import { addArgumentFilter, call } from "../commands/client";
import type { Connection } from "../connection/model";
import { choose, confirm } from "./services/dialogs";
import { extendShell } from "./services/extensions";
import { setStatus } from "./services/messages";
import { prefs } from "./services/prefs";
import {
  guardStatement,
  guardWrite,
  mustRunReadOnly,
  unlockAfterRefusal,
  withReadOnlyFrame,
  withUnlock,
  type GuardDeps,
  type GuardOptions,
  type WriteGuardOptions,
} from "./services/protection";
import type { StatementFacts } from "./services/statementKind";
import { unlockStore } from "./shellStore";

const pref = (key: string, connectionId?: string | null) => prefs().get(key, connectionId);

export function guardDeps(): GuardDeps {
  return {
    classify: (sql) => call<StatementFacts[]>("classify_statements", { sql }),
    pref,
    confirm,
    choose,
    setStatus,
    unlocks: unlockStore,
    recordUnlock: async (c) => (await call<{ unlock: string }>("protection_unlock", { connection: c })).unlock,
    checkReads: (c, sql) => call<{ allowed: boolean; reason: string }[]>("check_read_only", { connection: c, sql }),
  };
}

/** The one question before a feature writes other than by a SQL statement. */
export function productionWriteGuard(c: Connection, options: WriteGuardOptions): Promise<boolean> {
  return guardWrite(guardDeps(), c, options);
}

export function productionGuard(c: Connection, sql: string, options: GuardOptions): Promise<boolean> {
  return guardStatement(guardDeps(), c, sql, options);
}

export function unlockAfterServerRefusal(c: Connection, sql: string, error: string, options: GuardOptions): Promise<boolean> {
  return unlockAfterRefusal(guardDeps(), c, sql, error, options);
}

let installed: (() => void) | null = null;

export function installProtection(): () => void {
  if (installed) return installed;
  extendShell({ guard: productionGuard, unlockAfterRefusal: unlockAfterServerRefusal }, "production protection");
  const off = addArgumentFilter((command, args) =>
    withUnlock(withReadOnlyFrame(command, args, (c) => mustRunReadOnly(pref, unlockStore, c)), unlockStore),
  );
  installed = () => {
    off();
    installed = null;
  };
  return installed;
}
