// The completion engine: what to offer at the caret, ranked by one formula
// and cut to the configured number of suggestions.
import { asciiLower, asciiUpper, classifyWord, isSignificantToken, quoteIdentifier, tokenizeSql, type Token } from "../code";
import { builtinCompletionItems } from "../code/builtins/signatures";
import type { DocumentStructure } from "../code/analysis";
import { DIRECTIVES, directiveEntry } from "../code/directives";
import type { Connection } from "../connection/model";
import { allForeignKeys, keyInfo, otherSchemaColumnItems, type DictionaryState } from "./dictionary";
import { caretPosition, distinctTables, isNameToken, KEYWORD_LIKE, statementAt, tableReferences, typedWord, upperWord, type CaretPosition, type TableRef } from "./context";
import {
  BUILTIN_SNIPPETS,
  KEYWORD_CANDIDATES,
  KIND_SOURCE,
  RANK_BUILTINS_FIRST,
  RANK_SCHEMA_FIRST,
  SOURCE_IDS,
  SOURCES_OFF_BY_DEFAULT,
  SQLPLUS_COMMANDS,
  SYSTEM_VIEWS,
  type Snippet,
} from "./lists";
import { routineDocumentation, routineSignatures } from "./signatures";
import { codeBlock, escapeMarkdown } from "./markdown";

/** Text read from the database, as Markdown that shows it literally. */
function markdownText(text: string | undefined): string | undefined {
  return text == null ? undefined : escapeMarkdown(text);
}

export type Getter = (key: string) => unknown;

export const COMPLETION_DEFAULTS: Record<string, unknown> = {
  "completion.enabled": true,
  "completion.minChars": 1,
  "completion.maxSuggestions": 12,
  "completion.matching": "prefix",
  "completion.caseSensitive": false,
  "completion.insertCase": "upper",
  "completion.ranking.schemaFirst": true,
  "completion.showDetail": true,
  "completion.columnOrder": "table",
  "completion.suggestAliases": true,
  "completion.showDocumentation": false,
  "completion.keywordFallback": false,
  "completion.snippets.enabled": true,
  "completion.snippets.user": [],
  "completion.snippets.shared": false,
};

export type ItemKind =
  | "snippet" | "function" | "method" | "keyword" | "structure" | "interface" | "module" | "value" | "reference" | "folder" | "class"
  | "event" | "variable" | "field";

export interface Suggestion {
  label: string;
  description?: string;
  insertText: string;
  /** Insert text is a snippet with placeholders. */
  snippet?: boolean;
  detail?: string;
  documentation?: string;
  kind: ItemKind;
  sortText: string;
  /** Offset where the replaced text starts (the typed word by default). */
  replaceFrom?: number;
  preselect?: boolean;
  /** A command to run after inserting (reopen the list, switch the order). */
  command?: { id: string; arguments?: unknown[] };
  filterText?: string;
}

export interface CompletionAnswer {
  suggestions: Suggestion[];
  incomplete: boolean;
  /** A select list's column list: several columns may be ticked and inserted at once. */
  columnPick?: { qualifier: string; indent: number; from: number; columns: Record<string, string> };
}

export interface CompletionRequest {
  text: string;
  caret: number;
  manual: boolean;
  dictionary: DictionaryState;
  connection: Connection | null;
  get: Getter;
  structure?: DocumentStructure | null;
  sharedSnippets?: Snippet[];
  /** For the stable index cache. */
  prefsVersion?: number;
  now?: Date;
}

interface Candidate {
  label: string;
  upper: string;
  insertText: string;
  detail?: string;
  documentation?: string;
  routine?: { name: string };
  source: string;
  rank: number;
  position?: number;
  snippet?: Snippet;
}

export interface CompletionIndex {
  bySource: Map<string, Candidate[]>;
  columnsByTable: Map<string, { label: string; insertText: string; detail: string }[]>;
  kindOf: Map<string, string>;
  snippets: Snippet[];
}

function pref<T>(get: Getter, key: string): T {
  const v = get(key);
  return (v === undefined || v === null ? COMPLETION_DEFAULTS[key] : v) as T;
}

export function sourceOn(get: Getter, id: string): boolean {
  if (id === "snippets" && pref<boolean>(get, "completion.snippets.enabled") === false) return false;
  const v = get(`completion.source.${id}`);
  if (typeof v === "boolean") return v;
  return !SOURCES_OFF_BY_DEFAULT.has(id);
}

function rankOf(get: Getter, source: string): number {
  const order = pref<boolean>(get, "completion.ranking.schemaFirst") !== false ? RANK_SCHEMA_FIRST : RANK_BUILTINS_FIRST;
  const i = order.indexOf(source);
  return i < 0 ? 99 : i;
}

const COLUMN_DETAIL = /^[^\s.]+\.[^\s]+ .+/;

function userSnippets(get: Getter): Snippet[] {
  const v = get("completion.snippets.user");
  if (!Array.isArray(v)) return [];
  return v.filter((s): s is Snippet => !!s && typeof s.prefix === "string" && typeof s.body === "string").map((s) => ({ ...s, name: s.name || s.prefix }));
}

