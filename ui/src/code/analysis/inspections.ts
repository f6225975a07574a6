// Code analysis: structural and directive problems, and the inspections that look for
// mistakes in SQL and PL/pgSQL while the user types.
import { asciiLower, asciiUpper, isSignificantToken, type Token } from "../lexer";
import { checkEmbeddedBody, embeddedBodies } from "./embedded";
import { positionOf, type Declaration, type DocumentStructure } from "./structure";

export type Severity = "hint" | "info" | "warning" | "error";

export interface Problem {
  id: string;
  severity: Severity;
  message: string;
  line: number;
  column: number;
  endLine: number;
  endColumn: number;
  source: "Tazlo IDE" | "Directive" | "Inspection";
}

export interface DirectiveProblem {
  severity: Severity;
  message: string;
  line: number;
  startColumn: number;
  endColumn: number;
}

export type PreferenceGetter = (key: string) => unknown;

type Emit = (severity: Severity, message: string, start: number, end: number) => void;

const up = (t: Token | undefined) => (t && t.type === "word" ? asciiUpper(t.text) : "");

class Collector {
  problems: Problem[] = [];
  private n = 0;
  constructor(private doc: DocumentStructure) {}
  add(severity: Severity, message: string, start: number, end: number, source: Problem["source"]): void {
    const a = positionOf(this.doc.lineStarts, start);
    const b = positionOf(this.doc.lineStarts, Math.max(start, end));
    const endColumn = a.line === b.line ? Math.max(b.column, a.column + 1) : b.column;
    this.problems.push({ id: `local-${++this.n}`, severity, message, line: a.line, column: a.column, endLine: b.line, endColumn, source });
  }
}

function severityOf(get: PreferenceGetter, id: string): Severity | null {
  const v = get(`codeQuality.inspection.${id}`);
  if (v === "off" || v === undefined || v === null) return null;
  return v === "info" ? "info" : (String(v) as Severity);
}

function rule(get: PreferenceGetter, id: string, c: Collector): Emit | null {
  const severity = severityOf(get, id);
  if (!severity) return null;
  return (_s, message, start, end) => c.add(severity, message, start, end, "Inspection");
}

const endOf = (t: Token) => t.start + t.text.length;

const significantOf = new WeakMap<DocumentStructure, Token[]>();

/** Significant tokens of the whole document (body tokens included), computed once. */
function significant(doc: DocumentStructure): Token[] {
  let sig = significantOf.get(doc);
  if (!sig) {
    sig = doc.tokens.filter(isSignificantToken);
    significantOf.set(doc, sig);
  }
  return sig;
}

/** Index of the first token starting at or after `offset` (tokens are in text order). */
function firstAt(sig: Token[], offset: number): number {
  let lo = 0;
  let hi = sig.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sig[mid].start < offset) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The tokens starting in [start, end). */
function tokensIn(sig: Token[], start: number, end: number): Token[] {
  const out: Token[] = [];
  for (let i = firstAt(sig, start); i < sig.length && sig[i].start < end; i++) out.push(sig[i]);
  return out;
}

// Walking back from a comparison operator: does it assign rather than compare?
const ASSIGN_STOP = new Set(["SET", "BEGIN", "THEN", "ELSE", "LOOP", "DECLARE"]);
const COMPARE_STOP = new Set(["WHERE", "AND", "OR", "NOT", "ON", "WHEN", "IF", "ELSIF", "ELSEIF", "HAVING", "SELECT", "RETURN", "WHILE", "ASSERT", "USING"]);

export function isAssignment(sig: Token[], opIndex: number): boolean {
  let depth = 0;
  for (let i = opIndex - 1; i >= 0; i--) {
    const t = sig[i];
    if (t.type === "punctuation" && t.text === ")") depth++;
    else if (t.type === "punctuation" && t.text === "(") {
      if (depth === 0) {
        // a routine's parameter list assigns defaults
        const name = sig[i - 1];
        let k = i - 2;
        while (k >= 1 && sig[k].text === "." ) k -= 2;
        const kw = up(sig[k]);
        return !!name && (name.type === "word" || name.type === "quotedIdentifier") && (kw === "FUNCTION" || kw === "PROCEDURE");
      }
      depth--;
    } else if (depth === 0) {
      if (t.type === "punctuation" && t.text === ";") return true;
      if (t.type === "bodyOpen") return true;
      const w = up(t);
      if (ASSIGN_STOP.has(w)) return true;
      if (COMPARE_STOP.has(w)) return false;
    }
  }
  return false;
}

