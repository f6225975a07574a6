// Test values of date and timestamp parameters, written and read in the
// date format the user chose (tokens YYYY MM DD HH24 HH MI SS FF).

const TOKENS = ["YYYY", "HH24", "HH12", "HH", "MM", "DD", "MI", "SS", "FF"] as const;
type Token = (typeof TOKENS)[number];

function split(format: string): (Token | string)[] {
  const out: (Token | string)[] = [];
  let i = 0;
  let lit = "";
  while (i < format.length) {
    const t = TOKENS.find((k) => format.startsWith(k, i));
    if (t) {
      if (lit) out.push(lit);
      lit = "";
      out.push(t);
      i += t.length;
    } else lit += format[i++];
  }
  if (lit) out.push(lit);
  return out;
}

const isToken = (p: string): p is Token => (TOKENS as readonly string[]).includes(p);
const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** The date's text in the format; the time of day counts as local. */
export function formatDate(d: Date, format: string): string {
  return split(format).map((p) => {
    if (!isToken(p)) return p;
    switch (p) {
      case "YYYY": return pad(d.getFullYear(), 4);
      case "MM": return pad(d.getMonth() + 1);
      case "DD": return pad(d.getDate());
      case "HH24": return pad(d.getHours());
      case "HH12":
      case "HH": return pad(d.getHours() % 12 || 12);
      case "MI": return pad(d.getMinutes());
      case "SS": return pad(d.getSeconds());
      case "FF": return pad(d.getMilliseconds(), 3);
    }
  }).join("");
}

/** The date a value written in the format stands for; null when it does not fit. */
export function parseDate(text: string, format: string): Date | null {
  const parts = split(format);
  const order: Token[] = [];
  const rx = parts.map((p) => {
    if (!isToken(p)) return p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    order.push(p);
    return p === "YYYY" ? "(\\d{4})" : p === "FF" ? "(\\d{1,9})" : "(\\d{1,2})";
  }).join("");
  const m = new RegExp(`^\\s*${rx}\\s*$`).exec(text);
  if (!m) return null;
  const v: Partial<Record<Token, number>> = {};
  order.forEach((t, i) => { v[t] = t === "FF" ? Number(`0.${m[i + 1]}`) * 1000 : Number(m[i + 1]); });
  const d = new Date(v.YYYY ?? 2000, (v.MM ?? 1) - 1, v.DD ?? 1, v.HH24 ?? v.HH12 ?? v.HH ?? 0, v.MI ?? 0, v.SS ?? 0, Math.round(v.FF ?? 0));
  // 31 February and 25 o'clock roll over in Date: they do not fit
  if (d.getMonth() !== (v.MM ?? 1) - 1 || d.getDate() !== (v.DD ?? 1) || (v.HH24 !== undefined && d.getHours() !== v.HH24)) return null;
  return d;
}

/** The format of a parameter's family: a timestamp adds the fraction. */
export function formatOfFamily(family: "date" | "timestamp", dateFormat: string): string {
  return family === "timestamp" ? `${dateFormat}.FF` : dateFormat;
}
