// The one SQL lexer of the interface. It never fails: every character of the input belongs
// to exactly one token, and unclosed strings, comments and quoted names are marked instead.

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

const CR = 13, LF = 10;

function isBlank(c: number): boolean {
  return c === 32 || c === 9 || c === 12 || c === 11 || c === 0xa0;
}
function isAsciiLetter(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}
function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}
function isHexDigit(c: number): boolean {
  return isDigit(c) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102);
}
/** A letter, "_" or a character from U+0080 up (no-break space excepted: it is white space). */
export function isWordStart(c: number): boolean {
  return isAsciiLetter(c) || c === 95 || (c >= 0x80 && c !== 0xa0);
}
export function isWordPart(c: number): boolean {
  return isAsciiLetter(c) || isDigit(c) || c === 95 || c === 36 || c >= 0x80;
}
function isTagStart(c: number): boolean {
  return isAsciiLetter(c) || c === 95 || c >= 0x80;
}
function isTagPart(c: number): boolean {
  return isAsciiLetter(c) || isDigit(c) || c === 95 || c >= 0x80;
}

const OPERATOR_CHARS = new Set("+-*/<>=~!@#%^&|?`".split("").map((s) => s.charCodeAt(0)));
// An operator run holding one of these may end in "+" or "-".
const KEEPS_TRAILING_SIGN = new Set("~!@#%^&|?`".split("").map((s) => s.charCodeAt(0)));
const PUNCTUATION = new Set("(),;.[]{}".split("").map((s) => s.charCodeAt(0)));

const MAX_TAG_LENGTH = 66; // "$", at most 64 characters of name, "$"
const LANGUAGE_LOOKAHEAD = 2000;

/** The dollar tag starting at `pos` (the whole "$name$"), or null. */
function dollarTagAt(text: string, pos: number, end: number): string | null {
  let i = pos + 1;
  if (i < end && isTagStart(text.charCodeAt(i))) {
    i++;
    while (i < end && i - pos < MAX_TAG_LENGTH && isTagPart(text.charCodeAt(i))) i++;
  }
  if (i < end && text.charCodeAt(i) === 36 && i + 1 - pos <= MAX_TAG_LENGTH) return text.slice(pos, i + 1);
  return null;
}

function stripQuotes(s: string): string {
  if (s.length >= 2 && (s[0] === '"' || s[0] === "'") && s[s.length - 1] === s[0]) return s.slice(1, -1);
  if (s.length >= 1 && (s[0] === '"' || s[0] === "'")) return s.slice(1);
  return s;
}

function shiftCase(s: string, from: number, to: number, delta: number): string {
  let i = 0;
  while (i < s.length) {
    const c = s.charCodeAt(i);
    if (c >= from && c <= to) break;
    i++;
  }
  if (i === s.length) return s;
  const codes: number[] = new Array(s.length - i);
  for (let k = i; k < s.length; k++) {
    const c = s.charCodeAt(k);
    codes[k - i] = c >= from && c <= to ? c + delta : c;
  }
  let out = s.slice(0, i);
  // fromCharCode takes the codes in chunks: a long argument list overflows the stack
  for (let k = 0; k < codes.length; k += 8192) out += String.fromCharCode.apply(null, codes.slice(k, k + 8192));
  return out;
}
/** Lower case of ASCII letters only: the server folds no others. */
export function asciiLower(s: string): string {
  return shiftCase(s, 65, 90, 32);
}
export function asciiUpper(s: string): string {
  return shiftCase(s, 97, 122, -32);
}

/** Upper-case words grouped by length, for keywordIndex. */
export type Keywords = readonly (readonly [word: string, index: number][] | undefined)[];

export function keywords(words: readonly string[]): Keywords {
  const byLength: [string, number][][] = [];
  words.forEach((w, k) => (byLength[w.length] ??= []).push([w, k + 1]));
  return byLength;
}

/**
 * 1 + the index of the word of `table` that text[from, to) spells in any
 * ASCII case, else 0. Builds no string: it runs for every word of a script.
 */