const NULL_OPS = new Set(["=", "<>", "!=", "^="]);

function statementInspections(doc: DocumentStructure, get: PreferenceGetter, c: Collector): void {
  const unsafe = rule(get, "unsafeDml", c);
  const star = rule(get, "selectStar", c);
  const nullCmp = rule(get, "nullComparison", c);
  for (const st of doc.statements) {
    const sig = st.span.tokens.filter(isSignificantToken);
    if (unsafe && (st.firstWord === "UPDATE" || st.firstWord === "DELETE")) {
      let depth = 0;
      let where = false;
      for (const t of sig) {
        if (t.text === "(") depth++;
        else if (t.text === ")") depth--;
        else if (depth === 0 && up(t) === "WHERE") where = true;
      }
      if (!where) unsafe("warning", `${st.firstWord} without a WHERE clause changes every row of the table.`, sig[0].start, endOf(sig[0]));
    }
    sig.forEach((t, i) => {
      if (star && t.type === "operator" && t.text === "*") {
        const prev = sig[i - 1];
        let ok = up(prev) === "SELECT";
        if (!ok && prev && prev.text === ",") {
          for (let k = i - 2; k >= 0; k--) {
            const w = up(sig[k]);
            if (w === "SELECT" || w === "FROM") {
              ok = w === "SELECT";
              break;
            }
          }
        }
        if (ok) star("hint", "SELECT * returns every column; list the columns you need.", t.start, endOf(t));
      }
      if (nullCmp && t.type === "operator" && NULL_OPS.has(t.text) && up(sig[i + 1]) === "NULL" && !isAssignment(sig, i)) {
        const hint = t.text === "=" ? "IS NULL" : "IS NOT NULL";
        nullCmp("error", `"${t.text} NULL" is never true; use ${hint}.`, t.start, endOf(sig[i + 1]));
      }
    });
  }
}

function loopAndHandlerInspections(doc: DocumentStructure, get: PreferenceGetter, c: Collector): void {
  const commit = rule(get, "commitInLoop", c);
  if (commit) {
    const loops = doc.blocks.filter((b) => b.kind === "loop" && b.close);
    for (const t of significant(doc)) {
      if (up(t) !== "COMMIT") continue;
      const line = positionOf(doc.lineStarts, t.start).line;
      if (loops.some((b) => line > b.open.startLine && line < b.close!.startLine))
        commit("warning", "COMMIT inside a loop: frequent commits slow the loop down and break transaction consistency.", t.start, endOf(t));
    }
  }
  const others = rule(get, "whenOthersWithoutRaise", c);
  if (others) {
    const sig = significant(doc);
    sig.forEach((t, i) => {
      if (up(t) !== "WHEN" || up(sig[i + 1]) !== "OTHERS") return;
      let raised = false;
      for (let k = i + 2; k < sig.length; k++) {
        const w = up(sig[k]);
        if (w === "WHEN") break;
        if (w === "END" && !["IF", "LOOP", "CASE"].includes(up(sig[k + 1]))) break;
        if (w === "RAISE" || w === "RAISE_APPLICATION_ERROR") {
          raised = true;
          break;
        }
      }
      if (!raised) others("warning", "WHEN OTHERS without RAISE hides errors from the caller.", t.start, endOf(sig[i + 1]));
    });
  }
}

// ---------- code inspections ----------

const UNIT_KINDS = new Set(["procedure", "function", "package", "packageBody", "trigger", "objectType"]);
const NAMING_LABEL: Record<string, string> = {
  parameter: "Parameter", localVariable: "Local variable", globalVariable: "Global variable", constant: "Constant", cursor: "Cursor",
  record: "Record", type: "Type", exception: "Exception",
};

