// Identifier quoting, comparison and word classes. Case changes touch ASCII letters only:
// the server folds only those, so lower-casing "ÄBC" would name another object.
import { builtinNameSet } from "./builtins/names";
import { DATA_TYPES, KEYWORDS, PLPGSQL_WORDS, RESERVED_WORDS } from "./keywords";
import { asciiLower, asciiUpper, type Token } from "./lexer";

export { asciiLower, asciiUpper };

const PLAIN_NAME = /^[a-z_][a-z0-9_$]*$/;

/** The name bare when it needs no quotes, else double-quoted with inner quotes doubled. */
export function quoteIdentifier(name: string): string {
  if (PLAIN_NAME.test(name) && !RESERVED_WORDS.has(asciiUpper(name))) return name;
  return `"${name.replace(/"/g, '""')}"`;
}

/** The name a written identifier stands for: quotes removed, or folded to lower case. */
export function normalizeIdentifier(name: string): string {
  if (name.startsWith('"')) {
    let inner = name.slice(1);
    if (inner.endsWith('"')) inner = inner.slice(0, -1);
    return inner.replace(/""/g, '"');
  }
  return asciiLower(name);
}

export function tokenIdentifier(token: Token | null | undefined): string | null {
  if (!token) return null;
  if (token.type === "word") return asciiLower(token.text);
  if (token.type !== "quotedIdentifier") return null;
  let s = token.text;
  if (s[0] === "u" || s[0] === "U") s = s.slice(2);
  s = s.slice(1);
  if (!token.unterminated) s = s.slice(0, -1);
  return s.replace(/""/g, '"');
}

export function tokenUpperWord(token: Token | null | undefined): string {
  return token && token.type === "word" ? asciiUpper(token.text) : "";
}

export type WordClass = "datatype" | "keyword" | "plsqlKeyword" | "builtin" | "identifier";

export function classifyWord(upper: string): WordClass {
  if (DATA_TYPES.has(upper)) return "datatype";
  if (KEYWORDS.has(upper)) return "keyword";
  if (PLPGSQL_WORDS.has(upper)) return "plsqlKeyword";
  if (builtinNameSet().has(upper)) return "builtin";
  return "identifier";
}

export type CaseMode = "upper" | "lower" | "initcap" | "preserve" | string;

export function applyCase(text: string, mode: CaseMode): string {
  switch (mode) {
    case "upper":
      return asciiUpper(text);
    case "lower":
      return asciiLower(text);
    case "initcap":
      return asciiLower(text).replace(/(^|_)([a-z])/g, (_m, p: string, l: string) => p + l.toUpperCase());
    default:
      return text;
  }
}
