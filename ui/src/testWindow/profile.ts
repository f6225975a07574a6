// The profiler's reading of PostgreSQL's function statistics: two snapshots
// of the transaction's calls and times, and what ran between them.

export interface ProfiledFunction {
  owner: string;
  name: string;
  signature: string;
  type: string;
  calls: number;
  totalMs: number;
  selfMs: number;
}

export interface Profile {
  at: number;
  totalMs: number;
  functions: ProfiledFunction[];
}

export const REFUSAL =
  "Profiling reads PostgreSQL's function statistics, which need track_functions = 'pl'. Your role may not turn it on: ask a superuser to set it for the database (ALTER DATABASE … SET track_functions = 'pl'), or in postgresql.conf.";

export const SNAPSHOT_SQL =
  "select f.funcid::text, n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, f.calls::text, f.total_time::text, f.self_time::text from pg_stat_xact_user_functions f join pg_proc p on p.oid = f.funcid join pg_namespace n on n.oid = p.pronamespace";

type Row = (string | null)[];

/** What ran between the two snapshots, own time first. */
export function difference(before: Row[], after: Row[], at: number): Profile {
  const old = new Map(before.map((r) => [r[0], r]));
  const num = (v: string | null | undefined) => Number(v ?? 0) || 0;
  const functions: ProfiledFunction[] = [];
  for (const r of after) {
    const b = old.get(r[0]);
    const calls = num(r[5]) - num(b?.[5]);
    if (calls <= 0) continue;
    functions.push({
      owner: r[1] ?? "", name: r[2] ?? "", signature: r[3] ?? "", type: r[4] ?? "FUNCTION",
      calls, totalMs: num(r[6]) - num(b?.[6]), selfMs: num(r[7]) - num(b?.[7]),
    });
  }
  functions.sort((a, b) => b.selfMs - a.selfMs);
  return { at, totalMs: functions.reduce((s, f) => s + f.selfMs, 0), functions };
}

export const inUsersTransaction = (texts: string[]) => texts.some((t) => /already a transaction in progress/i.test(t));
