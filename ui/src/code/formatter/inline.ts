// Inline rendering: tokens in order with the spacing rule and the letter case, subqueries,
// nested joins, long parenthesised lists and multi-line CASE.
import { cased, isClose, isComment, isOpen, isPunct, matching, MARKER, nextCode, type Item } from "./items";
import type { FormatterOptions } from "./options";
import { continues, interpolates } from "./check";

export const sp = (n: number) => (n > 0 ? " ".repeat(n) : "");

export interface Ctx {
  o: FormatterOptions;
  /** Everything on one line: no wrapping of parenthesised lists. */
  flat?: boolean;
  /** Formats items a..b as SQL at indentation n; the result's first line is not indented. */
  sql(items: Item[], a: number, b: number, n: number, forced?: boolean): string;
}

const BLANK_BEFORE_PAREN = new Set(
  ("IF ELSIF ELSEIF WHILE BETWEEN DISTINCT UNION EXCEPT INTERSECT FILTER CONFLICT LATERAL RETURNS INCLUDE ROLLUP CUBE " +
    "ALSO INSTEAD SETS WINDOW REFERENCES PARTITION QUERY PERFORM RETURNING ASSERT IN VALUES AS ON EXISTS AND OR NOT USING OVER FROM " +
    "INTO SELECT WHERE THEN ELSE WHEN IS RETURN BY JOIN TABLE CHECK KEY UNIQUE WITHIN KEEP LIKE ANY ALL SOME CASE SET HAVING").split(" "),
);
const UNARY_AFTER_WORD = new Set("SELECT WHERE AND OR THEN ELSE WHEN RETURN NOT IN BY VALUES SET".split(" "));
const TIGHT = new Set([".", "::", "..", "%", "@"]);
const OPERATOR_CHARS = "+-*/<>=~!@#%^&|?`";
const QUERY_START = new Set(["SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE"]);

function isName(it: Item | null | undefined): boolean {
  return !!it && (it.type === "word" || it.type === "quotedIdentifier");
}

/** Whether a "+" or "-" at i is a sign rather than an operator. */
export function isUnary(items: Item[], i: number, start: number): boolean {
  const it = items[i];
  if (it.type !== "operator" || (it.text !== "+" && it.text !== "-")) return false;
  let k = i - 1;
  while (k >= start && isComment(items[k])) k--;
  if (k < start) return true;
  const p = items[k];
  if (p.type === "operator") return true;
  if (isPunct(p, "(") || isPunct(p, ",")) return true;
  return p.type === "word" && UNARY_AFTER_WORD.has(p.upper);
}

const wordish = (c: string) => /[A-Za-z0-9_$\u0080-\uffff]/.test(c);
const opish = (c: string) => OPERATOR_CHARS.includes(c);

/** A blank that keeps two tokens apart when they would lex as one. */
function mustSeparate(prev: string, cur: string): boolean {
  const a = prev[prev.length - 1];
  const b = cur[0];
  if (a === undefined || b === undefined) return false;
  if (wordish(a) && (wordish(b) || b === "'" || b === '"' || b === "&")) return true;
  if (opish(a) && opish(b)) return true;
  if (prev === ":" && (b === ":" || b === "=" || wordish(b))) return true;
  // "1." then "." would be "1..", which lexes as 1 and ".."
  if (a === "." && prev !== ".." && (b === "." || /[0-9]/.test(b))) return true;
  if (/[0-9]/.test(a) && b === "." && cur !== "..") return true;
  if (a === "$" && wordish(b)) return true;
  if (wordish(a) && b === "$") return true;
  return false;
}

