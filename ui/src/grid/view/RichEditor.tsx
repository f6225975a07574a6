// The rich value editors: JSON with a tree, one-dimensional arrays, ranges
// and hstore, each falling back to plain text when the value does not parse.
import { useMemo, useState } from "react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import {
  FALLBACK_NOTES, UNBOUNDED_RANGE, duplicateKeyWarning, parseArray, parseHstore, parseRange, repeatedKey, writeArray, writeHstore, writeRange,
  type ArrayItem, type HstorePair, type RangeValue, type RichKind,
} from "../values/literals";

export interface RichEditorProps {
  title: string;
  type: string;
  kind: RichKind;
  value: string | null;
  readOnly?: boolean;
  onOk(value: string | null): void;
  onCancel(): void;
}

export function RichEditor({ title, type, kind, value, readOnly, onOk, onCancel }: RichEditorProps) {
  const text = value ?? "";
  const parsed = useMemo(() => {
    if (kind === "array") return parseArray(text || "{}");
    if (kind === "hstore") return parseHstore(text);
    if (kind === "range") return text ? parseRange(text) : UNBOUNDED_RANGE;
    return null;
  }, []);
  const [plain, setPlain] = useState(kind === "json" ? pretty(text) : text);
  const [items, setItems] = useState<ArrayItem[]>(kind === "array" && parsed ? (parsed as ArrayItem[]) : []);
  const [pairs, setPairs] = useState<HstorePair[]>(kind === "hstore" && parsed ? (parsed as HstorePair[]) : []);
  const [range, setRange] = useState<RangeValue>(kind === "range" && parsed ? (parsed as RangeValue) : UNBOUNDED_RANGE);
  const fallback = kind !== "json" && parsed === null;

  let literal: string;
  let jsonError: string | null = null;
  if (kind === "json") {
    try { literal = plain.trim() ? JSON.stringify(JSON.parse(plain)) : plain; } catch (e) { jsonError = e instanceof Error ? e.message : String(e); literal = plain; }
  } else if (fallback) literal = plain;
  else if (kind === "array") literal = writeArray(items);
  else if (kind === "hstore") literal = writeHstore(pairs);
  else literal = writeRange(range);
  const dup = kind === "hstore" && !fallback ? repeatedKey(pairs) : null;

  const set = <T,>(list: T[], i: number, v: T) => list.map((x, j) => (j === i ? v : x));
  const move = <T,>(list: T[], i: number, d: number) => { const out = list.slice(); const [x] = out.splice(i, 1); out.splice(i + d, 0, x); return out; };

  return (
    <DialogFrame title={`${title} · ${type}`} label="Value editor" width={620} onClose={onCancel} footer={
      <>
        <code className="tv-info" aria-label="Literal">{literal}</code>
        <button type="button" className="tazlo-button" onClick={onCancel}>Cancel</button>
        {!readOnly && <button type="button" className="tazlo-button tazlo-button-primary" disabled={kind === "json" && !!jsonError} onClick={() => onOk(literal === "" ? null : literal)}>OK</button>}
      </>
    }>
      {fallback && <div className="tv-note">{FALLBACK_NOTES[kind as Exclude<RichKind, "json">]}</div>}
      {(kind === "json" || fallback) && (
        <>
          <textarea className="tv-text" aria-label="Value text" value={plain} readOnly={readOnly} onChange={(e) => setPlain(e.target.value)} spellCheck={false} />
          {kind === "json" && (
            <div className="tr-bar">
              <span className={jsonError ? "tv-error" : "tv-note"}>{jsonError ? `Not valid JSON: ${jsonError}` : "Valid JSON"}</span>
              <button type="button" className="tazlo-button" disabled={!!jsonError} onClick={() => setPlain(pretty(plain))}>Format</button>
            </div>
          )}
        </>
      )}
      {kind === "array" && !fallback && (
        <div className="tr-fields">
          {!items.length && <div className="tv-note">No elements: an empty array ({"{}"}).</div>}
          {items.map((v, i) => (
            <div className="tr-field" key={i} style={{ gridTemplateColumns: "30px 1fr auto auto auto auto" }}>
              <span>{i + 1}</span>
              <input aria-label={`Element ${i + 1}`} value={v ?? ""} disabled={v === null || readOnly} onChange={(e) => setItems(set(items, i, e.target.value))} />
              <label><input type="checkbox" checked={v === null} disabled={readOnly} onChange={(e) => setItems(set(items, i, e.target.checked ? null : ""))} />NULL</label>
              <button type="button" className="tazlo-button" disabled={i === 0 || readOnly} onClick={() => setItems(move(items, i, -1))}>Up</button>
              <button type="button" className="tazlo-button" disabled={i === items.length - 1 || readOnly} onClick={() => setItems(move(items, i, 1))}>Down</button>
              <button type="button" className="tazlo-button" disabled={readOnly} onClick={() => setItems(items.filter((_, j) => j !== i))}>Remove</button>
            </div>
          ))}
          {!readOnly && <button type="button" className="tazlo-button" onClick={() => setItems([...items, ""])}>Add an element</button>}
        </div>
      )}
      {kind === "hstore" && !fallback && (
        <div className="tr-fields">
          {dup !== null && <div className="tv-note" role="alert">{duplicateKeyWarning(dup)}</div>}
          {!pairs.length && <div className="tv-note">No pairs: an empty hstore.</div>}
          {pairs.map((p, i) => (
            <div className="tr-field" key={i} style={{ gridTemplateColumns: "1fr 20px 1fr auto auto" }}>
              <input aria-label={`Key ${i + 1}`} value={p.key} disabled={readOnly} onChange={(e) => setPairs(set(pairs, i, { ...p, key: e.target.value }))} />
              <span>→</span>
              <input aria-label={`Value ${i + 1}`} value={p.value ?? ""} disabled={p.value === null || readOnly} onChange={(e) => setPairs(set(pairs, i, { ...p, value: e.target.value }))} />
              <label><input type="checkbox" checked={p.value === null} disabled={readOnly} onChange={(e) => setPairs(set(pairs, i, { ...p, value: e.target.checked ? null : "" }))} />NULL</label>
              <button type="button" className="tazlo-button" disabled={readOnly} onClick={() => setPairs(pairs.filter((_, j) => j !== i))}>Remove</button>
            </div>
          ))}
          {!readOnly && <button type="button" className="tazlo-button" onClick={() => setPairs([...pairs, { key: "", value: "" }])}>Add a pair</button>}
        </div>
      )}
      {kind === "range" && !fallback && (
        <div className="tr-fields">
          <label><input type="checkbox" checked={range.empty} disabled={readOnly} onChange={(e) => setRange({ ...range, empty: e.target.checked })} />Empty (no values at all)</label>
          {(["lower", "upper"] as const).map((side) => {
            const inc = side === "lower" ? "lowerIncluded" : "upperIncluded";
            return (
              <div className="tr-field" key={side} style={{ gridTemplateColumns: "60px 1fr auto auto" }}>
                <span>{side === "lower" ? "From" : "To"}</span>
                <input aria-label={side === "lower" ? "From" : "To"} value={range[side] ?? ""} disabled={range.empty || range[side] === null || readOnly} onChange={(e) => setRange({ ...range, [side]: e.target.value })} />
                <label><input type="checkbox" checked={range[side] === null} disabled={range.empty || readOnly} onChange={(e) => setRange({ ...range, [side]: e.target.checked ? null : "", [inc]: e.target.checked ? false : range[inc] })} />Unbounded</label>
                <label><input type="checkbox" checked={range[inc]} disabled={range.empty || range[side] === null || readOnly} onChange={(e) => setRange({ ...range, [inc]: e.target.checked })} />Included</label>
              </div>
            );
          })}
        </div>
      )}
    </DialogFrame>
  );
}

function pretty(t: string): string {
  try { return t.trim() ? JSON.stringify(JSON.parse(t), null, 2) : t; } catch { return t; }
}
