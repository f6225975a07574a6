// "Change Column Order…": the columns moved with Up and Down, the script
// shown on request, and the rebuild run in a preview transaction that is
// committed at once (Rebuild) or checked first (Preview…).
import { useEffect, useRef, useState } from "react";
import type { Connection } from "../../connection/model";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { joined, Preview } from "../properties/apply";
import type { PageRef } from "../properties/model";
import { PreviewDialog, type PreviewState } from "../properties/PreviewDialog";
import type { WindowServices } from "../properties/store";
import { plainOrQuoted } from "../quoting";
import { loadTableDocument } from "./load";
import { blockersOf, notCopiedOf, rebuildNote, rebuildScript, type TableDocument } from "./rebuild";

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function ChangeOrderDialog({ target, connection, services, onClose }: {
  target: PageRef; connection: Connection; services: WindowServices; onClose(done: string | null): void;
}) {
  const table = target.name;
  const [doc, setDoc] = useState<TableDocument | null>(null);
  const [order, setOrder] = useState<string[]>([]);
  const [selected, setSelected] = useState(0);
  const [showScript, setShowScript] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const open = useRef<Preview | null>(null);

  useEffect(() => {
    void loadTableDocument(services, connection, target.schema, table).then(
      (d) => { setDoc(d); setOrder(d.columns.map((c) => c.name)); },
      (e) => setError(errorText(e)),
    );
    // a preview left open when the dialog goes is rolled back
    return () => void open.current?.close(false).catch(() => {}); // the preview session may be closed already
  }, []);

  const blockers = doc ? blockersOf(doc) : [];
  const moved = !!doc && order.join("\u0000") !== doc.columns.map((c) => c.name).join("\u0000");
  const script = (): string[] | null => {
    try {
      return rebuildScript(doc!, order);
    } catch (e) {
      setError(errorText(e));
      return null;
    }
  };
  /** The script as text for reading; a problem reads in its place. */
  const shownScript = () => {
    try {
      return rebuildScript(doc!, order).join("\n");
    } catch (e) {
      return errorText(e);
    }
  };
  const move = (by: number) => {
    const to = selected + by;
    if (to < 0 || to >= order.length) return;
    const next = [...order];
    [next[selected], next[to]] = [next[to], next[selected]];
    setOrder(next);
    setSelected(to);
  };
  const success = `Rebuilt ${table} with its columns in the new order.`;
  /** Runs the script in a preview transaction behind the guard; null when it did not start. */
  const start = async (): Promise<{ p: Preview; problem: string | null; n: number } | null> => {
    const list = script();
    if (!list) return null;
    if (!(await services.guard(connection, joined(list), { windowTitle: "Change Column Order", script: true }))) return null;
    const p = new Preview(services, connection);
    open.current = p;
    const problem = await p.start(list);
    if (problem && p.intact) {
      open.current = null;
      setError(problem);
      return null;
    }
    return { p, problem, n: list.length };
  };
  const rebuild = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      const s = await start();
      if (!s) return;
      if (s.problem) {
        // the transaction ended on its own: nothing is left to commit or undo
        await s.p.close(false);
        open.current = null;
        setError(s.problem);
        return;
      }
      await s.p.close(true);
      open.current = null;
      onClose(success);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const runPreview = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      const s = await start();
      if (s) setPreview({ preview: s.p, ran: s.n, problem: s.problem });
    } finally {
      setBusy(false);
    }
  };

  const canRun = !!doc && !blockers.length && moved && !busy;
  return (
    <>
      <DialogFrame title={`Change the column order of ${table}`} width={760} onClose={() => onClose(null)} label="Change Column Order"
        footer={<>
          <button type="button" className="tazlo-button" disabled={!canRun} title="Rebuild in a transaction, check the result, then commit or roll back" onClick={() => void runPreview()}>Preview…</button>
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!canRun} onClick={() => void rebuild()}>{busy ? "Rebuilding..." : "Rebuild"}</button>
          <button type="button" className="tazlo-button" onClick={() => onClose(null)}>Close</button>
        </>}>
        <div className="tazlo-column-order" data-testid="column-order">
          {error ? <div className="tazlo-error" role="alert" style={{ whiteSpace: "pre-wrap" }}>{error}</div> : null}
          {note ? <div role="status">{note}</div> : null}
          {!doc && !error ? <div className="tazlo-panel-empty">Loading columns...</div> : null}
          {doc && blockers.length ? (
            <div className="tazlo-error" role="alert">
              <div>The table cannot be rebuilt here:</div>
              <ul>{blockers.map((b) => <li key={b}>{b}</li>)}</ul>
            </div>
          ) : null}
          {doc ? (
            <>
              <p>{rebuildNote(doc)}</p>
              {notCopiedOf(doc).length ? <p>Not carried over: {notCopiedOf(doc).join(" ")}</p> : null}
              <div className="tazlo-column-order-body">
                <ul role="listbox" aria-label="Columns in their new order" className="tazlo-column-order-list">
                  {order.map((name, i) => (
                    <li key={name} role="option" aria-selected={i === selected} data-column={name} onClick={() => setSelected(i)}>
                      {name} <span className="tazlo-column-order-type">{doc.columns.find((c) => c.name === name)?.type}</span>
                    </li>
                  ))}
                </ul>
                <div className="tazlo-column-order-moves">
                  <button type="button" className="tazlo-button" disabled={selected === 0} onClick={() => move(-1)}>Up</button>
                  <button type="button" className="tazlo-button" disabled={selected >= order.length - 1} onClick={() => move(1)}>Down</button>
                  <button type="button" className="tazlo-button" onClick={() => setShowScript((s) => !s)}>Show the statements</button>
                </div>
              </div>
              {showScript ? (
                moved ? <pre className="tazlo-column-order-script" data-testid="rebuild-script">{shownScript()}</pre> : <div className="tazlo-panel-empty">Move a column first.</div>
              ) : null}
            </>
          ) : null}
        </div>
      </DialogFrame>
      {preview ? (
        <PreviewDialog state={preview} initialSql={`SELECT * FROM ${plainOrQuoted(table)}`} onDone={(committed) => {
          setPreview(null);
          open.current = null;
          if (committed) onClose(success);
          else if (committed === false) setNote("Rolled back: the table is as it was.");
          else setError(preview.problem ?? "The transaction ended.");
        }} />
      ) : null}
    </>
  );
}
