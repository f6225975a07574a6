// Layout of queries and DML clause by clause, and light layout of DDL.
import { cased, isClose, isComment, isOpen, isPunct, MARKER, matching, nextCode, type Item } from "./items";
import { inline, sp, splitCommas, type Ctx } from "./inline";
import type { FormatterOptions, ListStyle } from "./options";

const QUERY_START = new Set(["SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE"]);

const CLAUSE_WORDS: string[][] = [
  "WHEN NOT MATCHED THEN", "WHEN MATCHED THEN", "GROUP BY", "ORDER BY", "UNION ALL", "UNION DISTINCT", "INTERSECT ALL",
  "EXCEPT ALL", "ON CONFLICT", "FOR NO KEY UPDATE", "FOR KEY SHARE", "FOR UPDATE", "FOR SHARE", "INSERT INTO", "DELETE FROM",
  "MERGE INTO", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", "FULL OUTER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "INNER JOIN",
  "CROSS JOIN", "NATURAL JOIN", "CROSS APPLY", "OUTER APPLY", "JOIN", "SELECT", "FROM", "WHERE", "HAVING", "UNION", "INTERSECT",
  "EXCEPT", "WINDOW", "LIMIT", "OFFSET", "FETCH", "VALUES", "UPDATE", "SET", "DELETE", "INSERT", "USING", "ON", "INTO", "RETURNING",
].map((s) => s.split(" "));

