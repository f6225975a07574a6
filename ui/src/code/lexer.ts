// The one SQL lexer of the interface. It never fails: every character of the input belongs
// to exactly one token, and unclosed strings, comments and quoted names are marked instead.
import { Scanner } from "./scanner";

export { asciiLower, asciiUpper, keywordIndex, keywords, type Keywords } from "./ascii";
export type { Scanner } from "./scanner";

export type TokenType =
  | "newline"
  | "whitespace"
  | "lineComment"
  | "blockComment"
  | "string"
  | "quotedIdentifier"
  | "bodyOpen"
  | "bodyClose"
  | "positionalParameter"
  | "number"
  | "word"
  | "bindVariable"
  | "substitutionVariable"
  | "punctuation"
  | "operator";

export interface Token {
  type: TokenType;
  text: string;
  start: number;
  unterminated?: true;
}

export interface TokenizeOptions {
  inBody?: boolean;
}

const TOKEN_TYPES: readonly TokenType[] = [
  "newline", "whitespace", "lineComment", "blockComment", "string", "quotedIdentifier", "bodyOpen", "bodyClose",
  "positionalParameter", "number", "word", "bindVariable", "substitutionVariable", "punctuation", "operator",
];

// Short token texts repeat (keywords, names, operators): the last one seen in
// each slot is handed out again, so a long text's tokens do not each hold a
// copy. Texts this short are copies, never views holding a whole text alive.
const SHARED_LENGTH = 12;
const SHARED_SLOTS = 4096;
const shared: string[] = new Array(SHARED_SLOTS).fill("");

function sharedText(text: string, from: number, to: number): string {
  const n = to - from;
  if (n < 2 || n > SHARED_LENGTH) return text.slice(from, to);
  let h = n;
  for (let i = from; i < to; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  const slot = h & (SHARED_SLOTS - 1);
  const held = shared[slot];
  if (held.length === n) {
    let i = 0;
    while (i < n && held.charCodeAt(i) === text.charCodeAt(from + i)) i++;
    if (i === n) return held;
  }
  return (shared[slot] = text.slice(from, to));
}

/** The tokens of `text`; their texts concatenated give the text back. */
export function tokenizeSql(text: string, options: TokenizeOptions = {}): Token[] {
  return tokensOf(text, new Scanner(text, 0, text.length, options.inBody === true), text.length);
}

/**
 * The tokens of text[from, to), where `from` and `to` are token boundaries
 * outside a body as a lex of the whole text finds them (a statement's piece),
 * `brackets` the open "[" there: the same tokens as that lex gives.
 */
export function tokensBetween(text: string, from: number, to: number, brackets: number): Token[] {
  const s = new Scanner(text, from, text.length, false);
  s.bracketDepth = brackets;
  return tokensOf(text, s, to);
}

function tokensOf(text: string, s: Scanner, to: number): Token[] {
  const out: Token[] = [];
  while (!s.done && s.pos < to) {
    const kind = s.next();
    const t: Token = { type: TOKEN_TYPES[kind], text: sharedText(text, s.start, s.pos), start: s.start };
    if (s.open) t.unterminated = true;
    out.push(t);
  }
  return out;
}

/** A lexer over text[from, end of text), read one token at a time without token objects. */
export function scanSql(text: string, from: number): Scanner {
  return new Scanner(text, from, text.length, false);
}

/** The scanner's kind of a token's type. */
export const tokenKind: Readonly<Record<TokenType, number>> = Object.fromEntries(TOKEN_TYPES.map((t, k) => [t, k])) as Record<TokenType, number>;

export function isSignificantToken(t: Token): boolean {
  return t.type !== "whitespace" && t.type !== "newline" && t.type !== "lineComment" && t.type !== "blockComment";
}
