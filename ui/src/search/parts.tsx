// Pieces of the search panes: highlighted text, progress, summary, failures.
import { Fragment, useState } from "react";
import { Loader2 } from "lucide-react";
import { highlightSegments } from "./matching";
import type { Failure, Progress, SearchInfo } from "./store";

export function Marked({ text, re }: { text: string; re: RegExp | null }) {
  return (
    <>
      {highlightSegments(text, re).map((s, i) =>
        s.mark ? <mark key={i} className="tazlo-search-mark">{s.text}</mark> : <Fragment key={i}>{s.text}</Fragment>,
      )}
    </>
  );
}

export const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

export function durationText(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
}

export function ProgressView({ p }: { p: Progress }) {
  if (!p.running) return null;
  const pct = p.total > 0 ? Math.round((100 * p.done) / p.total) : null;
  return (
    <div className="tazlo-search-progress" role="status" aria-live="polite">
      <Loader2 size={14} className="tazlo-spin" aria-hidden />
      <span>{p.cancelling ? "Cancelling…" : p.current}</span>
      {p.total > 0 ? <span>{`${p.done} of ${p.total}`}</span> : null}
      <div className={`tazlo-search-bar${pct === null ? " indeterminate" : ""}`}>
        <div style={{ width: `${pct ?? 100}%` }} />
      </div>
    </div>
  );
}

export function Summary({ counts, info }: { counts: string; info: SearchInfo | null }) {
  if (!info) return null;
  return (
    <div className="tazlo-search-summary" data-part="summary">
      <span>{`${counts} · ${durationText(info.durationMs)} · ${info.connectionName}`}</span>
      {info.cancelled ? <span className="tazlo-search-flag">Cancelled — partial results</span> : null}
      {info.truncated ? <span className="tazlo-search-flag">Stopped at the maximum results (Preferences › Editor › Search &amp; Replace)</span> : null}
    </div>
  );
}

export function Failures({ list, noun }: { list: Failure[]; noun: string }) {
  const [open, setOpen] = useState(false);
  if (list.length === 0) return null;
  return (
    <div className="tazlo-search-failures">
      <button type="button" className="tazlo-link-button" data-action="failures" aria-expanded={open} onClick={() => setOpen(!open)}>
        {`${plural(list.length, noun)} could not be searched`}
      </button>
      {open ? (
        <ul>
          {list.map((f) => (
            <li key={f.key}>{`${f.target}: ${f.message}`}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
