// Parameter hints, hover, definition, references, outline, folding and
// semantic colours over the document structure and the data dictionary.
import { asciiLower, asciiUpper, classifyWord, isSignificantToken, normalizeIdentifier, tokenizeSql, tokenIdentifier, type Token } from "../code";
import type { Declaration, DocumentStructure } from "../code/analysis";
import { directiveEntry, directiveHelp } from "../code/directives";
import type { DictionaryState, Overload } from "./dictionary";
import { statementAt, tableReferences } from "./context";
import { formatOverload, parameterText, routineDocumentation, routineSignatures, type FormatSwitches } from "./signatures";
import { escapeMarkdown, inlineCode } from "./markdown";

export interface CallAtCaret {
  packageName?: string;
  name: string;
  argumentIndex: number;
}

/** The routine call enclosing the caret and the argument the caret is in. */
export function callAtCaret(text: string, caret: number): CallAtCaret | null {
  const from = Math.max(0, caret - 2000);
  const sig = tokenizeSql(text.slice(from, caret)).filter(isSignificantToken);
  let depth = 0;
  let commas = 0;
  for (let i = sig.length - 1; i >= 0; i--) {
    const t = sig[i];
    if (t.type !== "punctuation") continue;
    if (t.text === ";") return null;
    if (t.text === ")") depth++;
    else if (t.text === "(") {
      if (depth > 0) {
        depth--;
        continue;
      }
      const n = sig[i - 1];
      if (!n || (n.type !== "word" && n.type !== "quotedIdentifier")) return null;
      const name = tokenIdentifier(n)!;
      let packageName: string | undefined;
      if (sig[i - 2]?.text === "." && sig[i - 3] && (sig[i - 3].type === "word" || sig[i - 3].type === "quotedIdentifier")) packageName = tokenIdentifier(sig[i - 3])!;
      else if (n.type === "word") {
        const cls = classifyWord(asciiUpper(n.text));
        if (cls === "keyword" || cls === "plsqlKeyword" || cls === "datatype") return null;
      }
      return { packageName, name, argumentIndex: commas };
    } else if (t.text === "," && depth === 0) commas++;
  }
  return null;
}

function paramComment(text: string, d: Declaration, lineStarts: number[]): string {
  const lineStart = lineStarts[d.range.startLine - 1] ?? 0;
  const nl = text.indexOf("\n", lineStart);
  const line = text.slice(d.declarationEnd, nl < 0 ? text.length : nl);
  const i = line.indexOf("--");
  return i >= 0 ? line.slice(i + 2).trim() : "";
}

export interface SignatureAnswer {
  signatures: { label: string; parameters: { label: string; documentation?: string }[] }[];
  activeSignature: number;
  activeParameter: number;
}

export function signatureHelp(
  text: string,
  caret: number,
  d: DictionaryState,
  structure: DocumentStructure | null,
  get: (key: string) => unknown,
): SignatureAnswer | null {
  if (get("completion.hints.mode") === "off") return null;
  const call = callAtCaret(text, caret);
  if (!call) return null;
  let overloads: Overload[] = routineSignatures(d, { packageName: call.packageName, name: call.name });
  const comments: string[][] = [];
  if (!overloads.length && !call.packageName && structure) {
    const target = normalizeIdentifier(call.name);
    const decl = structure.declarations.find((x) => (x.kind === "procedure" || x.kind === "function") && normalizeIdentifier(x.name) === target);
    if (decl) {
      const params = structure.declarations.filter((x) => x.kind === "parameter" && x.scope.start === decl.scope.start && x.scope.end === decl.scope.end);
      overloads = [
        {
          kind: decl.kind === "function" ? "FUNCTION" : "PROCEDURE",
          name: decl.name,
          parameters: params.map((p) => ({ name: p.name, mode: "", type: p.detail, defaulted: /default|:=/i.test(p.detail) })),
        },
      ];
      comments.push(params.map((p) => paramComment(text, p, structure.lineStarts)));
    }
  }
  if (!overloads.length) return null;
  const sw: FormatSwitches = {
    type: get("completion.hints.showDatatype") !== false,
    mode: get("completion.hints.showMode") !== false,
    default: get("completion.hints.showDefault") !== false,
  };
  const showComments = get("completion.hints.showComments") === true;
  const signatures = overloads.map((o, i) => ({
    label: formatOverload(o, sw),
    parameters: o.parameters.map((p, j) => ({ label: parameterText(p, sw), documentation: showComments ? comments[i]?.[j] || undefined : undefined })),
  }));
  let active = overloads.findIndex((o) => o.parameters.length > call.argumentIndex);
  if (active < 0) active = 0;
  return { signatures, activeSignature: active, activeParameter: call.argumentIndex };
}

