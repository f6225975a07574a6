// The formatter's view of tokens: code and comments, white space folded into counts.
import { asciiUpper, type Token } from "../lexer";
import { classifyWord, applyCase } from "../identifiers";
import type { FormatterOptions } from "./options";
import { builtinNameSet } from "../builtins/names";

/** Written after every line comment during layout; resolved into a line break at the end. */
export const MARKER = "\uFDD0";

export interface Item {
  tok: Token;
  type: Token["type"];
  text: string;
  /** Upper-case text of a word, else "". */
  upper: string;
  /** Line breaks between the previous item and this one. */
  breaks: number;
  /** A comment that is the first token on its line. */
  ownLine: boolean;
}

export function isComment(it: Item | undefined): boolean {
  return !!it && (it.type === "lineComment" || it.type === "blockComment");
}

export function toItems(tokens: Token[], breaksBeforeFirst = 0): Item[] {
  const out: Item[] = [];
  let breaks = breaksBeforeFirst;
  let lineHasCode = false;
  for (const t of tokens) {
    if (t.type === "newline") {
      breaks++;
      lineHasCode = false;
      continue;
    }
    if (t.type === "whitespace") continue;
    const comment = t.type === "lineComment" || t.type === "blockComment";
    out.push({
      tok: t,
      type: t.type,
      text: t.text,
      upper: t.type === "word" ? asciiUpper(t.text) : "",
      breaks,
      ownLine: comment && (!lineHasCode || out.length === 0),
    });
    breaks = 0;
    lineHasCode = true;
    // a token spanning lines ends on a later line
    if (/[\r\n]/.test(t.text)) lineHasCode = true;
  }
  return out;
}

/** Index of the next code item at or after i (not a comment), or `end`. */
export function nextCode(items: Item[], i: number, end = items.length): number {
  while (i < end && isComment(items[i])) i++;
  return i;
}

export function prevCode(items: Item[], i: number, start = 0): number {
  while (i >= start && isComment(items[i])) i--;
  return i;
}

export function isOpen(it: Item | undefined): boolean {
  return !!it && it.type === "punctuation" && (it.text === "(" || it.text === "[");
}
export function isClose(it: Item | undefined): boolean {
  return !!it && it.type === "punctuation" && (it.text === ")" || it.text === "]");
}
export function isPunct(it: Item | undefined, text: string): boolean {
  return !!it && it.type === "punctuation" && it.text === text;
}

/** Index of the item that closes the bracket opened at i (or end - 1). */
export function matching(items: Item[], i: number, end = items.length): number {
  let depth = 0;
  for (let k = i; k < end; k++) {
    if (isOpen(items[k])) depth++;
    else if (isClose(items[k])) {
      depth--;
      if (depth === 0) return k;
    }
  }
  return end - 1;
}

const ALWAYS_KEYWORD_AFTER: Record<string, string[]> = { KEY: ["PRIMARY", "FOREIGN"], ACTION: ["NO"] };

/** The text of an item after the letter-case step. */
export function cased(items: Item[], i: number, o: FormatterOptions): string {
  const it = items[i];
  if (it.type !== "word") return it.text;
  const prev = items[prevCode(items, i - 1)];
  const next = items[nextCode(items, i + 1)];
  const afterDot = isPunct(prev, ".");
  const beforeDot = isPunct(next, ".");
  if (!afterDot && !beforeDot) {
    const after = ALWAYS_KEYWORD_AFTER[it.upper];
    if ((after && prev && after.includes(prev.upper)) || (it.upper === "NO" && next?.upper === "ACTION"))
      return applyCase(it.text, o.keywordCase);
  }
  if (afterDot) return applyCase(it.text, builtinNameSet().has(it.upper) ? o.builtinCase : o.identifierCase);
  return applyCase(it.text, caseModeOf(it.upper, o));
}

export function caseModeOf(upper: string, o: FormatterOptions): string {
  switch (classifyWord(upper)) {
    case "keyword":
      return o.keywordCase;
    case "plsqlKeyword":
      return o.plsqlKeywordCase;
    case "builtin":
      return o.builtinCase;
    case "datatype":
      return o.datatypeCase;
    default:
      return o.identifierCase;
  }
}