/** User snippets, shared ones not overridden, then the built-in ones. */
export function offeredSnippets(get: Getter, shared: Snippet[]): Snippet[] {
  const out: Snippet[] = [];
  const taken = new Set<string>();
  const add = (list: Snippet[]) => {
    for (const s of list) {
      const k = s.prefix.toLowerCase();
      if (taken.has(k)) continue;
      taken.add(k);
      out.push(s);
    }
  };
  add(userSnippets(get));
  if (pref<boolean>(get, "completion.snippets.shared") === true) add(shared);
  add([...BUILTIN_SNIPPETS]);
  return out;
}

let cachedIndex: { key: unknown[]; index: CompletionIndex } | null = null;

export function buildIndex(d: DictionaryState, get: Getter, shared: Snippet[] = []): CompletionIndex {
  const bySource = new Map<string, Candidate[]>();
  const seen = new Set<string>();
  const showDetail = pref<boolean>(get, "completion.showDetail") !== false;
  const add = (c: Omit<Candidate, "upper" | "rank">) => {
    if (!sourceOn(get, c.source)) return;
    const k = `${c.source}\u0000${c.label}`;
    if (seen.has(k)) return;
    seen.add(k);
    const list = bySource.get(c.source) ?? [];
    list.push({ ...c, detail: showDetail ? c.detail : undefined, upper: asciiUpper(c.label), rank: rankOf(get, c.source) });
    bySource.set(c.source, list);
  };
  const columnsByTable = new Map<string, { label: string; insertText: string; detail: string }[]>();
  const kindOf = new Map<string, string>();
  for (const it of d.schemaCompletions) {
    const isColumn = it.table != null || COLUMN_DETAIL.test(it.detail);
    if (isColumn) {
      const table = it.table ?? it.detail.slice(0, it.detail.indexOf("."));
      const list = columnsByTable.get(table) ?? [];
      list.push({ label: it.label, insertText: it.insertText, detail: it.detail.slice(it.detail.indexOf(" ") + 1) });
      columnsByTable.set(table, list);
      add({ label: it.label, insertText: it.insertText, detail: it.detail, source: "columns" });
      continue;
    }
    kindOf.set(it.label, it.detail);
    add({ label: it.label, insertText: it.insertText, detail: it.detail, routine: it.routine, source: KIND_SOURCE[it.detail] ?? "tables" });
  }
  for (const [name, doc] of SYSTEM_VIEWS) add({ label: name, insertText: name, detail: "System view", documentation: doc, source: "builtins" });
  for (const b of builtinCompletionItems()) add({ label: b.label, insertText: b.insertText, detail: b.detail, documentation: b.documentation, routine: b.routine, source: "builtins" });
  for (const k of KEYWORD_CANDIDATES) add({ label: k, insertText: k, detail: "Keyword", source: "keywords" });
  const snippets = offeredSnippets(get, shared);
  for (const s of snippets) add({ label: s.prefix, insertText: s.body, detail: s.name, source: "snippets", snippet: s });
  return { bySource, columnsByTable, kindOf, snippets };
}

function indexFor(req: CompletionRequest): CompletionIndex {
  const key = [req.dictionary, req.prefsVersion ?? NaN, req.sharedSnippets];
  if (req.prefsVersion != null && cachedIndex && cachedIndex.key.every((k, i) => k === key[i])) return cachedIndex.index;
  const index = buildIndex(req.dictionary, req.get, req.sharedSnippets);
  cachedIndex = { key, index };
  return index;
}

/** 0 equal, 1 prefix, 2 contains, 3 fuzzy; -1 no match. */
export function matchRank(label: string, w: string, get: Getter): number {
  const cs = pref<boolean>(get, "completion.caseSensitive") === true;
  const a = cs ? label : asciiUpper(label);
  const b = cs ? w : asciiUpper(w);
  if (a === b) return 0;
  if (a.startsWith(b)) return 1;
  const mode = pref<string>(get, "completion.matching");
  if (mode === "prefix") return -1;
  if (a.includes(b)) return 2;
  if (mode === "fuzzy") {
    let i = 0;
    for (const ch of a) if (ch === b[i]) i++;
    if (i === b.length) return 3;
  }
  return -1;
}

interface Ranked {
  c: Candidate;
  score: number;
}

