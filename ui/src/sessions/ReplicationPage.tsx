// The Replication page: this server's role, its standbys and its slots.
import { useEffect } from "react";
import { RefreshCw } from "lucide-react";
import { create } from "zustand";
import type { Connection } from "../connection/model";
import { bytes, duration, reader, type QueryRows } from "./model";
import { splitStatements } from "./sql";
import { runQuery } from "./store";
import { largeInactiveSlots, REPLICATION_SQL, resultHead } from "./vacuum";

interface ReplicationState {
  replication: { role: QueryRows; standbys: QueryRows; slots: QueryRows } | null;
  replicationError: string | null;
  loading: boolean;
}

export const useReplication = create<ReplicationState>(() => ({ replication: null, replicationError: null, loading: false }));

export async function readReplication(c: Connection): Promise<void> {
  if (useReplication.getState().loading) return;
  useReplication.setState({ loading: true });
  try {
    const [role, standbys, slots] = splitStatements(REPLICATION_SQL);
    const r = await runQuery(c, role);
    const s = await runQuery(c, standbys);
    const l = await runQuery(c, slots);
    useReplication.setState({ replication: { role: r, standbys: s, slots: l }, replicationError: null, loading: false });
  } catch (e) {
    useReplication.setState({ replicationError: e instanceof Error ? e.message : String(e), loading: false });
  }
}

export function cellText(column: string, raw: string): string {
  if (raw === "") return "";
  if (column.endsWith("_bytes")) return bytes(Number(raw));
  if (column.endsWith("_seconds")) {
    const s = Number(raw);
    return s < 1 ? `${Math.round(s * 1000)} ms` : duration(s);
  }
  return raw;
}

function Result({ r, empty, flagged }: { r: QueryRows; empty: string; flagged?: number[] }) {
  const g = reader(r);
  if (!r.rows.length) return <div className="tazlo-sm-note">{empty}</div>;
  return (
    <table className="tazlo-sm-compact">
      <thead>
        <tr>{r.columns.map((c) => <th key={c}>{resultHead(c)}</th>)}</tr>
      </thead>
      <tbody>
        {r.rows.map((_, i) => (
          <tr key={i} className={flagged?.includes(i) ? "waiting" : ""}>
            {r.columns.map((c) => <td key={c} title={g(i, c)} className={/_(bytes|seconds)$/.test(c) ? "num" : ""}>{cellText(c, g(i, c))}</td>)}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function ReplicationPage({ c }: { c: Connection }) {
  const st = useReplication();
  useEffect(() => void readReplication(c), [c]);
  const rep = st.replication;
  const g = rep ? reader(rep.role) : null;
  const standby = g?.(0, "role") === "standby";
  const large = rep ? largeInactiveSlots(rep.slots) : [];
  const host = g?.(0, "primary_host") ?? "";
  return (
    <div className="tazlo-sm-page" data-page-body="replication">
      <div className="tazlo-sm-toolbar">
        <button type="button" className="tazlo-button" data-action="refresh" title="Refresh" disabled={st.loading} onClick={() => void readReplication(c)}>
          <RefreshCw size={14} className={st.loading ? "tazlo-spin" : ""} /> Refresh
        </button>
      </div>
      {st.replicationError ? (
        <div className="tazlo-sm-error" role="alert">{st.replicationError}</div>
      ) : !rep ? (
        <div className="tazlo-sm-note">Loading…</div>
      ) : (
        <div className="tazlo-sm-replication">
          <div className="tazlo-sm-summary">
            <span>This server is a <strong>{standby ? "standby" : "primary"}</strong></span>
            {standby ? (
              <span title="Time since the last transaction replayed from the primary. It also grows while the primary has nothing to send.">
                {`Replay delay ${duration(g!(0, "replay_delay_seconds") === "" ? null : Number(g!(0, "replay_delay_seconds"))) || "unknown"}`}
              </span>
            ) : null}
            {standby && host ? <span>{`Primary ${host} (${g!(0, "receiver_status") || "not streaming"})`}</span> : null}
            {large.length ? (
              <span className="danger" title="An inactive replication slot keeps WAL on this server until its consumer comes back or the slot is dropped; it can fill the disk.">
                {`${large.length} inactive ${large.length === 1 ? "slot" : "slots"} keeping more than 1 GB of WAL`}
              </span>
            ) : null}
          </div>
          <h4>Standbys streaming from this server</h4>
          <Result r={rep.standbys} empty="None (or you need pg_monitor to see them)." />
          <h4>Replication slots</h4>
          <Result r={rep.slots} empty="None." flagged={large} />
        </div>
      )}
    </div>
  );
}
