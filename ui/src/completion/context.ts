// What the text before the caret asks for: the caret position, the table
// references of a statement, and the statement at an offset.
import { asciiUpper, classifyWord, isSignificantToken, splitStatements, tokenizeSql, tokenIdentifier, type Token } from "../code";

export type CaretPosition = "general" | "table" | "none";

const TABLE_WORDS = new Set(["FROM", "JOIN", "INTO", "UPDATE", "TABLE"]);
const FROM_FUNCS = new Set(["EXTRACT", "TRIM", "SUBSTRING", "OVERLAY", "POSITION"]);
const COMMA_CLAUSES = new Set(["SELECT", "FROM", "WHERE", "SET", "BY", "ON", "HAVING", "VALUES", "USING", "INTO", "RETURNING", "WHEN", "THEN"]);
export const KEYWORD_LIKE = new Set([
  "WHERE", "GROUP", "ORDER", "HAVING", "ON", "USING", "CONNECT", "START", "UNION", "MINUS", "INTERSECT", "SET", "VALUES", "FETCH", "OFFSET", "FOR",
  "PIVOT", "UNPIVOT", "LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS", "NATURAL", "JOIN", "SELECT", "WITH", "PARTITION", "SAMPLE", "AS",
]);
const LIST_CLOSERS = new Set([
  "WHERE", "GROUP", "ORDER", "HAVING", "CONNECT", "START", "UNION", "MINUS", "INTERSECT", "FETCH", "OFFSET", "SET", "VALUES", "SELECT", "ON", "USING",
]);

export function upperWord(t: Token | undefined): string {
  return t && t.type === "word" ? asciiUpper(t.text) : "";
}

/** A quoted name, or a word classed as an identifier. */
export function isNameToken(t: Token | undefined): boolean {
  if (!t) return false;
  if (t.type === "quotedIdentifier") return true;
  return t.type === "word" && classifyWord(asciiUpper(t.text)) === "identifier";
}

function anyName(t: Token | undefined): boolean {
  return !!t && (t.type === "quotedIdentifier" || t.type === "word");
}

/** The word being typed just before the caret. */
export function typedWord(text: string, caret: number): string {
  let i = caret;
  while (i > 0 && /[\p{L}\p{N}_$#]/u.test(text[i - 1])) i--;
  return text.slice(i, caret);
}

/** Whether the "(" at index i of the tokens belongs to one of EXTRACT, TRIM… */
function insideFromFunc(sig: Token[], end: number): boolean {
  let depth = 0;
  for (let i = end - 1; i >= 0; i--) {
    const t = sig[i];
    if (t.text === ")") depth++;
    else if (t.text === "(") {
      if (depth === 0) return FROM_FUNCS.has(upperWord(sig[i - 1]));
      depth--;
    }
  }
  return false;
}

export function caretPosition(text: string, caret: number): CaretPosition {
  const w = typedWord(text, caret);
  const from = Math.max(0, caret - w.length - 1500);
  const sig = tokenizeSql(text.slice(from, caret - w.length)).filter(isSignificantToken);
  if (sig.length === 0) return "general";
  const n = sig.length;
  const last = sig[n - 1];
  const lw = upperWord(last);
  if (TABLE_WORDS.has(lw)) {
    if (lw === "FROM" && insideFromFunc(sig, n - 1)) return "general";
    return "table";
  }
  if (isNameToken(last)) {
    // typing an alias: after a table name, after owner.name, or after table [AS]
    let i = n - 1;
    const tableAt = (j: number): boolean => {
      // a name at j (or owner.name ending at j) that follows a table word
      let k = j;
      if (!anyName(sig[k])) return false;
      if (sig[k - 1]?.text === "." && anyName(sig[k - 2])) k -= 2;
      return TABLE_WORDS.has(upperWord(sig[k - 1]));
    };
    if (tableAt(i)) return "none";
    i--;
    if (upperWord(sig[i]) === "AS") i--;
    if (i >= 0 && tableAt(i)) return "none";
    return "general";
  }
  if (last.text === ",") {
    let depth = 0;
    for (let i = n - 2; i >= 0; i--) {
      const t = sig[i];
      if (t.text === ")") depth++;
      else if (t.text === "(") {
        if (depth === 0) return "general";
        depth--;
      } else if (depth === 0 && COMMA_CLAUSES.has(upperWord(t))) return upperWord(t) === "FROM" ? "table" : "general";
    }
  }
  return "general";
}

export interface TableRef {
  owner?: string;
  table: string;
}

/** Table name and alias to reference, for a statement's text. */
export function tableReferences(text: string): Map<string, TableRef> {
  const sig = tokenizeSql(text).filter(isSignificantToken);
  const out = new Map<string, TableRef>();
  const funcs: string[] = [];
  let listOpen = false;
  for (let i = 0; i < sig.length; i++) {
    const t = sig[i];
    const u = upperWord(t);
    if (t.text === "(") {
      funcs.push(upperWord(sig[i - 1]));
      continue;
    }
    if (t.text === ")") {
      funcs.pop();
      continue;
    }
    let starts = false;
    if (u === "FROM") {
      if (!FROM_FUNCS.has(funcs[funcs.length - 1] ?? "")) {
        starts = true;
        listOpen = true;
      }
    } else if (u === "JOIN") {
      starts = true;
      listOpen = true;
    } else if (u === "UPDATE" || u === "INTO") starts = true;
    else if (t.text === "," && listOpen) starts = true;
    else if (LIST_CLOSERS.has(u)) listOpen = false;
    if (!starts) continue;
    let j = i + 1;
    if (!anyName(sig[j]) || KEYWORD_LIKE.has(upperWord(sig[j])) || upperWord(sig[j]) === "LATERAL" || upperWord(sig[j]) === "ONLY") continue;
    let ref: TableRef;
    if (sig[j + 1]?.text === ".") {
      if (!anyName(sig[j + 2])) continue;
      ref = { owner: tokenIdentifier(sig[j])!, table: tokenIdentifier(sig[j + 2])! };
      j += 3;
    } else {
      ref = { table: tokenIdentifier(sig[j])! };
      j += 1;
    }
    if (!out.has(ref.table)) out.set(ref.table, ref);
    if (upperWord(sig[j]) === "AS") j++;
    const a = sig[j];
    if (a && isNameToken(a) && !KEYWORD_LIKE.has(upperWord(a))) out.set(tokenIdentifier(a)!, ref);
    i = j - 1;
  }
  return out;
}

/** The statement piece holding an offset: its start and text. */
export function statementAt(text: string, offset: number): { start: number; text: string } {
  const sts = splitStatements(text);
  let prevEnd = 0;
  for (const s of sts) {
    if (offset <= s.end || (!s.terminated && offset >= s.start)) return { start: prevEnd, text: text.slice(prevEnd, Math.max(s.end, offset)) };
    prevEnd = s.end;
  }
  return { start: prevEnd, text: text.slice(prevEnd) };
}

/** The distinct table references, each table once. */
export function distinctTables(refs: Map<string, TableRef>): TableRef[] {
  const seen = new Set<string>();
  const out: TableRef[] = [];
  for (const r of refs.values()) {
    const k = `${r.owner ?? ""}.${r.table}`;
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(r);
  }
  return out;
}
