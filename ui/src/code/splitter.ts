// Statement splitting over the lexer's tokens.
import { keywordIndex, keywords, tokenKind, tokensBetween, type Token } from "./lexer";
import { BODY_CLOSE, BODY_OPEN, FIRST_SIGNIFICANT, PUNCTUATION, Scanner, WORD } from "./scanner";

// The words the splitter follows, as keywordIndex gives them.
const WORDS = keywords(["BEGIN", "ATOMIC", "CASE", "END", "CREATE", "RULE", "OR", "REPLACE"]);
const BEGIN = 1, ATOMIC = 2, CASE = 3, END = 4, CREATE = 5, RULE = 6, OR = 7, REPLACE = 8;

// Once the leading words are read and outside BEGIN ATOMIC, only these two matter.
const BEGIN_ATOMIC = keywords(["BEGIN", "ATOMIC"]);

/**
 * Where statements end, fed one token at a time: its scanner kind, its bounds
 * and where its text is (the script's text at `start`, or the token's own
 * text at 0). `feed` and `finish` are true when they closed a statement:
 * `start`, `stop` and `end` are then its bounds, `terminated` whether a ";"
 * closed it.
 */
export class StatementWalker {
  start = -1;
  stop = -1;
  end = -1;
  terminated = false;
  bodyDepth = 0;
  private first = -1;
  private lastStop = -1;
  private atomicDepth = 0;
  private prevWord = 0;
  // a multi-action rule's "( …; … )": psql keeps a ";" inside parentheses in the statement
  private lead0 = 0;
  private lead1 = 0;
  private lead2 = 0;
  private lead3 = 0;
  private leads = 0;
  private ruleDepth = 0;

  feed(kind: number, start: number, stop: number, src: string, at: number): boolean {
    if (kind === BODY_OPEN) this.bodyDepth++;
    else if (kind === BODY_CLOSE && this.bodyDepth > 0) this.bodyDepth--;
    if (kind < FIRST_SIGNIFICANT) return false;
    if (this.first < 0) this.first = start;
    this.lastStop = stop;
    // tokens inside a routine body never end a statement
    if (kind !== BODY_CLOSE && (this.bodyDepth > 0 || kind === BODY_OPEN)) return false;
    let word = 0;
    if (kind === WORD) {
      // BEGIN and ATOMIC keep their indexes in both tables
      const table = this.leads < 4 || this.atomicDepth > 0 ? WORDS : BEGIN_ATOMIC;
      word = keywordIndex(src, table, at, at + stop - start);
    }
    const ch = kind === PUNCTUATION ? src.charCodeAt(at) : 0;
    if (this.leads < 4) {
      if (this.leads === 0) this.lead0 = word;
      else if (this.leads === 1) this.lead1 = word;
      else if (this.leads === 2) this.lead2 = word;
      else this.lead3 = word;
      this.leads++;
    }
    const punctuation = kind === PUNCTUATION;
    if (punctuation && this.leads >= 2 && this.lead0 === CREATE && (this.lead1 === RULE || (this.leads === 4 && this.lead1 === OR && this.lead2 === REPLACE && this.lead3 === RULE))) {
      if (ch === 40) this.ruleDepth++;
      else if (ch === 41 && this.ruleDepth > 0) this.ruleDepth--;
    }
    if (word === ATOMIC && this.prevWord === BEGIN) this.atomicDepth = 1;
    else if (this.atomicDepth > 0 && word === CASE) this.atomicDepth++;
    else if (this.atomicDepth > 0 && word === END) this.atomicDepth--;
    this.prevWord = word;
    if (punctuation && ch === 59 && this.atomicDepth === 0 && this.ruleDepth === 0) {
      this.prevWord = 0;
      return this.close(true, start + 1);
    }
    return false;
  }

  /** Closes what is left, as a statement without its ";" that ends at `end`. */
  finish(end: number): boolean {
    return this.close(false, end);
  }