/** The best matches of w at a caret position, in order. */
export function rankSuggestions(index: CompletionIndex, w: string, position: CaretPosition, statementColumns: Candidate[], get: Getter): Ranked[] {
  if (w === "") return [];
  const cls = classifyWord(asciiUpper(w));
  if (cls !== "identifier" && cls !== "builtin" && !sourceOn(get, "keywords")) return [];
  if (position === "none") return [];
  const max = Math.max(1, Number(pref(get, "completion.maxSuggestions")) || 12);
  const candidates: Candidate[] = [];
  if (position === "table") for (const s of ["tables", "views", "materializedViews", "synonyms"]) candidates.push(...(index.bySource.get(s) ?? []));
  else {
    for (const [s, list] of index.bySource) if (s !== "columns") candidates.push(...list);
    candidates.push(...statementColumns);
  }
  const byName = pref<string>(get, "completion.columnOrder") === "name";
  const out: Ranked[] = [];
  const before = (x: Ranked, y: Ranked) => {
    if (x.score !== y.score) return x.score < y.score;
    if (!byName && x.c.position != null && y.c.position != null && x.c.position !== y.c.position) return x.c.position < y.c.position;
    return x.c.upper < y.c.upper;
  };
  for (const c of candidates) {
    const m = matchRank(c.label, w, get);
    if (m < 0) continue;
    const r = { c, score: m * 100 + c.rank };
    if (out.length >= max && !before(r, out[out.length - 1])) continue;
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(out[mid], r)) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, r);
    if (out.length > max) out.pop();
  }
  return out;
}

function keywordCase(label: string, w: string, get: Getter): string {
  const mode = pref<string>(get, "completion.insertCase");
  if (mode === "lower" || (mode === "asTyped" && w === asciiLower(w))) return asciiLower(label);
  return asciiUpper(label);
}

/** Columns of a qualifier filtered by the partial text. */
export function columnsMatching<T extends { label: string }>(columns: T[], partial: string, get: Getter): T[] {
  if (!sourceOn(get, "columns")) return [];
  const cs = pref<boolean>(get, "completion.caseSensitive") === true;
  const mode = pref<string>(get, "completion.matching");
  const p = cs ? partial : asciiUpper(partial);
  let out = columns.filter((c) => {
    if (p === "") return true;
    const l = cs ? c.label : asciiUpper(c.label);
    if (l.startsWith(p) || l.includes(p)) return true;
    if (mode === "fuzzy") {
      let i = 0;
      for (const ch of l) if (ch === p[i]) i++;
      return i === p.length;
    }
    return false;
  });
  if (pref<string>(get, "completion.columnOrder") === "name") out = [...out].sort((a, b) => (asciiUpper(a.label) < asciiUpper(b.label) ? -1 : 1));
  return out.slice(0, Math.max(Number(pref(get, "completion.maxSuggestions")) || 12, 200));
}

interface ColumnEntry {
  label: string;
  insertText: string;
  detail: string;
  mark?: string;
  table: string;
}

function currentSchema(req: CompletionRequest): string {
  return req.dictionary.schema || asciiLower(req.connection?.username ?? "");
}

/** A synonym's target (synonyms are not read for PostgreSQL; kept for the dictionary's own objects). */
function resolveRef(ref: TableRef): TableRef {
  return ref;
}

/** The columns of one table reference, with key marks. */
export function columnsOfReference(req: CompletionRequest, index: CompletionIndex, ref0: TableRef): ColumnEntry[] {
  const ref = resolveRef(ref0);
  const schema = currentSchema(req);
  const own = !ref.owner || ref.owner === schema;
  const owner = ref.owner ?? schema;
  const base = own ? index.columnsByTable.get(ref.table) ?? [] : otherSchemaColumnItems(req.dictionary, owner, ref.table) ?? [];
  const d = req.dictionary;
  const anyKeys = d.primaryKeys.size + d.otherSchemaPrimaryKeys.size + d.foreignKeys.length + d.otherSchemaForeignKeys.length > 0;
  return base.map((c) => {
    const out: ColumnEntry = { label: c.label, insertText: c.insertText, detail: c.detail, table: ref.table };
    if (anyKeys) {
      const k = keyInfo(d, owner, ref.table, c.label);
      const parts: string[] = [];
      if (k.primary) parts.push("PK");
      if (k.references.length)
        parts.push(`FK → ${k.references.map((r) => `${r.owner !== owner ? `${r.owner}.` : ""}${r.table}(${r.column})`).join(", ")}`);
      if (parts.length) out.mark = parts.join(", ");
    }
    return out;
  });
}

function statementColumns(req: CompletionRequest, index: CompletionIndex, refs: Map<string, TableRef>): Candidate[] {
  const out: Candidate[] = [];
  const seen = new Set<string>();
  for (const ref of distinctTables(refs)) {
    for (const c of columnsOfReference(req, index, ref)) {
      if (seen.has(c.label)) continue;
      seen.add(c.label);
      out.push({ label: c.label, upper: asciiUpper(c.label), insertText: c.insertText, detail: `${c.detail} · ${ref.table}`, source: "statementColumns", rank: -1, position: out.length });
    }
  }
  return out;
}

const KIND_OF_DETAIL: Record<string, ItemKind> = {
  TABLE: "structure",
  "FOREIGN TABLE": "structure",
  "MATERIALIZED VIEW": "structure",
  VIEW: "interface",
  PACKAGE: "module",
  SEQUENCE: "value",
  SYNONYM: "reference",
  SCHEMA: "folder",
  TYPE: "class",
  TRIGGER: "event",
  ALIAS: "variable",
};

function sortKey(i: number): string {
  return String(i).padStart(5, "0");
}