/** "" or " " between the previous item and the current one. */
export function gap(items: Item[], prevIdx: number, i: number, start: number): string {
  if (prevIdx < start) return "";
  const p = items[prevIdx];
  const c = items[i];
  if (p.type === "lineComment") return "";
  // a literal continued on the next line must stay on the next line, or it no longer continues
  if (c.breaks > 0 && continues(p, c)) return "\n";
  let blank: boolean;
  if ((p.text === "-" && c.text.startsWith("-")) || (p.text.endsWith("/") && c.text.startsWith("*"))) blank = true;
  else if (isUnary(items, prevIdx, start)) blank = false;
  else if (c.type === "punctuation" && [",", ";", ")", "]"].includes(c.text)) blank = false;
  else if (TIGHT.has(c.text) && (c.type === "operator" || c.type === "punctuation")) blank = false;
  else if (TIGHT.has(p.text) && (p.type === "operator" || p.type === "punctuation")) blank = false;
  else if (isPunct(p, "(") || isPunct(p, "[")) blank = false;
  // psql's :'name' and :"name" are one interpolation
  else if (c.breaks === 0 && interpolates(p.tok, c.tok)) blank = false;
  else if (p.text === "<<" || c.text === ">>") blank = false;
  else if (isPunct(c, "[") && (isName(p) || isPunct(p, ")") || isPunct(p, "]"))) blank = false;
  else if (isPunct(c, "(")) blank = !isName(p) || (p.type === "word" && BLANK_BEFORE_PAREN.has(p.upper));
  else blank = true;
  if (!blank && mustSeparate(p.text, c.text)) blank = true;
  return blank ? " " : "";
}

/** Text builder that knows its column. */
export class Out {
  s = "";
  col: number;
  constructor(col: number) {
    this.col = col;
  }
  write(t: string): void {
    this.s += t;
    const k = t.lastIndexOf("\n");
    this.col = k >= 0 ? t.length - k - 1 : this.col + t.length;
  }
  nl(indent: number): void {
    this.write("\n" + sp(indent));
  }
}

/** Splits a..b at commas at depth 0 (brackets and CASE … END counted); gives [start, end) ranges. */
export function splitCommas(items: Item[], a: number, b: number): [number, number][] {
  const out: [number, number][] = [];
  let depth = 0;
  let from = a;
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (isOpen(it) || it.upper === "CASE") depth++;
    else if ((isClose(it) || it.upper === "END") && depth > 0) depth--;
    else if (depth === 0 && isPunct(it, ",")) {
      out.push([from, i]);
      from = i + 1;
    }
  }
  if (from < b || out.length > 0) out.push([from, b]);
  return out;
}

/** a..b split at ";" at depth 0: [start, end, followed by ";"]. */
function actions(items: Item[], a: number, b: number): [number, number, boolean][] {
  const out: [number, number, boolean][] = [];
  let depth = 0;
  let from = a;
  for (let i = a; i < b; i++) {
    if (isOpen(items[i])) depth++;
    else if (isClose(items[i]) && depth > 0) depth--;
    else if (depth === 0 && isPunct(items[i], ";")) {
      out.push([from, i, true]);
      from = i + 1;
    }
  }
  if (from < b || out.length === 0) out.push([from, b, false]);
  return out;
}

function startsQuery(items: Item[], i: number, b: number): boolean {
  const k = nextCode(items, i, b);
  return k < b && items[k].type === "word" && QUERY_START.has(items[k].upper);
}

function holdsJoinAtDepth0(items: Item[], a: number, b: number): boolean {
  let depth = 0;
  for (let i = a; i < b; i++) {
    if (isOpen(items[i])) depth++;
    else if (isClose(items[i])) depth--;
    else if (depth === 0 && items[i].upper === "JOIN") return true;
  }
  return false;
}

