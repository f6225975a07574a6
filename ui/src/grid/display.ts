// Display text of cell values: numbers by the user's separators and
// per-column decimals (worked on the digits, exact for any length), dates
// by patterns, RAW as Base64, long texts cut. The stored value never changes.
import type { ColumnFormat, ColumnKind, ColumnMeta, RowList } from "./types";

export interface DisplaySettings {
  decimalSeparator: string;
  thousandsSeparator: string;
  scientificThreshold: number;
  datePattern: string;
  timestampPattern: string;
  timestampTzPattern: string;
  maxLength: number;
  rawFormat: "hex" | "base64";
  shortDates: boolean;
}

export const DEFAULT_DISPLAY: DisplaySettings = {
  decimalSeparator: ".",
  thousandsSeparator: "",
  scientificThreshold: 40,
  datePattern: "",
  timestampPattern: "",
  timestampTzPattern: "",
  maxLength: 2000,
  rawFormat: "hex",
  shortDates: true,
};

export function displaySettingsFrom(get: (key: string) => unknown): DisplaySettings {
  const s = (k: string) => (typeof get(k) === "string" ? (get(k) as string) : "");
  const n = (k: string, d: number, lo: number, hi: number) => {
    const v = Number(get(k));
    return Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : d;
  };
  const shortDates = get("grid.format.shortDates");
  return {
    decimalSeparator: s("grid.format.decimalSeparator").slice(0, 1) || ".",
    thousandsSeparator: s("grid.format.thousandsSeparator").slice(0, 1),
    scientificThreshold: n("grid.format.scientificThreshold", 40, 1, 40),
    datePattern: s("grid.format.date"),
    timestampPattern: s("grid.format.timestamp"),
    timestampTzPattern: s("grid.format.timestampTz"),
    maxLength: n("grid.format.maxCellLength", 2000, 10, 1_000_000),
    rawFormat: s("grid.format.raw") === "base64" ? "base64" : "hex",
    shortDates: shortDates === undefined ? true : shortDates !== false,
  };
}

const PLAIN_NUMBER = /^([+-]?)(\d*)(?:\.(\d*))?$/;

function groupDigits(whole: string, sep: string): string {
  if (!sep) return whole;
  let out = "";
  for (let i = 0; i < whole.length; i++) {
    if (i > 0 && (whole.length - i) % 3 === 0) out += sep;
    out += whole[i];
  }
  return out;
}

/** Adds one to a string of digits. */
function incrementDigits(d: string): string {
  const a = d.split("");
  let i = a.length - 1;
  while (i >= 0) {
    if (a[i] === "9") {
      a[i] = "0";
      i--;
    } else {
      a[i] = String.fromCharCode(a[i].charCodeAt(0) + 1);
      return a.join("");
    }
  }
  return "1" + a.join("");
}

/** Rounds digits half away from zero to `decimals` places: [whole, fraction]. */
function roundDigits(whole: string, frac: string, decimals: number): [string, string] {
  if (frac.length <= decimals) return [whole, frac.padEnd(decimals, "0")];
  const kept = whole + frac.slice(0, decimals);
  const next = frac.charCodeAt(decimals) - 48;
  let digits = next >= 5 ? incrementDigits(kept || "0") : kept || "0";
  digits = digits.padStart(decimals + 1, "0");
  const w = digits.slice(0, digits.length - decimals);
  return [w, digits.slice(digits.length - decimals)];
}

function splitNumber(text: string): { sign: string; whole: string; frac: string; point: boolean } | null {
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(text)) return null;
  const m = PLAIN_NUMBER.exec(text)!;
  return { sign: m[1] === "-" ? "-" : m[1], whole: m[2] || "0", frac: m[3] ?? "", point: m[3] !== undefined };
}

