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

/** The tokens of `text`; their texts concatenated give the text back. */
export function tokenizeSql(text: string, options: TokenizeOptions = {}): Token[] {
  const out: Token[] = [];
  const s = new Scanner(text, 0, text.length, options.inBody === true);
  while (!s.done) {
    const kind = s.next();
    const t: Token = { type: TOKEN_TYPES[kind], text: text.slice(s.start, s.pos), start: s.start };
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
