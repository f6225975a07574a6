// Routines: the CREATE FUNCTION/PROCEDURE head with its parameters and clauses, and the body:
// PL/pgSQL blocks line by line, SQL bodies statement by statement, BEGIN ATOMIC.
import { cased, isClose, isComment, isOpen, isPunct, MARKER, matching, nextCode, type Item } from "./items";
import { inline, sp, splitCommas, type Ctx } from "./inline";
import { formatSqlRange } from "./sql";
import { applyCase } from "../identifiers";

const ROUTINE_CLAUSES = new Set(
  "RETURNS LANGUAGE TRANSFORM WINDOW IMMUTABLE STABLE VOLATILE LEAKPROOF CALLED STRICT SECURITY EXTERNAL PARALLEL COST ROWS SUPPORT SET AS".split(" "),
);
const QUERY_START = new Set(["SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE"]);
const MODES = new Set(["IN", "OUT", "INOUT", "VARIADIC"]);
const NOT_TYPE_START = new Set(["PRECISION", "VARYING", "WITH", "WITHOUT"]);

export function formatRoutine(items: Item[], a: number, b: number, ctx: Ctx): string {
  const o = ctx.o;
  let body = -1;
  let atomic = -1;
  let depth = 0;
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (it.type === "bodyOpen") {
      body = i;
      break;
    }
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth--;
    else if (depth === 0 && it.upper === "BEGIN" && items[nextCode(items, i + 1, b)]?.upper === "ATOMIC") {
      atomic = i;
      break;
    }
  }
  const headEnd = body >= 0 ? body : atomic >= 0 ? atomic : b;
  const first = nextCode(items, a, b);
  const head = items[first].upper === "DO" ? inline(items, a, headEnd, 0, 0, ctx) : routineHead(items, a, headEnd, ctx);
  if (body >= 0) {
    let close = -1;
    for (let i = body + 1; i < b; i++) if (items[i].type === "bodyClose") {
      close = i;
      break;
    }
    const contentEnd = close >= 0 ? close : b;
    const content = bodyText(items, body + 1, contentEnd, ctx);
    let out = head + (head ? " " : "") + items[body].text + "\n" + content + "\n";
    if (close >= 0) {
      out += items[close].text;
      if (close + 1 < b) out += " " + inline(items, close + 1, b, 0, 0, ctx).replace(/^ +/, "");
    }
    return out;
  }
  if (atomic >= 0) {
    const atom = nextCode(items, atomic + 1, b);
    let out = head + "\n" + cased(items, atomic, o) + " " + cased(items, atom, o);
    const pieces = atomicStatements(items, atom + 1, b);
    for (const [s, e, isEnd] of pieces) {
      if (isEnd) out += "\n" + inline(items, s, e, 0, 0, ctx).trim();
      else out += "\n" + sp(o.indentSize) + formatPiece(items, s, e, o.indentSize, ctx);
    }
    return out;
  }
  return head;
}

/** Pieces of a BEGIN ATOMIC body: statements up to their ";" and the final END part. */
function atomicStatements(items: Item[], a: number, b: number): [number, number, boolean][] {
  const out: [number, number, boolean][] = [];
  let depth = 0;
  let caseDepth = 0;
  let from = a;
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth--;
    else if (it.upper === "CASE") caseDepth++;
    else if (it.upper === "END") {
      if (caseDepth > 0) caseDepth--;
      else if (depth === 0 && nextCode(items, from, i) === i) {
        out.push([i, b, true]);
        return out;
      }
    } else if (depth === 0 && caseDepth === 0 && isPunct(it, ";")) {
      out.push([from, i + 1, false]);
      from = i + 1;
    }
  }
  if (from < b) out.push([from, b, false]);
  return out;
}