const JOINS = new Set(["LEFT OUTER JOIN", "RIGHT OUTER JOIN", "FULL OUTER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "INNER JOIN", "CROSS JOIN", "NATURAL JOIN", "CROSS APPLY", "OUTER APPLY", "JOIN"]);
const SET_OPS = new Set(["UNION", "UNION ALL", "UNION DISTINCT", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"]);

interface Clause {
  name: string;
  /** Own-line comments moved in front of the keyword. */
  lead: [number, number];
  kw: [number, number];
  body: [number, number];
}

function codeIndices(items: Item[], from: number, b: number, count: number): number[] {
  const out: number[] = [];
  for (let i = from; i < b && out.length < count; i++) if (!isComment(items[i])) out.push(i);
  return out;
}

function splitClauses(items: Item[], a: number, b: number): Clause[] {
  const first = nextCode(items, a, b);
  const isMerge = items[first]?.upper === "MERGE";
  const starts: { at: number; end: number; name: string }[] = [];
  let depth = 0;
  let prevName = "";
  for (let i = a; i < b; i++) {
    const it = items[i];
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth = Math.max(0, depth - 1);
    if (depth !== 0 || it.type !== "word") continue;
    const ahead = codeIndices(items, i, b, 5);
    const prev = items[codeIndicesBack(items, i - 1, a)];
    for (const words of CLAUSE_WORDS) {
      if (words.some((w, k) => items[ahead[k]]?.upper !== w)) continue;
      const name = words.join(" ");
      const next = items[ahead[words.length]];
      const afterNext = items[ahead[words.length + 1]];
      const firstWord = i === first;
      if (name === "USING" && !(isMerge || prevName === "DELETE FROM" || prevName === "DELETE")) continue;
      if ((words[0] === "UPDATE" || words[0] === "DELETE" || words[0] === "INSERT") && !firstWord && !isMerge) continue;
      if (name === "SET" && !(prevName === "UPDATE" || isMerge)) continue;
      if (name === "FETCH" && !(next && (next.upper === "FIRST" || next.upper === "NEXT"))) continue;
      if ((name === "LIMIT" || name === "OFFSET") && !(next && (next.type === "number" || next.type === "bindVariable" || next.type === "positionalParameter" || isPunct(next, "(") || next.upper === "ALL"))) continue;
      if (name === "WINDOW" && afterNext?.upper !== "AS") continue;
      if ((name === "ON" || name === "FROM") && prev?.upper === "DISTINCT") continue;
      starts.push({ at: i, end: ahead[words.length - 1] + 1, name });
      prevName = name;
      i = ahead[words.length - 1];
      break;
    }
    if (i === first && items[first].upper === "WITH" && starts.length === 0) {
      starts.push({ at: i, end: i + 1, name: "WITH" });
      prevName = "WITH";
    }
  }
  const clauses: Clause[] = [];
  let cursor = a;
  const push = (name: string, kwStart: number, kwEnd: number, bodyEnd: number, leadStart: number) =>
    clauses.push({ name, lead: [leadStart, kwStart], kw: [kwStart, kwEnd], body: [kwEnd, bodyEnd] });
  for (let s = 0; s < starts.length; s++) {
    const st = starts[s];
    // own-line comments just before a keyword go with it
    let lead = st.at;
    while (lead - 1 >= cursor && isComment(items[lead - 1]) && items[lead - 1].ownLine) lead--;
    if (s === 0) {
      if (lead > a && nextCode(items, a, lead) < lead) push("", a, a, lead, a);
      else lead = a;
    } else clauses[clauses.length - 1].body[1] = lead;
    push(st.name, st.at, st.end, b, lead);
    cursor = st.end;
  }
  if (clauses.length === 0) push("", a, a, b, a);
  return clauses;
}

function codeIndicesBack(items: Item[], i: number, a: number): number {
  while (i >= a && isComment(items[i])) i--;
  return i;
}

function kwText(items: Item[], a: number, b: number, o: FormatterOptions): string {
  const parts: string[] = [];
  for (let i = a; i < b; i++) if (!isComment(items[i])) parts.push(cased(items, i, o));
  return parts.join(" ");
}

function leadLines(items: Item[], [a, b]: [number, number], n: number): string {
  let s = "";
  for (let i = a; i < b; i++) s += items[i].text + (items[i].type === "lineComment" ? "" : "") + "\n" + sp(n);
  return s;
}

/** Formats items a..b as a query, DML or DDL at indentation n (first line not indented). */
export function formatSqlRange(items: Item[], a: number, b: number, n: number, ctx: Ctx, forced = false): string {
  const first = nextCode(items, a, b);
  if (first >= b) return inline(items, a, b, n, n, ctx);
  if (!forced && !(items[first].type === "word" && QUERY_START.has(items[first].upper))) return formatDdl(items, a, b, n, ctx);
  const clauses = splitClauses(items, a, b);
  const o = ctx.o;
  const aligned = o.insertAlign && !o.insertColumnsOnePerLine && o.insertValuesOnNewLine ? alignedInsert(items, clauses, n, ctx) : null;
  if (aligned !== null) return aligned;
  const isMerge = items[first].upper === "MERGE";
  let out = "";
  let afterWhenMatched = false;
  let prev: Clause | null = null;
  let sawWhen = false;
  for (const c of clauses) {
    const isJoin = JOINS.has(c.name);
    const isOnOfJoin = c.name === "ON" && prev !== null && JOINS.has(prev.name);
    let level = n;
    if (sawWhen && !c.name.startsWith("WHEN")) level = n + o.indentSize;
    let text: string;
    const lead = leadLines(items, c.lead, level);
    if (prev === null) {
      text = lead + renderClause(items, c, level, ctx, prev);
      out += text;
    } else {
      let sameLine = false;
      let extraIndent = 0;
      if (isJoin && !o.joinNewLine) sameLine = true;
      if (isOnOfJoin) {
        if (o.joinOnPlacement === "sameLine") sameLine = true;
        else extraIndent = o.joinOnIndent;
      }
      if (c.name === "VALUES" && prev.name.startsWith("INSERT") && !o.insertValuesOnNewLine) sameLine = true;
      if (isMerge && !o.mergeClausesOnNewLine) sameLine = true;
      if (sameLine && c.lead[1] === c.lead[0]) {
        out += " " + renderClause(items, c, level, ctx, prev, lastCol(out) + 1);
      } else {
        const blank = o.blankLineBetweenClauses && !isJoin && !isOnOfJoin && !afterWhenMatched;
        out += (blank ? "\n" : "") + "\n" + sp(level + extraIndent) + lead + renderClause(items, c, level + extraIndent, ctx, prev);
      }
    }
    afterWhenMatched = c.name === "WHEN MATCHED THEN" || c.name === "WHEN NOT MATCHED THEN";
    if (c.name.startsWith("WHEN")) sawWhen = true;
    prev = c;
  }
  return out;
}

/** INSERT INTO t (columns) VALUES (values) as two lines, each value under its column. */
function alignedInsert(items: Item[], clauses: Clause[], n: number, ctx: Ctx): string | null {
  if (clauses.length !== 2 || clauses[0].name !== "INSERT INTO" || clauses[1].name !== "VALUES") return null;
  if (clauses.some((c) => c.lead[0] !== c.lead[1])) return null;
  const [ts, te] = clauses[0].body;
  const [vs, ve] = clauses[1].body;
  const open = (() => {
    for (let i = ts; i < te; i++) if (isPunct(items[i], "(")) return i;
    return -1;
  })();
  const vOpen = nextCode(items, vs, ve);
  if (open < 0 || !isPunct(items[vOpen], "(")) return null;
  const close = matching(items, open, te);
  const vClose = matching(items, vOpen, ve);
  if (close !== te - 1 || vClose !== ve - 1 || items.slice(ts, ve).some(isComment)) return null;
  const render = ([s, e]: [number, number]) => inline(items, s, e, 0, 0, { ...ctx, flat: true }).trim();
  const cols = splitCommas(items, open + 1, close).map(render);
  const vals = splitCommas(items, vOpen + 1, vClose).map(render);
  if (cols.length !== vals.length || [...cols, ...vals].some((t) => t.includes("\n") || t.includes(MARKER))) return null;
  const head = kwText(items, clauses[0].kw[0], clauses[0].kw[1], ctx.o) + " " + inline(items, ts, open, n, n, ctx).trim() + " ";
  const values = kwText(items, clauses[1].kw[0], clauses[1].kw[1], ctx.o);
  let line1 = head + "(";
  let line2 = values.padEnd(head.length) + "(";
  cols.forEach((c, k) => {
    const last = k === cols.length - 1;
    const w = Math.max(c.length, vals[k].length);
    line1 += last ? c : (c + ",").padEnd(w + 2);
    line2 += last ? vals[k] : (vals[k] + ",").padEnd(w + 2);
  });
  return line1 + ")\n" + sp(n) + line2 + ")";
}

function lastCol(s: string): number {
  const k = s.lastIndexOf("\n");
  return k >= 0 ? s.length - k - 1 : s.length;
}

function renderClause(items: Item[], c: Clause, n: number, ctx: Ctx, prev: Clause | null, col = n): string {
  const o = ctx.o;
  let [ks, ke] = c.kw;
  let [bs, be] = c.body;
  if (c.name === "") return inline(items, bs, be, n, col, ctx);
  if (c.name === "SELECT") {
    const k = nextCode(items, bs, be);
    if (k < be && ["DISTINCT", "UNIQUE", "ALL"].includes(items[k].upper)) {
      ke = k + 1;
      const on = nextCode(items, ke, be);
      const paren = nextCode(items, on + 1, be);
      if (items[on]?.upper === "ON" && isPunct(items[paren], "(") && matching(items, paren, be) < be) ke = matching(items, paren, be) + 1;
      bs = ke;
    }
  }
  const k = kwText(items, ks, ke, o);
  if (nextCode(items, bs, be) >= be) return k + inlineComments(items, bs, be, n, ctx);
  if (SET_OPS.has(c.name)) return bs < be ? k + " " + inline(items, bs, be, n, col + k.length + 1, ctx) : k;
  switch (c.name) {
    case "WITH":
      return withClause(items, k, bs, be, n, ctx);
    case "SELECT":
      return list(items, k, bs, be, n, o.selectListStyle, "alias", ctx);
    case "FROM":
      return list(items, k, bs, be, n, o.selectListStyle, "table", ctx);
    case "GROUP BY":
      return list(items, k, bs, be, n, o.groupByListStyle === "select" ? o.selectListStyle : o.groupByListStyle, null, ctx);
    case "ORDER BY":
      return list(items, k, bs, be, n, o.orderByListStyle === "select" ? o.selectListStyle : o.orderByListStyle, null, ctx);
    case "INTO":
      if (prev && prev.name === "SELECT") return list(items, k, bs, be, n, o.selectListStyle, null, ctx);
      break;
    case "SET":
      if (o.updateSetOnePerLine) return list(items, k, bs, be, n, "onePerLine", "assignment", ctx);
      break;
    case "WHERE":
    case "HAVING":
    case "ON":
      return conditions(items, k, bs, be, n, col, ctx);
    case "INSERT INTO":
    case "MERGE INTO":
      return target(items, k, bs, be, n, col, ctx);
    case "VALUES":
      return values(items, k, bs, be, col, ctx);
  }
  return bs < be && nextCode(items, bs, be) < be ? k + " " + inline(items, bs, be, n, col + k.length + 1, ctx) : k + inlineComments(items, bs, be, n, ctx);
}

function inlineComments(items: Item[], bs: number, be: number, n: number, ctx: Ctx): string {
  return bs < be ? " " + inline(items, bs, be, n, n, ctx) : "";
}

function withClause(items: Item[], k: string, bs: number, be: number, n: number, ctx: Ctx): string {
  const parts = splitCommas(items, bs, be);
  if (parts.some(([s, e]) => nextCode(items, s, e) >= e)) return k + " " + inline(items, bs, be, n, n + k.length + 1, ctx);
  // comments on the line of the previous part's comma stay there
  const trailing = parts.map(() => "");
  for (let p = 1; p < parts.length; p++) {
    while (parts[p][0] < parts[p][1] && isComment(items[parts[p][0]]) && !items[parts[p][0]].ownLine) {
      const c = items[parts[p][0]];
      trailing[p - 1] += " " + c.text + (c.type === "lineComment" ? MARKER : "");
      parts[p][0]++;
    }
  }
  const rendered = parts.map(([s, e], idx) => {
    let lead = "";
    let from = s;
    while (from < e && isComment(items[from]) && (items[from].ownLine || from > s)) {
      const c = items[from];
      if (from > s) lead += c.ownLine ? "\n" + sp(n) : " ";
      lead += c.text;
      from++;
    }
    if (lead) lead += "\n" + sp(n);
    const col = idx === 0 ? n + k.length + 1 : n;
    return lead + inline(items, from, e, n, col, ctx);
  });
  return k + " " + rendered.map((r, p) => r + (p < rendered.length - 1 ? "," : "") + trailing[p]).join("\n" + sp(n));
}

type AlignKind = "alias" | "table" | "assignment" | null;

const NOT_ALIAS = new Set("ASC DESC NULLS FIRST LAST END NULL AND OR NOT IN IS LIKE BETWEEN PRIOR DISTINCT".split(" "));
const NOT_BEFORE_ALIAS = new Set(["SELECT", "DISTINCT", "UNIQUE", "ALL"]);

interface Split {
  head: [number, number];
  as: number | null;
  tail: [number, number];
}

function splitItem(items: Item[], s: number, e: number, kind: AlignKind): Split | null {
  const code: number[] = [];
  for (let i = s; i < e; i++) if (!isComment(items[i])) code.push(i);
  if (code.length < 2) return null;
  if (kind === "assignment") {
    let depth = 0;
    for (let k = 1; k < code.length; k++) {
      const it = items[code[k]];
      if (isOpen(it)) depth++;
      else if (isClose(it)) depth--;
      else if (depth === 0 && it.type === "operator" && it.text === "=") return { head: [s, code[k]], as: code[k], tail: [code[k] + 1, e] };
    }
    return null;
  }
  const last = items[code[code.length - 1]];
  if (!(last.type === "word" || last.type === "quotedIdentifier") || NOT_ALIAS.has(last.upper)) return null;
  const before = items[code[code.length - 2]];
  if (before.upper === "AS") {
    if (code.length < 3) return null;
    return { head: [s, code[code.length - 2]], as: code[code.length - 2], tail: [code[code.length - 1], e] };
  }
  const okBefore =
    before.type === "word" || before.type === "quotedIdentifier" || before.type === "number" || before.type === "string" || before.type === "bindVariable" || isPunct(before, ")");
  if (!okBefore || NOT_BEFORE_ALIAS.has(before.upper)) return null;
  return { head: [s, code[code.length - 1]], as: null, tail: [code[code.length - 1], e] };
}

function alignOn(kind: AlignKind, o: FormatterOptions): boolean {
  if (kind === "assignment") return o.updateAlignAssignments;
  if (kind === "table") return o.fromAlignAliases;
  if (kind === "alias") return o.selectAlignAliases || o.selectAlignAs;
  return false;
}

function renderAligned(items: Item[], parts: [number, number][], kind: AlignKind, col: number, ctx: Ctx): string[] | null {
  const o = ctx.o;
  const splits = parts.map(([s, e]) => splitItem(items, s, e, kind));
  const heads = splits.map((sp_, k) => (sp_ ? inline(items, sp_.head[0], sp_.head[1], col, col, ctx).trim() : inline(items, parts[k][0], parts[k][1], col, col, ctx).trim()));
  const oneLine = (t: string) => !t.includes("\n") && !t.includes(MARKER);
  const width = Math.max(0, ...splits.map((s, k) => (s && oneLine(heads[k]) ? heads[k].length : 0)));
  const anyAs = splits.some((s) => s && s.as !== null && kind !== "assignment");
  const onlyAs = kind === "alias" && !o.selectAlignAliases && o.selectAlignAs;
  return splits.map((s, k) => {
    if (!s) return heads[k];
    const head = heads[k];
    const pad = oneLine(head) ? sp(width - head.length) : "";
    const tail = inline(items, s.tail[0], s.tail[1], col, col, ctx).trim();
    if (kind === "assignment") return head + pad + " = " + tail;
    const asText = s.as !== null ? cased(items, s.as, o) + " " : "";
    if (onlyAs) return s.as !== null ? head + pad + " " + asText + tail : head + " " + tail;
    return head + pad + " " + (s.as !== null ? asText : anyAs ? "   " : "") + tail;
  });
}

function list(items: Item[], k: string, bs: number, be: number, n: number, style: ListStyle, kind: AlignKind, ctx: Ctx): string {
  const o = ctx.o;
  const parts = splitCommas(items, bs, be);
  if (parts.length === 0) return k;
  // a list with an empty item is not laid out: it stays as written, inline
  if (parts.some(([s, e]) => nextCode(items, s, e) >= e)) return k + " " + inline(items, bs, be, n, n + k.length + 1, ctx);
  const newLine = o.selectFirstItemOnNewLine;
  const col = newLine ? n + o.indentSize : n + k.length + 1;
  // leading comments that sat on the line of the previous item stay there
  const trailing: string[] = parts.map(() => "");
  for (let p = 1; p < parts.length; p++) {
    while (parts[p][0] < parts[p][1] && isComment(items[parts[p][0]]) && !items[parts[p][0]].ownLine) {
      trailing[p - 1] += " " + items[parts[p][0]].text + (items[parts[p][0]].type === "lineComment" ? MARKER : "");
      parts[p][0]++;
    }
  }
  let effective = style;
  if (style === "fit") {
    const one = parts.map(([s, e]) => inline(items, s, e, col, col, ctx).trim()).join(", ");
    effective = !one.includes("\n") && !one.includes(MARKER) && !trailing.some(Boolean) && n + k.length + 1 + one.length <= o.maxLineWidth ? "singleLine" : "onePerLine";
  }
  let rendered: string[];
  if (effective === "onePerLine" && parts.length >= o.selectMinItemsToWrap && kind && alignOn(kind, o)) {
    rendered = renderAligned(items, parts, kind, col, ctx) ?? [];
  } else {
    rendered = parts.map(([s, e]) => inline(items, s, e, col, col, ctx).replace(/^ +/, ""));
  }
  if (effective === "singleLine" || parts.length < o.selectMinItemsToWrap) {
    const sep = (p: number) => (p < rendered.length - 1 ? "," + trailing[p] + (trailing[p] ? "" : " ") : trailing[p]);
    const body = rendered.map((r, p) => r + sep(p)).join("");
    return newLine ? k + "\n" + sp(col) + body : k + " " + body;
  }
  if (effective === "wrap") {
    const start = newLine ? n + o.indentSize : n + k.length + 1;
    const cont = newLine ? n + o.indentSize : n + o.continuationIndent;
    let out = newLine ? k + "\n" + sp(start) : k + " ";
    let column = start;
    rendered.forEach((r, p) => {
      const piece = r + (p < rendered.length - 1 ? "," : "") + trailing[p];
      if (p > 0) {
        if (column + 1 + piece.length > o.maxLineWidth || trailing[p - 1].includes(MARKER)) {
          out += "\n" + sp(cont);
          column = cont;
        } else {
          out += " ";
          column += 1;
        }
      }
      out += piece;
      column = lastCol(piece) + (piece.includes("\n") ? 0 : column);
    });
    return out;
  }
  // one per line
  if (o.commaPosition === "leading") {
    const lines = rendered.map((r, p) => (p === 0 ? r : ", " + r) + trailing[p]);
    if (newLine) return k + "\n" + sp(col) + lines.map((l, p) => (p === 0 ? l : sp(col - 2 - 0) + l)).join("\n").replace(/^/, "");
    return k + " " + lines.map((l, p) => (p === 0 ? l : sp(n + k.length - 1) + l)).join("\n");
  }
  const lines = rendered.map((r, p) => r + (p < rendered.length - 1 ? "," : "") + trailing[p]);
  return (newLine ? k + "\n" + sp(col) : k + " ") + lines.join("\n" + sp(col));
}

function conditionParts(items: Item[], bs: number, be: number): { op: number; s: number; e: number }[] {
  const parts: { op: number; s: number; e: number }[] = [];
  let depth = 0;
  let caseDepth = 0;
  let between = 0;
  let from = bs;
  let op = -1;
  for (let i = bs; i < be; i++) {
    const it = items[i];
    if (isOpen(it)) depth++;
    else if (isClose(it)) depth--;
    else if (it.upper === "CASE") caseDepth++;
    else if (it.upper === "END" && caseDepth > 0) caseDepth--;
    else if (depth === 0 && caseDepth === 0) {
      if (it.upper === "BETWEEN") between++;
      else if (it.upper === "AND" && between > 0) between--;
      else if (it.upper === "AND" || it.upper === "OR") {
        parts.push({ op, s: from, e: i });
        op = i;
        from = i + 1;
      }
    }
  }
  parts.push({ op, s: from, e: be });
  return parts;
}

function nestedGroup(items: Item[], s: number, e: number): { not: number; open: number; close: number } | null {
  let i = nextCode(items, s, e);
  let not = -1;
  if (items[i]?.upper === "NOT") {
    not = i;
    i = nextCode(items, i + 1, e);
  }
  if (!isPunct(items[i], "(")) return null;
  const close = matching(items, i, e);
  let last = e - 1;
  while (last > close && isComment(items[last])) last--;
  if (close !== last || !isPunct(items[close], ")")) return null;
  const inner = nextCode(items, i + 1, close);
  if (items[inner] && QUERY_START.has(items[inner].upper)) return null;
  if (conditionParts(items, i + 1, close).length < 2) return null;
  return { not, open: i, close };
}

function conditions(items: Item[], k: string, bs: number, be: number, n: number, col: number, ctx: Ctx): string {
  const o = ctx.o;
  const parts = conditionParts(items, bs, be);
  // a condition without code (WHERE AND …) is not broken up: its comments
  // would move between lines on every pass
  const empty = parts.some((p) => nextCode(items, p.s, p.e) >= p.e);
  if (!o.breakLogical || parts.length === 1 || empty) {
    if (parts.length === 1 && o.breakLogical && o.whereIndentNested) return k + " " + renderPart(items, parts[0].s, parts[0].e, col + k.length + 1, ctx);
    return k + " " + inline(items, bs, be, n, col + k.length + 1, ctx);
  }
  const partCol = col + k.length + 1;
  let out = k + " ";
  const opText = (p: { op: number }) => cased(items, p.op, o);
  const opWidth = Math.max(k.length, ...parts.slice(1).map((p) => opText(p).length));
  parts.forEach((p, idx) => {
    // own-line comments at the end of a part move before the next one
    let e = p.e;
    let moved = "";
    if (idx + 1 < parts.length) {
      while (e - 1 > p.s && isComment(items[e - 1]) && items[e - 1].ownLine) e--;
      for (let c = e; c < p.e; c++) moved += items[c].text + "\n";
    }
    const body = renderPart(items, p.s, e, o.whereAlignOperators && o.logicalPosition === "before" ? col + opWidth + 1 : partCol, ctx);
    if (idx === 0) out += body;
    else if (o.logicalPosition === "before") {
      const word = opText(p);
      const lead = o.whereAlignOperators ? sp(col) + word + sp(opWidth - word.length + 1) : sp(Math.max(0, partCol - word.length - 1)) + word + " ";
      out += "\n" + lead + body;
    } else {
      out += "\n" + sp(partCol) + body;
    }
    if (idx + 1 < parts.length && o.logicalPosition === "after") out += " " + opText(parts[idx + 1]);
    if (moved) out += "\n" + moved.split("\n").filter(Boolean).map((l) => sp(partCol) + l).join("\n");
  });
  return out;
}

function renderPart(items: Item[], s: number, e: number, col: number, ctx: Ctx): string {
  const o = ctx.o;
  const g = o.whereIndentNested && o.breakLogical ? nestedGroup(items, s, e) : null;
  if (!g) return inline(items, s, e, col, col, ctx).replace(/^ +/, "");
  let head = "";
  if (g.not >= 0) head = cased(items, g.not, o) + " ";
  head += "(";
  const innerCol = col + head.length;
  const inner = conditions(items, "", g.open + 1, g.close, col, innerCol - 1, ctx).replace(/^ /, "");
  let tail = ")";
  for (let i = g.close + 1; i < e; i++) tail += " " + items[i].text + (items[i].type === "lineComment" ? MARKER : "");
  return head + inner + tail;
}

function target(items: Item[], k: string, bs: number, be: number, n: number, col: number, ctx: Ctx): string {
  const o = ctx.o;
  let open = -1;
  for (let i = bs; i < be; i++) if (isPunct(items[i], "(")) {
    open = i;
    break;
  }
  if (open < 0 || !o.insertColumnsOnePerLine) return k + " " + inline(items, bs, be, n, col + k.length + 1, ctx);
  const close = matching(items, open, be);
  if (close >= be) return k + " " + inline(items, bs, be, n, col + k.length + 1, ctx);
  const head = inline(items, bs, open, n, col + k.length + 1, ctx);
  const colIndent = n + o.indentSize;
  const cols = splitCommas(items, open + 1, close).map(([s, e]) => inline(items, s, e, colIndent, colIndent, ctx).trim());
  const sep = o.commaPosition === "leading" ? "\n" + sp(colIndent - 2) + ", " : ",\n" + sp(colIndent);
  let out = k + " " + head + " (\n" + sp(colIndent) + cols.join(sep) + "\n" + sp(n) + items[close].text;
  if (close + 1 < be) out += " " + inline(items, close + 1, be, n, n + 2, ctx);
  return out;
}

function values(items: Item[], k: string, bs: number, be: number, col: number, ctx: Ctx): string {
  const o = ctx.o;
  const rows = splitCommas(items, bs, be);
  const rowCol = col + k.length + 1;
  const rendered = rows.map(([s, e]) => {
    const open = nextCode(items, s, e);
    if (o.insertColumnsOnePerLine && isPunct(items[open], "(")) {
      const close = matching(items, open, e);
      if (close >= e) return inline(items, s, e, rowCol, rowCol, ctx).trim();
      const vals = splitCommas(items, open + 1, close).map(([vs, ve]) => inline(items, vs, ve, rowCol + 1, rowCol + 1, ctx).trim());
      let r = "(" + vals.join(",\n" + sp(rowCol + 1)) + items[close].text;
      if (close + 1 < e) r += " " + inline(items, close + 1, e, rowCol, rowCol, ctx);
      return r;
    }
    return inline(items, s, e, rowCol, rowCol, ctx).trim();
  });
  return k + " " + rendered.join(",\n" + sp(rowCol));
}

/** DDL: CREATE … AS query, CREATE TABLE with its column list; anything else inline. */
export function formatDdl(items: Item[], a: number, b: number, n: number, ctx: Ctx): string {
  const o = ctx.o;
  const first = nextCode(items, a, b);
  if (items[first]?.upper !== "CREATE") return inline(items, a, b, n, n, ctx);
  let sawKind = "";
  let depth = 0;
  for (let i = first; i < b; i++) {
    const it = items[i];
    if (isOpen(it)) {
      if (depth === 0 && sawKind === "TABLE" && isPunct(it, "(")) {
        const close = matching(items, i, b);
        if (close >= b) break;
        const head = inline(items, a, i, n, n, ctx);
        const itemCol = n + o.indentSize;
        const parts = splitCommas(items, i + 1, close).map(([s, e]) => inline(items, s, e, itemCol, itemCol, ctx).trim());
        const sep = o.commaPosition === "leading" ? "\n" + sp(itemCol - 2) + ", " : ",\n" + sp(itemCol);
        let out = head + " (\n" + sp(itemCol) + parts.join(sep) + "\n" + sp(n) + items[close].text;
        if (close + 1 < b) out += " " + inline(items, close + 1, b, n, n + 2, ctx);
        return out;
      }
      depth++;
    } else if (isClose(it)) depth--;
    else if (depth === 0 && it.type === "word") {
      if (it.upper === "VIEW" || it.upper === "TABLE") sawKind = sawKind || it.upper;
      if (it.upper === "AS" && sawKind) {
        const q = nextCode(items, i + 1, b);
        if (q < b && QUERY_START.has(items[q].upper)) {
          // comments between AS and the query stay where they were
          let lead = "";
          for (let k = i + 1; k < q; k++) {
            const own = items[k].type === "lineComment" || items[k + 1].breaks > 0;
            lead += items[k].text + (own ? "\n" + sp(n) : " ");
          }
          return inline(items, a, i + 1, n, n, ctx) + "\n" + sp(n) + lead + formatSqlRange(items, q, b, n, ctx);
        }
      }
    }
  }
  return inline(items, a, b, n, n, ctx);
}
