// The preview dialog: what ran in the open transaction, a test field inside
// it, and Roll back or Commit.
import { useState } from "react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import type { Preview } from "./apply";

export interface PreviewState {
  preview: Preview;
  ran: number;
  problem: string | null;
}

/** The create dialog passes its test query as `testQuery` and its button titles. */
export function PreviewDialog({ state, onDone, initialSql = "", testQuery, titles }: {
  state: PreviewState; onDone(committed: boolean | null): void; initialSql?: string; testQuery?: string; titles?: { rollBack: string; commit: string };
}) {
  const [sql, setSql] = useState(testQuery ?? initialSql);
  const [result, setResult] = useState<{ columns: string[]; rows: (string | null)[][]; text: string } | null>(null);
  const [error, setError] = useState<string | null>(state.problem);
  const [intact, setIntact] = useState(state.preview.intact);
  const run = async () => {
    try {
      setError(null);
      setResult(await state.preview.test(sql));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
    if (!state.preview.intact) {
      setIntact(false);
      setError("The statement ended the transaction: Roll back can no longer undo what ran before it.");
    }
  };
  const finish = async (commit: boolean) => {
    await state.preview.close(commit).catch((e) => setError(String(e)));
    onDone(commit);
  };
  const n = state.ran;
  return (
    <DialogFrame title="Preview" width={760} onClose={() => void (intact ? finish(false) : onDone(null))} label="Preview"
      footer={intact ? (
        <>
          <button type="button" className="tazlo-button" title={titles?.rollBack} onClick={() => void finish(false)}>Roll back</button>
          <button type="button" className="tazlo-button tazlo-button-primary" title={titles?.commit} onClick={() => void finish(true)}>Commit</button>
        </>
      ) : <button type="button" className="tazlo-button" onClick={() => void finish(false).then(() => onDone(null))}>Close</button>}>
      <div data-testid="preview-dialog">
        {intact ? (
          <p>
            Done in a transaction that is not committed: {n === 1 ? "the statement ran" : `the ${n} statements ran`}, and only this preview sees the result. Check it, then Commit to keep it or Roll back to undo all of it (PostgreSQL undoes table changes too). Other sessions may wait on its locks until then.
          </p>
        ) : null}
        {error ? <p className="tazlo-error" role="alert" style={{ whiteSpace: "pre-wrap" }}>{error}</p> : null}
        {intact ? (
          <>
            <label htmlFor="preview-test">Test in the transaction (Ctrl+Enter)</label>
            <textarea id="preview-test" rows={3} placeholder="SELECT * FROM the_table" value={sql} onChange={(e) => setSql(e.target.value)}
              onKeyDown={(e) => { if (e.key === "Enter" && e.ctrlKey) { e.preventDefault(); void run(); } }} />
            <button type="button" className="tazlo-button" onClick={() => void run()}>Run</button>
            {result ? (
              <div className="tazlo-preview-result">
                <div>{result.text}</div>
                {result.columns.length ? (
                  <table><thead><tr>{result.columns.map((c, i) => <th key={i}>{c}</th>)}</tr></thead>
                    <tbody>{result.rows.slice(0, 50).map((r, i) => <tr key={i}>{r.map((v, j) => <td key={j}>{v ?? ""}</td>)}</tr>)}</tbody></table>
                ) : null}
              </div>
            ) : null}
          </>
        ) : null}
      </div>
    </DialogFrame>
  );
}