function enclosingUnit(d: Declaration, decls: Declaration[]): Declaration | null {
  let best: Declaration | null = null;
  for (const u of decls) {
    if (!UNIT_KINDS.has(u.kind) || u === d) continue;
    const end = u.scope.end < 0 ? Infinity : u.scope.end;
    if (u.scope.start <= d.scope.start && d.scope.start < end && (!best || u.scope.start >= best.scope.start)) best = u;
  }
  return best;
}

function namingKind(d: Declaration, decls: Declaration[]): string | null {
  switch (d.kind) {
    case "parameter":
    case "constant":
    case "cursor":
    case "type":
    case "exception":
      return d.kind;
    case "variable": {
      if (/%ROWTYPE$/i.test(d.detail)) return "record";
      const unit = enclosingUnit(d, decls);
      return unit && (unit.kind === "package" || unit.kind === "packageBody") ? "globalVariable" : "localVariable";
    }
  }
  return null;
}

function naming(doc: DocumentStructure, get: PreferenceGetter, c: Collector): void {
  for (const d of doc.declarations) {
    const kind = namingKind(d, doc.declarations);
    if (!kind || get(`codeQuality.naming.${kind}.enabled`) !== true) continue;
    const severity = (get(`codeQuality.naming.${kind}.severity`) as Severity) ?? "hint";
    if ((severity as string) === "off") continue;
    const name = d.name.replace(/^"|"$/g, "");
    const lower = asciiLower(name);
    const prefix = String(get(`codeQuality.naming.${kind}.prefix`) ?? "");
    const suffix = String(get(`codeQuality.naming.${kind}.suffix`) ?? "");
    const pattern = String(get(`codeQuality.naming.${kind}.regex`) ?? "");
    let reason: string | null = null;
    if (prefix && !lower.startsWith(asciiLower(prefix))) reason = `should start with ${prefix}`;
    else if (suffix && !lower.endsWith(asciiLower(suffix))) reason = `should end with ${suffix}`;
    else if (pattern) {
      try {
        if (!new RegExp(`^(?:${pattern})$`, "i").test(name)) reason = `should match ${pattern}`;
      } catch {
        // a pattern that does not compile is skipped
      }
    }
    if (!reason) continue;
    const start = doc.lineStarts[d.range.startLine - 1] + d.range.startColumn - 1;
    c.add(severity === "info" ? "info" : severity, `${NAMING_LABEL[kind]} "${name}" ${reason} (Preferences › Code Quality › Naming).`, start, start + d.name.length, "Inspection");
  }
}

const UNUSED_LABEL: Record<string, string> = { parameter: "Parameter", variable: "Variable", constant: "Constant", cursor: "Cursor", exception: "Exception" };

function unused(doc: DocumentStructure, emit: Emit): void {
  const words = significant(doc);
  for (const d of doc.declarations) {
    const label = UNUSED_LABEL[d.kind];
    if (!label) continue;
    const unit = enclosingUnit(d, doc.declarations);
    if (unit && (unit.kind === "package" || unit.kind === "packageBody" || unit.kind === "objectType")) continue;
    const end = d.scope.end < 0 ? Infinity : d.scope.end;
    const scopeStart = unit ? unit.scope.start : d.scope.start;
    if (unit && !tokensIn(words, scopeStart, end).some((t) => up(t) === "BEGIN")) continue;
    const name = asciiLower(d.name.replace(/^"|"$/g, ""));
    const used = tokensIn(words, d.declarationEnd, end).some(
      (t) => (t.type === "word" || t.type === "quotedIdentifier") && asciiLower(t.text.replace(/^"|"$/g, "")) === name,
    );
    if (used) continue;
    const start = doc.lineStarts[d.range.startLine - 1] + d.range.startColumn - 1;
    emit("warning", `${label} "${d.name}" is never used.`, start, start + d.name.length);
  }
}

const STATEMENT_OPENERS = new Set(["BEGIN", "THEN", "ELSE", "LOOP"]);
const NOT_AFTER = new Set(["END", "EXCEPTION", "WHEN", "ELSE", "ELSIF", "ELSEIF"]);

