// The Compare rows and Compare results dialogs: fetched data side by side,
// without asking the database.
import { useMemo, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { resultsOf } from "../results";
import { shownTitle } from "../types";
import { getPreference } from "../../shell/preferenceSource";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { compareResults, compareRows, MAX_PAIRS, sharedColumns, summaryText, type CompareCell, type CompareSide } from "./compare";
import "./compare.css";

let host: HTMLDivElement | null = null;
let root: Root | null = null;

function show(node: (close: () => void) => React.ReactNode): void {
  if (!host) {
    host = document.createElement("div");
    host.className = "tazlo-compare-host";
    document.body.appendChild(host);
    root = createRoot(host);
  }
  const close = () => root?.render(null);
  root!.render(node(close));
}

function nullText(): string {
  return String(getPreference("grid.null.display") ?? "(null)");
}

function Cell({ c }: { c: CompareCell }) {
  return <span className={c.isNull ? "tazlo-null" : undefined}>{c.missing ? "—" : c.text}</span>;
}

export interface RowsTab extends CompareSide {
  resultId: number;
  title: string;
  customTitle?: string;
}

/** Rows a and b (0-based) of one result. */
export function openCompareRows(tab: RowsTab, a: number, b: number): void {
  show((close) => <CompareRows tab={tab} a={a} b={b} onClose={close} />);
}

function CompareRows({ tab, a, b, onClose }: { tab: RowsTab; a: number; b: number; onClose(): void }) {
  const [only, setOnly] = useState(false);
  const { lines, differing } = useMemo(() => compareRows(tab, a, b, nullText()), [tab, a, b]);
  const shown = only ? lines.filter((l) => l.differs) : lines;
  return (
    <DialogFrame
      title={`Compare rows ${a + 1} and ${b + 1}`}
      width={760}
      helpTopic="result-grid"
      onClose={onClose}
      footer={
        <button className="tazlo-button primary" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="tazlo-compare-head">
        <span>
          {differing} of {lines.length} values differ
        </span>
        <label>
          <input type="checkbox" checked={only} onChange={(e) => setOnly(e.target.checked)} /> Only differences
        </label>
      </div>
      <div className="tazlo-compare-table">
        <table aria-label="Compared rows">
          <thead>
            <tr>
              <th>Column</th>
              <th>Row {a + 1}</th>
              <th>Row {b + 1}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((l, i) => (
              <tr key={i} className={l.differs ? "differs" : "equal"}>
                <td>
                  {l.differs ? "≠ " : "= "}
                  {l.column}
                </td>
                <td>
                  <Cell c={l.left} />
                </td>
                <td>
                  <Cell c={l.right} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </DialogFrame>
  );
}

/** The window's query results without error, in tab order. */
function queryTabs(windowId: string): RowsTab[] {
  return resultsOf(windowId).tabs.filter((t) => t.kind === "query" && t.fetchState !== "error" && !t.error);
}

export function canCompareResults(windowId: string): boolean {
  return queryTabs(windowId).length >= 2;
}

/** Opens on `leftId` and the first other query result (or the same one when there is none). */
export function openCompareResults(windowId: string, leftId: number): void {
  const tabs = queryTabs(windowId);
  if (!tabs.length) return;
  const left = tabs.find((t) => t.resultId === leftId) ?? tabs[0];
  const right = tabs.find((t) => t.resultId !== left.resultId) ?? left;
  show((close) => <CompareResults tabs={tabs} leftId={left.resultId} rightId={right.resultId} onClose={close} />);
}

function CompareResults({ tabs, leftId, rightId, onClose }: { tabs: RowsTab[]; leftId: number; rightId: number; onClose(): void }) {
  const [l, setL] = useState(leftId);
  const [r, setR] = useState(rightId);
  const [byKeys, setByKeys] = useState(false);
  const [keys, setKeys] = useState<string[]>([]);
  const [only, setOnly] = useState(false);
  const left = tabs.find((t) => t.resultId === l) ?? tabs[0];
  const right = tabs.find((t) => t.resultId === r) ?? tabs[0];
  const shared = sharedColumns(left, right);
  const usedKeys = byKeys ? keys.filter((k) => shared.includes(k)) : [];
  const result = useMemo(() => compareResults(left, right, usedKeys, nullText()), [left, right, usedKeys.join("\u0000")]);
  const rows = only ? result.pairs.filter((p) => p.kind !== "equal") : result.pairs;
  const shown = rows.slice(0, MAX_PAIRS);
  const pick = (value: number, set: (n: number) => void, label: string) => (
    <label>
      {label}{" "}
      <select aria-label={label} value={value} onChange={(e) => set(Number(e.target.value))}>
        {tabs.map((t) => (
          <option key={t.resultId} value={t.resultId}>
            {shownTitle(t)}
          </option>
        ))}
      </select>
    </label>
  );
  const setMode = (keysMode: boolean) => {
    setByKeys(keysMode);
    setKeys(keysMode && shared.length ? [shared[0]] : []);
  };
  const toggleKey = (k: string, on: boolean) => {
    const next = on ? [...keys, k] : keys.filter((x) => x !== k);
    setKeys(next);
    if (next.length === 0) setByKeys(false);
  };
  const num = (n: number | null) => (n == null ? "—" : String(n + 1));
  return (
    <DialogFrame
      title="Compare results"
      width={1000}
      helpTopic="result-grid"
      onClose={onClose}
      footer={
        <button className="tazlo-button primary" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="tazlo-compare-head">
        {pick(l, setL, "Left")}
        {pick(r, setR, "Right")}
        <span role="radiogroup" aria-label="Match rows by">
          Match rows by{" "}
          <label>
            <input type="radio" name="tazlo-compare-match" checked={!byKeys} onChange={() => setMode(false)} /> Position
          </label>
          {shared.length ? (
            <label>
              <input type="radio" name="tazlo-compare-match" checked={byKeys} onChange={() => setMode(true)} /> Key columns
            </label>
          ) : null}
        </span>
        <label>
          <input type="checkbox" checked={only} onChange={(e) => setOnly(e.target.checked)} /> Only differences
        </label>
      </div>
      {byKeys ? (
        <div className="tazlo-compare-keys" role="group" aria-label="Key columns">
          {shared.map((k) => (
            <label key={k}>
              <input type="checkbox" checked={keys.includes(k)} onChange={(e) => toggleKey(k, e.target.checked)} /> {k}
            </label>
          ))}
        </div>
      ) : null}
      <div className="tazlo-compare-summary">{summaryText(result.counts)}</div>
      <div className="tazlo-compare-table wide">
        <table aria-label="Compared results">
          <thead>
            <tr>
              <th>Rows</th>
              {result.columns.map((c) => (
                <th key={c}>{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((p, i) => (
              <tr key={i} className={p.kind}>
                <td>
                  {num(p.pair.left)} / {num(p.pair.right)}
                </td>
                {p.cells.map((c, j) =>
                  c.differs ? (
                    <td key={j} className="differs" title={`Left: ${c.left.missing ? "(no row)" : c.left.text}\nRight: ${c.right.missing ? "(no row)" : c.right.text}`}>
                      <Cell c={c.left} />
                      <br />
                      <Cell c={c.right} />
                    </td>
                  ) : (
                    <td key={j}>
                      <Cell c={c.left} />
                    </td>
                  ),
                )}
              </tr>
            ))}
          </tbody>
        </table>
        {rows.length > MAX_PAIRS ? <p>Showing the first {MAX_PAIRS.toLocaleString()} rows.</p> : null}
      </div>
    </DialogFrame>
  );
}
