// The statement guard: the user's destructive-statement patterns, then the
// application's production protection.
import type { Connection } from "../../connection/model";
import { guardText } from "../../code/sqlText";
import type { WindowDeps } from "./deps";
import { connectionText, schemaText } from "./sessions";

/** The first pattern that matches the statement outside comments and literals; invalid ones are skipped. */
export function destructiveHit(patterns: unknown, sql: string): string | null {
  if (!Array.isArray(patterns) || patterns.length === 0) return null;
  const text = guardText(sql);
  for (const p of patterns) {
    if (typeof p !== "string" || p === "") continue;
    let re: RegExp;
    try {
      re = new RegExp(p, "i");
    } catch {
      continue;
    }
    if (re.test(text)) return p;
  }
  return null;
}

/** With `quiet`, only whether the statement runs without a question: nothing is asked. */
export async function statementGuard(deps: WindowDeps, c: Connection, id: string, sql: string, quiet = false): Promise<boolean> {
  const hit = destructiveHit(deps.pref("security.destructivePatterns", c.id), sql);
  if (hit && quiet) return false;
  if (hit) {
    const rec = deps.store.get(id);
    const ok = await deps.confirm({
      message:
        `This statement matches a destructive-statement pattern (${hit}).\n\nConnection: ${connectionText(deps, c)}\nSchema: ${schemaText(rec, c)}` +
        `\n\n${sql.slice(0, 300).trim()}\n\nRun it?`,
      confirmText: "Run",
      cancelText: "Cancel",
      messageType: "warning",
    });
    if (!ok) return false;
  }
  if (!deps.guard) return true;
  return deps.guard(c, sql, { windowTitle: deps.windowTitle(id), schema: deps.store.get(id)?.schema, ...(quiet ? { quiet } : {}) });
}
