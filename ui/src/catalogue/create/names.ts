// How the create dialog writes what the user typed: names, texts, lists and
// data types.
import { quoteIdentifier } from "../../code/identifiers";
import { asciiLower } from "../../code/lexer";
import { QuotingError, literal } from "../quoting";

const UNQUOTED = /^[A-Za-z_][A-Za-z0-9_$]*$/;
const QUOTED = /^"(?:[^"]|"")+"$/;

function noNul(text: string): string {
  if (text.includes("\u0000")) throw new QuotingError("A name or value cannot hold a NUL character.");
  return text;
}

/**
 * A typed name as the statement writes it: kept when already double-quoted,
 * folded to lower case when it is a plain word (then quoted again when the
 * folded word is reserved), else double-quoted.
 */
export function nameOf(text: string): string {
  const t = noNul(text).trim();
  if (!t) return t;
  if (QUOTED.test(t)) return t;
  if (UNQUOTED.test(t)) return quoteIdentifier(asciiLower(t));
  return `"${t.replace(/"/g, '""')}"`;
}

/** Splits a dotted reference at dots outside double quotes. */
function parts(text: string): string[] {
  const out: string[] = [];
  let cur = "";
  let inQuote = false;
  for (const ch of text) {
    if (ch === '"') inQuote = !inQuote;
    if (ch === "." && !inQuote) {
      out.push(cur);
      cur = "";
    } else cur += ch;
  }
  out.push(cur);
  return out;
}

/** A reference to an existing object, "schema.name" allowed: each part by the name rule. */
export function refOf(text: string): string {
  return parts(noNul(text).trim()).map(nameOf).join(".");
}

/** The name shown for a result: the quotes taken off again. */
export function displayName(text: string): string {
  const t = text.trim();
  if (QUOTED.test(t)) return t.slice(1, -1).replace(/""/g, '"');
  return UNQUOTED.test(t) ? asciiLower(t) : t;
}

/**
 * A string literal: single quotes doubled; a text with a backslash takes the
 * escape form, so that it reads the same whatever standard_conforming_strings says.
 */
export function textOf(text: string): string {
  return literal(text);
}

/** Code (queries, expressions): trimmed, without trailing semicolons, slashes and blanks. */
export function codeOf(text: string): string {
  return noNul(text).trim().replace(/[;/\s]+$/, "");
}

/** Several values typed with commas between them. */
export function listOf(text: string | undefined): string[] {
  return (text ?? "").split(",").map((s) => s.trim()).filter(Boolean);
}

/** Outer parentheses taken off: "(a > 0)" becomes "a > 0". */
export function unwrapped(text: string): string {
  let t = codeOf(text);
  while (t.startsWith("(") && t.endsWith(")") && balanced(t.slice(1, -1))) t = t.slice(1, -1).trim();
  return t;
}

function balanced(text: string): boolean {
  let depth = 0;
  for (const ch of text) {
    if (ch === "(") depth++;
    else if (ch === ")" && --depth < 0) return false;
  }
  return depth === 0;
}

// ---- data types ----

export const BASE_TYPES = [
  "integer", "bigint", "smallint", "numeric", "real", "double precision", "text", "varchar", "char", "boolean", "date",
  "timestamp", "timestamptz", "time", "interval", "uuid", "jsonb", "json", "bytea", "inet", "cidr", "macaddr", "int4range",
  "int8range", "numrange", "daterange", "tsrange", "tstzrange", "tsvector", "xml", "money", "point",
];

export const INTEGER_TYPES = new Set(["integer", "int", "int4", "bigint", "int8", "smallint", "int2"]);

export interface LengthRule {
  caption: string;
  preset?: string;
  scale?: boolean;
}

const FRACTION: LengthRule = { caption: "Fraction digits (6)" };
const RULES: Record<string, LengthRule> = {
  varchar: { caption: "Length (none: any)", preset: "100" },
  "character varying": { caption: "Length (none: any)", preset: "100" },
  char: { caption: "Length", preset: "1" },
  character: { caption: "Length", preset: "1" },
  bit: { caption: "Length", preset: "1" },
  "bit varying": { caption: "Length (none: any)" },
  timestamp: FRACTION, timestamptz: FRACTION, time: FRACTION, timetz: FRACTION, interval: FRACTION,
  "timestamp with time zone": FRACTION, "timestamp without time zone": FRACTION,
  numeric: { caption: "Precision (none: any)", scale: true },
  decimal: { caption: "Precision (none: any)", scale: true },
};

const baseOf = (type: string) => asciiLower(type.trim().replace(/\[\]$/, "").trim());

export function lengthRule(type: string): LengthRule | null {
  return RULES[baseOf(type)] ?? null;
}

/** The type with its length or precision and scale, and the array suffix. */
export function typeText(type: string, length = "", scale = "", array = false): string {
  let t = noNul(type).trim();
  let isArray = array;
  if (t.endsWith("[]")) {
    isArray = true;
    t = t.slice(0, -2).trim();
  }
  const rule = lengthRule(t);
  const n = length.trim();
  if (rule && n) {
    const args = rule.scale && scale.trim() ? `(${n},${scale.trim()})` : `(${n})`;
    const zone = /^timestamp (with|without) time zone$/i.exec(t);
    t = zone ? `timestamp${args} ${t.slice("timestamp ".length)}` : `${t}${args}`;
  }
  return isArray ? `${t}[]` : t;
}

const WHOLE = /^\d+$/;

/** The row's problem with its type's length and scale, prefixed by its name. */
export function lengthProblem(name: string, type: string, length = "", scale = ""): string | null {
  const rule = lengthRule(type);
  if (!rule) return null;
  const n = length.trim();
  const s = scale.trim();
  if (n && !WHOLE.test(n)) return `${name}: ${rule.caption.replace(/ \(.*\)$/, "")} must be a whole number.`;
  if (rule.scale && s && !WHOLE.test(s)) return `${name}: Scale must be a whole number.`;
  if (rule.scale && s && !n) return `${name}: A scale needs a precision: numeric(10,2).`;
  return null;
}

/** A row whose type changed: the new type's preset length, no scale where it has none. */
export function retyped<R extends { type?: string; length?: string; scale?: string }>(row: R, type: string): R {
  const rule = lengthRule(type);
  return { ...row, type, length: rule?.preset ?? "", scale: rule?.scale ? row.scale ?? "" : "" };
}