  /** Forgets everything, for a new piece of text. */
  reset(): void {
    this.first = this.lastStop = -1;
    this.bodyDepth = this.atomicDepth = this.prevWord = 0;
    this.leads = this.ruleDepth = 0;
  }

  private close(terminated: boolean, end: number): boolean {
    const had = this.first >= 0;
    if (had) {
      this.start = this.first;
      this.stop = this.lastStop;
      this.end = end;
      this.terminated = terminated;
    }
    this.first = this.lastStop = -1;
    this.leads = 0;
    this.ruleDepth = 0;
    return had;
  }
}

export interface Statement {
  /** From the first to the last significant token, both included. */
  text: string;
  start: number;
  /** Just after the ";", or the text length for an unterminated last statement. */
  end: number;
  /** Where the piece starts: the white space and comments before the statement are its. */
  pieceStart: number;
  /** Every token of the piece, with the white space and comments before it. */
  readonly tokens: Token[];
  terminated: boolean;
}

/**
 * The statements of a text. Without `tokens` the text is split as it is
 * lexed and each statement's tokens are made when first read, so a caller
 * that wants one statement's tokens (or none) does not pay for every token
 * of a long text.
 */
export function splitStatements(text: string, tokens?: Token[]): Statement[] {
  return tokens ? splitTokens(text, tokens) : splitText(text);
}

function splitText(text: string): Statement[] {
  const out: Statement[] = [];
  const walker = new StatementWalker();
  const s = new Scanner(text, 0, text.length, false);
  let pieceStart = 0;
  let brackets = 0; // the scanner's open "[" where the piece starts
  while (!s.done) {
    const kind = s.next();
    if (kind < FIRST_SIGNIFICANT || !walker.feed(kind, s.start, s.pos, text, s.start)) continue;
    out.push(new LazyStatement(text, walker, pieceStart, s.pos, brackets));
    pieceStart = s.pos;
    brackets = s.bracketDepth;
  }
  if (walker.finish(text.length)) out.push(new LazyStatement(text, walker, pieceStart, text.length, brackets));
  return out;
}

// A statement whose tokens are lexed when first read (a class: an object
// literal with a getter is made on a slow path, once per statement).
class LazyStatement implements Statement {
  readonly text: string;
  readonly start: number;
  readonly end: number;
  readonly terminated: boolean;
  private made: Token[] | null = null;

  constructor(private readonly source: string, w: StatementWalker, readonly pieceStart: number, private readonly pieceEnd: number, private readonly brackets: number) {
    this.text = source.slice(w.start, w.stop);
    this.start = w.start;
    this.end = w.end;
    this.terminated = w.terminated;
  }

  get tokens(): Token[] {
    return (this.made ??= tokensBetween(this.source, this.pieceStart, this.pieceEnd, this.brackets));
  }
}

function splitTokens(text: string, tokens: Token[]): Statement[] {
  const out: Statement[] = [];
  const walker = new StatementWalker();
  let pieceStart = 0; // the piece's first token
  const emit = (to: number) => {
    const { start, stop, end, terminated } = walker;
    out.push({ text: text.slice(start, stop), start, end, pieceStart: tokens[pieceStart]?.start ?? start, tokens: tokens.slice(pieceStart, to), terminated });
    pieceStart = to;
  };
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    const type = t.type;
    // white space and comments tell the walker nothing
    if (type === "whitespace" || type === "newline" || type === "lineComment" || type === "blockComment") continue;
    if (walker.feed(tokenKind[type], t.start, t.start + t.text.length, t.text, 0)) emit(k + 1);
  }
  if (walker.finish(text.length)) emit(tokens.length);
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
  // most statements start with an ASCII character that is neither white space, "D" nor "C"
  const c = text.charCodeAt(0);
  if (c < 128 && c !== 32 && (c < 9 || c > 13) && (c | 0x20) !== 100 && (c | 0x20) !== 99) return false;
  return ROUTINE_START.test(text);
}
