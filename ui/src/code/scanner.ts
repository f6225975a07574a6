// The lexer's core: one token at a time, read on character codes, nothing
// allocated per token. The token lexer and the script splitter both read it,
// so a long script is split without building a token object.
import { asciiLower, keywordIndex, keywords } from "./ascii";

// Token kinds; the ones that tell a statement nothing come first.
export const NEWLINE = 0, WHITESPACE = 1, LINE_COMMENT = 2, BLOCK_COMMENT = 3;
export const STRING = 4, QUOTED_IDENTIFIER = 5, BODY_OPEN = 6, BODY_CLOSE = 7, POSITIONAL_PARAMETER = 8, NUMBER = 9;
export const WORD = 10, BIND_VARIABLE = 11, SUBSTITUTION_VARIABLE = 12, PUNCTUATION = 13, OPERATOR = 14;
/** A kind from this one up is a significant token. */
export const FIRST_SIGNIFICANT = STRING;

const CR = 13, LF = 10, NBSP = 0xa0;

// What an ASCII character can start; a character from U+0080 up starts a word
// (a no-break space excepted: it is white space). 0 is an operator of its own.
const LETTER = 1, E_LETTER = 2, BXN_LETTER = 3, U_LETTER = 4, BLANK = 5, BREAK = 6, DIGIT = 7, DOT = 8;
const PUNCT = 9, BRACKET_OPEN = 10, BRACKET_CLOSE = 11, DOLLAR = 12, QUOTE = 13, DOUBLE_QUOTE = 14, COLON = 15;
const AMPERSAND = 16, MINUS = 17, SLASH = 18, OPERATOR_START = 19;

const START = new Uint8Array(128);
const WORD_PART = new Uint8Array(128); // letters, digits, "_" and "$"
const TAG_PART = new Uint8Array(128); // letters, digits and "_"
const OPERATOR_CHAR = new Uint8Array(128);
// An operator run holding one of these may end in "+" or "-".
const KEEPS_TRAILING_SIGN = new Uint8Array(128);
{
  const mark = (table: Uint8Array, chars: string, value = 1) => {
    for (let k = 0; k < chars.length; k++) table[chars.charCodeAt(k)] = value;
  };
  const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const digits = "0123456789";
  const classes: [string, number][] = [
    [letters + "_", LETTER], ["eE", E_LETTER], ["bBxXnN", BXN_LETTER], ["uU", U_LETTER], [" \t\v\f", BLANK], ["\r\n", BREAK],
    [digits, DIGIT], [".", DOT], ["(),;{}", PUNCT], ["[", BRACKET_OPEN], ["]", BRACKET_CLOSE], ["$", DOLLAR], ["'", QUOTE],
    ['"', DOUBLE_QUOTE], [":", COLON], ["+*<>=~!@#%^|?`", OPERATOR_START], ["&", AMPERSAND], ["-", MINUS], ["/", SLASH],
  ];
  for (const [chars, kind] of classes) mark(START, chars, kind);
  mark(WORD_PART, letters + digits + "_$");
  mark(TAG_PART, letters + digits + "_");
  mark(OPERATOR_CHAR, "+-*/<>=~!@#%^&|?`");
  mark(KEEPS_TRAILING_SIGN, "~!@#%^&|?`");
}

function isBlank(c: number): boolean {
  return c === 32 || c === 9 || c === 12 || c === 11 || c === NBSP;
}
function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}
function isHexDigit(c: number): boolean {
  return isDigit(c) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102);
}
/** A letter, "_" or a character from U+0080 up (no-break space excepted: it is white space). */
function isWordStart(c: number): boolean {
  return c < 128 ? START[c] >= LETTER && START[c] <= U_LETTER : c !== NBSP;
}
function isTagStart(c: number): boolean {
  return c < 128 ? START[c] >= LETTER && START[c] <= U_LETTER : true;
}