/** Word (or quoted name) at an offset, with a qualifier before it. */
export function wordAt(text: string, offset: number): { name: string; qualifier: string | null; start: number; end: number } | null {
  const lineStart = text.lastIndexOf("\n", offset - 1) + 1;
  const nl = text.indexOf("\n", offset);
  const lineEnd = nl < 0 ? text.length : nl;
  const line = text.slice(lineStart, lineEnd);
  const re = /"(?:[^"]|"")*"|[\p{L}_][\p{L}\p{N}_$#]*/gu;
  let m: RegExpExecArray | null;
  const toks: { text: string; start: number; end: number }[] = [];
  while ((m = re.exec(line))) toks.push({ text: m[0], start: lineStart + m.index, end: lineStart + m.index + m[0].length });
  const i = toks.findIndex((t) => offset >= t.start && offset <= t.end);
  if (i < 0) return null;
  const t = toks[i];
  let qualifier: string | null = null;
  const prev = toks[i - 1];
  if (prev && /^\s*\.\s*$/.test(text.slice(prev.end, t.start))) qualifier = normalizeIdentifier(prev.text);
  return { name: normalizeIdentifier(t.text), qualifier, start: t.start, end: t.end };
}

function visibleDeclarations(structure: DocumentStructure | null, offset: number): Declaration[] {
  if (!structure) return [];
  return structure.declarations.filter((x) => x.scope.start <= offset && (x.scope.end < 0 || x.scope.end >= offset));
}

/** The innermost visible declaration of a name. */
export function declarationAt(structure: DocumentStructure | null, offset: number, name: string): Declaration | null {
  let best: Declaration | null = null;
  for (const x of visibleDeclarations(structure, offset)) {
    if (normalizeIdentifier(x.name) !== name) continue;
    if (!best || x.scope.start >= best.scope.start) best = x;
  }
  return best;
}

function columnAnswer(table: string, column: string, info: { type: string; nullable: boolean }): string {
  return `**${escapeMarkdown(`${table}.${column}`)}** · column\n\n${inlineCode(info.type)} · ${info.nullable ? "nullable" : "NOT NULL"}`;
}

export function hoverText(text: string, offset: number, d: DictionaryState, structure: DocumentStructure | null): string | null {
  const lineStart = text.lastIndexOf("\n", offset - 1) + 1;
  const nl = text.indexOf("\n", offset);
  const line = text.slice(lineStart, nl < 0 ? text.length : nl);
  const dm = /^\s*--@([A-Za-z][\w-]*)/.exec(line);
  if (dm) {
    const e = directiveEntry(dm[1]);
    return e ? directiveHelp(e) : `**--@${escapeMarkdown(dm[1])}** is not a Tazlo IDE directive; it is treated as a comment.`;
  }
  const w = wordAt(text, offset);
  if (!w) return null;
  const st = statementAt(text, offset);
  const refs = tableReferences(st.text);
  if (w.qualifier) {
    const ref = refs.get(w.qualifier);
    const table = ref ? ref.table : w.qualifier;
    const info = d.columnInfo.get(`${table}.${w.name}`);
    if (info) return columnAnswer(table, w.name, info);
    const doc = routineDocumentation(d, { packageName: w.qualifier, name: w.name });
    if (doc) return `**${escapeMarkdown(`${w.qualifier}.${w.name}`)}**\n\n${doc}`;
    return null;
  }
  const decl = declarationAt(structure, offset, w.name);
  if (decl && structure) {
    return `**${escapeMarkdown(decl.name)}** · ${decl.kind}\n\n${inlineCode(decl.detail || decl.kind)} · declared on line ${decl.range.startLine}`;
  }
  const obj = d.ownObjects.get(w.name);
  if (obj) {
    const cols = [...d.columnInfo.keys()].filter((k) => k.startsWith(`${w.name}.`)).length;
    let s = `**${escapeMarkdown(d.schema ? `${d.schema}.${w.name}` : w.name)}** · ${asciiLower(obj.type)}`;
    if (cols) s += ` · ${cols} columns`;
    if (obj.type === "FUNCTION" || obj.type === "PROCEDURE") s += `\n\n${routineDocumentation(d, { name: w.name })}`;
    return s;
  }
  for (const ref of refs.values()) {
    const info = d.columnInfo.get(`${ref.table}.${w.name}`);
    if (info) return columnAnswer(ref.table, w.name, info);
  }
  return null;
}