/** Snippet body in the editor's snippet syntax, with the variables filled in. */
export function expandSnippet(body: string, vars: { user: string; schema: string; now: Date }): string {
  const numbers = new Map<string, number>();
  const d = vars.now;
  const date = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  const esc = (s: string) => s.replace(/[$}\\]/g, (m) => `\\${m}`);
  let out = "";
  let last = 0;
  const re = /\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(body))) {
    out += esc(body.slice(last, m.index));
    last = m.index + m[0].length;
    const name = m[1];
    if (name === "date") out += esc(date);
    else if (name === "user") out += esc(vars.user);
    else if (name === "schema") out += esc(vars.schema);
    else if (name === "selection") out += "";
    else if (name === "cursor") out += "$0";
    else {
      let n = numbers.get(name);
      if (n == null) {
        n = numbers.size + 1;
        numbers.set(name, n);
      }
      const shown = name === "table" ? "table_name" : name === "column" ? "column_name" : name;
      out += `\${${n}:${esc(shown)}}`;
    }
  }
  return out + esc(body.slice(last));
}

function lineBefore(text: string, caret: number): string {
  const nl = text.lastIndexOf("\n", caret - 1);
  return text.slice(nl + 1, caret);
}

function directiveSuggestions(line: string, caret: number, profiles: string[]): Suggestion[] | null {
  const m = /^\s*--@([A-Za-z-]*)$/.exec(line);
  if (m) {
    return DIRECTIVES.filter((d) => !d.deprecated).map((d, i) => ({
      label: d.name,
      insertText: d.valueKind === "none" ? d.name : `${d.name} `,
      detail: d.summary,
      kind: "keyword" as const,
      sortText: sortKey(i),
      replaceFrom: caret - m[1].length,
      command: d.valueKind !== "none" ? { id: "editor.action.triggerSuggest" } : undefined,
    }));
  }
  const v = /^\s*--@([A-Za-z-]+)[ \t]+(\S*)$/.exec(line);
  if (!v) return null;
  const e = directiveEntry(v[1]);
  if (!e) return [];
  let values: string[] = e.values ?? [];
  if (e.valueKind === "profile") values = profiles;
  else if (e.valueKind === "fetch") values = ["all", "100", "500", "1000"];
  else if (e.valueKind === "duration") values = ["30s", "60s", "5m"];
  return values.map((x, i) => ({ label: x, insertText: x, kind: "value" as const, sortText: sortKey(i), replaceFrom: caret - v[2].length }));
}

function inLineComment(text: string, caret: number): boolean {
  const line = lineBefore(text, caret);
  if (!line.includes("--")) return false;
  const toks = tokenizeSql(line);
  const last = toks[toks.length - 1];
  return !!last && last.type === "lineComment";
}

function bindVariables(req: CompletionRequest, partial: string): Suggestion[] {
  const names = new Set<string>();
  for (const t of tokenizeSql(req.text)) if (t.type === "bindVariable") names.add(asciiUpper(t.text.replace(/^:+/, "")));
  const p = asciiUpper(partial);
  return [...names]
    .filter((n) => n !== p && n.startsWith(p))
    .sort()
    .map((n, i) => ({ label: n, insertText: n, detail: "bind variable", kind: "variable" as const, sortText: sortKey(i), replaceFrom: req.caret - partial.length }));
}

/** The last clause word before the caret: select, group by, order by, or another. */
function lastClause(sig: Token[]): string {
  let depth = 0;
  for (let i = sig.length - 1; i >= 0; i--) {
    const t = sig[i];
    if (t.text === ")") depth++;
    else if (t.text === "(") {
      if (depth === 0) return "";
      depth--;
    } else if (depth === 0) {
      const u = upperWord(t);
      if (u === "BY") return `${upperWord(sig[i - 1])} BY`.toLowerCase();
      if (["SELECT", "FROM", "WHERE", "SET", "ON", "HAVING", "VALUES", "USING", "INTO", "RETURNING", "WHEN", "THEN", "JOIN"].includes(u)) return u.toLowerCase();
    }
  }
  return "";
}

export function allColumnsText(cols: { insertText: string }[], qualifier: string, indent: number): string {
  return cols.map((c, i) => (i === 0 ? c.insertText : `${" ".repeat(indent)}${qualifier}.${c.insertText}`)).join(",\n");
}

