// The document structure of an editor text, kept per text version: tokens with line starts,
// statements, blocks, declarations with their scopes, and structural problems.
import { asciiUpper, isSignificantToken, tokenizeSql, type Token } from "../lexer";
import { isRoutineDefinition, splitStatements, type Statement } from "../splitter";

export interface TextRange {
  startLine: number;
  startColumn: number;
  endLine: number;
  endColumn: number;
}

export interface DocStatement {
  span: { start: number; end: number; text: string; tokens: Token[] };
  range: TextRange;
  firstWord: string;
  procedural: boolean;
}

export interface DocBlock {
  kind: "loop" | "region" | "block" | "if" | "case";
  open: TextRange;
  close: TextRange | null;
}

export type DeclarationKind =
  | "variable" | "constant" | "cursor" | "exception" | "type" | "procedure" | "function" | "parameter" | "package" | "packageBody" | "trigger" | "objectType";

export interface Declaration {
  kind: DeclarationKind;
  name: string;
  detail: string;
  range: TextRange;
  /** Offsets; end -1 for a scope left open. */
  scope: { start: number; end: number };
  /** Offset just after the declaration. */
  declarationEnd: number;
}

export interface StructureProblem {
  severity: "error" | "warning" | "info" | "hint";
  message: string;
  code: string;
  start: number;
  end: number;
}

export interface DocumentStructure {
  version: number;
  text: string;
  tokens: Token[];
  lineStarts: number[];
  statements: DocStatement[];
  blocks: DocBlock[];
  declarations: Declaration[];
  problems: StructureProblem[];
}

export function lineStartsOf(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) starts.push(i + 1);
    else if (c === 13 && text.charCodeAt(i + 1) !== 10) starts.push(i + 1);
  }
  return starts;
}