export function formatNumber(text: string, format: ColumnFormat | undefined, s: DisplaySettings): string {
  const parts = splitNumber(text);
  if (!parts) return text;
  let { sign, whole, frac } = parts;
  let point = parts.point;
  const decimals = format?.decimals;
  if (decimals !== undefined && decimals !== null) {
    [whole, frac] = roundDigits(whole, frac, decimals);
    point = decimals > 0;
    if (/^0*$/.test(whole + frac)) sign = sign === "-" ? "" : sign;
  } else {
    const bare = whole.replace(/^0+/, "");
    if (bare.length > s.scientificThreshold) {
      const digits = (bare + frac).replace(/0+$/, "") || "0";
      const mant = digits.length > 1 ? digits[0] + s.decimalSeparator + digits.slice(1) : digits[0];
      return `${sign === "-" ? "-" : ""}${mant}e+${bare.length - 1}`;
    }
  }
  let sep = s.thousandsSeparator;
  if (format?.thousands === false) sep = "";
  else if (format?.thousands === true) sep = s.thousandsSeparator || ",";
  const shownSign = sign === "-" ? "-" : sign;
  return shownSign + groupDigits(whole, sep) + (point ? s.decimalSeparator + frac : "");
}

/** Totals and summaries: at most 6 decimals, always grouped. */
export function formatTotal(text: string, s: DisplaySettings): string {
  const parts = splitNumber(text);
  if (!parts) return text;
  let { sign, whole, frac } = parts;
  if (frac.length > 6) {
    [whole, frac] = roundDigits(whole, frac, 6);
    if (/^0*$/.test(whole + frac)) sign = "";
  }
  frac = frac.replace(/0+$/, "");
  const sep = s.thousandsSeparator || (s.decimalSeparator === "," ? "." : ",");
  return (sign === "-" ? "-" : "") + groupDigits(whole, sep) + (frac ? s.decimalSeparator + frac : "");
}

const MONTHS = ["JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"];
const ISO = /^(-?\d{4,})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?\s*(?:([+-])(\d{2}):?(\d{2})?|Z)?$/;
const TOKENS = ["YYYY", "RRRR", "YY", "RR", "MONTH", "MON", "MM", "DD", "HH24", "HH12", "HH", "MI", "SS",
  "FF1", "FF2", "FF3", "FF4", "FF5", "FF6", "FF7", "FF8", "FF9", "FF", "AM", "PM", "TZH", "TZM"];

export function formatDatePattern(iso: string, pattern: string): string {
  const m = ISO.exec(iso.trim());
  if (!m) return iso;
  const [, year, month, day, hh = "00", mi = "00", ss = "00", fraction = ""] = m;
  const tzSign = m[8];
  const tzh = m[9];
  const tzm = m[10] ?? "00";
  const hour = Number(hh);
  let out = "";
  let i = 0;
  const up = pattern.toUpperCase();
  while (i < pattern.length) {
    if (pattern[i] === '"') {
      const end = pattern.indexOf('"', i + 1);
      const stop = end < 0 ? pattern.length : end;
      out += pattern.slice(i + 1, stop);
      i = stop + 1;
      continue;
    }
    const tok = TOKENS.find((t) => up.startsWith(t, i));
    if (!tok) {
      out += pattern[i++];
      continue;
    }
    i += tok.length;
    switch (tok) {
      case "YYYY": case "RRRR": out += year.padStart(4, "0"); break;
      case "YY": case "RR": out += year.slice(-2); break;
      case "MONTH": out += MONTHS[Number(month) - 1] ?? month; break;
      case "MON": out += (MONTHS[Number(month) - 1] ?? month).slice(0, 3); break;
      case "MM": out += month; break;
      case "DD": out += day; break;
      case "HH24": out += hh; break;
      case "HH12": case "HH": out += String(hour % 12 === 0 ? 12 : hour % 12).padStart(2, "0"); break;
      case "MI": out += mi; break;
      case "SS": out += ss; break;
      case "AM": case "PM": out += hour < 12 ? "AM" : "PM"; break;
      case "TZH": out += tzSign ? tzSign + tzh : ""; break;
      case "TZM": out += tzSign ? tzm : ""; break;
      default: {
        const n = tok === "FF" ? 6 : Number(tok.slice(2));
        out += fraction.padEnd(9, "0").slice(0, n);
      }
    }
  }
  return out;
}

