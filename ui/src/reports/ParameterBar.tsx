// The parameter bar above the report: a field for typed-in values and a
// chooser for values from a list, then Run.
import { useEffect, useRef, useState } from "react";
import type { Parameter } from "./model";
import { reportParameters, runValues, setParameterValue } from "./params";
import { chooseAll, chooserText, countLine, filterChoices, toggleValue, valueList, type Choice, type ChoiceState } from "./choices";
import { loadWindowChoices, store } from "./app";
import type { WindowState } from "./runs";

export function ParameterBar({ s, windowId, run, connected }: { s: WindowState; windowId: string; run: () => void; connected: boolean }) {
  const params = reportParameters(s.def);
  if (!params.length) return null;
  const values = runValues(s.def);
  const set = (name: string, value: string | string[]) => store.patch(windowId, { def: setParameterValue(store.get(windowId)!.def, name, value), modified: true });
  return (
    <div className="report-params" aria-label="Parameters">
      {params.map((p) => {
        const required = !p.allowNull;
        return (
          <div className="report-param" key={p.name}>
            <span className="report-param-title" title={`:${p.name}${p.multiple ? ` (several values: IN (:${p.name}))` : ""}`}>{p.title}{required ? " *" : ""}</span>
            {p.source === "text" ? (
              <ParamInput label={p.title} value={values[p.name]} multiple={p.multiple} required={required} onEnter={run} onChange={(v) => set(p.name, v)} />
            ) : (
              <ChoicePicker p={p} value={values[p.name]} st={s.choices?.[p.name]} windowId={windowId} connected={connected} onChange={(v) => set(p.name, v)} />
            )}
          </div>
        );
      })}
      <button title="Run the report with these values (F5)" disabled={s.running} onClick={run}>{s.running ? "Running…" : "Run"}</button>
    </div>
  );
}

/** A typed-in value; several values are written with commas, kept as typed while editing. */
function ParamInput({ label, value, multiple, required, onChange, onEnter }: { label: string; value: string | string[]; multiple: boolean; required: boolean; onChange: (v: string | string[]) => void; onEnter: () => void }) {
  const shown = Array.isArray(value) ? value.join(", ") : value;
  const [text, setText] = useState(shown);
  const parse = (t: string) => (multiple ? t.split(",").map((x) => x.trim()).filter((x) => x !== "") : t);
  // follow outside changes (a parent's new value clears this one)
  useEffect(() => {
    if (JSON.stringify(parse(text)) !== JSON.stringify(multiple ? (Array.isArray(value) ? value : []) : value)) setText(shown);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown, multiple]);
  return (
    <input aria-label={`Value of ${label}`} value={text} placeholder={required ? "required" : "empty: NULL"} title={multiple ? "Several values separated by commas" : undefined}
      onChange={(e) => { setText(e.target.value); onChange(parse(e.target.value)); }}
      onKeyDown={(e) => { if (e.key === "Enter") onEnter(); }} />
  );
}

interface PickerProps { p: Parameter; value: string | string[]; st: ChoiceState | undefined; windowId: string; connected: boolean; onChange: (v: string | string[]) => void }

/** A list parameter's button and the choices it opens. */
function ChoicePicker({ p, value, st, windowId, connected, onChange }: PickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [active, setActive] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => { if (box.current && !box.current.contains(e.target as Node)) setOpen(false); };
    document.addEventListener("mousedown", away);
    searchRef.current?.focus();
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  const chosen = valueList(value);
  const all = st?.choices ?? [];
  const shown = filterChoices(all, search);
  // a single-value list that may be empty starts with "(none)"
  const rows: (Choice | null)[] = !p.multiple && p.allowNull && !search.trim() ? [null, ...shown] : shown;
  const pick = (c: Choice | null) => {
    if (p.multiple) {
      if (c) onChange(toggleValue(chosen, c.value));
      return;
    }
    onChange(c ? c.value : "");
    setOpen(false);
  };
  const show = () => {
    setOpen(true);
    setSearch("");
    setActive(0);
    void loadWindowChoices(windowId, p.name);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") setOpen(false);
    else if (e.key === "ArrowDown") setActive((a) => Math.min(rows.length - 1, a + 1));
    else if (e.key === "ArrowUp") setActive((a) => Math.max(0, a - 1));
    else if (e.key === "Enter" || (e.key === " " && p.multiple && e.target !== searchRef.current)) {
      if (active < rows.length) pick(rows[active]);
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const text = chooserText(p, value, st);
  return (
    <div className="report-chooser" ref={box}>
      <button type="button" className="report-chooser-button" aria-haspopup="listbox" aria-expanded={open} aria-label={`Choose ${p.title}`}
        title={connected ? text : "Connect to a database to read the choices"} onClick={() => (open ? setOpen(false) : show())}>{text}</button>
      {open && (
        <div className="report-choices" role="dialog" aria-label={`Choices of ${p.title}`} onKeyDown={onKey}>
          <input ref={searchRef} aria-label="Search the choices" placeholder="Search…" value={search} onChange={(e) => { setSearch(e.target.value); setActive(0); }} />
          {p.multiple && (
            <div className="report-row">
              <button type="button" onClick={() => onChange(chooseAll(chosen, shown))}>{search.trim() ? "Choose those shown" : "Choose all"}</button>
              <button type="button" onClick={() => onChange([])}>Clear</button>
            </div>
          )}
          {st?.status === "loading" && <div className="hint">Reading the choices…</div>}
          {st?.status === "error" && <div className="report-choices-error" role="alert">{st.error}</div>}
          {st?.status === "ready" && !all.length && <div className="hint">The list has no choices.</div>}
          {!!all.length && !shown.length && <div className="hint">No match</div>}
          <ul role="listbox" aria-multiselectable={p.multiple || undefined}>
            {rows.map((c, i) => {
              const on = c ? chosen.includes(c.value) : !chosen.length;
              return (
                <li key={c ? `v:${c.value}` : "none"} role="option" aria-selected={on} className={i === active ? "active" : undefined}
                  onMouseDown={(e) => e.preventDefault()} onClick={() => { setActive(i); pick(c); }}>
                  {p.multiple && <input type="checkbox" tabIndex={-1} readOnly checked={on} />}
                  {c ? c.label : "(none)"}
                </li>
              );
            })}
          </ul>
          <div className="hint">{countLine(chosen.length, shown.length, all.length, !!st?.truncated)}</div>
          <button type="button" onClick={() => void loadWindowChoices(windowId, p.name, true)}>Read the choices again</button>
        </div>
      )}
    </div>
  );
}