/** 1-based line and column of an offset. */
export function positionOf(lineStarts: number[], offset: number): { line: number; column: number } {
  let lo = 0;
  let hi = lineStarts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (lineStarts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return { line: lo + 1, column: offset - lineStarts[lo] + 1 };
}

export function rangeOf(lineStarts: number[], start: number, end: number): TextRange {
  const a = positionOf(lineStarts, start);
  const b = positionOf(lineStarts, Math.max(start, end));
  return { startLine: a.line, startColumn: a.column, endLine: b.line, endColumn: b.column };
}

const UNTERMINATED: Partial<Record<Token["type"], string>> = {
  string: "The string is not closed.",
  quotedIdentifier: "The quoted name is not closed.",
  blockComment: "The comment is not closed.",
  bodyOpen: "The routine body is not closed: its closing dollar tag is missing.",
};

const DECL_STOP = new Set(["BEGIN", "DECLARE"]);
const NAME_TYPES = new Set(["word", "quotedIdentifier"]);

function upper(t: Token | undefined): string {
  return t && t.type === "word" ? asciiUpper(t.text) : "";
}

/** Declarations, blocks and problems of one statement. */
function analyseStatement(st: Statement, lineStarts: number[], out: DocumentStructure): void {
  const sig = st.tokens.filter(isSignificantToken);
  const first = upper(sig[0]);
  const stmtEnd = st.end;
  // CREATE … FUNCTION/PROCEDURE/TRIGGER/TYPE name
  if (first === "CREATE") {
    for (let i = 1; i < Math.min(sig.length, 6); i++) {
      const w = upper(sig[i]);
      const kind: DeclarationKind | null =
        w === "FUNCTION" ? "function" : w === "PROCEDURE" ? "procedure" : w === "TRIGGER" ? "trigger" : w === "TYPE" ? "type" : null;
      if (!kind) continue;
      let k = i + 1;
      let nameTok = sig[k];
      while (sig[k + 1] && sig[k + 1].text === "." && sig[k + 2]) {
        k += 2;
        nameTok = sig[k];
      }
      if (!nameTok || !NAME_TYPES.has(nameTok.type)) break;
      const name = nameTok.text;
      out.declarations.push({
        kind, name, detail: "", range: rangeOf(lineStarts, nameTok.start, nameTok.start + nameTok.text.length),
        scope: { start: st.start, end: stmtEnd }, declarationEnd: nameTok.start + nameTok.text.length,
      });
      if ((kind === "function" || kind === "procedure") && sig[k + 1]?.text === "(") parameters(sig, k + 1, st, lineStarts, out);
      break;
    }
  }
  // PL/pgSQL: DECLARE sections, blocks
  const blockStack: { kind: DocBlock["kind"]; tok: Token; declStart?: number; decls: Declaration[] }[] = [];
  let inDeclare: { decls: Declaration[] } | null = null;
  let bodyDepth = 0;
  for (let i = 0; i < sig.length; i++) {
    const t = sig[i];
    if (t.type === "bodyOpen") bodyDepth++;
    else if (t.type === "bodyClose") bodyDepth--;
    const procedural = bodyDepth > 0 || first === "DO";
    if (!procedural) continue;
    const u = upper(t);
    const prev = upper(sig[i - 1]);
    if (u === "DECLARE") {
      inDeclare = { decls: [] };
      continue;
    }
    if (inDeclare && !DECL_STOP.has(u)) {
      // name [CONSTANT] type … ; at the start of a declaration
      const atStart = i === 0 || sig[i - 1].text === ";" || upper(sig[i - 1]) === "DECLARE";
      if (atStart && NAME_TYPES.has(t.type)) {
        let j = i + 1;
        let kind: DeclarationKind = "variable";
        if (upper(sig[j]) === "CONSTANT") {
          kind = "constant";
          j++;
        }
        if (upper(sig[j]) === "CURSOR" || (upper(sig[j]) === "NO" && upper(sig[j + 1]) === "SCROLL") || upper(sig[j]) === "SCROLL") kind = "cursor";
        if (upper(sig[j]) === "EXCEPTION") kind = "exception";
        let e = j;
        let depth = 0;
        while (e < sig.length && !(depth === 0 && sig[e].text === ";")) {
          if (sig[e].text === "(") depth++;
          else if (sig[e].text === ")") depth--;
          e++;
        }
        const typeToks: string[] = [];
        for (let k = j; k < e; k++) {
          const w = upper(sig[k]);
          if (sig[k].text === ":=" || sig[k].text === "=" || w === "DEFAULT" || w === "NOT" || w === "FOR" || w === "IS") break;
          typeToks.push(sig[k].text);
        }
        const declEnd = sig[e] ? sig[e].start + 1 : stmtEnd;
        const d: Declaration = {
          kind, name: t.text, detail: typeToks.join(" ").replace(/ % /g, "%").replace(/ %/g, "%").replace(/% /g, "%"),
          range: rangeOf(lineStarts, t.start, t.start + t.text.length), scope: { start: t.start, end: -1 }, declarationEnd: declEnd,
        };
        inDeclare.decls.push(d);
        out.declarations.push(d);
        i = e;
      }
      continue;
    }
    if (u === "BEGIN") {
      blockStack.push({ kind: "block", tok: t, decls: inDeclare ? inDeclare.decls : [] });
      inDeclare = null;
      continue;
    }
    if (u === "LOOP" && prev !== "END") {
      blockStack.push({ kind: "loop", tok: t, decls: [] });
      continue;
    }
    if (u === "IF" && prev !== "END") {
      blockStack.push({ kind: "if", tok: t, decls: [] });
      continue;
    }
    if (u === "CASE" && prev !== "END") {
      blockStack.push({ kind: "case", tok: t, decls: [] });
      continue;
    }
    if (u === "END") {
      const next = upper(sig[i + 1]);
      const want: DocBlock["kind"] = next === "LOOP" ? "loop" : next === "IF" ? "if" : next === "CASE" ? "case" : "block";
      // an expression CASE … END closes the case
      let idx = blockStack.length - 1;
      while (idx >= 0 && blockStack[idx].kind !== want && !(want === "block" && blockStack[idx].kind === "case")) idx--;
      if (idx < 0) continue;
      const b = blockStack[idx];
      blockStack.length = idx;
      const closeEnd = (next === "LOOP" || next === "IF" || next === "CASE" ? sig[i + 1] : t);
      out.blocks.push({
        kind: b.kind === "case" && want === "block" ? "case" : b.kind,
        open: rangeOf(lineStarts, b.tok.start, b.tok.start + b.tok.text.length),
        close: rangeOf(lineStarts, t.start, closeEnd.start + closeEnd.text.length),
      });
      for (const d of b.decls) d.scope.end = closeEnd.start + closeEnd.text.length;
      if (next === "LOOP" || next === "IF" || next === "CASE") i++;
    }
  }
  for (const b of blockStack) {
    if (b.kind === "case") continue;
    out.blocks.push({ kind: b.kind, open: rangeOf(lineStarts, b.tok.start, b.tok.start + b.tok.text.length), close: null });
    out.problems.push({
      severity: "error", code: "unclosedBlock", start: b.tok.start, end: b.tok.start + b.tok.text.length,
      message: `${asciiUpper(b.tok.text)} has no matching END${b.kind === "loop" ? " LOOP" : b.kind === "if" ? " IF" : ""}.`,
    });
  }
}

function parameters(sig: Token[], open: number, st: Statement, lineStarts: number[], out: DocumentStructure): void {
  let depth = 0;
  let from = open + 1;
  const pieces: [number, number][] = [];
  let close = sig.length;
  for (let i = open; i < sig.length; i++) {
    if (sig[i].text === "(") depth++;
    else if (sig[i].text === ")") {
      depth--;
      if (depth === 0) {
        pieces.push([from, i]);
        close = i;
        break;
      }
    } else if (depth === 1 && sig[i].text === ",") {
      pieces.push([from, i]);
      from = i + 1;
    }
  }
  const closeEnd = sig[close] ? sig[close].start + 1 : st.end;
  for (const [s, e] of pieces) {
    let k = s;
    if (["IN", "OUT", "INOUT", "VARIADIC"].includes(upper(sig[k])) && e - k > 1) k++;
    const nameTok = sig[k];
    const next = sig[k + 1];
    if (!nameTok || !NAME_TYPES.has(nameTok.type) || k + 1 >= e || (next && ["(", "[", ".", "%"].includes(next.text))) continue;
    const typeParts: string[] = [];
    for (let j = k + 1; j < e; j++) {
      if (sig[j].text === "=" || upper(sig[j]) === "DEFAULT") break;
      typeParts.push(sig[j].text);
    }
    out.declarations.push({
      kind: "parameter", name: nameTok.text, detail: typeParts.join(" "), range: rangeOf(lineStarts, nameTok.start, nameTok.start + nameTok.text.length),
      scope: { start: st.start, end: st.end }, declarationEnd: closeEnd,
    });
  }
}

function regions(tokens: Token[], lineStarts: number[], out: DocumentStructure): void {
  const open: Token[] = [];
  for (const t of tokens) {
    if (t.type !== "lineComment") continue;
    if (/^--\s*#?region\b/i.test(t.text)) open.push(t);
    else if (/^--\s*#?endregion\b/i.test(t.text) && open.length) {
      const o = open.pop()!;
      out.blocks.push({ kind: "region", open: rangeOf(lineStarts, o.start, o.start + o.text.length), close: rangeOf(lineStarts, t.start, t.start + t.text.length) });
    }
  }
}

export function buildDocumentStructure(text: string, version = 0): DocumentStructure {
  const tokens = tokenizeSql(text);
  const lineStarts = lineStartsOf(text);
  const out: DocumentStructure = { version, text, tokens, lineStarts, statements: [], blocks: [], declarations: [], problems: [] };
  for (const t of tokens) {
    const message = t.unterminated ? UNTERMINATED[t.type] : undefined;
    if (message) out.problems.push({ severity: "error", code: "unterminated", message, start: t.start, end: t.start + Math.min(t.text.length, 2) });
  }
  for (const st of splitStatements(text, tokens)) {
    const sig = st.tokens.filter(isSignificantToken);
    out.statements.push({
      span: { start: st.start, end: st.end, text: st.text, tokens: st.tokens },
      range: rangeOf(lineStarts, st.start, st.start + st.text.length),
      firstWord: upper(sig[0]),
      procedural: isRoutineDefinition(st.text),
    });
    // unbalanced parentheses at the statement level
    let depth = 0;
    for (const t of sig) {
      if (t.type !== "punctuation") continue;
      if (t.text === "(") depth++;
      else if (t.text === ")") {
        depth--;
        if (depth < 0) {
          out.problems.push({ severity: "error", code: "unbalanced", message: 'A ")" with no "(" before it.', start: t.start, end: t.start + 1 });
          depth = 0;
        }
      }
    }
    if (depth > 0 && !sig.some((t) => t.unterminated)) {
      const last = sig[sig.length - 1];
      out.problems.push({ severity: "error", code: "unbalanced", message: `${depth === 1 ? 'A "(" is' : `${depth} "(" are`} not closed.`, start: last.start, end: last.start + last.text.length });
    }
    analyseStatement(st, lineStarts, out);
  }
  regions(tokens, lineStarts, out);
  return out;
}

let cached: DocumentStructure | null = null;

/** The structure of a text version, computed once per version. */
export function documentStructure(text: string, version: number): DocumentStructure {
  if (cached && cached.version === version && cached.text === text) return cached;
  cached = buildDocumentStructure(text, version);
  return cached;
}
