// The Test Window's dialogs: a value after the run read in full, a cursor's
// rows popped out large, and the date picker of date and timestamp values.
import { useEffect, useRef, useState } from "react";
import { DialogFrame } from "../shell/services/DialogFrame";
import { formatDate, parseDate } from "./dateFormat";

export function ValueDialog({ name, value, onClose }: { name: string; value: string | null; onClose(): void }) {
  const text = value ?? "NULL";
  return (
    <DialogFrame title={name} width={560} onClose={onClose} label={`Value of ${name}`}
      footer={<>
        <button onClick={() => void navigator.clipboard.writeText(text)}>Copy</button>
        <button className="tazlo-button-primary" onClick={onClose}>Close</button>
      </>}>
      <textarea className="tazlo-tw-value" data-part="value-text" readOnly value={text} autoFocus
        onKeyDown={(e) => { if (e.key === "Escape") { e.preventDefault(); onClose(); } }} />
      <div className="tazlo-muted">{value === null ? "The value is NULL." : `${text.length} character${text.length === 1 ? "" : "s"}, read-only`}</div>
    </DialogFrame>
  );
}

export interface CursorRows {
  columns: string[];
  rows: (string | null)[][];
  truncated: boolean;
}

export function RowsTable({ cur }: { cur: CursorRows }) {
  return (
    <table>
      <thead><tr>{cur.columns.map((c, i) => <th key={i}>{c}</th>)}</tr></thead>
      <tbody>{cur.rows.map((row, i) => <tr key={i}>{row.map((v, j) => <td key={j} className={v === null ? "tazlo-tw-null" : undefined}>{v ?? "NULL"}</td>)}</tr>)}</tbody>
    </table>
  );
}

export function PopOutDialog({ title, cur, onClose }: { title: string; cur: CursorRows; onClose(): void }) {
  const n = cur.rows.length;
  return (
    <DialogFrame title={`${title} · ${n} rows`} width={Math.round(window.innerWidth * 0.92)} onClose={onClose}
      footer={<button className="tazlo-button-primary" autoFocus onClick={onClose}>Close</button>}>
      <div className="tazlo-tw-cursor tazlo-tw-popout" data-part="popout">
        <div className="tazlo-muted">{cur.truncated ? `The first ${n} rows of the cursor were read (the most read from a cursor).` : `${n} row(s) returned by the cursor.`}</div>
        <RowsTable cur={cur} />
      </div>
    </DialogFrame>
  );
}

const WEEKDAYS = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** A calendar under a value field; a day (and, for a timestamp, the time) writes the value in the format. */
export function DatePicker({ value, format, withTime, onPick, onClose }: { value: string; format: string; withTime: boolean; onPick(text: string): void; onClose(): void }) {
  const start = parseDate(value, format) ?? (() => { const d = new Date(); d.setHours(0, 0, 0, 0); return d; })();
  const [day, setDay] = useState(start);
  const [month, setMonth] = useState(new Date(start.getFullYear(), start.getMonth(), 1));
  const [time, setTime] = useState(`${String(start.getHours()).padStart(2, "0")}:${String(start.getMinutes()).padStart(2, "0")}:${String(start.getSeconds()).padStart(2, "0")}`);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    (box.current?.querySelector<HTMLButtonElement>("[aria-selected=true]") ?? box.current?.querySelector<HTMLButtonElement>("[data-day]"))?.focus();
    const away = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) onClose(); };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, []);
  const pick = (d: Date) => {
    const out = new Date(d);
    const [h, m, s] = withTime ? time.split(":").map((x) => Number(x) || 0) : [0, 0, 0];
    out.setHours(h, m, s ?? 0, 0);
    onPick(formatDate(out, format));
  };
  const lead = (month.getDay() + 6) % 7;
  const days = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();
  const cells: (Date | null)[] = [...Array(lead).fill(null), ...Array.from({ length: days }, (_, i) => new Date(month.getFullYear(), month.getMonth(), i + 1))];
  const same = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  const shift = (n: number) => setMonth(new Date(month.getFullYear(), month.getMonth() + n, 1));
  const onKey = (e: React.KeyboardEvent) => {
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
    if (e.key === "Escape") onClose();
    else if (e.key === "Enter" && (e.target as HTMLElement).dataset.day) pick(day);
    else if (step && (e.target as HTMLElement).dataset.day) {
      const d = new Date(day.getFullYear(), day.getMonth(), day.getDate() + step);
      setDay(d);
      setMonth(new Date(d.getFullYear(), d.getMonth(), 1));
      requestAnimationFrame(() => box.current?.querySelector<HTMLButtonElement>("[aria-selected=true]")?.focus());
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <div className="tazlo-tw-datepicker" ref={box} role="dialog" aria-label="Pick a date" onKeyDown={onKey}>
      <div className="tazlo-tw-dp-head">
        <button title="Previous month" onClick={() => shift(-1)}>‹</button>
        <span data-part="month">{MONTHS[month.getMonth()]} {month.getFullYear()}</span>
        <button title="Next month" onClick={() => shift(1)}>›</button>
      </div>
      <div className="tazlo-tw-dp-grid">
        {WEEKDAYS.map((w) => <span key={w} className="tazlo-muted">{w}</span>)}
        {cells.map((d, i) => d ? (
          <button key={i} data-day={d.getDate()} aria-selected={same(d, day)} tabIndex={same(d, day) ? 0 : -1}
            onClick={() => { setDay(d); if (!withTime) pick(d); }}>{d.getDate()}</button>
        ) : <span key={i} />)}
      </div>
      {withTime ? (
        <div className="tazlo-tw-dp-time">
          <label>Time <input type="time" step={1} data-part="time" value={time} onChange={(e) => setTime(e.target.value)} /></label>
          <button className="tazlo-button-primary" onClick={() => pick(day)}>OK</button>
        </div>
      ) : null}
      <div className="tazlo-muted">{format}</div>
    </div>
  );
}
