// Number, share and value texts of the profile window and its reports.
import { localDateText } from "./profileColumn";

export const countText = (n: number) => n.toLocaleString("en-US");

export function figure(v: number): string {
  if (!Number.isFinite(v)) return String(v);
  const a = Math.abs(v);
  if (a !== 0 && (a >= 1e15 || a < 1e-4)) {
    const [m, e] = v.toExponential(4).split("e");
    return `${m.replace(/\.?0+$/, "")}e${e}`;
  }
  return v.toLocaleString("en-US", { maximumFractionDigits: 4 });
}

/** A share of a whole as a percentage. */
export function percent(part: number, whole: number): string {
  if (!whole || !part) return "0%";
  const p = (part / whole) * 100;
  if (p > 0 && p < 0.1) return "<0.1%";
  return `${p.toLocaleString("en-US", { maximumFractionDigits: 1 })}%`;
}

export function rate(r: number): string {
  return percent(r, 1);
}

export function cutText(text: string, max: number): string {
  if (text === "") return "(empty)";
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join("") + "…" : text;
}

export const dateText = (ms: number) => localDateText(ms);
export const daysText = (ms: number) => `${figure(ms / 86_400_000)} days`;

const s_ = (n: number) => (n === 1 ? "" : "s");
export const plural = (n: number, word: string) => `${countText(n)} ${word}${s_(n)}`;
