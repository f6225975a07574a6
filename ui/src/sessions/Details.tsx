// The details of the selected process: its statement, its details with the
// head of its wait chain, its locks and its progress.
import { useEffect, useState } from "react";
import type { Connection } from "../connection/model";
import { openSqlWindow } from "../shell/services/windowManager";
import { copyText } from "../shell/services/desktop";
import { setStatus } from "../shell/services/messages";
import { blamed, clientText, describe, duration, percent, reader, userText, waitChainHeads, waitText, type QueryRows, type SessionRecord } from "./model";
import { LOCKS_SQL, PROGRESS_SQL, splitStatements } from "./sql";
import { runQuery, useSessions } from "./store";

function heading(name: string): string {
  const t = name.replace(/_/g, " ").toLowerCase();
  return t.charAt(0).toUpperCase() + t.slice(1);
}

function ResultTable({ r, extra }: { r: QueryRows; extra?: { head: string; value(row: number): string } }) {
  const get = reader(r);
  return (
    <table className="tazlo-sm-compact">
      <thead>
        <tr>
          {r.columns.map((c) => <th key={c}>{heading(c)}</th>)}
          {extra ? <th>{extra.head}</th> : null}
        </tr>
      </thead>
      <tbody>
        {r.rows.map((_, i) => (
          <tr key={i}>
            {r.columns.map((c) => <td key={c}>{get(i, c)}</td>)}
            {extra ? <td>{extra.value(i)}</td> : null}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Locks({ c, s }: { c: Connection; s: SessionRecord }) {
  const [state, setState] = useState<{ r?: QueryRows; error?: string } | null>(null);
  useEffect(() => {
    let live = true;
    setState(null);
    runQuery(c, LOCKS_SQL, { PID: String(s.pid) }).then(
      (r) => live && setState({ r }),
      (e) => live && setState({ error: e instanceof Error ? e.message : String(e) }),
    );
    return () => void (live = false);
  }, [c, s.pid, s.backendStart]);
  if (!state) return <div className="tazlo-sm-note">Loading…</div>;
  if (state.error) return <div className="tazlo-sm-error" role="alert">{state.error}</div>;
  if (!state.r!.rows.length) return <div className="tazlo-sm-note">The process holds no locks and waits for none.</div>;
  return <ResultTable r={state.r!} />;
}

const COLUMNS = ["operation", "phase", "relation", "done", "total", "unit"];

export async function readProgress(c: Connection, pid: number): Promise<QueryRows> {
  const rows: string[][] = [];
  for (const sql of splitStatements(PROGRESS_SQL)) {
    try {
      const r = await runQuery(c, sql, { PID: String(pid) });
      const get = reader(r);
      r.rows.forEach((_, i) => rows.push(COLUMNS.map((k) => get(i, k))));
    } catch (e) {
      const m = e instanceof Error ? e.message : String(e);
      if (/42P01|does not exist/i.test(m)) continue;
      throw e;
    }
  }
  return { columns: COLUMNS, rows };
}

function Progress({ c, s }: { c: Connection; s: SessionRecord }) {
  const [state, setState] = useState<{ r?: QueryRows; error?: string } | null>(null);
  useEffect(() => {
    let live = true;
    setState(null);
    readProgress(c, s.pid).then(
      (r) => live && setState({ r }),
      (e) => live && setState({ error: e instanceof Error ? e.message : String(e) }),
    );
    return () => void (live = false);
  }, [c, s.pid, s.backendStart]);
  if (!state) return <div className="tazlo-sm-note">Loading…</div>;
  if (state.error) return <div className="tazlo-sm-error" role="alert">{state.error}</div>;
  const r = state.r!;
  if (!r.rows.length) return <div className="tazlo-sm-note">No VACUUM, ANALYZE, CREATE INDEX, CLUSTER, COPY or base backup running in this process.</div>;
  return <ResultTable r={r} extra={{ head: "Percent", value: (i) => percent(r.rows[i][3], r.rows[i][4]) }} />;
}

export function Details({ c, s, all, onTerminate }: { c: Connection; s: SessionRecord; all: SessionRecord[]; onTerminate(pid: number): void }) {
  const tab = useSessions((x) => x.tab);
  const who = userText(s) || s.backendType;
  const title = `PID ${s.pid} · ${who}${s.database ? ` · ${s.database}` : ""}`;
  const tabs = [["sql", "SQL"], ["details", "Details"], ["locks", "Locks"], ["progress", "Progress"]] as const;
  return (
    <div className="tazlo-sm-details" data-pid={s.pid}>
      <div className="tazlo-sm-details-title">{title}</div>
      <div className="tazlo-sm-tabs" role="tablist" aria-label="Process details">
        {tabs.map(([id, label]) => (
          <button key={id} type="button" role="tab" data-tab={id} aria-selected={tab === id} className={tab === id ? "active" : ""} onClick={() => useSessions.setState({ tab: id })}>
            {label}
          </button>
        ))}
      </div>
      <div className="tazlo-sm-tab-body">
        {tab === "sql" ? <SqlTab s={s} /> : tab === "details" ? <DetailsTab s={s} all={all} onTerminate={onTerminate} /> : tab === "locks" ? <Locks c={c} s={s} /> : <Progress c={c} s={s} />}
      </div>
    </div>
  );
}

function SqlTab({ s }: { s: SessionRecord }) {
  const head = s.state === "active" ? "Running statement" : s.state.startsWith("idle") ? "Last statement" : "Statement";
  const age = duration(s.querySeconds);
  const ageText = age ? (s.state === "active" ? ` running for ${age}` : ` started ${age} ago`) : "";
  const usable = s.query !== "" && !s.query.startsWith("<");
  return (
    <div>
      <div className="tazlo-sm-row">
        <strong>{head}</strong>
        <span>{ageText}</span>
        {usable ? (
          <>
            <button type="button" className="tazlo-button" onClick={() => openSqlWindow({ text: s.query, title: `SQL of process ${s.pid}` })}>Open in a SQL Window</button>
            <button type="button" className="tazlo-button" onClick={() => void copyText(s.query).then(() => setStatus("Copied to the clipboard"))}>Copy</button>
          </>
        ) : null}
      </div>
      {s.query === "<insufficient privilege>" ? (
        <div className="tazlo-sm-note">Another role's statement: pg_read_all_stats (or pg_monitor) shows it.</div>
      ) : s.query === "" ? (
        <div className="tazlo-sm-note">None.</div>
      ) : (
        <pre className="tazlo-sm-sql">{s.query}</pre>
      )}
    </div>
  );
}

function DetailsTab({ s, all, onTerminate }: { s: SessionRecord; all: SessionRecord[]; onTerminate(pid: number): void }) {
  const heads = waitChainHeads(s, all);
  let head = "";
  if (heads.length === 1 && !s.blockedBy.includes(heads[0]) && all.some((x) => x.pid === heads[0])) head = describe(heads[0], all);
  else if (heads.length > 1) head = heads.join(", ");
  const blocking = all.filter((x) => x.blockedBy.includes(s.pid)).map((x) => describe(x.pid, all));
  const items: [string, string][] = [
    ["PID / type", `${s.pid} · ${s.backendType}`],
    ["User / database", [s.username, s.database].filter(Boolean).join(" · ")],
    ["Application", s.applicationName],
    ["Client", clientText(s)],
    ["Connected since", s.backendStart],
    ["State", s.state ? `${s.state}${duration(s.stateSeconds) ? ` for ${duration(s.stateSeconds)}` : ""}` : ""],
    ["Transaction open for", duration(s.xactSeconds)],
    ["Waiting for", waitText(s)],
    ["Oldest row version it needs (xmin)", s.backendXmin],
    ["Blocked by", s.blockedBy.map((p) => describe(p, all)).join("; ")],
    ["Head of the wait chain", head],
    ["Blocking", blocking.join("; ")],
  ];
  const blame = blamed(s, all);
  const blameRec = blame !== null ? all.find((x) => x.pid === blame) : undefined;
  return (
    <div>
      <dl className="tazlo-sm-dl">
        {items.filter(([, v]) => v).map(([k, v]) => (
          <div key={k} data-item={k}>
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      {s.state.startsWith("idle in transaction") && (s.xactSeconds ?? 0) >= 60 ? (
        <div className="tazlo-sm-note">A transaction left open holds its locks, and keeps vacuum from removing dead rows newer than its start.</div>
      ) : null}
      {blame !== null ? (
        <button
          type="button"
          className="tazlo-button danger"
          data-action="terminate-blocker"
          title="End the process this one waits for, and roll back its transaction"
          disabled={!!blameRec?.isCurrent}
          onClick={() => onTerminate(blame)}
        >
          {`Terminate the blocking process (${blame})`}
        </button>
      ) : null}
    </div>
  );
}
