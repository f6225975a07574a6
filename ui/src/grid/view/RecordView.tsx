// Single Record View: one row as a form of fields, with navigation, the
// row's pending change and editing of short values.
import { useEffect, useState } from "react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { isCut } from "../columns";
import { currentValue } from "../edit/pending";
import type { ColumnKind, ResultTab } from "../types";

export interface RecordViewProps {
  tab: ResultTab;
  rows: number[];
  position: number;
  kinds: ColumnKind[];
  order: number[];
  canEdit(row: number, col: number): boolean;
  onSet(row: number, col: number, value: string | null): void;
  onOpenValue(row: number, col: number): void;
  onMove(position: number): void;
  onClose(): void;
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
const BADGES = { insert: "Inserted", delete: "Deleted", update: "Modified" } as const;

export function RecordView({ tab, rows, position, kinds, order, canEdit, onSet, onOpenValue, onMove, onClose }: RecordViewProps) {
  const [find, setFind] = useState("");
  const [sortBy, setSortBy] = useState<"grid" | "az" | "za">("grid");
  const [copied, setCopied] = useState<number | null>(null);
  const [copyError, setCopyError] = useState<string | null>(null);
  const row = rows[position];
  const change = tab.pending?.find((p) => p.row === row);
  const total = rows.length;
  const go = (p: number) => onMove(Math.max(0, Math.min(total - 1, p)));
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "PageDown" || (e.ctrlKey && e.key === "ArrowDown")) { e.preventDefault(); go(position + 1); }
      if (e.key === "PageUp" || (e.ctrlKey && e.key === "ArrowUp")) { e.preventDefault(); go(position - 1); }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });
  let fields = order.filter((c) => tab.columns[c].toLowerCase().includes(find.toLowerCase()));
  if (sortBy !== "grid") fields = [...fields].sort((a, b) => collator.compare(tab.columns[a], tab.columns[b]) * (sortBy === "az" ? 1 : -1));
  const copy = async (col: number) => {
    const v = currentValue(tab, tab.pending, row, col);
    try {
      await navigator.clipboard.writeText(v ?? "");
      setCopied(col);
      setTimeout(() => setCopied((c) => (c === col ? null : c)), 1500);
    } catch (e) {
      setCopyError(`The clipboard could not be written: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  return (
    <DialogFrame
      title={`Record ${position + 1} of ${total}${tab.hasNextPage ? "+" : ""}`}
      label="Single Record View"
      width={620}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => go(0)}>First row</button>
          <button type="button" className="tazlo-button" onClick={() => go(position - 1)}>Previous row (Page Up)</button>
          <button type="button" className="tazlo-button" onClick={() => go(position + 1)}>Next row (Page Down)</button>
          <button type="button" className="tazlo-button" onClick={() => go(total - 1)}>Last fetched row</button>
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose}>Close</button>
        </>
      }
    >
      <div className="tr-bar">
        <input aria-label="Find field" placeholder="Find field" value={find} onChange={(e) => setFind(e.target.value)} />
        <select aria-label="Field order" value={sortBy} onChange={(e) => setSortBy(e.target.value as typeof sortBy)}>
          <option value="grid">Grid order</option>
          <option value="az">Name A–Z</option>
          <option value="za">Name Z–A</option>
        </select>
        {change && <span className={"tr-badge tr-badge-" + change.kind}>{BADGES[change.kind]}</span>}
      </div>
      {copyError && <div className="tv-error" role="alert">{copyError}</div>}
      <div className="tr-fields">
        {fields.map((col) => {
          const v = currentValue(tab, tab.pending, row, col);
          const big = isCut(tab, row, col) || kinds[col] === "lob" || kinds[col] === "binary";
          const editable = canEdit(row, col) && change?.kind !== "delete" && !big;
          return (
            <div className="tr-field" key={col}>
              <label className="tr-name" title={tab.columnMeta?.[col]?.dataType}>
                {tab.columns[col]} <span className="tr-type">{tab.columnMeta?.[col]?.dataType}</span>
              </label>
              {editable ? (
                <FieldInput key={`${row}:${col}`} value={v} onCommit={(t) => onSet(row, col, t === "" ? null : t)} label={tab.columns[col]} />
              ) : (
                <span className={"tr-value" + (v === null ? " tg-null" : "")}>{v === null ? "(null)" : v}</span>
              )}
              {big && <button type="button" className="tazlo-button" onClick={() => onOpenValue(row, col)}>Open the complete value</button>}
              <button type="button" className="tazlo-button" onClick={() => void copy(col)}>{copied === col ? "Copied" : "Copy value"}</button>
            </div>
          );
        })}
      </div>
    </DialogFrame>
  );
}

function FieldInput({ value, onCommit, label }: { value: string | null; onCommit(v: string): void; label: string }) {
  const [text, setText] = useState(value ?? "");
  const commit = () => { if (text !== (value ?? "")) onCommit(text); };
  return (
    <input className="tr-input" aria-label={label} value={text} placeholder={value === null ? "(null)" : undefined}
      onChange={(e) => setText(e.target.value)} onBlur={commit} onKeyDown={(e) => { if (e.key === "Enter") commit(); }} />
  );
}