/** The pattern up to its first time token, without trailing separators. */
export function datePartOfPattern(pattern: string): string {
  const up = pattern.toUpperCase();
  let i = 0;
  let end = pattern.length;
  while (i < pattern.length) {
    if (pattern[i] === '"') {
      const close = pattern.indexOf('"', i + 1);
      i = close < 0 ? pattern.length : close + 1;
      continue;
    }
    if (["HH", "MI", "SS", "FF", "AM", "PM", "A.M.", "P.M.", "TZ"].some((t) => up.startsWith(t, i))) {
      end = i;
      break;
    }
    i++;
  }
  let s = pattern.slice(0, end);
  for (;;) {
    const t = s.replace(/[\s:.,T/-]+$/, "").replace(/"[^"]*"$/, "");
    if (t === s) break;
    s = t;
  }
  return s;
}

const TRAILING_TIME = /(?:[ T]+\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:\s*(?:[AaPp]\.?[Mm]\.?))?(?:\s*(?:[+-]\d{2}(?::?\d{2})?|Z|[A-Za-z][A-Za-z_/]*))?)$/;

export function stripTime(text: string): string {
  return text.replace(TRAILING_TIME, "");
}

/** Whether an ISO form carries a time of day other than midnight. */
export function hasTimeOfDay(iso: string): boolean {
  const m = ISO.exec(iso.trim());
  if (!m) return false;
  const [, , , , hh, mi, ss, frac] = m;
  return (hh !== undefined && hh !== "00") || (mi !== undefined && mi !== "00") || (ss !== undefined && ss !== "00") || /[1-9]/.test(frac ?? "");
}

function hexToBase64(hex: string): string {
  const h = hex.startsWith("\\x") ? hex.slice(2) : hex;
  let bin = "";
  for (let i = 0; i < h.length; i += 2) bin += String.fromCharCode(parseInt(h.slice(i, i + 2), 16));
  return btoa(bin);
}

export interface CellContext {
  kind: ColumnKind;
  meta?: ColumnMeta;
  format?: ColumnFormat;
  dateOnly?: boolean;
  /** Exports show values whole. */
  noLimit?: boolean;
}

export function displayText(raw: string, iso: string | undefined, ctx: CellContext, s: DisplaySettings): string {
  let out = raw;
  const base = (ctx.meta?.baseType ?? "").toUpperCase();
  const hex = raw.startsWith("\\x") ? raw.slice(2) : raw;
  if (ctx.kind === "number") out = formatNumber(raw, ctx.format, s);
  else if ((base === "RAW" || base === "BYTEA") && s.rawFormat === "base64" && hex.length % 2 === 0 && /^[0-9a-fA-F]*$/.test(hex))
    out = hexToBase64(raw);
  else if (ctx.kind === "date" && iso) {
    let pattern = ctx.format?.datePattern || "";
    if (!pattern) {
      if (base === "DATE") pattern = s.datePattern;
      else if ((base + " " + (ctx.meta?.dataType ?? "")).toUpperCase().includes("TIME ZONE")) pattern = s.timestampTzPattern || s.timestampPattern;
      else if (base.startsWith("TIMESTAMP")) pattern = s.timestampPattern;
    }
    const short = s.shortDates && !!ctx.dateOnly && !ctx.format?.datePattern;
    if (pattern) {
      const datePart = short ? datePartOfPattern(pattern) : "";
      out = formatDatePattern(iso, datePart || pattern);
    } else if (short) out = stripTime(raw);
  }
  if (!ctx.noLimit && [...out].length > s.maxLength) out = [...out].slice(0, s.maxLength).join("") + "…";
  return out;
}

/** Date columns whose values (with an ISO form) all fall at midnight. */
export function dateOnlyColumns(kinds: ColumnKind[], iso: RowList, rows: number[]): boolean[] {
  return kinds.map((k, c) => {
    if (k !== "date") return false;
    let any = false;
    for (const r of rows) {
      const v = iso.cell(r, c);
      if (!v) continue;
      any = true;
      if (hasTimeOfDay(v)) return false;
    }
    return any;
  });
}