function unreachable(doc: DocumentStructure, emit: Emit): void {
  const sig = significant(doc);
  sig.forEach((t, i) => {
    const w = up(t);
    if (!["RETURN", "RAISE", "EXIT", "CONTINUE"].includes(w)) return;
    const prev = sig[i - 1];
    const atStart = !prev || prev.text === ";" || prev.type === "bodyOpen" || STATEMENT_OPENERS.has(up(prev));
    if (!atStart) return;
    const n1 = up(sig[i + 1]);
    const n2 = up(sig[i + 2]);
    if ((w === "EXIT" || w === "CONTINUE") && (n1 === "WHEN" || n2 === "WHEN")) return;
    if (w === "RETURN" && (n1 === "NEXT" || n1 === "QUERY")) return;
    if (w === "RAISE" && ["NOTICE", "INFO", "WARNING", "DEBUG", "LOG"].includes(n1)) return;
    let k = i + 1;
    while (k < sig.length && sig[k].text !== ";") k++;
    const next = sig[k + 1];
    if (!next || NOT_AFTER.has(up(next)) || next.text === "<<" || next.type === "bodyClose") return;
    let e = k + 1;
    while (e < sig.length && sig[e].text !== ";" && sig[e].type !== "bodyClose") e++;
    const last = sig[Math.min(e, sig.length - 1)];
    emit("warning", `This statement never runs: it follows ${w}.`, next.start, last.type === "bodyClose" ? endOf(sig[e - 1]) : endOf(last));
  });
}

function duplicateConditions(doc: DocumentStructure, emit: Emit): void {
  const sig = significant(doc);
  const stack: Set<string>[] = [];
  for (let i = 0; i < sig.length; i++) {
    const w = up(sig[i]);
    if (w === "END" && up(sig[i + 1]) === "IF") {
      stack.pop();
      i++;
      continue;
    }
    if (w !== "IF" && w !== "ELSIF" && w !== "ELSEIF") continue;
    if (w === "IF") stack.push(new Set());
    const set = stack[stack.length - 1];
    if (!set) continue;
    let k = i + 1;
    const parts: string[] = [];
    while (k < sig.length && up(sig[k]) !== "THEN" && sig[k].text !== ";") { parts.push(sig[k].type === "word" ? asciiUpper(sig[k].text) : sig[k].text); k++; }
    if (up(sig[k]) !== "THEN" || parts.length === 0) continue;
    const key = parts.join(" ");
    if (set.has(key)) emit("warning", "The same condition was already tested in this IF: this branch never runs.", sig[i + 1].start, endOf(sig[k - 1]));
    set.add(key);
  }
}

function missingHandler(doc: DocumentStructure, emit: Emit): void {
  const sig = significant(doc);
  for (const d of doc.declarations) {
    if (d.kind !== "procedure" && d.kind !== "function") continue;
    const end = d.scope.end < 0 ? Infinity : d.scope.end;
    const inScope = tokensIn(sig, d.scope.start, end);
    if (!inScope.some((t) => up(t) === "BEGIN")) continue;
    const handled = inScope.some((t, i) => up(t) === "EXCEPTION" && inScope[i + 1]?.text !== ";" && up(inScope[i - 1]) !== "PRAGMA");
    if (handled) continue;
    const start = doc.lineStarts[d.range.startLine - 1] + d.range.startColumn - 1;
    emit("hint", `${d.kind === "procedure" ? "Procedure" : "Function"} "${d.name}" has no EXCEPTION section.`, start, start + d.name.length);
  }
}

function deprecated(doc: DocumentStructure, emit: Emit): void {
  for (const st of doc.statements) {
    const sig = st.span.tokens.filter(isSignificantToken);
    sig.forEach((t, i) => {
      if (t.text === "(" && sig[i + 1]?.text === "+" && sig[i + 2]?.text === ")")
        emit("info", "(+) is Oracle's outer join syntax, which PostgreSQL does not accept: use LEFT / RIGHT JOIN.", t.start, endOf(sig[i + 2]));
      if (t.type === "operator" && ["=", "<>", "!="].includes(t.text) && up(sig[i + 1]) === "NULL" && !isAssignment(sig, i)) {
        const hint = t.text === "=" ? "IS NULL" : "IS NOT NULL";
        emit("info", `"${t.text} NULL" is never true: use ${hint}.`, t.start, endOf(sig[i + 1]));
      }
    });
  }
}

