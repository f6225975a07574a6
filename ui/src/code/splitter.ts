// Statement splitting over the lexer's tokens.
import { isSignificantToken, keywordIndex, keywords, tokenizeSql, type Token } from "./lexer";

// The words the splitter follows, as keywordIndex gives them.
const WORDS = keywords(["BEGIN", "ATOMIC", "CASE", "END", "CREATE", "RULE", "OR", "REPLACE"]);
const BEGIN = 1, ATOMIC = 2, CASE = 3, END = 4, CREATE = 5, RULE = 6, OR = 7, REPLACE = 8;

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
  let prevWord = 0;
  // a multi-action rule's "( …; … )": psql keeps a ";" inside parentheses in the statement
  let lead: number[] = [];
  let ruleDepth = 0;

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
    lead = [];
    ruleDepth = 0;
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
    const word = t.type === "word" ? keywordIndex(t.text, WORDS) : 0;
    if (lead.length < 4) lead.push(word);
    if (t.type === "punctuation" && isRule(lead)) {
      if (t.text === "(") ruleDepth++;
      else if (t.text === ")" && ruleDepth > 0) ruleDepth--;
    }
    if (word === ATOMIC && prevWord === BEGIN) atomicDepth = 1;
    else if (atomicDepth > 0 && word === CASE) atomicDepth++;
    else if (atomicDepth > 0 && word === END) atomicDepth--;
    prevWord = word;
    if (t.type === "punctuation" && t.text === ";" && atomicDepth === 0 && ruleDepth === 0) {
      close(true, t.start + 1);
      prevWord = 0;
    }
  }
  close(false, text.length);
  return out;
}

function isRule(lead: number[]): boolean {
  if (lead[0] !== CREATE) return false;
  return lead[1] === RULE || (lead[1] === OR && lead[2] === REPLACE && lead[3] === RULE);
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
