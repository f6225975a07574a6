// Apply of the General tab: one statement per changed field, the rename last,
// and the runners that carry them out at once or in a preview transaction.
import type { Connection } from "../../connection/model";
import type { FieldDef, PageRef, Row } from "./model";
import { renameStatement } from "./pages";

export function changedStatements(group: string, o: PageRef, fields: FieldDef[], loaded: Row, drafts: Record<string, string>): string[] {
  const out: string[] = [];
  let rename: string | null = null;
  for (const f of fields) {
    if (!(f.key in drafts) || drafts[f.key] === (loaded[f.key] ?? "")) continue;
    const value = drafts[f.key];
    if (f.rename) {
      if (!value.trim()) continue;
      rename = renameStatement(group, o, value.trim(), loaded.TABLE_NAME || o.signature || null);
      if (!rename && f.edit) rename = f.edit.statement(o, value, loaded);
      continue;
    }
    if (f.edit) out.push(f.edit.statement(o, value, loaded));
  }
  if (rename) out.push(rename);
  return out.filter((s) => s.trim());
}

const trimmed = (s: string) => s.trim().replace(/;+\s*$/, "");

/** The statements as one request: each without trailing semicolons, then ";" and a line break. */
export function joined(statements: string[]): string {
  return statements.map((s) => `${trimmed(s)};\n`).join("");
}

export interface RunnerDeps {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
}

interface Answer {
  results: { columns?: string[]; rows?: (string | null)[][]; message?: string | null; command?: string | null }[];
  transactionOpen?: boolean;
}

const firstLine = (e: unknown) => (e instanceof Error ? e.message : String(e));
let counter = 0;
export const previewSessionId = (now = Date.now()) => `preview-${now.toString(36)}-${++counter}`;

export const TRANSACTION_WORDS = /^\s*(begin|commit|rollback|abort|end|start\s+transaction|savepoint|release|prepare\s+transaction|commit\s+prepared|rollback\s+prepared)\b/i;

/** Open previews by connection, rolled back before their connection's sessions are closed. */
const open = new Map<string, Set<Preview>>();

export async function rollBackPreviews(connectionId?: string): Promise<void> {
  const all = [...open.entries()].filter(([id]) => !connectionId || id === connectionId).flatMap(([, set]) => [...set]);
  await Promise.all(all.map((p) => p.close(false).catch(() => {}))); // the preview session may be closed already
}

/** A transaction of its own on a worksheet session, kept open until Commit or Roll back. */
export class Preview {
  readonly sessionId = previewSessionId();
  /** False once a statement ended the transaction: Roll back can no longer undo. */
  intact = true;
  private closed = false;

  constructor(private deps: RunnerDeps, readonly connection: Connection) {}

  private async exec(sql: string, maxRows = 50): Promise<Answer> {
    const answer = await this.deps.call<Answer>("execute_query", { connection: this.connection, sql, binds: {}, maxRows, sessionId: this.sessionId });
    if (answer.transactionOpen === false) this.intact = false;
    return answer;
  }

  /** Runs BEGIN and the statements; answers the problem text, or null when all ran. */
  async start(statements: string[]): Promise<string | null> {
    let set = open.get(this.connection.id);
    if (!set) open.set(this.connection.id, (set = new Set()));
    set.add(this);
    try {
      await this.exec("BEGIN");
    } catch (e) {
      await this.close(false);
      return firstLine(e);
    }
    for (let i = 0; i < statements.length; i++) {
      const prefix = statements.length > 1 ? `Statement ${i + 1}: ` : "";
      try {
        await this.exec(`${trimmed(statements[i])};`);
      } catch (e) {
        await this.close(false);
        return `${prefix}${firstLine(e)}\n\nNothing was kept: the transaction was rolled back.`;
      }
      if (!this.intact) return `Statement ${i + 1} ended the transaction: Roll back can no longer undo what ran before it.`;
    }
    return null;
  }

  /** The test field: a statement inside the transaction; at most 50 rows. */
  async test(sql: string): Promise<{ columns: string[]; rows: (string | null)[][]; text: string }> {
    if (this.closed) throw new Error("The preview transaction has ended.");
    if (TRANSACTION_WORDS.test(sql)) throw new Error("Transaction control is not allowed here: use Commit or Roll back.");
    const answer = await this.exec(sql, 50);
    const last = answer.results[answer.results.length - 1];
    const rows = last?.rows ?? [];
    const columns = last?.columns ?? [];
    const text = columns.length ? (rows.length ? `${rows.length} row${rows.length === 1 ? "" : "s"}` : "No rows.") : last?.message || last?.command || "Done.";
    return { columns, rows, text };
  }

  async close(commit: boolean): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    open.get(this.connection.id)?.delete(this);
    await this.deps.call("close_worksheet_session", { sessionId: this.sessionId, commit });
  }
}