function oracle(doc: DocumentStructure, emit: Emit): void {
  const sig = significant(doc);
  const argCount = (open: number) => {
    let depth = 0;
    let n = 1;
    for (let k = open; k < sig.length; k++) {
      if (sig[k].text === "(") depth++;
      else if (sig[k].text === ")") {
        depth--;
        if (depth === 0) return n;
      } else if (depth === 1 && sig[k].text === ",") n++;
    }
    return n;
  };
  sig.forEach((t, i) => {
    if (t.type === "blockComment" || t.type !== "word") return;
    if (sig[i - 1]?.text === "." || sig[i + 1]?.text === ".") return;
    const w = asciiUpper(t.text);
    const next = sig[i + 1];
    const call = next?.text === "(";
    const mark = (m: string, end = endOf(t)) => emit("info", m, t.start, end);
    if (w === "DUAL" && up(sig[i - 1]) === "FROM") mark("PostgreSQL needs no DUAL: SELECT 1 (no FROM) does it.");
    else if (w === "NVL" && call) mark("NVL is Oracle's: use COALESCE(a, b) (it takes any number of values).");
    else if (w === "NVL2" && call) mark("NVL2 is Oracle's: use CASE WHEN a IS NOT NULL THEN b ELSE c END.");
    else if (w === "DECODE" && call && argCount(i + 1) >= 3)
      mark("DECODE(value, search, result…) is Oracle's (PostgreSQL's decode() reads bytea): use CASE value WHEN … THEN … END.");
    else if ((w === "SYSDATE" || w === "SYSTIMESTAMP") && !call)
      mark(`${w} is Oracle's: use now() or current_timestamp (localtimestamp without the time zone). In PostgreSQL a date has no time of day.`);
    else if (w === "ROWNUM") mark("ROWNUM is Oracle's: use LIMIT n (FETCH FIRST n ROWS ONLY), or row_number() OVER (…) to number the rows.");
    else if (w === "MINUS") mark("MINUS is Oracle's: PostgreSQL writes EXCEPT.");
    else if (w === "CONNECT" && up(next) === "BY") mark("CONNECT BY is Oracle's: use WITH RECURSIVE.", endOf(next!));
    else if (w === "VARCHAR2" || w === "NVARCHAR2") mark(`${w} is Oracle's: use varchar(n) or text.`);
    else if (w === "NUMBER") {
      const prevWord = sig[i - 1]?.type === "word" || sig[i - 1]?.type === "quotedIdentifier";
      const typeNext = !next || [",", ")"].includes(next.text) || ["NOT", "DEFAULT", "NULL", "PRIMARY"].includes(up(next));
      if (call || (prevWord && typeNext)) mark("NUMBER is Oracle's: use numeric(p, s), or integer / bigint for whole numbers.");
    } else if (w === "INSTR" && call) mark("INSTR is Oracle's: use strpos(text, part) or position(part IN text).");
    else if (w === "LISTAGG" && call) mark("LISTAGG is Oracle's: use string_agg(value, separator ORDER BY …).");
  });
  for (const t of doc.tokens)
    if (t.type === "blockComment" && t.text.startsWith("/*+"))
      emit("info", "PostgreSQL ignores optimizer hints (/*+ … */) unless the pg_hint_plan extension is installed: the planner chooses by the statistics (ANALYZE).", t.start, t.start + 3);
}

function embedded(doc: DocumentStructure, emit: Emit): void {
  for (const st of doc.statements)
    for (const body of embeddedBodies(st.span.tokens))
      for (const p of checkEmbeddedBody(body)) emit("warning", p.message, p.offset, p.offset + p.length);
}

const FROM_STOP = new Set(["GROUP", "ORDER", "UNION", "INTERSECT", "EXCEPT", "HAVING", "LIMIT", "OFFSET", "FETCH", "WINDOW", "FOR", "RETURNING"]);

