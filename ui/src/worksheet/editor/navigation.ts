// Moving through a script by its structure: statements, matching block
// ends and the objects the script creates. The structure is the shared one
// of the editor's text version, so a key press does not split the text again.
import { documentStructure, type DocumentStructure } from "../../code/analysis";
import type { TextRange } from "../../code/analysis/structure";
import { isSignificantToken, type Token } from "../../code";
import { tokenIdentifier } from "../../code/identifiers";

let own: DocumentStructure | null = null;
let ownVersion = -1;

/** The structure of the port's text: the editor's own version when it has one. */
export function structureOf(text: string, version?: number): DocumentStructure {
  if (version !== undefined) return documentStructure(text, version);
  // a text without versions (tests, plain ports): one kept by text
  if (own && own.text === text) return own;
  own = documentStructure(text, ownVersion--);
  return own;
}

export interface StatementStop {
  index: number;
  start: number;
  end: number;
  line: number;
  /** The statement's first line, for lists. */
  preview: string;
}

export function statementStops(doc: DocumentStructure): StatementStop[] {
  return doc.statements.map((s, index) => {
    const nl = s.span.text.search(/\r?\n/);
    const first = (nl < 0 ? s.span.text : s.span.text.slice(0, nl)).trim();
    return { index, start: s.span.start, end: s.span.end, line: s.range.startLine, preview: first.length > 80 ? `${first.slice(0, 79)}…` : first };
  });
}

/** The statement after (dir 1) or before (dir -1) the caret's, or null at either end. */
export function adjacentStatement(doc: DocumentStructure, caret: number, dir: 1 | -1): StatementStop | null {
  const stops = statementStops(doc);
  if (dir > 0) return stops.find((s) => s.start > caret) ?? null;
  for (let i = stops.length - 1; i >= 0; i--) if (stops[i].start < caret) {
    // inside a statement: its own start first, then the one before
    return stops[i];
  }
  return null;
}

function offsetOf(doc: DocumentStructure, line: number, column: number): number {
  return (doc.lineStarts[line - 1] ?? doc.text.length) + column - 1;
}

interface Pair {
  open: { start: number; end: number };
  close: { start: number; end: number };
}

function rangeOffsets(doc: DocumentStructure, r: TextRange): { start: number; end: number } {
  return { start: offsetOf(doc, r.startLine, r.startColumn), end: offsetOf(doc, r.endLine, r.endColumn) };
}

/** Every opening and closing pair: blocks, routine bodies and parentheses. */
function pairsOf(doc: DocumentStructure): Pair[] {
  const out: Pair[] = [];
  for (const b of doc.blocks) if (b.close) out.push({ open: rangeOffsets(doc, b.open), close: rangeOffsets(doc, b.close) });
  const bodies: Token[] = [];
  const parens: Token[] = [];
  for (const t of doc.tokens) {
    if (t.type === "bodyOpen") bodies.push(t);
    else if (t.type === "bodyClose" && bodies.length) {
      const o = bodies.pop()!;
      out.push({ open: { start: o.start, end: o.start + o.text.length }, close: { start: t.start, end: t.start + t.text.length } });
    } else if (t.type === "punctuation" && t.text === "(") parens.push(t);
    else if (t.type === "punctuation" && t.text === ")" && parens.length) {
      const o = parens.pop()!;
      out.push({ open: { start: o.start, end: o.start + 1 }, close: { start: t.start, end: t.start + 1 } });
    }
  }
  return out;
}

/**
 * Where Go to Matching Block goes: from a block's opening word (or "(",
 * or a body's dollar tag) to its end and back; from inside a block to the
 * end of the innermost one around the caret. Null when no block holds it.
 */
export function matchingBlockTarget(doc: DocumentStructure, caret: number): number | null {
  const pairs = pairsOf(doc);
  const on = (r: { start: number; end: number }) => caret >= r.start && caret <= r.end;
  // the tightest pair whose word the caret touches wins
  let best: { at: number; size: number } | null = null;
  for (const p of pairs) {
    const size = p.close.end - p.open.start;
    if (!(on(p.open) || on(p.close)) || (best && best.size <= size)) continue;
    best = { at: on(p.open) ? p.close.start : p.open.start, size };
  }
  if (best) return best.at;
  let inner: Pair | null = null;
  for (const p of pairs) {
    if (caret > p.open.end && caret < p.close.start && (!inner || p.open.start >= inner.open.start)) inner = p;
  }
  return inner ? inner.close.start : null;
}

export interface ScriptObject {
  label: string;
  kind: string;
  start: number;
  line: number;
}

const KINDS = new Set([
  "TABLE", "VIEW", "FUNCTION", "PROCEDURE", "INDEX", "SEQUENCE", "SCHEMA", "TYPE", "TRIGGER", "DOMAIN", "EXTENSION", "ROLE", "POLICY", "RULE", "AGGREGATE", "OPERATOR", "PUBLICATION", "SUBSCRIPTION", "SERVER", "COLLATION",
]);
const SKIPPED = new Set(["OR", "REPLACE", "TEMP", "TEMPORARY", "UNLOGGED", "GLOBAL", "LOCAL", "MATERIALIZED", "RECURSIVE", "UNIQUE", "CONCURRENTLY", "FOREIGN", "CONSTRAINT", "TRUSTED", "PROCEDURAL", "EVENT"]);
const GUARDS = new Set(["IF", "NOT", "EXISTS"]);

/** The objects the script creates, with their statements' positions; then the routines' own declarations. */
export function scriptObjects(doc: DocumentStructure): ScriptObject[] {
  const out: ScriptObject[] = [];
  for (const s of doc.statements) {
    if (s.firstWord !== "CREATE") continue;
    const sig = s.span.tokens.filter(isSignificantToken);
    let i = 1;
    while (i < sig.length && SKIPPED.has((sig[i].text ?? "").toUpperCase())) i++;
    let kind = (sig[i]?.text ?? "").toUpperCase();
    if (kind === "VIEW" && sig.slice(1, i).some((t) => t.text.toUpperCase() === "MATERIALIZED")) kind = "MATERIALIZED VIEW";
    if (!KINDS.has(kind) && kind !== "MATERIALIZED VIEW") continue;
    i++;
    while (i < sig.length && GUARDS.has(sig[i].text.toUpperCase())) i++;
    const parts: string[] = [];
    while (i < sig.length) {
      const name = tokenIdentifier(sig[i]);
      if (name === null) break;
      parts.push(name);
      if (sig[i + 1]?.text !== ".") break;
      i += 2;
    }
    if (!parts.length) continue;
    out.push({ label: parts.join("."), kind: kind.toLowerCase(), start: s.span.start, line: s.range.startLine });
  }
  for (const d of doc.declarations) {
    if (d.kind === "parameter" || d.kind === "variable" || d.kind === "constant") continue;
    // a CREATE's own routine is listed once, by its statement
    const at = offsetOf(doc, d.range.startLine, d.range.startColumn);
    if (out.some((o) => o.label.split(".").pop() === d.name.toLowerCase() && doc.statements.some((s) => s.span.start === o.start && at >= o.start && at <= s.span.end))) continue;
    out.push({ label: d.name, kind: d.kind, start: at, line: d.range.startLine });
  }
  return out.sort((a, b) => a.start - b.start);
}
