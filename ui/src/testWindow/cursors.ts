// The refcursors a tested routine hands back: each output or return value
// that names an open cursor is read in the call's own transaction, on the
// window's session, up to a limit.
import { record, type Cursor, type Generated, type RunOutcome, type Target, type TestResult } from "./script";

/** The most rows read from one cursor. */
export const CURSOR_ROWS = 1000;

/** The cursors a run handed back open: each refcursor output and a refcursor return value, by key, with the name the server gave them. */
export function openedCursors(t: Target | null, res: Pick<TestResult, "outValues" | "returnValue">): { key: string; name: string }[] {
  if (!t) return [];
  const out = t.parameters.filter((p) => p.cursor && (p.mode === "OUT" || p.mode === "IN OUT"))
    .flatMap((p) => (res.outValues[p.name] ? [{ key: p.name, name: res.outValues[p.name]! }] : []));
  if (t.kind === "FUNCTION" && t.returnCursor && res.returnValue) out.push({ key: "@result", name: res.returnValue });
  return out;
}

/** Whether a call of the target can hand back a cursor. */
export const mayOpenCursors = (t: Target | null) =>
  !!t && ((t.kind === "FUNCTION" && t.returnCursor) || t.parameters.some((p) => p.cursor && (p.mode === "OUT" || p.mode === "IN OUT")));

/** Reads a cursor's rows, one more than are kept to tell that there were more; the name is always quoted. */
export const fetchSql = (name: string) => `fetch forward ${CURSOR_ROWS + 1} from "${name.replace(/"/g, '""')}"`;

/** A cursor's rows from its fetch, or why there are none; a cursor gone with the call's transaction says so. */
export function cursorOf(o: Pick<RunOutcome, "result" | "error">, transactionEnded: boolean): Cursor {
  if (o.error) {
    const gone = transactionEnded && /34000|does not exist/.test(o.error.message);
    return {
      columns: [], rows: [], truncated: false,
      error: gone ? `${o.error.message}\nThe cursor closed when the call's transaction ended, before its rows could be read.` : o.error.message,
    };
  }
  const r = o.result;
  if (!r) return { columns: [], rows: [], truncated: false, error: "The cursor gave no rows back." };
  const rows = r.rows.slice(0, CURSOR_ROWS).map((row, ri) => row.map((v, c) => (v === null || r.nulls?.[ri]?.includes(c) ? null : v)));
  return { columns: r.columns, rows, truncated: r.rows.length > CURSOR_ROWS || !!r.hasNextPage };
}

export type CursorExec = (sql: string, options: Record<string, unknown>) => Promise<Pick<RunOutcome, "result" | "error">>;

/** The rows of each cursor the call's outcome names, keyed as the result keeps them. */
export async function readCursors(exec: CursorExec, t: Target | null, g: Generated, o: RunOutcome): Promise<TestResult["cursors"]> {
  const out: TestResult["cursors"] = {};
  for (const c of openedCursors(t, record(o, g, t, [], "run", 0))) {
    const fetched = await exec(fetchSql(c.name), { pageSize: CURSOR_ROWS + 1 })
      .catch((e: unknown) => ({ result: null, error: { message: e instanceof Error ? e.message : String(e) } }));
    out[c.key] = cursorOf(fetched, !o.transactionOpen);
  }
  return out;
}