function cartesian(doc: DocumentStructure, emit: Emit): void {
  for (const st of doc.statements) {
    if (st.procedural) continue;
    const sig = st.span.tokens.filter(isSignificantToken);
    sig.forEach((t, i) => {
      if (up(t) !== "FROM") return;
      let depth = 0;
      let comma: Token | null = null;
      let joined = false;
      for (let k = i + 1; k < sig.length; k++) {
        const s = sig[k];
        if (s.text === "(") {
          depth++;
          continue;
        }
        if (s.text === ")") {
          if (depth === 0) break;
          depth--;
          continue;
        }
        if (depth > 0) continue;
        const w = up(s);
        if (s.text === ";" || FROM_STOP.has(w)) break;
        if (w === "WHERE" || w === "JOIN") joined = true;
        if (s.text === "," && !comma) {
          const n1 = sig[k + 1];
          const n2 = sig[k + 2];
          if (up(n1) === "LATERAL" || (n1?.type === "word" && n2?.text === "(")) continue;
          comma = s;
        }
      }
      if (comma && !joined)
        emit("warning", "Tables listed with commas and no WHERE clause join every row with every row (a cartesian product).", t.start, endOf(comma));
    });
  }
}

const SAFE_DYNAMIC = new Set(["USING", "FORMAT", "QUOTE_IDENT", "QUOTE_LITERAL", "QUOTE_NULLABLE"]);

function dynamic(doc: DocumentStructure, emit: Emit): void {
  const sig = significant(doc);
  sig.forEach((t, i) => {
    if (up(t) !== "EXECUTE") return;
    let concat = false;
    let safe = false;
    for (let k = i + 1; k < sig.length && sig[k].text !== ";"; k++) {
      if (sig[k].text === "||") concat = true;
      if (SAFE_DYNAMIC.has(up(sig[k]))) safe = true;
    }
    if (concat && !safe)
      emit("warning", "Dynamic SQL built by concatenation: values are not quoted or passed as parameters (SQL injection risk). Use format() with %I / %L, or EXECUTE … USING.", t.start, endOf(t));
  });
}

function codeInspections(doc: DocumentStructure, get: PreferenceGetter, c: Collector): void {
  naming(doc, get, c);
  const run = (id: string, f: (doc: DocumentStructure, emit: Emit) => void) => {
    const emit = rule(get, id, c);
    if (emit) f(doc, emit);
  };
  run("unusedVariables", unused);
  run("unreachableCode", unreachable);
  run("duplicateConditions", duplicateConditions);
  run("missingExceptionHandler", missingHandler);
  run("deprecatedSyntax", deprecated);
  run("oracleHabits", oracle);
  run("embeddedCode", embedded);
  run("cartesianJoin", cartesian);
  run("dynamicSql", dynamic);
}

/** The naming and code inspections. */
export function inspectCode(doc: DocumentStructure, get: PreferenceGetter): Problem[] {
  const c = new Collector(doc);
  codeInspections(doc, get, c);
  return c.problems;
}

/** Every problem of a document, in display order. */
export function analyseDocument(doc: DocumentStructure, directiveProblems: DirectiveProblem[], get: PreferenceGetter): Problem[] {
  const c = new Collector(doc);
  for (const p of doc.problems) c.add(p.severity, p.message, p.start, p.end, "Tazlo IDE");
  if (get("sqlwindow.directives.validate") !== false) {
    for (const p of directiveProblems) {
      const start = doc.lineStarts[p.line - 1] + p.startColumn - 1;
      const end = doc.lineStarts[p.line - 1] + p.endColumn - 1;
      c.add(p.severity, p.message, start, end, "Directive");
    }
  }
  statementInspections(doc, get, c);
  loopAndHandlerInspections(doc, get, c);
  codeInspections(doc, get, c);
  return c.problems;
}

/** Editor markers (severity numbers of the code editor: hint 1, info 2, warning 4, error 8). */
export function problemMarkers(problems: Problem[]) {
  const severity = { hint: 1, info: 2, warning: 4, error: 8 } as const;
  return problems.map((p) => ({
    severity: severity[p.severity],
    message: p.message,
    startLineNumber: p.line,
    startColumn: p.column,
    endLineNumber: p.endLine,
    endColumn: p.endColumn,
    source: p.source,
  }));
}
