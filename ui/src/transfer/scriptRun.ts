// Running a file of SQL statements on a session of its own: the refusal of
// what only psql can run, the items, the statement loop with its progress and
// the closing commit rule. Kept apart from the window so it runs on a
// recording client in tests.
import { tokenizeSql } from "../code/lexer";
import { parseScript, type ScriptItem } from "../worksheet/script/parse";

export interface ScriptOptions {
  stopOnError: boolean;
  commitAtEnd: boolean;
}

/** The first line that only psql could run, with its number, or null. */
export function psqlOnlyLine(text: string): { line: number; text: string } | null {
  const tokens = tokenizeSql(text);
  let line = 1;
  let lineStart = true;
  let depth = 0;
  const lineText = (start: number) => text.slice(start, text.indexOf("\n", start) < 0 ? text.length : text.indexOf("\n", start)).trim();
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.type === "bodyOpen") depth++;
    else if (t.type === "bodyClose") depth = Math.max(0, depth - 1);
    if (t.type === "newline") {
      line++;
      lineStart = true;
      continue;
    }
    if (t.type === "whitespace") continue;
    if (lineStart && depth === 0 && t.text.startsWith("\\") && !["string", "quotedIdentifier", "lineComment", "blockComment"].includes(t.type)) {
      const shown = lineText(t.start);
      // pg_dump writes these two around a plain dump and they change nothing here;
      // "\." ends the rows of a COPY FROM stdin, which is refused on its own line
      if (!/^\\(un)?restrict\b/.test(shown) && shown !== "\\.") return { line, text: shown };
    }
    lineStart = false;
    // strings and comments may span lines
    line += (t.text.match(/\n/g) ?? []).length;
    if (t.type === "lineComment") lineStart = false;
  }
  return null;
}

/** The statement of a COPY that reads rows from the script itself, or null. */
function copyFromStdin(sql: string): boolean {
  return /^\s*copy\b[\s\S]*\bfrom\s+stdin\b/i.test(sql.replace(/--[^\n]*\n/g, "\n"));
}

export const RESTORE_HINT = "Run it with Tools › Restore… (psql), which understands it.";

/** The script's items, or the refusal of a line only psql runs. */
export function scriptItems(text: string): { items: ScriptItem[] } | { refusal: string } {
  const normal = text.replace(/\r\n?/g, "\n");
  const psql = psqlOnlyLine(normal);
  if (psql) return { refusal: `Line ${psql.line} holds the psql command ${psql.text}: nothing was run. ${RESTORE_HINT}` };
  const items = parseScript(normal).filter((i) => !(i.kind === "command" && /^\\(un)?restrict\b/.test(i.raw.trim())));
  const stdin = items.find((i) => i.kind === "sql" && copyFromStdin(i.text));
  if (stdin) return { refusal: `Line ${stdin.line} holds COPY … FROM stdin, whose rows only psql can send: nothing was run. ${RESTORE_HINT}` };
  return { items };
}

export interface StatementOutcome {
  error: { message: string } | null;
  connectionLost?: boolean;
}

export interface ScriptDeps {
  execute(sql: string): Promise<StatementOutcome>;
  close(commit: boolean): Promise<void>;
  cancelled(): boolean;
  progress(p: { done: number; total: number; errors: number }): void;
  log(line: string): void;
}

export interface ScriptResult {
  done: number;
  total: number;
  errors: number;
  passedOver: number;
  stoppedAtError: boolean;
  cancelled: boolean;
  committed: boolean;
  /** The run ended by an exception or a lost session. */
  failure?: string;
}

/** Runs the items in order; the session is closed with commit only after a clean run. */
export async function runScriptItems(items: ScriptItem[], options: ScriptOptions, deps: ScriptDeps): Promise<ScriptResult> {
  const total = items.filter((i) => i.kind === "sql").length;
  const r: ScriptResult = { done: 0, total, errors: 0, passedOver: 0, stoppedAtError: false, cancelled: false, committed: false };
  try {
    for (const item of items) {
      if (deps.cancelled()) {
        r.cancelled = true;
        break;
      }
      if (item.kind === "command") {
        if (item.command === "prompt") deps.log(item.args);
        else if (item.command !== "set" && item.command !== "remark") r.passedOver++;
        continue;
      }
      const o = await deps.execute(item.text);
      r.done++;
      if (o.connectionLost) {
        r.failure = o.error?.message ?? "The connection to the server was lost.";
        deps.log(`Line ${item.line}: ${r.failure}`);
        break;
      }
      if (o.error) {
        r.errors++;
        deps.log(`Line ${item.line}: ${o.error.message}`);
        if (options.stopOnError) {
          r.stoppedAtError = true;
          break;
        }
      }
      if (r.done % 50 === 0 || r.done === total) deps.progress({ done: r.done, total, errors: r.errors });
    }
  } catch (e) {
    r.failure = e instanceof Error ? e.message : String(e);
  }
  r.committed = options.commitAtEnd && !r.stoppedAtError && !r.cancelled && !r.failure;
  try {
    await deps.close(r.committed);
  } catch {
    // a close that fails leaves nothing committed
    r.committed = false;
  }
  deps.progress({ done: r.done, total, errors: r.errors });
  if (r.passedOver) deps.log(`${r.passedOver} SQL*Plus ${r.passedOver === 1 ? "command" : "commands"} passed over (not needed in Tazlo IDE).`);
  return r;
}

function countText(n: number, word: string): string {
  return `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
}

/** The job display's end state and closing log line. */
export function scriptEnd(r: ScriptResult, options: ScriptOptions): { state: string; line: string } {
  if (r.failure) return { state: "Failed", line: `${countText(r.total, "statement")} in the script; not committed: rolled back to its last COMMIT.` };
  const stopped = r.cancelled || (options.stopOnError && r.errors > 0);
  const state = r.cancelled ? "Stopped" : stopped ? "Stopped at an error" : r.errors ? `Completed with ${countText(r.errors, "error")}` : "Completed";
  const how = stopped ? "rolled back to its last COMMIT" : options.commitAtEnd ? "committed" : "not committed: rolled back to its last COMMIT";
  return { state, line: `${countText(r.total, "statement")} in the script; ${how}.` };
}