/** A statement piece ending with ";" (or not), formatted as SQL. */
function formatPiece(items: Item[], s: number, e: number, n: number, ctx: Ctx): string {
  let semi = "";
  let k = e - 1;
  while (k >= s && isComment(items[k])) k--;
  let end = k + 1;
  if (k >= s && isPunct(items[k], ";")) {
    semi = ";";
    end = k;
  }
  const lead: string[] = [];
  let from = s;
  while (from < end && isComment(items[from])) {
    lead.push(items[from].text);
    from++;
  }
  const tail = k + 1 < e ? " " + inline(items, k + 1, e, n, n, ctx).trim() : "";
  return lead.map((l) => l + "\n" + sp(n)).join("") + formatSqlRange(items, from, end, n, ctx) + semi + tail;
}

function routineHead(items: Item[], a: number, b: number, ctx: Ctx): string {
  // CREATE [OR REPLACE] FUNCTION name ( params ) clauses…
  let open = -1;
  for (let i = a; i < b; i++) if (isPunct(items[i], "(")) {
    open = i;
    break;
  }
  if (open < 0) return inline(items, a, b, 0, 0, ctx);
  const close = matching(items, open, b);
  if (close >= b) return inline(items, a, b, 0, 0, ctx);
  let nameStart = open - 1;
  while (nameStart > a && (isPunct(items[nameStart - 1], ".") || isPunct(items[nameStart], "."))) nameStart--;
  const lead = inline(items, a, nameStart, 0, 0, ctx);
  let name = "";
  for (let i = nameStart; i < open; i++) {
    const it = items[i];
    name += it.type === "word" ? applyIdentifier(it.text, ctx) : it.text;
  }
  let out = lead + (lead ? " " : "") + name + "(" + parameters(items, open + 1, close, ctx) + items[close].text;
  // clauses, each on its own line
  const starts: number[] = [];
  let depth = 0;
  for (let i = close + 1; i < b; i++) {
    const it = items[i];
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth--;
    else if (depth === 0 && it.type === "word") {
      const prev = items[prevCodeIdx(items, i - 1, close + 1)];
      if (ROUTINE_CLAUSES.has(it.upper) && !(it.upper === "SECURITY" && prev?.upper === "EXTERNAL") && !(it.upper === "LEAKPROOF" && prev?.upper === "NOT")) starts.push(i);
      else if (it.upper === "NOT" && items[nextCode(items, i + 1, b)]?.upper === "LEAKPROOF") starts.push(i);
    }
  }
  if (starts.length === 0 || starts[0] > close + 1) starts.unshift(close + 1);
  starts.forEach((s, k) => {
    const e = k + 1 < starts.length ? starts[k + 1] : b;
    if (s >= e) return;
    const text = inline(items, s, e, 0, 0, ctx).trim();
    if (text) out += (k === 0 && s === close + 1 && !ROUTINE_CLAUSES.has(items[s].upper) ? " " : "\n") + text;
  });
  return out;
}

function prevCodeIdx(items: Item[], i: number, a: number): number {
  while (i >= a && isComment(items[i])) i--;
  return i;
}

function applyIdentifier(text: string, ctx: Ctx): string {
  const it = { type: "word", text, upper: text.toUpperCase() } as Item;
  return cased([it], 0, { ...ctx.o, keywordCase: ctx.o.identifierCase, builtinCase: ctx.o.identifierCase, datatypeCase: ctx.o.identifierCase, plsqlKeywordCase: ctx.o.identifierCase });
}

interface Param {
  mode: string;
  name: string;
  type: string;
  dflt: string;
  comments: string;
}

