// The in-grid cell editor: "=" arithmetic for number cells, a date-time
// picker for date cells.
import { useEffect, useRef, useState } from "react";
import type { ColumnKind } from "../types";
import { evaluate } from "../values/evaluate";

export interface CellEditorProps {
  value: string | null;
  kind: ColumnKind;
  width: number;
  height: number;
  onCommit(value: string | null, move?: "down" | "right"): void;
  onCancel(): void;
  onStatus(text: string): void;
}

export function CellEditor({ value, kind, width, height, onCommit, onCancel, onStatus }: CellEditorProps) {
  const [text, setText] = useState(value ?? "");
  const [picking, setPicking] = useState(false);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => { ref.current?.focus(); ref.current?.select(); }, []);
  const finish = (move?: "down" | "right") => {
    let t = text;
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
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") { e.preventDefault(); finish("down"); }
          else if (e.key === "Tab") { e.preventDefault(); finish("right"); }
          else if (e.key === "Escape") { e.preventDefault(); onCancel(); }
        }}
        onBlur={() => { if (!picking) finish(); }}
      />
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
