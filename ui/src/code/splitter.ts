// Statement splitting over the lexer's tokens.
import { keywordIndex, keywords, tokenizeSql, type Token } from "./lexer";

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
  return walkStatements(text, tokens, 0, tokens.length, true) as Statement[];
}

/** A statement's place without its tokens. */
export type StatementSpan = Omit<Statement, "tokens">;

/** The statements of tokens[from, to), as splitStatements finds them, without gathering their tokens. */
export function statementSpans(text: string, tokens: Token[], from = 0, to = tokens.length): StatementSpan[] {
  return walkStatements(text, tokens, from, to, false);
}

function walkStatements(text: string, tokens: Token[], from: number, to: number, keep: boolean): StatementSpan[] {
  const out: StatementSpan[] = [];
  let piece: Token[] = [];
  let first: Token | null = null;
  let last: Token | null = null;
  let bodyDepth = 0;
  let atomicDepth = 0;
  let prevWord = 0;
  // a multi-action rule's "( …; … )": psql keeps a ";" inside parentheses in the statement
  let lead0 = 0, lead1 = 0, lead2 = 0, lead3 = 0, leads = 0;
  let ruleDepth = 0;

  const close = (terminated: boolean, end: number) => {
    if (first && last) {
      const text0 = text.slice(first.start, last.start + last.text.length);
      out.push(keep ? { text: text0, start: first.start, end, tokens: piece, terminated } as Statement : { text: text0, start: first.start, end, terminated });
    }
    if (keep) piece = [];
    first = last = null;
    leads = 0;
    ruleDepth = 0;
  };

  for (let k = from; k < to; k++) {
    const t = tokens[k];
    if (keep) piece.push(t);
    const type = t.type;
    if (type === "bodyOpen") bodyDepth++;
    else if (type === "bodyClose" && bodyDepth > 0) bodyDepth--;
    if (type === "whitespace" || type === "newline" || type === "lineComment" || type === "blockComment") continue;
    if (!first) first = t;
    last = t;
    if (bodyDepth > 0 || type === "bodyOpen" || type === "bodyClose") {
      // tokens inside a routine body never end a statement
      if (type !== "bodyClose") continue;
    }
    const word = type === "word" ? keywordIndex(t.text, WORDS) : 0;
    if (leads < 4) {
      if (leads === 0) lead0 = word;
      else if (leads === 1) lead1 = word;
      else if (leads === 2) lead2 = word;
      else lead3 = word;
      leads++;
    }
    const punctuation = type === "punctuation";
    if (punctuation && leads >= 2 && lead0 === CREATE && (lead1 === RULE || (leads === 4 && lead1 === OR && lead2 === REPLACE && lead3 === RULE))) {
      if (t.text === "(") ruleDepth++;
      else if (t.text === ")" && ruleDepth > 0) ruleDepth--;
    }
    if (word === ATOMIC && prevWord === BEGIN) atomicDepth = 1;
    else if (atomicDepth > 0 && word === CASE) atomicDepth++;
    else if (atomicDepth > 0 && word === END) atomicDepth--;
    prevWord = word;
    if (punctuation && t.text === ";" && atomicDepth === 0 && ruleDepth === 0) {
      close(true, t.start + 1);
      prevWord = 0;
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