export function keywordIndex(text: string, table: Keywords, from = 0, to = text.length): number {
  const n = to - from;
  const words = table[n];
  if (words === undefined) return 0;
  next: for (const [w, index] of words) {
    // c | 0x20 folds ASCII letters only; no other character of a word meets a lower-case letter
    for (let i = 0; i < n; i++) if ((text.charCodeAt(from + i) | 0x20) !== (w.charCodeAt(i) | 0x20)) continue next;
    return index;
  }
  return 0;
}

const LANGUAGE_AFTER = /\blanguage\s+("?)([A-Za-z_\u0080-\uffff][A-Za-z0-9_$\u0080-\uffff]*)\1/i;

function isSignificant(t: Token): boolean {
  return t.type !== "whitespace" && t.type !== "newline" && t.type !== "lineComment" && t.type !== "blockComment";
}

const MEMORY_WORDS = keywords(["DO", "AS", "LANGUAGE", "FUNCTION", "PROCEDURE"]);
const DO = 1, AS = 2, LANGUAGE = 3, FUNCTION = 4, PROCEDURE = 5;
const NOT_A_WORD = -1;

/** What the routine body test needs of the statement lexed so far (outside bodies). */
class StatementMemory {
  // The last three significant tokens, oldest first: a word's index in MEMORY_WORDS (0 for other words), or NOT_A_WORD.
  private readonly last = [0, 0, 0];
  private count = 0;
  routineWord = false; // FUNCTION or PROCEDURE seen
  afterLanguage = false;
  language: string | null = null; // token after the last LANGUAGE word

  see(t: Token): void {
    if (!isSignificant(t)) return;
    if (t.type === "punctuation" && t.text === ";") {
      this.count = 0;
      this.routineWord = false;
      this.afterLanguage = false;
      this.language = null;
      return;
    }
    if (this.afterLanguage) {
      this.language = asciiLower(stripQuotes(t.text));
      this.afterLanguage = false;
    }
    let code = NOT_A_WORD;
    if (t.type === "word") {
      code = keywordIndex(t.text, MEMORY_WORDS);
      if (code === FUNCTION || code === PROCEDURE) this.routineWord = true;
      if (code === LANGUAGE) this.afterLanguage = true;
    }
    if (this.count === 3) {
      this.last[0] = this.last[1];
      this.last[1] = this.last[2];
      this.last[2] = code;
    } else {
      this.last[this.count++] = code;
    }
  }

  opensBody(): boolean {
    const n = this.count;
    const word = (k: number, w: number) => n >= k && this.last[n - k] === w;
    if (word(1, DO)) return true;
    if (n >= 3 && word(3, DO) && word(2, LANGUAGE)) return true;
    return word(1, AS) && this.routineWord;
  }
}

function bodyLanguageAllowed(lang: string | null): boolean {
  return lang === null || lang === "plpgsql" || lang === "sql";
}

/**
 * A lexer over text[from, end) that can stop between tokens: `step` adds the
 * next token (a routine body with its open and close tokens) to `out`, so a
 * caller can lex a long text as far as it needs and drop what it has read.
 */
export class Lexer {
  pos: number;
  private bracketDepth = 0;
  private readonly memory: StatementMemory | null;

  constructor(
    private readonly text: string,
    from: number,
    private readonly end: number,
    private readonly inBody: boolean,
    readonly out: Token[],
  ) {
    this.pos = from;
    this.memory = inBody ? null : new StatementMemory();
  }

  get done(): boolean {
    return this.pos >= this.end;
  }

  run(): void {
    while (this.pos < this.end) this.step();
  }

  private push(type: TokenType, stop: number, unterminated = false): void {
    const t: Token = { type, text: this.text.slice(this.pos, stop), start: this.pos };
    if (unterminated) t.unterminated = true;
    this.out.push(t);
    // white space tells the statement memory nothing
    if (this.memory && type !== "whitespace" && type !== "newline") this.memory.see(t);
    this.pos = stop;
  }

  // A quoted run from `open` (the opening quote); doubled quotes stay inside.
  private quoted(type: TokenType, open: number, quote: number, backslash: boolean): void {
    const text = this.text, end = this.end;
    let i = open + 1;
    while (i < end) {
      const c = text.charCodeAt(i);
      if (backslash && c === 92) {
        i += 2;
        continue;
      }
      if (c === quote) {
        if (i + 1 < end && text.charCodeAt(i + 1) === quote) {
          i += 2;
          continue;
        }
        this.push(type, i + 1);
        return;
      }
      i++;
    }
    this.push(type, end, true);
  }

  step(): void {
    const text = this.text, end = this.end, pos = this.pos;
    const c = text.charCodeAt(pos);
    const n1 = pos + 1 < end ? text.charCodeAt(pos + 1) : -1;
    // fast path: a plain word or a single blank (the prefixed strings of rules 6 to 8 excepted)
    if (((c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 95) && n1 !== 39 && n1 !== 38) {
      let i = pos + 1;
      while (i < end) {
        const d = text.charCodeAt(i);
        // isWordPart, written out: this loop reads most of a script
        if ((d >= 97 && d <= 122) || (d >= 65 && d <= 90) || (d >= 48 && d <= 57) || d === 95 || d === 36 || d >= 0x80) i++;
        else break;
      }
      this.push("word", i);
      return;
    }
    if (c === 32 && !isBlank(n1)) {
      this.push("whitespace", pos + 1);
      return;
    }
    // punctuation other than "." opens no other token (rule 17, taken early)
    if (c === 40 || c === 41 || c === 44 || c === 59) {
      this.push("punctuation", pos + 1);
      return;
    }
    // 1. line breaks
    if (c === CR || c === LF) {
      this.push("newline", c === CR && n1 === LF ? pos + 2 : pos + 1);
      return;
    }
    // 2. white space
    if (isBlank(c)) {
      let i = pos + 1;
      while (i < end && isBlank(text.charCodeAt(i))) i++;
      this.push("whitespace", i);
      return;
    }
    // 3. line comment
    if (c === 45 && n1 === 45) {
      let i = pos + 2;
      while (i < end) {
        const d = text.charCodeAt(i);
        if (d === CR || d === LF) break;
        i++;
      }
      this.push("lineComment", i);
      return;
    }
    // 4. block comment, nested
    if (c === 47 && n1 === 42) {
      let depth = 1;
      let i = pos + 2;
      while (i < end && depth > 0) {
        const d = text.charCodeAt(i);
        const e = i + 1 < end ? text.charCodeAt(i + 1) : -1;
        if (d === 47 && e === 42) {
          depth++;
          i += 2;
        } else if (d === 42 && e === 47) {
          depth--;
          i += 2;
        } else i++;
      }
      this.push("blockComment", i, depth > 0);
      return;
    }
    // 5. dollar quotes and positional parameters
    if (c === 36) {
      const tag = dollarTagAt(text, pos, end);
      if (tag !== null) {
        const contentStart = pos + tag.length;
        let close = text.indexOf(tag, contentStart);
        if (close + tag.length > end) close = -1;
        let body = false;
        if (this.memory?.opensBody()) {
          let lang = this.memory.language;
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
          this.push("bodyOpen", contentStart, close < 0);
          const contentEnd = close < 0 ? end : close;
          new Lexer(text, contentStart, contentEnd, true, this.out).run();
          this.pos = contentEnd;
          if (close >= 0) this.push("bodyClose", close + tag.length);
        } else if (close < 0) this.push("string", end, true);
        else this.push("string", close + tag.length);
        return;
      }
      if (isDigit(n1)) {
        let i = pos + 1;
        while (i < end && isDigit(text.charCodeAt(i))) i++;
        this.push("positionalParameter", i);
        return;
      }
    }
    // 6. E'…' with backslash escapes
    if ((c === 101 || c === 69) && n1 === 39) {
      this.quoted("string", pos + 1, 39, true);
      return;
    }
    // 7. U&'…' and U&"…"
    if ((c === 117 || c === 85) && n1 === 38 && pos + 2 < end) {
      const q = text.charCodeAt(pos + 2);
      if (q === 39) {
        this.quoted("string", pos + 2, 39, false);
        return;
      }
      if (q === 34) {
        this.quoted("quotedIdentifier", pos + 2, 34, false);
        return;
      }
    }
    // 8. B'…', X'…', N'…'
    if ((c === 98 || c === 66 || c === 120 || c === 88 || c === 110 || c === 78) && n1 === 39) {
      this.quoted("string", pos + 1, 39, false);
      return;
    }
    // 9, 10. plain strings and quoted names
    if (c === 39) {
      this.quoted("string", pos, 39, false);
      return;
    }
    if (c === 34) {
      this.quoted("quotedIdentifier", pos, 34, false);
      return;
    }
    // 11. numbers
    if (isDigit(c) || (c === 46 && isDigit(n1))) {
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
      this.push("number", i);
      return;
    }
    // 12. words
    if (isWordStart(c)) {
      let i = pos + 1;
      while (i < end && isWordPart(text.charCodeAt(i))) i++;
      this.push("word", i);
      return;
    }
    // 13, 14. "::", ":=" and bind variables
    if (c === 58) {
      if (n1 === 58 || n1 === 61) {
        this.push("operator", pos + 2);
        return;
      }
      if (!this.inBody && this.bracketDepth === 0 && n1 >= 0 && isWordStart(n1)) {
        let i = pos + 2;
        while (i < end && isWordPart(text.charCodeAt(i))) i++;
        this.push("bindVariable", i);
        return;
      }
    }
    // 15. substitution variables
    if (c === 38) {
      const at = n1 === 38 ? pos + 2 : pos + 1;
      if (at < end && isWordStart(text.charCodeAt(at))) {
        let i = at + 1;
        while (i < end && isWordPart(text.charCodeAt(i))) i++;
        this.push("substitutionVariable", i);
        return;
      }
    }
    // 16. ".."
    if (c === 46 && n1 === 46) {
      this.push("operator", pos + 2);
      return;
    }
    // 17. punctuation
    if (PUNCTUATION.has(c)) {
      if (c === 91) this.bracketDepth++;
      else if (c === 93 && this.bracketDepth > 0) this.bracketDepth--;
      this.push("punctuation", pos + 1);
      return;
    }
    // 18. operator runs
    if (OPERATOR_CHARS.has(c)) {
      let i = pos + 1;
      while (i < end) {
        const d = text.charCodeAt(i);
        if (!OPERATOR_CHARS.has(d)) break;
        const e = i + 1 < end ? text.charCodeAt(i + 1) : -1;
        if ((d === 45 && e === 45) || (d === 47 && e === 42)) break;
        i++;
      }
      let keeps = false;
      for (let k = pos; k < i; k++) if (KEEPS_TRAILING_SIGN.has(text.charCodeAt(k))) keeps = true;
      if (!keeps) {
        while (i - pos > 1) {
          const last = text.charCodeAt(i - 1);
          if (last === 43 || last === 45) i--;
          else break;
        }
      }
      this.push("operator", i);
      return;
    }
    // 19. anything else
    this.push("operator", pos + 1);
    }
}

/** The tokens of `text`; their texts concatenated give the text back. */
export function tokenizeSql(text: string, options: TokenizeOptions = {}): Token[] {
  const out: Token[] = [];
  new Lexer(text, 0, text.length, options.inBody === true, out).run();
  return out;
}

/** A lexer over text[from, end of text) that adds its tokens to `out` as it is stepped. */
export function sqlLexer(text: string, from: number, out: Token[]): Lexer {
  return new Lexer(text, from, text.length, false, out);
}

export function isSignificantToken(t: Token): boolean {
  return isSignificant(t);
}
