// A text box with its own suggestion list: the list belongs to the page, so
// Escape closes the list alone and never reaches the dialog around it.
import { useRef, useState } from "react";

export interface SuggestInputProps {
  value: string;
  options: string[];
  onChange(v: string): void;
  label?: string;
  id?: string;
  disabled?: boolean;
  className?: string;
  placeholder?: string;
}

/** The suggestions for what is typed: those starting with it first, then those containing it. */
export function suggestionsFor(typed: string, options: string[], limit = 12): string[] {
  const t = typed.trim().toLowerCase();
  if (!t) return options.slice(0, limit);
  const starts = options.filter((o) => o.toLowerCase().startsWith(t));
  const inside = options.filter((o) => !o.toLowerCase().startsWith(t) && o.toLowerCase().includes(t));
  const all = [...starts, ...inside];
  return all.length === 1 && all[0].toLowerCase() === t ? [] : all.slice(0, limit);
}

export function SuggestInput({ value, options, onChange, label, id, disabled, className, placeholder }: SuggestInputProps) {
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState(-1);
  const box = useRef<HTMLInputElement>(null);
  const shown = open ? suggestionsFor(value, options) : [];
  const pick = (o: string) => {
    onChange(o);
    setOpen(false);
    setAt(-1);
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (!open) return void (setOpen(true), setAt(0));
      const n = shown.length;
      if (n) setAt((i) => (e.key === "ArrowDown" ? (i + 1) % n : (i - 1 + n) % n));
      return;
    }
    if (!shown.length) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      setAt(-1);
    } else if (e.key === "Enter" && at >= 0 && at < shown.length) {
      e.preventDefault();
      e.stopPropagation();
      pick(shown[at]);
    }
  };
  return (
    <span className="tazlo-suggest">
      <input ref={box} type="text" id={id} aria-label={label} disabled={disabled} value={value} placeholder={placeholder} spellCheck={false} className={className}
        role="combobox" aria-expanded={shown.length > 0} aria-autocomplete="list" autoComplete="off"
        onChange={(e) => { onChange(e.target.value); setOpen(true); setAt(-1); }}
        onKeyDown={onKeyDown} onBlur={() => setOpen(false)} />
      {shown.length ? (
        <ul className="tazlo-suggest-list" role="listbox" style={placeUnder(box.current)} aria-label={label ? `Suggestions for ${label}` : "Suggestions"}>
          {shown.map((o, i) => (
            <li key={o} role="option" aria-selected={i === at} onMouseDown={(e) => { e.preventDefault(); pick(o); }}>{o}</li>
          ))}
        </ul>
      ) : null}
    </span>
  );
}

// fixed, so the grid's scrolling box does not clip the list
function placeUnder(el: HTMLElement | null): React.CSSProperties | undefined {
  if (!el) return undefined;
  const r = el.getBoundingClientRect();
  return { position: "fixed", left: r.left, top: r.bottom, minWidth: r.width };
}