/** Alias offered after a table name. */
export function suggestAlias(req: CompletionRequest, index: CompletionIndex): Suggestion | null {
  if (pref<boolean>(req.get, "completion.suggestAliases") === false) return null;
  const before = req.text.slice(Math.max(0, req.caret - 300), req.caret);
  const m = /(?:\b(FROM|JOIN|UPDATE|INTO)|(,))\s+(?:("(?:[^"]|"")+"|[A-Za-z_][\w$]*)\s*\.\s*)?("(?:[^"]|"")+"|[A-Za-z_][\w$]*)\s+([A-Za-z_][\w$]*)?$/i.exec(before);
  if (!m) return null;
  const afterComma = !!m[2];
  const rawTable = m[4];
  const table = rawTable.startsWith('"') ? rawTable.slice(1, -1).replace(/""/g, '"') : asciiLower(rawTable);
  const hasOwner = !!m[3];
  const partial = m[5] ?? "";
  if (KEYWORD_LIKE.has(asciiUpper(rawTable)) || classifyWord(asciiUpper(rawTable)) === "keyword") return null;
  const kind = index.kindOf.get(table);
  const known = kind === "TABLE" || kind === "VIEW" || kind === "MATERIALIZED VIEW" || kind === "SYNONYM" || kind === "FOREIGN TABLE";
  if (afterComma ? !known : !(known || hasOwner)) return null;
  const parts = table.split(/[_$]/).filter((p) => p !== "");
  let alias = asciiLower(parts.length ? parts.map((p) => p[0]).join("") : table[0]);
  const st = statementAt(req.text, req.caret);
  const refs = tableReferences(st.text);
  const used = new Set([...refs.keys()].map(asciiLower));
  used.delete(asciiLower(partial));
  const taken = (a: string) => used.has(a) || classifyWord(asciiUpper(a)) === "keyword" || KEYWORD_LIKE.has(asciiUpper(a));
  if (taken(alias)) {
    let n = 2;
    while (taken(`${alias}${n}`)) n++;
    alias = `${alias}${n}`;
  }
  if (partial && (!alias.startsWith(asciiLower(partial)) || alias === asciiLower(partial))) return null;
  return { label: alias, insertText: alias, detail: `alias of ${table}`, kind: "variable", sortText: "00000", replaceFrom: req.caret - partial.length, preselect: true };
}

const NAME = String.raw`(?:"(?:[^"]|"")+"|[A-Za-z_][\w$]*)`;

function unquote(n: string): string {
  return n.startsWith('"') ? n.slice(1, -1).replace(/""/g, '"') : asciiLower(n);
}

/** Join conditions after "JOIN t [AS] a ON" (optionally with a qualifier typed). */
export function joinConditions(req: CompletionRequest, index: CompletionIndex): { items: Suggestion[]; partialFrom: number } | null {
  const fks = allForeignKeys(req.dictionary);
  if (fks.length === 0) return null;
  const st = statementAt(req.text, req.caret);
  const upto = req.text.slice(st.start, req.caret);
  const tail = upto.slice(-400);
  const re = new RegExp(String.raw`\bJOIN\s+(?:(${NAME})\s*\.\s*)?(${NAME})(?:\s+(?:AS\s+)?(${NAME}))?\s+ON(\s+(?:(${NAME})\s*\.\s*)?([\w$"]*))?$`, "i");
  const m = re.exec(tail);
  if (!m) return null;
  const [, ownerRaw, tableRaw, aliasRaw, afterOn, qualRaw, partialRaw] = m;
  if (KEYWORD_LIKE.has(asciiUpper(tableRaw)) || (aliasRaw && KEYWORD_LIKE.has(asciiUpper(aliasRaw)))) return null;
  const schema = currentSchema(req);
  const joined: TableRef = { owner: ownerRaw ? unquote(ownerRaw) : index.kindOf.has(unquote(tableRaw)) ? schema : undefined, table: unquote(tableRaw) };
  const joinedQual = aliasRaw ?? tableRaw;
  // the query before this JOIN at its own level
  const joinAt = upto.length - tail.length + m.index;
  let prior = upto.slice(0, joinAt);
  let prev = "";
  // innermost groups first, each to a mark that is no parenthesis itself
  // (" () " matched again: any parenthesis before the JOIN looped forever)
  while (prev !== prior) {
    prev = prior;
    prior = prior.replace(/\([^()]*\)/g, " \u0002 ");
  }
  prior = prior.replace(/\u0002/g, "()");
  const cut = /\b(UNION|INTERSECT|MINUS|EXCEPT)\b(?![\s\S]*\b(UNION|INTERSECT|MINUS|EXCEPT)\b)/i.exec(prior);
  if (cut) prior = prior.slice(cut.index + cut[0].length);
  const refs = tableReferences(prior);
  // alias as last written: for each distinct reference its last alias
  const qualOf = new Map<string, string>();
  for (const [name, ref] of refs) qualOf.set(`${ref.owner ?? ""}.${ref.table}`, name);
  const resolved = distinctTables(refs).map((r) => ({ ref: { owner: r.owner ?? (index.kindOf.has(r.table) ? schema : undefined), table: r.table }, qual: qualOf.get(`${r.owner ?? ""}.${r.table}`)! }));
  const same = (a: TableRef, owner: string, table: string) => a.table === table && (a.owner == null || a.owner === owner);
  const conditions: { text: string; detail: string; parts: [string, string, string, string][] }[] = [];
  const seen = new Set<string>();
  for (const r of resolved) {
    for (const fk of fks) {
      let pairs: [string, string, string, string][] | null = null; // [leftQual, leftCol, rightQual, rightCol]
      if (same(joined, fk.childOwner, fk.childTable) && same(r.ref, fk.parentOwner, fk.parentTable))
        pairs = fk.pairs.map(([c, p]) => [joinedQual, c, r.qual, p]);
      else if (same(joined, fk.parentOwner, fk.parentTable) && same(r.ref, fk.childOwner, fk.childTable))
        pairs = fk.pairs.map(([c, p]) => [joinedQual, p, r.qual, c]);
      if (!pairs) continue;
      const text = pairs.map(([lq, lc, rq, rc]) => `${lq}.${quoteIdentifier(lc)} = ${rq}.${quoteIdentifier(rc)}`).join(" AND ");
      if (seen.has(text)) continue;
      seen.add(text);
      conditions.push({ text, detail: `${fk.name} (${fk.childTable} → ${fk.parentTable})`, parts: pairs });
    }
  }
  const showDetail = pref<boolean>(req.get, "completion.showDetail") !== false;
  const items: Suggestion[] = [];
  const partial = partialRaw ?? "";
  if (qualRaw) {
    // the typed qualifier goes to the left of every equality
    const q = qualRaw;
    for (const c of conditions) {
      const flipped: string[] = [];
      let ok = true;
      for (const [lq, lc, rq, rc] of c.parts) {
        if (unquote(lq) === unquote(q)) flipped.push(`${quoteIdentifier(lc)} = ${rq}.${quoteIdentifier(rc)}`);
        else if (unquote(rq) === unquote(q)) flipped.push(`${quoteIdentifier(rc)} = ${lq}.${quoteIdentifier(lc)}`);
        else ok = false;
      }
      if (!ok) continue;
      const full = flipped.map((f, i) => (i === 0 ? f : `${q}.${f}`)).join(" AND ");
      items.push({ label: `${q}.${full}`, insertText: full, filterText: full, detail: showDetail ? `relationship ${c.detail}` : undefined, kind: "reference", sortText: sortKey(items.length), preselect: items.length === 0 });
    }
    return { items, partialFrom: req.caret - partial.length };
  }
  const blank = afterOn ? "" : " ";
  for (const c of conditions)
    items.push({ label: c.text, insertText: blank + c.text, filterText: c.text, detail: showDetail ? `relationship ${c.detail}` : undefined, kind: "reference", sortText: sortKey(items.length), preselect: items.length === 0 });
  return { items, partialFrom: req.caret - partial.length };
}

function describe(c: Candidate, showDetail: boolean, d: DictionaryState): string | undefined {
  if (!showDetail) return undefined;
  if (c.source === "snippets") return "snippet";
  if (c.routine) {
    const o = routineSignatures(d, { name: c.routine.name })[0];
    if (!o) return c.detail;
    return o.returnType ? `RETURNS ${o.returnType}` : "PROCEDURE";
  }
  if (c.source === "statementColumns" || c.source === "columns") return c.detail?.split(" · ")[0];
  return c.detail?.split(" · ")[0];
}

function kindOfCandidate(c: Candidate): ItemKind {
  if (c.source === "snippets") return "snippet";
  if (c.routine) return c.detail === "FUNCTION" ? "function" : "method";
  if (c.source === "keywords") return "keyword";
  if (c.source === "statementColumns" || c.source === "columns") return "field";
  return KIND_OF_DETAIL[c.detail ?? ""] ?? (c.detail === "System view" ? "interface" : "field");
}

/** The suggestions at the caret. */
export function provideCompletions(req: CompletionRequest): CompletionAnswer {
  try {
    return complete(req);
  } catch (e) {
    console.error("Completion failed", e);
    return { suggestions: [], incomplete: false };
  }
}

function complete(req: CompletionRequest): CompletionAnswer {
  const { get, text, caret } = req;
  const none: CompletionAnswer = { suggestions: [], incomplete: false };
  if (pref<boolean>(get, "completion.enabled") === false) return none;
  const line = lineBefore(text, caret);
  const dir = directiveSuggestions(line, caret, []);
  if (dir) return { suggestions: dir, incomplete: false };
  if (inLineComment(text, caret)) return none;
  const max = Math.max(1, Number(pref(get, "completion.maxSuggestions")) || 12);
  const bind = /(^|[^:]):([A-Za-z_][\w$]*)?$/.exec(text.slice(Math.max(0, caret - 200), caret));
  if (bind) {
    if (!sourceOn(get, "bindVariables")) return none;
    return { suggestions: bindVariables(req, bind[2] ?? ""), incomplete: false };
  }
  const index = indexFor(req);
  const st = statementAt(text, caret);
  const refs = tableReferences(st.text);
  const showDetail = pref<boolean>(get, "completion.showDetail") !== false;
  const showDocs = pref<boolean>(get, "completion.showDocumentation") === true;
  const d = req.dictionary;
  const schema = currentSchema(req);

  // a qualifier before the caret
  const q = new RegExp(String.raw`(${NAME})\s*\.\s*("?[\w$#]*)$`).exec(text.slice(Math.max(0, caret - 200), caret));
  if (q) {
    const qualifier = unquote(q[1]);
    const partial = q[2].replace(/^"/, "");
    const from = caret - q[2].length;
    const qualStart = caret - q[0].length;
    const out: Suggestion[] = [];
    const join = joinConditions(req, index);
    if (join) out.push(...join.items);
    let columns: ColumnEntry[] | null = null;
    let tableName = "";
    const ref = refs.get(qualifier);
    let objects: Suggestion[] = [];
    if (ref) {
      columns = columnsOfReference(req, index, ref);
      tableName = ref.table;
    } else if (qualifier === schema) {
      objects = d.schemaCompletions
        .filter((i) => i.table == null)
        .map((i) => ({ label: i.label, insertText: i.insertText, detail: showDetail ? i.detail : undefined, kind: KIND_OF_DETAIL[i.detail] ?? (i.routine ? "function" : "field"), sortText: "" }));
    } else if (d.schemas.includes(qualifier)) {
      objects = (d.foreignObjects.get(qualifier) ?? []).map((o) => ({ label: o.name, insertText: quoteIdentifier(o.name), detail: o.type, kind: KIND_OF_DETAIL[o.type] ?? "field", sortText: "" }));
    } else {
      columns = columnsOfReference(req, index, { table: qualifier });
      tableName = qualifier;
    }
    if (columns) {
      const matching = columnsMatching(columns, partial, get);
      const sig = tokenizeSql(text.slice(st.start, qualStart)).filter(isSignificantToken);
      const clause = lastClause(sig);
      if (!partial && matching.length >= 2) {
        const byName = pref<string>(get, "completion.columnOrder") === "name";
        const inList = clause === "select" || clause === "group by" || clause === "order by";
        if (inList) {
          const lineStart = text.lastIndexOf("\n", qualStart - 1) + 1;
          const indent = qualStart - lineStart;
          out.push({
            label: "* All columns",
            insertText: allColumnsText(matching, q[1], indent),
            filterText: "",
            detail: `${matching.length} columns`,
            kind: "snippet",
            sortText: sortKey(out.length),
            replaceFrom: from,
          });
          out.push({
            label: "Choose columns…",
            insertText: "",
            filterText: "",
            detail: "pick several (or Ctrl+click columns, then Enter)",
            kind: "snippet",
            sortText: sortKey(out.length),
            replaceFrom: from,
            command: { id: "tazlo.chooseColumns", arguments: [{ table: tableName, qualifier: q[1], indent, columns: matching.map((c) => c.insertText) }] },
          });
        }
        out.push({
          label: byName ? "⇅ Sort in table order" : "⇅ Sort by name",
          insertText: "",
          filterText: "",
          detail: `columns are ${byName ? "by name" : "in table order"} (kept until you change it)`,
          kind: "snippet",
          sortText: sortKey(out.length),
          replaceFrom: from,
          command: { id: "tazlo.toggleColumnOrder" },
        });
      }
      for (const c of matching) {
        const docKey = `${c.table}.${c.label}`;
        out.push({
          label: c.label,
          description: showDetail ? [c.detail, c.mark].filter(Boolean).join(" · ") : undefined,
          insertText: c.insertText,
          detail: showDetail ? [c.detail, c.mark].filter(Boolean).join(" · ") : undefined,
          documentation: showDocs ? markdownText(d.comments.get(docKey)) : undefined,
          kind: "field",
          sortText: sortKey(out.length),
          replaceFrom: from,
        });
      }
      // the sort switch may lead the list, but Enter should take a column
      const firstColumn = out.find((x) => x.kind === "field");
      if (firstColumn && out[0]?.command?.id === "tazlo.toggleColumnOrder") firstColumn.preselect = true;
      const inSelectList = clause === "select" || clause === "group by" || clause === "order by";
      let columnPick: CompletionAnswer["columnPick"];
      if (inSelectList) {
        const lineStart = text.lastIndexOf("\n", qualStart - 1) + 1;
        columnPick = { qualifier: q[1], indent: qualStart - lineStart, from, columns: Object.fromEntries(matching.map((c) => [c.label, c.insertText])) };
        for (const item of out) if (item.kind === "field") item.command = { id: "tazlo.pickedColumns", arguments: [item.label] };
      }
      return { suggestions: out, incomplete: matching.length >= max, columnPick };
    }
    const filtered = columnsMatching(objects, partial, get).map((o, i) => ({ ...o, sortText: sortKey(out.length + i), replaceFrom: from }));
    out.push(...filtered);
    return { suggestions: out, incomplete: filtered.length >= max };
  }

  const join = joinConditions(req, index);
  if (join) {
    const partial = text.slice(join.partialFrom, caret);
    const cols = statementColumns(req, index, refs).filter((c) => matchRank(c.label, partial || c.label, get) >= 0);
    const items = [
      ...join.items.map((i) => ({ ...i, replaceFrom: join.partialFrom })),
      ...cols.map((c, i) => ({ label: c.label, insertText: c.insertText, detail: c.detail, kind: "field" as const, sortText: sortKey(join.items.length + i), replaceFrom: join.partialFrom })),
    ];
    return { suggestions: items, incomplete: true };
  }
  const alias = suggestAlias(req, index);
  if (alias) return { suggestions: [alias], incomplete: false };

  const w = typedWord(text, caret);
  const minChars = Number(pref(get, "completion.minChars")) || 1;
  if (!req.manual && w.length < minChars) return none;
  const position = caretPosition(text, caret);
  const ranked = rankSuggestions(index, w, position, position === "general" ? statementColumns(req, index, refs) : [], get);
  const from = caret - w.length;
  const out: Suggestion[] = ranked.map((r, i) => {
    const c = r.c;
    const isKeyword = c.source === "keywords";
    const snippet = c.snippet ? snippetText(c.snippet, req) : undefined;
    let documentation = c.documentation;
    if (c.routine) documentation = routineDocumentation(d, { name: c.routine.name });
    else if (showDocs && (c.source === "statementColumns" || c.source === "columns")) documentation = markdownText(d.comments.get(`${c.detail?.split(" · ")[1] ?? ""}.${c.label}`));
    else if (showDocs && !documentation) documentation = markdownText(d.comments.get(c.label));
    else if (documentation && c.source === "builtins") documentation = escapeMarkdown(documentation);
    return {
      label: c.label,
      description: describe(c, showDetail, d),
      insertText: snippet ?? (isKeyword ? keywordCase(c.label, w, get) : c.insertText),
      snippet: !!snippet,
      detail: c.detail,
      documentation,
      kind: kindOfCandidate(c),
      sortText: sortKey(i),
      replaceFrom: from,
    };
  });
  // SQL*Plus commands at the start of a statement
  if (sourceOn(get, "sqlplus") && /^[A-Za-z]*$/.test(line) && st.start >= caret - line.length - 0 - (st.text.length - st.text.trimStart().length) && (w !== "" || req.manual)) {
    const stmtOnLine = text.slice(st.start, caret - line.length).trim() === "";
    if (stmtOnLine) {
      let n = 0;
      for (const [label, insert, desc] of SQLPLUS_COMMANDS) {
        if (!asciiUpper(label).startsWith(asciiUpper(w))) continue;
        out.push({ label, insertText: insert, detail: `SQL*Plus · ${desc}`, kind: "keyword", sortText: `85${String(n++).padStart(3, "0")}`, replaceFrom: from });
      }
    }
  }
  // declarations of the edited text
  if (position === "general" && w !== "" && req.structure) {
    const names = new Set<string>();
    let n = 0;
    const locals: Suggestion[] = [];
    for (const decl of req.structure.declarations) {
      if (decl.scope.start > caret || (decl.scope.end >= 0 && decl.scope.end < caret)) continue;
      const source = decl.kind === "parameter" ? "parameters" : decl.kind === "cursor" ? "cursors" : decl.kind === "type" || /%ROWTYPE/i.test(decl.detail) ? "records" : "locals";
      if (!sourceOn(get, source)) continue;
      if (!asciiUpper(decl.name).startsWith(asciiUpper(w)) || names.has(asciiLower(decl.name))) continue;
      names.add(asciiLower(decl.name));
      locals.push({ label: decl.name, insertText: decl.name, detail: `${decl.kind} ${decl.detail}`.trim(), kind: "variable", sortText: `0${String(n++).padStart(4, "0")}`, replaceFrom: from });
    }
    out.unshift(...locals);
  }
  if (position === "table" && w !== "" && sourceOn(get, "schemas")) {
    const matches = d.schemas.filter((s) => asciiUpper(s).startsWith(asciiUpper(w))).slice(0, 20);
    for (const s of matches) out.push({ label: s, insertText: quoteIdentifier(s), detail: "schema", kind: "folder", sortText: "90000", replaceFrom: from });
  }
  if (d.status !== "ready" && pref<boolean>(get, "completion.keywordFallback") === true && w !== "" && position !== "none") {
    for (const k of KEYWORD_CANDIDATES)
      if (asciiUpper(k).startsWith(asciiUpper(w))) out.push({ label: k, insertText: keywordCase(k, w, get), detail: "Keyword", kind: "keyword", sortText: "95000", replaceFrom: from });
  }
  if (sourceOn(get, "snippets") || req.manual) {
    const has = new Set(out.filter((s) => s.kind === "snippet").map((s) => s.label));
    for (const s of index.snippets.length ? index.snippets : offeredSnippets(get, req.sharedSnippets ?? [])) {
      if (has.has(s.prefix)) continue;
      if (w !== "" && !s.prefix.toLowerCase().startsWith(w.toLowerCase())) continue;
      out.push({ label: s.prefix, description: showDetail ? "snippet" : undefined, insertText: snippetText(s, req), snippet: true, detail: s.name, documentation: codeBlock(s.body), kind: "snippet", sortText: "80000", replaceFrom: from });
    }
  }
  return { suggestions: out, incomplete: ranked.length >= max };
}

function snippetText(s: Snippet, req: CompletionRequest): string {
  const user = req.connection?.username || "user";
  return expandSnippet(s.body, { user, schema: currentSchema(req) || user, now: req.now ?? new Date() });
}

export { SOURCE_IDS, escapeMarkdown, isNameToken };