function parameters(items: Item[], a: number, b: number, ctx: Ctx): string {
  const o = ctx.o;
  const parts = splitCommas(items, a, b).filter(([s, e]) => nextCode(items, s, e) < e || s < e);
  if (parts.length === 0) return inline(items, a, b, 0, 0, ctx);
  const params: Param[] = parts.map(([s, e]) => {
    const code: number[] = [];
    let comments = "";
    for (let i = s; i < e; i++) {
      if (isComment(items[i])) comments += (comments ? " " : "") + items[i].text + (items[i].type === "lineComment" ? MARKER : "");
      else code.push(i);
    }
    let k = 0;
    let mode = "";
    if (code.length > 1 && MODES.has(items[code[0]].upper)) {
      mode = cased(items, code[0], o);
      k = 1;
    }
    let name = "";
    const nameTok = items[code[k]];
    const after = items[code[k + 1]];
    if (
      nameTok && (nameTok.type === "word" || nameTok.type === "quotedIdentifier") && after &&
      !isPunct(after, "(") && !isPunct(after, "[") && !isPunct(after, ".") && after.text !== "%" && !NOT_TYPE_START.has(after.upper)
    ) {
      name = nameTok.type === "word" ? applyIdentifier(nameTok.text, ctx) : nameTok.text;
      k++;
    }
    let d = code.length;
    for (let j = k; j < code.length; j++) {
      const it = items[code[j]];
      if ((it.type === "operator" && it.text === "=") || it.upper === "DEFAULT") {
        d = j;
        break;
      }
    }
    const typeText = d > k ? inline(items, code[k], code[d - 1] + 1, 0, 0, ctx).trim() : "";
    const dflt = d < code.length ? inline(items, code[d], code[code.length - 1] + 1, 0, 0, ctx).trim() : "";
    return { mode, name, type: typeText, dflt, comments };
  });
  const onePerLine = o.paramsOnePerLine && params.length >= Math.max(1, o.paramsWrapThreshold);
  const modeW = o.paramsAlignModes ? Math.max(0, ...params.map((p) => p.mode.length)) : 0;
  const nameW = o.paramsAlignNames ? Math.max(0, ...params.map((p) => p.name.length)) : 0;
  const typeW = o.paramsAlignTypes && o.paramsAlignDefaults ? Math.max(0, ...params.filter((p) => p.dflt).map((p) => p.type.length)) : 0;
  const render = (p: Param) => {
    const pieces: string[] = [];
    if (onePerLine && modeW > 0) pieces.push(p.mode.padEnd(modeW));
    else if (p.mode) pieces.push(p.mode);
    if (onePerLine && nameW > 0 && p.name) pieces.push(p.name.padEnd(nameW));
    else if (onePerLine && nameW > 0) pieces.push(sp(nameW));
    else if (p.name) pieces.push(p.name);
    if (p.dflt) pieces.push((onePerLine && typeW > 0 ? p.type.padEnd(typeW) : p.type) + " " + p.dflt);
    else pieces.push(p.type);
    return pieces.filter((x, i) => x !== "" || i === pieces.length - 1).join(" ").replace(/\s+$/, "");
  };
  if (!onePerLine) {
    return params.map((p, i) => render(p) + (p.comments ? " " + p.comments : "") + (i < params.length - 1 && p.comments.includes(MARKER) ? "" : "")).join(", ");
  }
  const n = o.indentSize;
  const lines = params.map((p, i) => {
    const last = i === params.length - 1;
    const body = render(p);
    if (o.commaPosition === "leading") return (i === 0 ? sp(n) : sp(Math.max(0, n - 2)) + ", ") + body + (p.comments ? " " + p.comments : "");
    return sp(n) + body + (last ? "" : ",") + (p.comments ? " " + p.comments : "");
  });
  return "\n" + lines.join("\n") + "\n";
}

function bodyText(items: Item[], a: number, b: number, ctx: Ctx): string {
  const first = nextCode(items, a, b);
  if (first >= b) return items.slice(a, b).map((i) => i.text + (i.type === "lineComment" ? MARKER : "")).join(" ");
  const f = items[first];
  if (f.upper === "DECLARE" || f.upper === "BEGIN" || f.text === "<<") return plpgsql(items, a, b, ctx);
  // SQL body: one statement per line
  const out: string[] = [];
  let depth = 0;
  let from = a;
  for (let i = a; i < b; i++) {
    if (isOpen(items[i])) depth++;
    else if (isClose(items[i])) depth--;
    else if (depth === 0 && isPunct(items[i], ";")) {
      out.push(formatPiece(items, from, i + 1, 0, ctx));
      from = i + 1;
    }
  }
  if (from < b) out.push(formatPiece(items, from, b, 0, ctx));
  return out.join("\n");
}

type Block = "declare" | "body" | "branch" | "when" | "case" | "loop";