/** References of a name: within its declaration's scope, else the whole text. */
export function referencesOf(text: string, offset: number, structure: DocumentStructure | null): { start: number; end: number }[] {
  const w = wordAt(text, offset);
  if (!w) return [];
  const decl = declarationAt(structure, offset, w.name);
  const from = decl ? decl.scope.start : 0;
  const to = decl && decl.scope.end >= 0 ? decl.scope.end : text.length;
  const out: { start: number; end: number }[] = [];
  for (const t of structure?.tokens ?? tokenizeSql(text)) {
    if (t.type !== "word" && t.type !== "quotedIdentifier") continue;
    if (t.start < from || t.start > to) continue;
    if (tokenIdentifier(t) === w.name) out.push({ start: t.start, end: t.start + t.text.length });
  }
  return out;
}

export type SymbolKindName = "variable" | "constant" | "key" | "event" | "typeParameter" | "method" | "function" | "package" | "class";

const SYMBOL_KIND: Record<string, SymbolKindName> = {
  variable: "variable",
  constant: "constant",
  cursor: "key",
  exception: "event",
  type: "typeParameter",
  procedure: "method",
  function: "function",
  package: "package",
  packageBody: "package",
  trigger: "event",
  objectType: "class",
};
const CONTAINERS = new Set(["procedure", "function", "package", "packageBody", "trigger", "objectType"]);

export interface OutlineSymbol {
  name: string;
  detail: string;
  kind: SymbolKindName;
  start: number;
  end: number;
  selection: { start: number; end: number };
  children: OutlineSymbol[];
}

export function outline(structure: DocumentStructure): OutlineSymbol[] {
  const text = structure.text;
  const top: OutlineSymbol[] = [];
  const containers: { decl: Declaration; sym: OutlineSymbol }[] = [];
  const decls = structure.declarations.filter((x) => x.kind !== "parameter");
  for (const x of decls) {
    const start = structure.lineStarts[x.range.startLine - 1] ?? 0;
    const end = x.scope.end >= 0 ? x.scope.end : text.length;
    const sym: OutlineSymbol = { name: x.name, detail: x.detail, kind: SYMBOL_KIND[x.kind] ?? "variable", start, end: Math.max(end, start), selection: { start, end: start }, children: [] };
    let parent: { decl: Declaration; sym: OutlineSymbol } | null = null;
    for (const c of containers) {
      if (c.decl === x) continue;
      const cEnd = c.decl.scope.end >= 0 ? c.decl.scope.end : text.length;
      if (c.decl.scope.start <= start && start <= cEnd && (!parent || c.decl.scope.start >= parent.decl.scope.start)) parent = c;
    }
    (parent ? parent.sym.children : top).push(sym);
    if (CONTAINERS.has(x.kind)) containers.push({ decl: x, sym });
  }
  // statements named by a "--@name" comment run above them
  for (const st of structure.statements) {
    let title: string | null = null;
    let line = st.range.startLine - 1;
    while (line >= 1) {
      const ls = structure.lineStarts[line - 1];
      const le = (structure.lineStarts[line] ?? text.length + 1) - 1;
      const l = text.slice(ls, le).trim();
      if (!l.startsWith("--")) break;
      const m = /^--@name\s+(.+)$/.exec(l);
      if (m && title == null) title = m[1].trim();
      line--;
    }
    // a comment run inside the statement's own span (before its first token)
    if (title == null) {
      const lead = text.slice(st.span.start, st.span.start + Math.max(0, st.span.text.length ? text.indexOf(st.span.text, st.span.start) - st.span.start : 0));
      const lines = lead.split("\n").map((s) => s.trim()).filter((s) => s.startsWith("--@name"));
      if (lines.length) title = lines[lines.length - 1].replace(/^--@name\s+/, "").trim();
    }
    if (!title) continue;
    const start = text.indexOf(st.span.text, st.span.start);
    top.push({ name: title, detail: asciiLower(st.firstWord), kind: "function", start, end: start + st.span.text.length, selection: { start, end: start }, children: [] });
  }
  return top;
}