/** Renders a..b on one logical line starting at column `col` (indentation n for what breaks). */
export function inline(items: Item[], a: number, b: number, n: number, col: number, ctx: Ctx): string {
  const out = new Out(col);
  const parens: number[] = [];
  let prev = a - 1;
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (isComment(it)) {
      if (it.ownLine && prev >= a && items[prev].type !== "lineComment") out.nl(parens.length ? parens[parens.length - 1] + 1 : col);
      else if (prev >= a && items[prev].type !== "lineComment") out.write(" ");
      out.write(it.text);
      if (it.type === "lineComment") out.write(MARKER);
      prev = i;
      continue;
    }
    if (isPunct(it, "(")) {
      const close = matching(items, i, b);
      if (startsQuery(items, i + 1, close)) {
        out.write(gap(items, prev, i, a) + "(");
        const inner = n + ctx.o.subqueryIndent;
        // a multi-action rule: one action per line
        actions(items, i + 1, close).forEach(([s, e, semi], k) => {
          if (k > 0 || s < e) out.nl(inner);
          if (s < e) out.write(ctx.sql(items, s, e, inner));
          if (semi) out.write(";");
        });
        if (close < b) {
          out.nl(n);
          out.write(items[close].text);
        }
        prev = close;
        i = close;
        continue;
      }
      if (ctx.o.joinNested && holdsJoinAtDepth0(items, i + 1, close)) {
        out.write(gap(items, prev, i, a) + "(");
        const inner = n + ctx.o.indentSize;
        out.nl(inner);
        out.write(ctx.sql(items, i + 1, close, inner, true));
        if (close < b) {
          out.nl(n);
          out.write(items[close].text);
        }
        prev = close;
        i = close;
        continue;
      }
      const parts = splitCommas(items, i + 1, close);
      if (!ctx.flat && parts.length >= 2 && isPunct(items[close], ")")) {
        const g = gap(items, prev, i, a);
        const flat = inline(items, i, close + 1, n, out.col + g.length, { ...ctx, flat: true });
        if (!flat.includes("\n") && !flat.includes(MARKER) && out.col + g.length + flat.length <= ctx.o.maxLineWidth) {
          out.write(g + flat);
        } else {
          out.write(g + "(");
          wrapList(items, parts, n, out, ctx);
          out.write(")");
        }
        prev = close;
        i = close;
        continue;
      }
    }
    if (it.upper === "CASE" && ctx.o.caseLayout === "multiline") {
      const end = caseEnd(items, i, b);
      if (end > i) {
        out.write(gap(items, prev, i, a));
        multilineCase(items, i, end, n, out, ctx);
        prev = end;
        i = end;
        continue;
      }
    }
    const g = gap(items, prev, i, a);
    if (g === "\n") out.nl(parens.length ? parens[parens.length - 1] + 1 : n + ctx.o.indentSize);
    else out.write(g);
    out.write(cased(items, i, ctx.o));
    if (isOpen(it)) parens.push(out.col - 1);
    else if (isClose(it)) parens.pop();
    prev = i;
  }
  return out.s;
}

function wrapList(items: Item[], parts: [number, number][], n: number, out: Out, ctx: Ctx): void {
  const o = ctx.o;
  let itemCol = out.col;
  if (out.col > 0.6 * o.maxLineWidth && n + 2 * o.indentSize < out.col) {
    itemCol = n + 2 * o.indentSize;
    out.nl(itemCol);
  }
  parts.forEach(([s, e], k) => {
    const text = inline(items, s, e, itemCol, itemCol, ctx).replace(/^ +/, "");
    const last = k === parts.length - 1;
    const piece = text + (last ? "" : ",");
    const ownComment = isComment(items[s]) && items[s].ownLine;
    if (k > 0) {
      if (ownComment || out.col + 1 + piece.length > o.maxLineWidth) out.nl(itemCol);
      else out.write(" ");
    }
    out.write(piece);
  });
}

/** The END that closes the CASE at i, or -1. */
function caseEnd(items: Item[], i: number, b: number): number {
  let depth = 0;
  for (let k = i; k < b; k++) {
    if (items[k].upper === "CASE") depth++;
    else if (items[k].upper === "END") {
      depth--;
      if (depth === 0) return k;
    }
  }
  return -1;
}

function multilineCase(items: Item[], i: number, end: number, n: number, out: Out, ctx: Ctx): void {
  const inner = n + ctx.o.indentSize;
  // split at WHEN / ELSE of this CASE's level
  const starts: number[] = [];
  let depth = 0;
  for (let k = i + 1; k < end; k++) {
    const u = items[k].upper;
    if (isOpen(items[k])) depth++;
    else if (isClose(items[k])) depth--;
    else if (u === "CASE") depth++;
    else if (u === "END" && depth > 0) depth--;
    else if (depth === 0 && (u === "WHEN" || u === "ELSE")) starts.push(k);
  }
  const operandEnd = starts.length ? starts[0] : end;
  out.write(cased(items, i, ctx.o));
  if (operandEnd > i + 1) out.write(" " + inline(items, i + 1, operandEnd, inner, out.col + 1, ctx));
  starts.forEach((s, k) => {
    const e = k + 1 < starts.length ? starts[k + 1] : end;
    out.nl(inner);
    out.write(inline(items, s, e, inner, inner, ctx));
  });
  out.nl(n);
  out.write(cased(items, end, ctx.o));
}