const MAX_TAG_LENGTH = 66; // "$", at most 64 characters of name, "$"
const LANGUAGE_LOOKAHEAD = 2000;
const LANGUAGE_AFTER = /\blanguage\s+("?)([A-Za-z_\u0080-\uffff][A-Za-z0-9_$\u0080-\uffff]*)\1/i;

/** The end of the dollar tag starting at `pos` (just after its closing "$"), or -1. */
function dollarTagEnd(text: string, pos: number, end: number): number {
  let i = pos + 1;
  if (i < end && isTagStart(text.charCodeAt(i))) {
    i++;
    while (i < end && i - pos < MAX_TAG_LENGTH) {
      const c = text.charCodeAt(i);
      if (c < 128 && TAG_PART[c] === 0) break;
      i++;
    }
  }
  return i < end && text.charCodeAt(i) === 36 && i + 1 - pos <= MAX_TAG_LENGTH ? i + 1 : -1;
}

function stripQuotes(s: string): string {
  if (s.length >= 2 && (s[0] === '"' || s[0] === "'") && s[s.length - 1] === s[0]) return s.slice(1, -1);
  if (s.length >= 1 && (s[0] === '"' || s[0] === "'")) return s.slice(1);
  return s;
}

function bodyLanguageAllowed(lang: string | null): boolean {
  return lang === null || lang === "plpgsql" || lang === "sql";
}

const MEMORY_WORDS = keywords(["DO", "AS", "LANGUAGE", "FUNCTION", "PROCEDURE"]);
const DO = 1, AS = 2, LANGUAGE = 3, FUNCTION = 4, PROCEDURE = 5;
const NOT_A_WORD = -1;

/**
 * A lexer over text[from, end) read one token at a time: `next` gives the
 * next token's kind, and `start` and `pos` are then its bounds. A routine
 * body comes as its open token, the body's own tokens (lexed as code, with
 * no bind variables) and its close token.
 */
export class Scanner {
  /** Start of the token `next` gave last. */
  start = 0;
  /** End of the token `next` gave last, where the next one starts. */
  pos: number;
  /** The last token is an unclosed string, quoted name, comment or body. */
  open = false;
  private end: number;
  /** Open "[" (a ":" inside one is no bind variable); a statement's piece lexed alone starts with its count. */
  bracketDepth = 0;
  // inside a routine body: where the text after it resumes and what it had
  private inBodyNow = false;
  private outerEnd = 0;
  private outerBracketDepth = 0;
  private bodyCloseEnd = -1; // end of the body's close tag, -1 when it has none
  // What the routine body test needs of the statement lexed so far (outside
  // bodies): the last three significant tokens, oldest first, each a word's
  // index in MEMORY_WORDS (0 for other words) or NOT_A_WORD.
  private readonly remembers: boolean;
  private last0 = 0;
  private last1 = 0;
  private last2 = 0;
  private count = 0;
  private routineWord = false; // FUNCTION or PROCEDURE seen
  private afterLanguage = false;
  private language: string | null = null; // token after the last LANGUAGE word

  constructor(
    private readonly text: string,
    from: number,
    end: number,
    private readonly inBody: boolean,
  ) {
    this.pos = from;
    this.end = end;
    this.remembers = !inBody;
  }

  get done(): boolean {
    return this.pos >= this.end && this.bodyCloseEnd < 0;
  }

  /**
   * Skips the white space, line breaks and comments that start before
   * `limit` (at most the text's end); then the kind of the next token when it
   * starts before `limit`, else -1.
   */
  nextSignificant(limit: number): number {
    const text = this.text;
    for (;;) {
      const pos = this.pos;
      if (pos >= limit) return -1;
      if (pos < this.end) {
        // blanks and breaks one character at a time: the next token starts where their run ends
        const c = text.charCodeAt(pos);
        if (c === 32 || c === LF || c === 9 || c === CR || c === NBSP || c === 11 || c === 12) {
          this.pos = pos + 1;
          continue;
        }
      }
      const kind = this.next();
      if (kind >= FIRST_SIGNIFICANT) return kind;
    }
  }

  /** The next token's kind; call only while not done. */
  next(): number {
    const text = this.text, end = this.end, pos = this.pos;
    this.start = pos;
    this.open = false;
    if (pos >= end) return this.leaveBody();
    const c = text.charCodeAt(pos);
    if (c >= 128) {
      if (c === NBSP) return this.blanks(pos);
      return this.word(pos);
    }
    const n1 = pos + 1 < end ? text.charCodeAt(pos + 1) : -1;
    switch (START[c]) {
      case LETTER:
        return this.word(pos);
      case BLANK:
        return this.blanks(pos);
      case PUNCT:
        return this.token(PUNCTUATION, pos + 1);
      case BREAK:
        return this.token(NEWLINE, c === CR && n1 === LF ? pos + 2 : pos + 1);
      case E_LETTER:
        // E'…' with backslash escapes
        return n1 === 39 ? this.quoted(STRING, pos + 1, 39, true) : this.word(pos);
      case BXN_LETTER:
        // B'…', X'…', N'…'
        return n1 === 39 ? this.quoted(STRING, pos + 1, 39, false) : this.word(pos);
      case U_LETTER:
        // U&'…' and U&"…"
        if (n1 === 38 && pos + 2 < end) {
          const q = text.charCodeAt(pos + 2);
          if (q === 39) return this.quoted(STRING, pos + 2, 39, false);
          if (q === 34) return this.quoted(QUOTED_IDENTIFIER, pos + 2, 34, false);
        }
        return this.word(pos);
      case QUOTE:
        return this.quoted(STRING, pos, 39, false);
      case DOUBLE_QUOTE:
        return this.quoted(QUOTED_IDENTIFIER, pos, 34, false);
      case DIGIT:
        return this.number(pos, c, n1);
      case DOT:
        if (isDigit(n1)) return this.number(pos, c, n1);
        return n1 === 46 ? this.token(OPERATOR, pos + 2) : this.token(PUNCTUATION, pos + 1);
      case MINUS:
        return n1 === 45 ? this.lineComment(pos) : this.operatorRun(pos);
      case SLASH:
        return n1 === 42 ? this.blockComment(pos) : this.operatorRun(pos);
      case DOLLAR:
        return this.dollar(pos, n1);
      case COLON:
        // "::", ":=" and bind variables
        if (n1 === 58 || n1 === 61) return this.token(OPERATOR, pos + 2);
        if (!this.inBody && !this.inBodyNow && this.bracketDepth === 0 && n1 >= 0 && isWordStart(n1)) return this.wordFrom(BIND_VARIABLE, pos + 2);
        return this.token(OPERATOR, pos + 1);
      case AMPERSAND: {
        // substitution variables
        const at = n1 === 38 ? pos + 2 : pos + 1;
        if (at < end && isWordStart(text.charCodeAt(at))) return this.wordFrom(SUBSTITUTION_VARIABLE, at + 1);
        return this.operatorRun(pos);
      }
      case BRACKET_OPEN:
        this.bracketDepth++;
        return this.token(PUNCTUATION, pos + 1);
      case BRACKET_CLOSE:
        if (this.bracketDepth > 0) this.bracketDepth--;
        return this.token(PUNCTUATION, pos + 1);
      case OPERATOR_START:
        return this.operatorRun(pos);
      default:
        // anything else is an operator of one character
        return this.token(OPERATOR, pos + 1);
    }
  }

  private token(kind: number, stop: number, open = false): number {
    this.pos = stop;
    this.open = open;
    if (kind >= FIRST_SIGNIFICANT && this.remembers && !this.inBodyNow) this.remember(kind, this.start, stop);
    return kind;
  }

  private word(pos: number): number {
    return this.wordFrom(WORD, pos + 1);
  }

  // A word's run of word characters from `i` on, the token taken from `start`.
  private wordFrom(kind: number, i: number): number {
    const text = this.text, end = this.end;
    while (i < end) {
      const d = text.charCodeAt(i);
      if (d < 128 && WORD_PART[d] === 0) break;
      i++;
    }
    return this.token(kind, i);
  }

  private blanks(pos: number): number {
    const text = this.text, end = this.end;
    let i = pos + 1;
    while (i < end && isBlank(text.charCodeAt(i))) i++;
    return this.token(WHITESPACE, i);
  }

  // A quoted run from `open` (the opening quote); doubled quotes stay inside.
  private quoted(kind: number, open: number, quote: number, backslash: boolean): number {
    const text = this.text, end = this.end;
    if (!backslash) {
      const q = quote === 39 ? "'" : '"';
      let i = text.indexOf(q, open + 1);
      while (i >= 0 && i < end) {
        if (i + 1 < end && text.charCodeAt(i + 1) === quote) i = text.indexOf(q, i + 2);
        else return this.token(kind, i + 1);
      }
      return this.token(kind, end, true);
    }
    let i = open + 1;
    while (i < end) {
      const c = text.charCodeAt(i);
      if (c === 92) {
        i += 2;
        continue;
      }
      if (c === quote) {
        if (i + 1 < end && text.charCodeAt(i + 1) === quote) {
          i += 2;
          continue;
        }
        return this.token(kind, i + 1);
      }
      i++;
    }
    return this.token(kind, end, true);
  }

  private lineComment(pos: number): number {
    const text = this.text, end = this.end;
    let i = pos + 2;
    while (i < end) {
      const d = text.charCodeAt(i);
      if (d === CR || d === LF) break;
      i++;
    }
    return this.token(LINE_COMMENT, i);
  }

  // nested
  private blockComment(pos: number): number {
    const text = this.text, end = this.end;
    let depth = 1;
    let i = pos + 2;
    while (i < end && depth > 0) {
      const d = text.charCodeAt(i);
      if (d === 47) {
        if (i + 1 < end && text.charCodeAt(i + 1) === 42) {
          depth++;
          i += 2;
        } else i++;
      } else if (d === 42) {
        if (i + 1 < end && text.charCodeAt(i + 1) === 47) {
          depth--;
          i += 2;
        } else i++;
      } else i++;
    }
    return this.token(BLOCK_COMMENT, i, depth > 0);
  }

  // dollar quotes and positional parameters
  private dollar(pos: number, n1: number): number {
    const text = this.text, end = this.end;
    const contentStart = dollarTagEnd(text, pos, end);
    if (contentStart >= 0) {
      const tag = text.slice(pos, contentStart);
      let close = text.indexOf(tag, contentStart);
      if (close + tag.length > end) close = -1;
      let body = false;
      if (this.remembers && !this.inBodyNow && this.opensBody()) {
        let lang = this.language;
        if (lang === null && close >= 0) {
          const after = close + tag.length;
          let window = text.slice(after, Math.min(end, after + LANGUAGE_LOOKAHEAD));
          const semi = window.indexOf(";");
          if (semi >= 0) window = window.slice(0, semi);
          const m = LANGUAGE_AFTER.exec(window);
          if (m) lang = asciiLower(m[2]);
        }
        body = bodyLanguageAllowed(lang);
      }
      if (body) {
        const kind = this.token(BODY_OPEN, contentStart, close < 0);
        this.inBodyNow = true;
        this.outerEnd = end;
        this.outerBracketDepth = this.bracketDepth;
        this.bracketDepth = 0;
        if (close >= 0) {
          this.end = close;
          this.bodyCloseEnd = close + tag.length;
        }
        return kind;
      }
      return close < 0 ? this.token(STRING, end, true) : this.token(STRING, close + tag.length);
    }
    if (isDigit(n1)) {
      let i = pos + 1;
      while (i < end && isDigit(text.charCodeAt(i))) i++;
      return this.token(POSITIONAL_PARAMETER, i);
    }
    return this.token(OPERATOR, pos + 1);
  }

  // At the end of a body's text: its close tag.
  private leaveBody(): number {
    const stop = this.bodyCloseEnd;
    this.inBodyNow = false;
    this.end = this.outerEnd;
    this.bracketDepth = this.outerBracketDepth;
    this.bodyCloseEnd = -1;
    return this.token(BODY_CLOSE, stop);
  }

  private number(pos: number, c: number, n1: number): number {
    const text = this.text, end = this.end;
    let i = pos;
    const n2 = pos + 2 < end ? text.charCodeAt(pos + 2) : -1;
    if (c === 48 && (n1 === 120 || n1 === 88 || n1 === 111 || n1 === 79 || n1 === 98 || n1 === 66) && isHexDigit(n2)) {
      i = pos + 2;
      while (i < end && (isHexDigit(text.charCodeAt(i)) || text.charCodeAt(i) === 95)) i++;
    } else {
      while (i < end) {
        const d = text.charCodeAt(i);
        const e = i + 1 < end ? text.charCodeAt(i + 1) : -1;
        if (isDigit(d)) i++;
        else if (d === 46 && e !== 46) i++;
        else if (d === 95 && isDigit(e)) i++;
        else break;
      }
      if (i < end && (text.charCodeAt(i) === 101 || text.charCodeAt(i) === 69)) {
        const e = i + 1 < end ? text.charCodeAt(i + 1) : -1;
        if (isDigit(e) || e === 43 || e === 45) {
          i += 2;
          while (i < end && isDigit(text.charCodeAt(i))) i++;
        }
      }
    }
    return this.token(NUMBER, i);
  }

  private operatorRun(pos: number): number {
    const text = this.text, end = this.end;
    let i = pos + 1;
    while (i < end) {
      const d = text.charCodeAt(i);
      if (d >= 128 || OPERATOR_CHAR[d] === 0) break;
      const e = i + 1 < end ? text.charCodeAt(i + 1) : -1;
      if ((d === 45 && e === 45) || (d === 47 && e === 42)) break;
      i++;
    }
    let keeps = false;
    for (let k = pos; k < i; k++) if (KEEPS_TRAILING_SIGN[text.charCodeAt(k)] === 1) keeps = true;
    if (!keeps) {
      while (i - pos > 1) {
        const last = text.charCodeAt(i - 1);
        if (last === 43 || last === 45) i--;
        else break;
      }
    }
    return this.token(OPERATOR, i);
  }

  private remember(kind: number, start: number, stop: number): void {
    const text = this.text;
    if (kind === PUNCTUATION && text.charCodeAt(start) === 59) {
      this.count = 0;
      this.routineWord = false;
      this.afterLanguage = false;
      this.language = null;
      return;
    }
    if (this.afterLanguage) {
      this.language = asciiLower(stripQuotes(text.slice(start, stop)));
      this.afterLanguage = false;
    }
    let code = NOT_A_WORD;
    if (kind === WORD) {
      code = keywordIndex(text, MEMORY_WORDS, start, stop);
      if (code === FUNCTION || code === PROCEDURE) this.routineWord = true;
      if (code === LANGUAGE) this.afterLanguage = true;
    }
    if (this.count === 3) {
      this.last0 = this.last1;
      this.last1 = this.last2;
      this.last2 = code;
    } else if (this.count === 0) {
      this.last0 = code;
      this.count = 1;
    } else if (this.count === 1) {
      this.last1 = code;
      this.count = 2;
    } else {
      this.last2 = code;
      this.count = 3;
    }
  }

  // The k-th last remembered token is the word w.
  private remembered(k: number, w: number): boolean {
    const n = this.count;
    if (n < k) return false;
    const at = n - k;
    return (at === 0 ? this.last0 : at === 1 ? this.last1 : this.last2) === w;
  }

  private opensBody(): boolean {
    if (this.remembered(1, DO)) return true;
    if (this.remembered(3, DO) && this.remembered(2, LANGUAGE)) return true;
    return this.remembered(1, AS) && this.routineWord;
  }
}
