// Statement splitting over the lexer's tokens.
import { asciiUpper, isSignificantToken, tokenizeSql, type Token } from "./lexer";

export interface Statement {
  /** From the first to the last significant token, both included. */
  text: string;
  start: number;
  /** Just after the ";", or the text length for an unterminated last statement. */
  end: number;
  /** Every token of the piece, with the white space and comments before it. */
  tokens: Token[];
  terminated: boolean;
}

export function splitStatements(text: string, tokens: Token[] = tokenizeSql(text)): Statement[] {
  const out: Statement[] = [];
  let piece: Token[] = [];
  let first: Token | null = null;
  let last: Token | null = null;
  let bodyDepth = 0;
  let atomicDepth = 0;
  let prevWord = "";

  const close = (terminated: boolean, end: number) => {
    if (first && last) {
      out.push({
        text: text.slice(first.start, last.start + last.text.length),
        start: first.start,
        end,
        tokens: piece,
        terminated,
      });
    }
    piece = [];
    first = last = null;
  };

  for (const t of tokens) {
    piece.push(t);
    if (t.type === "bodyOpen") bodyDepth++;
    else if (t.type === "bodyClose" && bodyDepth > 0) bodyDepth--;
    if (!isSignificantToken(t)) continue;
    if (!first) first = t;
    last = t;
    if (bodyDepth > 0 || t.type === "bodyOpen" || t.type === "bodyClose") {
      // tokens inside a routine body never end a statement
      if (t.type !== "bodyClose") continue;
    }
    const word = t.type === "word" ? asciiUpper(t.text) : "";
    if (word === "ATOMIC" && prevWord === "BEGIN") atomicDepth = 1;
    else if (atomicDepth > 0 && word === "CASE") atomicDepth++;
    else if (atomicDepth > 0 && word === "END") atomicDepth--;
    prevWord = word;
    if (t.type === "punctuation" && t.text === ";" && atomicDepth === 0) {
      close(true, t.start + 1);
      prevWord = "";
    }
  }
  close(false, text.length);
  return out;
}

/** True when the text holds a statement, the last one ends with ";" and only white space or comments follow. */
export function endsWithCompleteStatement(text: string): boolean {
  const statements = splitStatements(text);
  if (statements.length === 0) return false;
  const last = statements[statements.length - 1];
  return last.terminated;
}

const END_OF_WORD = String.raw`(?![A-Za-z0-9_$\u0080-\uffff])`;
const ROUTINE_START = new RegExp(
  String.raw`^\s*(?:DO${END_OF_WORD}|CREATE\s+(?:OR\s+REPLACE\s+)?(?:FUNCTION|PROCEDURE)${END_OF_WORD})`,
  "i",
);

/** True for a DO block or a CREATE [OR REPLACE] FUNCTION/PROCEDURE. */
export function isRoutineDefinition(text: string): boolean {
  return ROUTINE_START.test(text);
}
