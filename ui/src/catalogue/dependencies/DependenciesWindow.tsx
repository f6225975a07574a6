// The Dependencies and References window: what one object uses and what
// uses it, read on the connection the object was found on.
import { useCallback, useEffect, useState } from "react";
import { call } from "../../commands/client";
import type { Connection } from "../../connection/model";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { useWorkspace } from "../../shell/services/windowManager";
import { DependencyList, usedByCaption, usesCaption } from "./DependencyList";
import { openDependency } from "./open";
import { dependencyBinds, dependencyKindOf, dependencyRows, usedByQuery, usesQuery, type DependencyRow, type DependencyTarget } from "./queries";
import "./dependencies.css";

interface Answer { results: { rows?: (string | null)[][] }[] }

/** Both lists of an object; null when its kind has none. */
export async function readDependencies(
  run: (sql: string, binds: Record<string, string>) => Promise<(string | null)[][]>,
  t: DependencyTarget,
): Promise<{ uses: DependencyRow[]; usedBy: DependencyRow[] } | null> {
  const kind = dependencyKindOf(t.type);
  if (!kind) return null;
  const binds = dependencyBinds(t);
  const [uses, usedBy] = await Promise.all([run(usesQuery(kind), binds), run(usedByQuery(kind), binds)]);
  return { uses: dependencyRows(uses), usedBy: dependencyRows(usedBy) };
}

export function DependenciesWindow({ window: w }: WindowViewProps) {
  const connection = useWorkspace((s) => [s.connection, ...s.otherConnections].find((c) => c?.id === w.connectionId) ?? null);
  const start = (w.start ?? {}) as Partial<DependencyTarget>;
  const target: DependencyTarget = { owner: start.owner ?? "", name: start.name ?? "", type: start.type ?? "", signature: start.signature ?? null };
  if (!connection) return <div className="tazlo-placeholder"><p>Connect to a database to show dependencies.</p></div>;
  return <Lists key={`${connection.id}:${w.id}`} connection={connection} target={target} />;
}

function Lists({ connection, target }: { connection: Connection; target: DependencyTarget }) {
  const [lists, setLists] = useState<{ uses: DependencyRow[]; usedBy: DependencyRow[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const title = `${target.owner ? `${target.owner}.` : ""}${target.name}${target.signature && dependencyKindOf(target.type) === "routine" ? `(${target.signature})` : ""}`;

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const run = async (sql: string, binds: Record<string, string>) =>
        (await call<Answer>("execute_query", { connection, sql, binds, maxRows: 10000 })).results[0]?.rows ?? [];
      const read = await readDependencies(run, target);
      if (!read) setError(`Dependencies are listed for tables, views, sequences, indexes, routines, types, triggers and constraints, not for a ${target.type.toLowerCase()}.`);
      else {
        setLists(read);
        setError(null);
      }
    } catch (e) {
      setError((e instanceof Error ? e.message : String(e)).split("\n")[0]);
    } finally {
      setLoading(false);
    }
  }, [connection, target.owner, target.name, target.type, target.signature]);

  useEffect(() => void load(), [load]);
  const open = (r: DependencyRow) => openDependency(connection, r);

  return (
    <div className="tazlo-dependencies-window" data-testid="dependencies-window">
      <div className="tazlo-dependencies-head">
        <strong>{title}</strong>
        <span className="tazlo-muted"> {target.type.toLowerCase()}</span>
        <button type="button" onClick={() => void load()} disabled={loading}>Refresh</button>
      </div>
      {error ? <p className="tazlo-dependencies-error" role="alert">{error}</p> : null}
      {loading && !lists ? <p className="tazlo-muted">Loading dependencies…</p> : null}
      {lists ? (
        <>
          <DependencyList caption={usesCaption(target.name, lists.uses.length)} rows={lists.uses} onOpen={open} />
          <DependencyList caption={usedByCaption(target.name, lists.usedBy.length)} rows={lists.usedBy} onOpen={open} />
        </>
      ) : null}
    </div>
  );
}
