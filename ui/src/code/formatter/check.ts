// The code check: a formatted text must hold the same code as its input.
import { tokenizeSql, type Token } from "../lexer";
import { asciiUpper } from "../lexer";
import { caseModeOf } from "./items";
import type { FormatterOptions } from "./options";

interface CodeToken {
  text: string;
  start: number;
}

/** Code tokens and comments of a text, each in order; words folded where a case option applies. */
function codeOf(tokens: Token[], o: FormatterOptions): { code: CodeToken[]; comments: CodeToken[] } {
  const code: CodeToken[] = [];
  const comments: CodeToken[] = [];
  let prev: Token | null = null;
  // the server continues a literal over white space and line comments holding a line break
  let newline = false;
  let blockComment = false;
  for (const t of tokens) {
    if (t.type === "newline") newline = true;
    if (t.type === "whitespace" || t.type === "newline") continue;
    if (t.type === "lineComment" || t.type === "blockComment") {
      if (t.type === "blockComment") blockComment = true;
      comments.push({ text: t.text.trim(), start: t.start });
      continue;
    }
    const continued = newline && !blockComment && !!prev && continues(prev, t);
    newline = blockComment = false;
    if (continued) {
      // literals parted by a line break are one literal to the server
      code[code.length - 1].text += "\n" + t.text;
      prev = t;
      continue;
    }
    if (prev && interpolates(prev, t)) {
      // psql reads :'name' and :"name" as one interpolation, : 'name' as two tokens
      code[code.length - 1].text += t.text;
      prev = t;
      continue;
    }
    let text = t.text;
    if (t.type === "word") {
      const upper = asciiUpper(text);
      // a word compares without case only where a case option may change it
      const modes = [caseModeOf(upper, o)];
      if (prev && prev.type === "punctuation" && prev.text === ".") modes.push(o.identifierCase, o.builtinCase);
      if (upper === "KEY" || upper === "ACTION" || upper === "NO") modes.push(o.keywordCase);
      if (modes.some((m) => m !== "preserve")) text = upper;
    }
    code.push({ text: t.type + ":" + text, start: t.start });
    prev = t;
  }
  return { code, comments };
}

/** Whether `cur`, on a later line, continues the literal `prev` (a plain quoted literal continues a quoted one). */
export function continues(prev: { type: string; text: string }, cur: { type: string; text: string }): boolean {
  return prev.type === "string" && cur.type === "string" && cur.text.startsWith("'") && /^(?:[EeBbXxNn]|[Uu]&)?'/.test(prev.text);
}

/** Whether `cur` right after a ":" makes a psql interpolation with it. */
export function interpolates(prev: { type: string; text: string; start: number }, cur: { type: string; text: string; start: number }): boolean {
  return prev.type === "operator" && prev.text === ":" && cur.start === prev.start + 1 &&
    ((cur.type === "string" && cur.text.startsWith("'")) || cur.type === "quotedIdentifier");
}

export function lineAt(text: string, offset: number): number {
  let line = 1;
  for (let i = 0; i < offset && i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) line++;
    else if (c === 13 && text.charCodeAt(i + 1) !== 10) line++;
  }
  return line;
}

/** Null when both texts hold the same code; else the input line of the first difference. */
export function firstCodeDifference(input: string, output: string, o: FormatterOptions, inputTokens = tokenizeSql(input)): number | null {
  const a = codeOf(inputTokens, o);
  const b = codeOf(tokenizeSql(output), o);
  const diff = (x: CodeToken[], y: CodeToken[]): number | null => {
    const n = Math.min(x.length, y.length);
    for (let i = 0; i < n; i++) if (x[i].text !== y[i].text) return x[i].start;
    if (x.length === y.length) return null;
    if (n < x.length) return x[n].start;
    return x.length > 0 ? x[x.length - 1].start : 0;
  };
  const at = diff(a.code, b.code) ?? diff(a.comments, b.comments);
  return at === null ? null : lineAt(input, at);
}

/** The first token left open (string, quoted name, comment, dollar quote), if any. */
export function firstUnterminated(tokens: Token[]): Token | null {
  for (const t of tokens) if (t.unterminated) return t;
  return null;
}
