// What of the editor's text goes with a suggestion request: whole lines
// before the caret's line, the line up to the caret, a bounded rest.

export const BEFORE_LIMIT = 3000;
export const AFTER_LIMIT = 1000;

export interface InfillContext {
  prefix: string;
  middle: string;
  suffix: string;
}

export function cutContext(text: string, caret: number): InfillContext {
  const lineStart = text.lastIndexOf("\n", caret - 1) + 1;
  let from = Math.max(0, lineStart - BEFORE_LIMIT);
  if (from > 0) {
    const nl = text.indexOf("\n", from);
    from = nl < 0 || nl >= lineStart ? lineStart : nl + 1;
  }
  let to = Math.min(text.length, caret + AFTER_LIMIT);
  if (to < text.length) {
    const nl = text.lastIndexOf("\n", to);
    if (nl > caret) to = nl;
  }
  return { prefix: text.slice(from, lineStart), middle: text.slice(lineStart, caret), suffix: text.slice(caret, to) };
}

/** The caret stands before or inside a word: no suggestion there. */
export function beforeWord(restOfLine: string): boolean {
  return /^[\p{L}\p{N}_$]/u.test(restOfLine);
}

/** The model's answer made to fit what already follows the caret. */
export function trimSuggestion(answer: string, restOfLine: string, multiline: boolean): string {
  let s = answer.replace(/\r\n/g, "\n");
  if (!multiline) s = s.split("\n")[0];
  s = s.replace(/\s+$/, "");
  const rest = restOfLine.trim();
  if (rest) {
    if (rest.startsWith(s.trim())) return "";
    const nl = s.indexOf("\n");
    const first = (nl < 0 ? s : s.slice(0, nl)).replace(/\s+$/, "");
    if (first.endsWith(rest)) {
      s = (first.slice(0, first.length - rest.length) + (nl < 0 ? "" : s.slice(nl))).replace(/\s+$/, "");
    }
  }
  return s.trim() ? s : "";
}
