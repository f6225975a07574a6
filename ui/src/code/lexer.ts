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

export function asciiLower(s: string): string {
  return /[A-Z]/.test(s) ? s.replace(/[A-Z]+/g, (m) => m.toLowerCase()) : s;
}
export function asciiUpper(s: string): string {
  return /[a-z]/.test(s) ? s.replace(/[a-z]+/g, (m) => m.toUpperCase()) : s;
}

const LANGUAGE_AFTER = /\blanguage\s+("?)([A-Za-z_\u0080-\uffff][A-Za-z0-9_$\u0080-\uffff]*)\1/i;

function isSignificant(t: Token): boolean {
  return t.type !== "whitespace" && t.type !== "newline" && t.type !== "lineComment" && t.type !== "blockComment";
}

/** What the routine body test needs of the statement lexed so far (outside bodies). */
class StatementMemory {
  // The last three significant tokens, upper-cased words or their text.
  last: string[] = [];
  lastTypes: TokenType[] = [];
  routineWord = false; // FUNCTION or PROCEDURE seen
  afterLanguage = false;
  language: string | null = null; // token after the last LANGUAGE word

  see(t: Token): void {
    if (!isSignificant(t)) return;
    if (t.type === "punctuation" && t.text === ";") {
      this.last = [];
      this.lastTypes = [];
      this.routineWord = false;
      this.afterLanguage = false;
      this.language = null;
      return;
    }
    const upper = t.type === "word" ? asciiUpper(t.text) : t.text;
    if (this.afterLanguage) {
      this.language = asciiLower(stripQuotes(t.text));
      this.afterLanguage = false;
    }
    if (t.type === "word") {
      if (upper === "FUNCTION" || upper === "PROCEDURE") this.routineWord = true;
      if (upper === "LANGUAGE") this.afterLanguage = true;
    }
    this.last.push(upper);
    this.lastTypes.push(t.type);
    if (this.last.length > 3) {
      this.last.shift();
      this.lastTypes.shift();
    }
  }

  opensBody(): boolean {
    const n = this.last.length;
    const word = (k: number, w: string) => n >= k && this.lastTypes[n - k] === "word" && this.last[n - k] === w;
    if (word(1, "DO")) return true;
    if (n >= 3 && word(3, "DO") && word(2, "LANGUAGE")) return true;
    return word(1, "AS") && this.routineWord;
  }
}

function bodyLanguageAllowed(lang: string | null): boolean {
  return lang === null || lang === "plpgsql" || lang === "sql";
}

function lex(text: string, from: number, end: number, inBody: boolean, out: Token[]): void {
  let pos = from;
  let bracketDepth = 0;
  const memory = inBody ? null : new StatementMemory();
  const push = (type: TokenType, stop: number, unterminated = false) => {
    const t: Token = { type, text: text.slice(pos, stop), start: pos };
    if (unterminated) t.unterminated = true;
    out.push(t);
    if (memory) memory.see(t);
    pos = stop;
  };
  // A quoted run from `open` (the opening quote); doubled quotes stay inside.
  const quoted = (type: TokenType, open: number, quote: number, backslash: boolean) => {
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
        push(type, i + 1);
        return;
      }
      i++;
    }
    push(type, end, true);
  };

  while (pos < end) {
    const c = text.charCodeAt(pos);
    const n1 = pos + 1 < end ? text.charCodeAt(pos + 1) : -1;
    // 1. line breaks
    if (c === CR || c === LF) {
      push("newline", c === CR && n1 === LF ? pos + 2 : pos + 1);
      continue;
    }
    // 2. white space
    if (isBlank(c)) {
      let i = pos + 1;
      while (i < end && isBlank(text.charCodeAt(i))) i++;
      push("whitespace", i);
      continue;
    }
    // 3. line comment
    if (c === 45 && n1 === 45) {
      let i = pos + 2;
      while (i < end) {
        const d = text.charCodeAt(i);
        if (d === CR || d === LF) break;
        i++;
      }
      push("lineComment", i);
      continue;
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
      push("blockComment", i, depth > 0);
      continue;
    }
    // 5. dollar quotes and positional parameters
    if (c === 36) {
      const tag = dollarTagAt(text, pos, end);
      if (tag !== null) {
        const contentStart = pos + tag.length;
        let close = text.indexOf(tag, contentStart);
        if (close + tag.length > end) close = -1;
        let body = false;
        if (memory && memory.opensBody()) {
          let lang = memory.language;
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
          push("bodyOpen", contentStart, close < 0);
          const contentEnd = close < 0 ? end : close;
          lex(text, contentStart, contentEnd, true, out);
          pos = contentEnd;
          if (close >= 0) push("bodyClose", close + tag.length);
        } else if (close < 0) push("string", end, true);
        else push("string", close + tag.length);
        continue;
      }
      if (isDigit(n1)) {
        let i = pos + 1;
        while (i < end && isDigit(text.charCodeAt(i))) i++;
        push("positionalParameter", i);
        continue;
      }
    }
    // 6. E'…' with backslash escapes
    if ((c === 101 || c === 69) && n1 === 39) {
      quoted("string", pos + 1, 39, true);
      continue;
    }
    // 7. U&'…' and U&"…"
    if ((c === 117 || c === 85) && n1 === 38 && pos + 2 < end) {
      const q = text.charCodeAt(pos + 2);
      if (q === 39) {
        quoted("string", pos + 2, 39, false);
        continue;
      }
      if (q === 34) {
        quoted("quotedIdentifier", pos + 2, 34, false);
        continue;
      }
    }
    // 8. B'…', X'…', N'…'
    if ((c === 98 || c === 66 || c === 120 || c === 88 || c === 110 || c === 78) && n1 === 39) {
      quoted("string", pos + 1, 39, false);
      continue;
    }
    // 9, 10. plain strings and quoted names
    if (c === 39) {
      quoted("string", pos, 39, false);
      continue;
    }
    if (c === 34) {
      quoted("quotedIdentifier", pos, 34, false);
      continue;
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
      push("number", i);
      continue;
    }
    // 12. words
    if (isWordStart(c)) {
      let i = pos + 1;
      while (i < end && isWordPart(text.charCodeAt(i))) i++;
      push("word", i);
      continue;
    }
    // 13, 14. "::", ":=" and bind variables
    if (c === 58) {
      if (n1 === 58 || n1 === 61) {
        push("operator", pos + 2);
        continue;
      }
      if (!inBody && bracketDepth === 0 && n1 >= 0 && isWordStart(n1)) {
        let i = pos + 2;
        while (i < end && isWordPart(text.charCodeAt(i))) i++;
        push("bindVariable", i);
        continue;
      }
    }
    // 15. substitution variables
    if (c === 38) {
      const at = n1 === 38 ? pos + 2 : pos + 1;
      if (at < end && isWordStart(text.charCodeAt(at))) {
        let i = at + 1;
        while (i < end && isWordPart(text.charCodeAt(i))) i++;
        push("substitutionVariable", i);
        continue;
      }
    }
    // 16. ".."
    if (c === 46 && n1 === 46) {
      push("operator", pos + 2);
      continue;
    }
    // 17. punctuation
    if (PUNCTUATION.has(c)) {
      if (c === 91) bracketDepth++;
      else if (c === 93 && bracketDepth > 0) bracketDepth--;
      push("punctuation", pos + 1);
      continue;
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
      push("operator", i);
      continue;
    }
    // 19. anything else
    push("operator", pos + 1);
  }
}

/** The tokens of `text`; their texts concatenated give the text back. */
export function tokenizeSql(text: string, options: TokenizeOptions = {}): Token[] {
  const out: Token[] = [];
  lex(text, 0, text.length, options.inBody === true, out);
  return out;
}

export function isSignificantToken(t: Token): boolean {
  return isSignificant(t);
}
