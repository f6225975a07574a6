// The table picker of the design tools: filter, at most 500 shown, tick and add.
import { useMemo, useState } from "react";
import { DialogFrame } from "../shell/services/DialogFrame";
import type { PickerEntry } from "./catalogReaders";

export const PICKER_LIMIT = 500;

/** Entries matching every word of the filter in name or comment (case ignored). */
export function filterEntries(entries: PickerEntry[], filter: string, present: Set<string>, again: boolean): PickerEntry[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((e) => {
    if (!again && present.has(e.name)) return false;
    const hay = `${e.name}\n${e.comment}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

export function allShownLabel(shown: number, matching: number): string {
  return matching > shown ? `All shown (${shown} of ${matching}; filter to see the others)` : `All shown (${shown})`;
}

export interface PickerProps {
  entries: PickerEntry[];
  present: Set<string>;
  title?: string;
  offerRelated: boolean;
  again: boolean;
  onAdd(names: string[], related: boolean): void;
  onClose(): void;
}

export function TablePicker({ entries, present, title, offerRelated, again, onAdd, onClose }: PickerProps) {
  const [filter, setFilter] = useState("");
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [related, setRelated] = useState(true);
  const matching = useMemo(() => filterEntries(entries, filter, present, again), [entries, filter, present, again]);
  const shown = matching.slice(0, PICKER_LIMIT);
  const allTicked = shown.length > 0 && shown.every((e) => ticked.has(e.name));
  const toggle = (name: string) => {
    const next = new Set(ticked);
    if (next.has(name)) next.delete(name);
    else next.add(name);
    setTicked(next);
  };
  const add = () => {
    const names = entries.filter((e) => ticked.has(e.name)).map((e) => e.name);
    onClose();
    onAdd(names, offerRelated && related);
  };
  return (
    <DialogFrame title={title ?? "Add tables"} width={560} helpTopic="er-diagram" onClose={onClose}
      footer={<>
        {offerRelated && (
          <label className="tazlo-design-related"><input type="checkbox" checked={related} onChange={(e) => setRelated(e.target.checked)} /> With related tables</label>
        )}
        <button type="button" className="tazlo-button" onClick={onClose}>Cancel</button>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!ticked.size} onClick={add}>
          {ticked.size ? `Add ${ticked.size}` : "Add"}
        </button>
      </>}>
      <div className="tazlo-design-picker">
        <input type="search" className="tazlo-input" autoFocus placeholder="Filter by name or comment" value={filter} onChange={(e) => setFilter(e.target.value)} />
        {shown.length > 0 && (
          <label className="tazlo-design-picker-all">
            <input type="checkbox" checked={allTicked} onChange={(e) => {
              const next = new Set(ticked);
              for (const s of shown) e.target.checked ? next.add(s.name) : next.delete(s.name);
              setTicked(next);
            }} /> {allShownLabel(shown.length, matching.length)}
          </label>
        )}
        <div className="tazlo-design-picker-list" role="list">
          {shown.length ? shown.map((e) => (
            <label key={e.name} className="tazlo-design-picker-entry" role="listitem" data-name={e.name}>
              <input type="checkbox" checked={ticked.has(e.name)} onChange={() => toggle(e.name)} />
              <span>{e.name}</span>
              {e.comment && <span className="tazlo-design-muted">{e.comment}</span>}
            </label>
          )) : <div className="tazlo-panel-empty">{entries.length ? "No table matches." : "This schema has no tables you can see."}</div>}
        </div>
      </div>
    </DialogFrame>
  );
}