/** PL/pgSQL blocks, line by line, at level × indent. */
function plpgsql(items: Item[], a: number, b: number, ctx: Ctx): string {
  const o = ctx.o;
  const unit = o.plsqlIndentBlocks ? o.indentSize : 0;
  const lines: string[] = [];
  const stack: Block[] = [];
  let level = 0;
  let lineStart = -1;
  let depth = 0;
  let exprCase = 0;
  let declared = false;
  const lineHead = () => (lineStart >= 0 ? items[nextCode(items, lineStart, b)]?.upper ?? "" : "");
  const emit = (text: string, lvl = level) => lines.push(sp(Math.max(0, lvl) * unit) + text);
  const flush = (end: number) => {
    if (lineStart < 0 || lineStart >= end) {
      lineStart = -1;
      return;
    }
    const col = Math.max(0, level) * unit;
    emit(inline(items, lineStart, end, col, col, ctx).replace(/^ +/, ""));
    if (stack[stack.length - 1] === "declare") declared = true;
    lineStart = -1;
  };
  const open = (kind: Block) => {
    stack.push(kind);
    level++;
  };
  const close = () => {
    if (stack.length > 0) {
      stack.pop();
      level--;
    }
  };
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (isComment(it)) {
      if (lineStart < 0) {
        if (o.preserveBlankLines && it.breaks >= 2 && lines.length > 0) lines.push("");
        if (it.ownLine || lines.length === 0) emit(it.text + (it.type === "lineComment" ? MARKER : ""));
        else lines[lines.length - 1] += " " + it.text + (it.type === "lineComment" ? MARKER : "");
      } else if (it.type === "lineComment" && depth === 0) {
        flush(i + 1);
      }
      continue;
    }
    if (lineStart < 0 && o.preserveBlankLines && it.breaks >= 2 && lines.length > 0) lines.push("");
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth = Math.max(0, depth - 1);
    if (depth > 0 || isClose(it)) {
      if (lineStart < 0) lineStart = i;
      continue;
    }
    const u = it.upper;
    const atStart = lineStart < 0;
    if (it.type === "word" && atStart && QUERY_START.has(u)) {
      const end = statementEnd(items, i, b);
      const col = Math.max(0, level) * unit;
      emit(formatPiece(items, i, end, col, ctx));
      i = end - 1;
      continue;
    }
    if (it.type === "word" && !atStart && QUERY_START.has(u) && exprCase === 0) {
      const head = items.slice(lineStart, i).filter((x) => !isComment(x)).map((x) => x.upper);
      const lastWord = head[head.length - 1];
      const afterQuery = (head[0] === "RETURN" && lastWord === "QUERY") || (head[0] === "OPEN" && lastWord === "FOR") || lastWord === "IS" || (head.includes("CURSOR") && lastWord === "FOR");
      if (afterQuery) {
        flush(i);
        const end = statementEnd(items, i, b);
        const col = (Math.max(0, level) + 1) * unit;
        emit(formatPiece(items, i, end, col, ctx), level + 1);
        i = end - 1;
        continue;
      }
    }
    if (u === "FOR" && atStart) {
      // FOR x IN query LOOP: a long query goes on its own lines, one level deeper
      const inAt = nextCode(items, nextCode(items, i + 1, b) + 1, b);
      const q = nextCode(items, inAt + 1, b);
      if (items[inAt]?.upper === "IN" && items[q] && QUERY_START.has(items[q].upper)) {
        let loopAt = -1;
        let d = 0;
        for (let k = q; k < b; k++) {
          if (isOpen(items[k])) d++;
          else if (isClose(items[k])) d--;
          else if (d === 0 && items[k].upper === "LOOP") {
            loopAt = k;
            break;
          }
        }
        if (loopAt > 0) {
          const col = Math.max(0, level) * unit;
          const line = inline(items, i, loopAt + 1, col, col, ctx);
          const hasComment = items.slice(i, loopAt).some(isComment);
          if (hasComment || line.includes("\n") || line.includes(MARKER) || col + line.length > o.maxLineWidth) {
            emit(inline(items, i, q, col, col, ctx).replace(/^ +/, ""));
            const inner = (Math.max(0, level) + 1) * unit;
            emit(formatSqlRange(items, q, loopAt, inner, ctx), level + 1);
            emit(cased(items, loopAt, o));
            open("loop");
            i = loopAt;
            continue;
          }
        }
      }
    }
    if (it.text === "<<" && atStart) {
      let k = i;
      while (k < b && items[k].text !== ">>") k++;
      const label = items.slice(i, Math.min(k + 1, b));
      if (label.some(isComment)) {
        lineStart = i;
        flush(Math.min(k + 1, b));
      } else {
        // a label is a name: it takes the identifier case, whatever word it is
        emit(label.map((x) => (x.type === "word" ? applyCase(x.text, o.identifierCase) : x.text)).join(""));
      }
      i = k;
      continue;
    }
    if (u === "DECLARE") {
      flush(i);
      emit(cased(items, i, o));
      open("declare");
      declared = false;
      continue;
    }
    if (u === "BEGIN") {
      flush(i);
      if (stack[stack.length - 1] === "declare") {
        close();
        if (o.plsqlBlankLineAfterDeclare && declared) lines.push("");
      }
      emit(cased(items, i, o));
      open("body");
      continue;
    }
    if (u === "EXCEPTION" && atStart && exprCase === 0) {
      if (stack[stack.length - 1] === "when") close();
      emit(cased(items, i, o), level - 1);
      continue;
    }
    if (u === "CASE" && !atStart) exprCase++;
    if (u === "END" && exprCase > 0) {
      exprCase--;
      if (lineStart < 0) lineStart = i;
      continue;
    }
    if (u === "WHEN" && atStart && exprCase === 0) {
      if (stack[stack.length - 1] === "when") close();
      lineStart = i;
      continue;
    }
    if ((u === "ELSIF" || u === "ELSEIF") && atStart) {
      if (stack[stack.length - 1] === "branch") close();
      lineStart = i;
      continue;
    }
    if (u === "ELSE" && atStart && exprCase === 0) {
      if (stack[stack.length - 1] === "branch" || stack[stack.length - 1] === "when") {
        const wasWhen = stack[stack.length - 1] === "when";
        close();
        emit(cased(items, i, o));
        open(wasWhen ? "when" : "branch");
      } else {
        emit(cased(items, i, o));
        open("branch");
      }
      continue;
    }
    if (u === "CASE" && atStart) {
      lineStart = i;
      exprCase = 0;
      // the line runs to its first WHEN
      let k = i + 1;
      while (k < b && items[k].upper !== "WHEN") k++;
      flush(k);
      open("case");
      i = k - 1;
      continue;
    }
    if (u === "THEN" && exprCase === 0) {
      const h = lineHead();
      if (h === "IF" || h === "ELSIF" || h === "ELSEIF" || h === "WHEN") {
        flush(i + 1);
        open(h === "WHEN" ? "when" : "branch");
        continue;
      }
    }
    if (u === "LOOP" && exprCase === 0) {
      if (lineStart < 0) lineStart = i;
      flush(i + 1);
      open("loop");
      continue;
    }
    if (u === "END" && atStart) {
      if (stack[stack.length - 1] === "when") close();
      close();
      lineStart = i;
      const next = items[nextCode(items, i + 1, b)];
      if (next && (next.upper === "IF" || next.upper === "LOOP" || next.upper === "CASE")) i = nextCode(items, i + 1, b);
      continue;
    }
    if (lineStart < 0) lineStart = i;
    if (isPunct(it, ";")) flush(i + 1);
  }
  flush(b);
  return lines.join("\n");
}

/** Index just after the ";" at depth 0 that ends the statement starting at i (or b). */
function statementEnd(items: Item[], i: number, b: number): number {
  let depth = 0;
  for (let k = i; k < b; k++) {
    if (isOpen(items[k])) depth++;
    else if (isClose(items[k])) depth--;
    else if (depth === 0 && isPunct(items[k], ";")) return k + 1;
  }
  return b;
}
