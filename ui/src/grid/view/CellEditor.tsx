// The in-grid cell editor: "=" arithmetic for number cells, a date-time
// picker for date cells, and the values of a referenced table for a
// foreign-key column.
import { useEffect, useRef, useState } from "react";
import type { ColumnKind } from "../types";
import { evaluate } from "../values/evaluate";
import { chosenValue, rankSuggestions, type ReferenceValues } from "../related/references";

/** The referenced table's values of a foreign-key column, read on first use. */
export interface ReferenceSource {
  owner: string;
  table: string;
  column: string;
  load(): Promise<ReferenceValues>;
}

export interface CellEditorProps {
  value: string | null;
  kind: ColumnKind;
  width: number;
  height: number;
  onCommit(value: string | null, move?: "down" | "right"): void;
  onCancel(): void;
  onStatus(text: string): void;
  reference?: ReferenceSource | null;
}

export function CellEditor({ value, kind, width, height, onCommit, onCancel, onStatus, reference }: CellEditorProps) {
  const [text, setText] = useState(value ?? "");
  const [picking, setPicking] = useState(false);
  const [values, setValues] = useState<ReferenceValues | null>(null);
  const [loading, setLoading] = useState(false);
  const [listOpen, setListOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => { ref.current?.focus(); ref.current?.select(); }, []);
  const openList = async () => {
    setListOpen(true);
    setHighlight(0);
    if (values || loading || !reference) return;
    setLoading(true);
    try {
      setValues(await reference.load());
    } catch (e) {
      onStatus(`The values of ${reference.owner}.${reference.table}.${reference.column} could not be read: ${e instanceof Error ? e.message : String(e)}`);
      setListOpen(false);
    } finally {
      setLoading(false);
    }
  };
  // the cell's own value is not a search: the list starts whole
  const ranked = values && listOpen ? rankSuggestions(values.values, text === (value ?? "") ? "" : text) : [];
  const choose = (v: string) => {
    setText(v);
    setListOpen(false);
    ref.current?.focus();
  };
  const finish = (move?: "down" | "right") => {
    let t = values ? chosenValue(values.values, text) : text;
    if (kind === "number" && t.trim().startsWith("=")) {
      const v = evaluate(t.trim().slice(1));
      if (v === null) { onStatus(`Cannot calculate ${t}`); return; }
      t = String(v);
      setText(t);
    }
    if (t === (value ?? "")) { onCancel(); return; }
    onCommit(t === "" ? null : t, move);
  };
  return (
    <div className="tg-editor" style={{ width, height }} onMouseDown={(e) => e.stopPropagation()}>
      <input
        ref={ref}
        aria-label="Cell value"
        value={text}
        placeholder={kind === "number" ? "=expression" : kind === "date" ? "YYYY-MM-DD HH24:MI:SS" : value === null ? "(null)" : undefined}
        onChange={(e) => { setText(e.target.value); setHighlight(0); }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (reference && e.key === "ArrowDown" && !listOpen) { e.preventDefault(); void openList(); return; }
          if (listOpen) {
            if (e.key === "ArrowDown") { e.preventDefault(); setHighlight((h) => Math.min(ranked.length - 1, h + 1)); return; }
            if (e.key === "ArrowUp") { e.preventDefault(); setHighlight((h) => Math.max(0, h - 1)); return; }
            if (e.key === "Enter" && ranked[highlight]) { e.preventDefault(); choose(ranked[highlight].value); return; }
            if (e.key === "Escape") { e.preventDefault(); setListOpen(false); return; }
          }
          if (e.key === "Enter") { e.preventDefault(); finish("down"); }
          else if (e.key === "Tab") { e.preventDefault(); finish("right"); }
          else if (e.key === "Escape") { e.preventDefault(); onCancel(); }
        }}
        onBlur={() => { if (!picking && !listOpen) finish(); }}
      />
      {reference && (
        <button
          type="button"
          className="tg-pick tg-values"
          title={loading ? "Reading the values…" : `Values of ${reference.owner}.${reference.table}.${reference.column} (↓)`}
          aria-label="Values of the referenced table"
          onMouseDown={(e) => { e.preventDefault(); if (listOpen) setListOpen(false); else void openList(); }}
        >
          ▾
        </button>
      )}
      {listOpen && (
        <div className="tg-suggestions" role="listbox" onMouseDown={(e) => e.preventDefault()}>
          {loading && <div className="tg-suggestion-note">Reading the values…</div>}
          {values && ranked.length === 0 && text !== "" && <div className="tg-suggestion-note">No matching value: the value typed is used as it is.</div>}
          {ranked.map((v, i) => (
            <div
              key={v.value}
              role="option"
              aria-selected={i === highlight}
              className={"tg-suggestion" + (i === highlight ? " tg-suggestion-current" : "")}
              data-value={v.value}
              onMouseDown={(e) => { e.preventDefault(); choose(v.value); }}
            >
              <span className="tg-suggestion-value">{v.value}</span>
              {v.label !== null && <span className="tg-suggestion-label">{v.label}</span>}
            </div>
          ))}
          {values?.truncated && <div className="tg-suggestion-note">Only the first {values.values.length} values are listed; another value can be typed.</div>}
        </div>
      )}
      {kind === "date" && (
        <>
          <button type="button" className="tg-pick" title="Pick a date and time" onMouseDown={(e) => { e.preventDefault(); setPicking((p) => !p); }}>📅</button>
          {picking && (
            <input
              type="datetime-local"
              step={1}
              className="tg-picker"
              aria-label="Pick a date and time"
              onChange={(e) => {
                const v = e.target.value.replace("T", " ");
                setText(v.length === 16 ? v + ":00" : v.padEnd(19, ":00").slice(0, 19));
                setPicking(false);
                ref.current?.focus();
              }}
            />
          )}
        </>
      )}
    </div>
  );
}
