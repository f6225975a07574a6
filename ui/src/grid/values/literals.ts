// Parsing and writing the text forms of one-dimensional arrays, hstore and
// ranges, as the rich value editors edit them.

export type ArrayItem = string | null;

/** The elements of a one-dimensional array literal; null when it is nested, has bounds or is not one. */
export function parseArray(text: string): ArrayItem[] | null {
  const t = text.trim();
  if (!t.startsWith("{") || !t.endsWith("}")) return null;
  const body = t.slice(1, -1);
  if (body.trim() === "") return [];
  const out: ArrayItem[] = [];
  let i = 0;
  const skip = () => { while (i < body.length && /\s/.test(body[i])) i++; };
  for (;;) {
    skip();
    if (body[i] === "{") return null;
    if (body[i] === '"') {
      let v = "";
      i++;
      for (;;) {
        if (i >= body.length) return null;
        const c = body[i];
        if (c === "\\") { if (i + 1 >= body.length) return null; v += body[i + 1]; i += 2; continue; }
        if (c === '"') { i++; break; }
        v += c;
        i++;
      }
      out.push(v);
      skip();
    } else {
      let v = "";
      let escaped = false;
      while (i < body.length && body[i] !== ",") {
        const c = body[i];
        if (c === "\\" && i + 1 < body.length) { v += body[i + 1]; i += 2; escaped = true; continue; }
        if (c === '"' || c === "{" || c === "}") return null;
        v += c;
        i++;
      }
      v = v.trim();
      out.push(!escaped && v.toUpperCase() === "NULL" ? null : v);
    }
    if (i >= body.length) break;
    if (body[i] !== ",") return null;
    i++;
  }
  return out;
}

function quoteArrayItem(v: string): string {
  if (v === "" || /[{}",\\\s]/.test(v) || v.toUpperCase() === "NULL") return '"' + v.replace(/[\\"]/g, (c) => "\\" + c) + '"';
  return v;
}

export function writeArray(items: ArrayItem[]): string {
  return "{" + items.map((v) => (v === null ? "NULL" : quoteArrayItem(v))).join(",") + "}";
}

export interface HstorePair {
  key: string;
  value: string | null;
}

/** The pairs of an hstore literal, in order and with repeats; null when it is not one. */
export function parseHstore(text: string): HstorePair[] | null {
  const s = text;
  let i = 0;
  const out: HstorePair[] = [];
  const skip = () => { while (i < s.length && /\s/.test(s[i])) i++; };
  const token = (): { text: string; quoted: boolean } | null => {
    skip();
    if (s[i] === '"') {
      let v = "";
      i++;
      for (;;) {
        if (i >= s.length) return null;
        const c = s[i];
        if (c === "\\") { if (i + 1 >= s.length) return null; v += s[i + 1]; i += 2; continue; }
        if (c === '"') { i++; return { text: v, quoted: true }; }
        v += c;
        i++;
      }
    }
    let v = "";
    while (i < s.length && !/[\s,=]/.test(s[i])) {
      if (s[i] === "\\" && i + 1 < s.length) { v += s[i + 1]; i += 2; continue; }
      if (s[i] === ">" || s[i] === '"') return null;
      v += s[i];
      i++;
    }
    return v === "" ? null : { text: v, quoted: false };
  };
  skip();
  if (i >= s.length) return [];
  for (;;) {
    const k = token();
    if (!k) return null;
    skip();
    if (s.slice(i, i + 2) !== "=>") return null;
    i += 2;
    const v = token();
    if (!v) return null;
    out.push({ key: k.text, value: !v.quoted && v.text.toUpperCase() === "NULL" ? null : v.text });
    skip();
    if (i >= s.length) return out;
    if (s[i] !== ",") return null;
    i++;
  }
}

const hq = (v: string) => '"' + v.replace(/[\\"]/g, (c) => "\\" + c) + '"';

export function writeHstore(pairs: HstorePair[]): string {
  return pairs.map((p) => `${hq(p.key)}=>${p.value === null ? "NULL" : hq(p.value)}`).join(", ");
}

/** The first key given more than once, for the editor's warning. */
export function repeatedKey(pairs: HstorePair[]): string | null {
  const seen = new Set<string>();
  for (const p of pairs) {
    if (seen.has(p.key)) return p.key;
    seen.add(p.key);
  }
  return null;
}

export function duplicateKeyWarning(key: string): string {
  return `The key "${key}" is there twice: PostgreSQL keeps only one of them.`;
}

export interface RangeValue {
  empty: boolean;
  lower: string | null; // null: unbounded
  upper: string | null;
  lowerIncluded: boolean;
  upperIncluded: boolean;
}

export const UNBOUNDED_RANGE: RangeValue = { empty: false, lower: null, upper: null, lowerIncluded: false, upperIncluded: false };

function unquoteBound(b: string): string | null {
  const t = b.trim();
  if (t === "") return null;
  let out = "";
  let inQuote = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (c === "\\" && i + 1 < t.length) { out += t[++i]; continue; }
    if (c === '"') {
      if (inQuote && t[i + 1] === '"') { out += '"'; i++; continue; }
      inQuote = !inQuote;
      continue;
    }
    out += c;
  }
  return out;
}

export function parseRange(text: string): RangeValue | null {
  const t = text.trim();
  if (t.toLowerCase() === "empty") return { ...UNBOUNDED_RANGE, empty: true };
  if (t.length < 3 || !"[(".includes(t[0]) || !"])".includes(t[t.length - 1])) return null;
  const body = t.slice(1, -1);
  let comma = -1;
  let inQuote = false;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === "\\") { i++; continue; }
    if (c === '"') inQuote = !inQuote;
    else if (c === "," && !inQuote) { comma = i; break; }
  }
  if (comma < 0) return null;
  const lower = unquoteBound(body.slice(0, comma));
  const upper = unquoteBound(body.slice(comma + 1));
  return { empty: false, lower, upper, lowerIncluded: lower !== null && t[0] === "[", upperIncluded: upper !== null && t[t.length - 1] === "]" };
}

function writeBound(b: string): string {
  return /[\s,()[\]"\\]/.test(b) ? '"' + b.replace(/[\\"]/g, (c) => "\\" + c) + '"' : b;
}

export function writeRange(r: RangeValue): string {
  if (r.empty) return "empty";
  const open = r.lower !== null && r.lowerIncluded ? "[" : "(";
  const close = r.upper !== null && r.upperIncluded ? "]" : ")";
  return open + (r.lower === null ? "" : writeBound(r.lower)) + "," + (r.upper === null ? "" : writeBound(r.upper)) + close;
}

export type RichKind = "array" | "json" | "range" | "hstore";

/** The rich editor for a column's type name, if it has one. */
export function richKindOf(typeName: string): RichKind | null {
  const t = typeName.trim().toLowerCase();
  if (t.endsWith("[]")) return "array";
  if (t === "json" || t === "jsonb") return "json";
  if (t.endsWith("range") && !t.endsWith("multirange")) return "range";
  if (t === "hstore" || t.endsWith(".hstore")) return "hstore";
  return null;
}

export const FALLBACK_NOTES: Record<Exclude<RichKind, "json">, string> = {
  array: "A nested array or one with explicit bounds: edit it as text.",
  hstore: "Not an hstore literal: edit it as text.",
  range: "Not a range literal: edit it as text.",
};