export interface FoldRange {
  start: number; // 1-based lines
  end: number;
  region?: boolean;
  comment?: boolean;
}

export function foldingRanges(structure: DocumentStructure): FoldRange[] {
  const out: FoldRange[] = [];
  for (const b of structure.blocks) if (b.close && b.close.startLine > b.open.startLine) out.push({ start: b.open.startLine, end: b.close.startLine, region: b.kind === "region" });
  for (const st of structure.statements) if (!st.procedural && st.range.endLine > st.range.startLine) out.push({ start: st.range.startLine, end: st.range.endLine });
  const lines = structure.text.split("\n");
  let runStart = -1;
  for (let i = 0; i <= lines.length; i++) {
    const l = i < lines.length ? lines[i].trimStart() : "";
    const isComment = i < lines.length && l.startsWith("--") && !/^--@(end)?region\b/.test(l);
    if (isComment) {
      if (runStart < 0) runStart = i;
      continue;
    }
    if (runStart >= 0 && i < lines.length && i - runStart >= 2) out.push({ start: runStart + 1, end: i, comment: true });
    runStart = -1;
  }
  return out;
}

export const SEMANTIC_LEGEND = ["table", "view", "column", "package", "procedure", "function", "sequence", "synonym", "variable", "parameter", "type"] as const;

const KIND_TOKEN: Record<string, number> = {
  TABLE: 0,
  "FOREIGN TABLE": 0,
  VIEW: 1,
  "MATERIALIZED VIEW": 1,
  PACKAGE: 3,
  PROCEDURE: 4,
  FUNCTION: 5,
  SEQUENCE: 6,
  SYNONYM: 7,
  TYPE: 10,
};

/** Semantic tokens as [offset, length, type index]. */
export function semanticTokens(structure: DocumentStructure, d: DictionaryState): [number, number, number][] {
  const out: [number, number, number][] = [];
  const sig = structure.tokens.filter(isSignificantToken);
  const declared = new Map<string, number>();
  for (const x of structure.declarations) {
    if (x.kind === "parameter") declared.set(normalizeIdentifier(x.name), 9);
    else if (x.kind === "variable" || x.kind === "constant") declared.set(normalizeIdentifier(x.name), 8);
  }
  for (let i = 0; i < sig.length; i++) {
    const t: Token = sig[i];
    if (t.type !== "word" && t.type !== "quotedIdentifier") continue;
    if (t.type === "word" && classifyWord(asciiUpper(t.text)) !== "identifier") continue;
    const name = tokenIdentifier(t)!;
    let type: number | undefined;
    if (sig[i - 1]?.text === "." && sig[i - 2]) {
      const q = tokenIdentifier(sig[i - 2]);
      if (q && (q === d.schema || d.schemas.includes(q))) type = q === d.schema ? KIND_TOKEN[d.ownObjects.get(name)?.type ?? ""] : undefined;
      else type = 2;
    } else {
      type = KIND_TOKEN[d.ownObjects.get(name)?.type ?? ""];
      if (type == null) type = declared.get(name);
    }
    if (type != null) out.push([t.start, t.text.length, type]);
  }
  return out;
}
