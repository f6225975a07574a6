// The matching rules of search texts, shared by object and file search:
// texts become terms, terms become patterns, names and numbered lines are
// matched against all terms in the client, and the same conditions are
// written as SQL so that the server sends only candidates. Pure functions.
//
// Every text a user typed reaches SQL as a bind (`:T1`, …), never spliced.

export type Scope = "name" | "content" | "both";
export type TermPosition = "any" | "after" | "before";

export interface MoreText {
  text: string;
  position: TermPosition;
  exact: boolean;
  matchCase: boolean;
  searchIn?: Scope;
}

export interface ExcludeText {
  text: string;
  match: "contains" | "exact";
  matchCase: boolean;
  searchIn?: Scope;
}

/** What object and file search share of their criteria. */
export interface TextCriteria {
  text: string;
  more: MoreText[];
  exclude: ExcludeText[];
  searchIn: Scope;
  match: "contains" | "exact";
  matchCase: boolean;
  ignoreSpaces: boolean;
}

export interface Term {
  text: string;
  position: TermPosition;
  exact: boolean;
  matchCase: boolean;
  searchIn: Scope;
  ignoreSpaces: boolean;
}

export interface Exclusion {
  text: string;
  match: "contains" | "exact";
  matchCase: boolean;
  searchIn: Scope;
  ignoreSpaces: boolean;
}

/** (line, column); names use line 0. */
export type Pos = readonly [number, number];

export const appliesToNames = (s: Scope) => s === "name" || s === "both";
export const appliesToContent = (s: Scope) => s === "content" || s === "both";

export function termsOf(c: TextCriteria): Term[] {
  const all: Term[] = [
    { text: c.text, position: "any", exact: c.match === "exact", matchCase: c.matchCase, searchIn: c.searchIn, ignoreSpaces: c.ignoreSpaces },
    ...c.more.map((m) => ({
      text: m.text,
      position: m.position,
      exact: m.exact,
      matchCase: m.matchCase,
      searchIn: m.searchIn ?? c.searchIn,
      ignoreSpaces: c.ignoreSpaces,
    })),
  ];
  return all.map((t) => ({ ...t, text: t.text.trim() })).filter((t) => t.text !== "");
}

export function exclusionsOf(c: TextCriteria): Exclusion[] {
  return c.exclude
    .map((e) => ({ text: e.text.trim(), match: e.match, matchCase: e.matchCase, searchIn: e.searchIn ?? c.searchIn, ignoreSpaces: c.ignoreSpaces }))
    .filter((e) => e.text !== "");
}

// --- Characters and patterns ----------------------------------------------

const WORD = /[\p{L}\p{Nd}_$#]/u;
export const isWordChar = (ch: string) => WORD.test(ch);

/** A text with a symbol or an inner space. */
export function isLoose(text: string): boolean {
  return [...text.trim()].some((ch) => !isWordChar(ch));
}

const SPECIAL = /[\^$\\.*+?()[\]{}|/]/;
const escapeChar = (ch: string) => (SPECIAL.test(ch) ? `\\${ch}` : ch);

export interface PatternOptions {
  ignoreSpaces: boolean;
  exact: boolean;
  /** Regular expressions of the server (ASCII word class in the framing). */
  server?: boolean;
  /** Each cased letter as a class of both forms (highlighting). */
  foldCase?: boolean;
}

function charPattern(ch: string, foldCase: boolean): string {
  if (foldCase) {
    const lo = ch.toLowerCase();
    const up = ch.toUpperCase();
    if (lo !== up && [...lo].length === 1 && [...up].length === 1) return `[${lo}${up}]`;
  }
  return escapeChar(ch);
}

export function patternOf(text: string, o: PatternOptions): string {
  const t = text.trim();
  const fold = !!o.foldCase;
  let body = "";
  if (o.ignoreSpaces && isLoose(t)) {
    let prev: string | null = null;
    let spaced = false;
    for (const ch of t) {
      if (/\s/u.test(ch)) {
        spaced = true;
        continue;
      }
      if (prev !== null) {
        if (isWordChar(prev) && isWordChar(ch)) body += spaced ? "\\s+" : "";
        else body += "\\s*";
      }
      body += charPattern(ch, fold);
      prev = ch;
      spaced = false;
    }
  } else {
    body = [...t].map((ch) => charPattern(ch, fold)).join("");
  }
  if (!o.exact) return body;
  if (o.server) return `(^|[^A-Za-z0-9_$#])${body}($|[^A-Za-z0-9_$#])`;
  return `(?<![\\p{L}\\p{Nd}_$#])(?:${body})(?![\\p{L}\\p{Nd}_$#])`;
}

function termRegExp(t: { text: string; exact: boolean; matchCase: boolean; ignoreSpaces: boolean }, global = false): RegExp {
  return new RegExp(patternOf(t.text, { ignoreSpaces: t.ignoreSpaces, exact: t.exact }), `u${t.matchCase ? "" : "i"}${global ? "g" : ""}`);
}

// --- Matching in the client -------------------------------------------------

export interface NumberedLine {
  line: number;
  text: string;
}

export function lineMatches(text: string, t: { text: string; exact: boolean; matchCase: boolean; ignoreSpaces: boolean }): boolean {
  return termRegExp(t).test(text);
}

export function positionsInLines(t: Term, lines: readonly NumberedLine[]): Pos[] {
  const re = termRegExp(t, true);
  const out: Pos[] = [];
  for (const l of lines) {
    re.lastIndex = 0;
    for (let m = re.exec(l.text); m; m = re.exec(l.text)) {
      out.push([l.line, m.index]);
      if (m[0] === "") re.lastIndex++;
    }
  }
  return out;
}

/**
 * Positions of a term in a name. `wholeName` is the name the server
 * matched for an exact term (a routine without its arguments).
 */
export function positionsInName(t: Term, terms: readonly Term[], name: string, wholeName: string = name): Pos[] {
  if (!appliesToNames(t.searchIn)) return [];
  const nameTerms = terms.filter((x) => appliesToNames(x.searchIn));
  if (t.exact && nameTerms.length === 1) {
    const same = t.matchCase ? wholeName === t.text : wholeName.toUpperCase() === t.text.toUpperCase();
    return same ? [[0, 0]] : [];
  }
  const re = new RegExp([...t.text].map(escapeChar).join(""), `gu${t.matchCase ? "" : "i"}`);
  const out: Pos[] = [];
  for (let m = re.exec(name); m; m = re.exec(name)) out.push([0, m.index]);
  return out;
}

const before = (a: Pos, b: Pos) => a[0] < b[0] || (a[0] === b[0] && a[1] < b[1]);

/**
 * The position chain: each further term's positions, after the earliest or
 * before the latest kept so far, or anywhere. A term without a position
 * fails the chain, whatever its position choice.
 */
export function chainHolds(terms: readonly Term[], positions: readonly (readonly Pos[])[]): boolean {
  let kept: readonly Pos[] = [];
  for (let i = 0; i < terms.length; i++) {
    const own = positions[i] ?? [];
    if (i === 0 || terms[i].position === "any") kept = own;
    else if (terms[i].position === "after") {
      const earliest = kept.reduce((a, b) => (before(b, a) ? b : a));
      kept = own.filter((p) => before(earliest, p));
    } else {
      const latest = kept.reduce((a, b) => (before(a, b) ? b : a));
      kept = own.filter((p) => before(p, latest));
    }
    if (kept.length === 0) return false;
  }
  return terms.length > 0;
}

export interface MatchResult {
  byName: boolean;
  byContent: boolean;
  /** Indexes of the terms assigned to content in a holding assignment. */
  contentTerms: number[];
}

/** Scope assignment: "both" terms all as name terms, then all as content terms. */
export function matchAll(terms: readonly Term[], namePositions: readonly (readonly Pos[])[], linePositions: readonly (readonly Pos[])[]): MatchResult | null {
  const hasBoth = terms.some((t) => t.searchIn === "both");
  const choices: ("name" | "content")[] = hasBoth ? ["name", "content"] : ["name"];
  let byName = false;
  let byContent = false;
  const content = new Set<number>();
  for (const both of choices) {
    const scopes = terms.map((t) => (t.searchIn === "both" ? both : t.searchIn));
    const pos = scopes.map((s, i) => (s === "name" ? namePositions[i] : linePositions[i]) ?? []);
    if (!chainHolds(terms, pos)) continue;
    if (scopes.includes("name")) byName = true;
    if (scopes.includes("content")) byContent = true;
    scopes.forEach((s, i) => s === "content" && content.add(i));
  }
  if (!byName && !byContent) return null;
  return { byName, byContent, contentTerms: [...content].sort((a, b) => a - b) };
}

export function nameExcluded(name: string, exclusions: readonly Exclusion[]): boolean {
  return exclusions.some((e) => {
    if (!appliesToNames(e.searchIn)) return false;
    const n = e.matchCase ? name : name.toUpperCase();
    const x = e.matchCase ? e.text : e.text.toUpperCase();
    return e.match === "exact" ? n === x : n.includes(x);
  });
}

export function lineExcluded(text: string, exclusions: readonly Exclusion[]): boolean {
  return exclusions.some(
    (e) => appliesToContent(e.searchIn) && lineMatches(text, { text: e.text, exact: e.match === "exact", matchCase: e.matchCase, ignoreSpaces: e.ignoreSpaces }),
  );
}

// --- Highlighting -----------------------------------------------------------

export interface Highlight {
  content: RegExp | null;
  name: RegExp | null;
}

export function highlightPatterns(terms: readonly Term[]): Highlight {
  if (terms.length === 0) return { content: null, name: null };
  const sorted = [...terms].sort((a, b) => b.text.length - a.text.length);
  const make = (framed: boolean) =>
    sorted.map((t) => patternOf(t.text, { ignoreSpaces: t.ignoreSpaces, exact: framed && t.exact, foldCase: !t.matchCase })).join("|");
  return { content: new RegExp(make(true), "gu"), name: new RegExp(make(false), "gu") };
}

export interface Segment {
  text: string;
  mark: boolean;
}

export function highlightSegments(text: string, re: RegExp | null): Segment[] {
  if (!re || text === "") return [{ text, mark: false }];
  const g = new RegExp(re.source, re.flags.includes("g") ? re.flags : `${re.flags}g`);
  const out: Segment[] = [];
  let at = 0;
  for (let m = g.exec(text); m; m = g.exec(text)) {
    if (m[0] === "") {
      g.lastIndex++;
      continue;
    }
    if (m.index > at) out.push({ text: text.slice(at, m.index), mark: false });
    out.push({ text: m[0], mark: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), mark: false });
  return out;
}

// --- SQL ----------------------------------------------------------------------

/** Collects the binds of one query: every user text goes as `:T{n}`. */
export class Binds {
  readonly values: Record<string, string> = {};
  private n = 0;
  constructor(private readonly prefix = "T") {}
  add(value: string): string {
    const name = `${this.prefix}${++this.n}`;
    this.values[name] = value;
    return `:${name}`;
  }
}

function longestWordRun(text: string): string {
  let best = "";
  let run = "";
  for (const ch of text) {
    if (isWordChar(ch)) run += ch;
    else run = "";
    if ([...run].length > [...best].length) best = run;
  }
  return best;
}

/** The server-side test of a term on a column. */
export function sqlTest(column: string, t: { text: string; exact: boolean; matchCase: boolean; ignoreSpaces: boolean }, binds: Binds): string {
  const text = t.text.trim();
  const tolerant = t.ignoreSpaces && isLoose(text);
  const literal = tolerant ? longestWordRun(text) : text;
  const substring = literal === "" ? null : t.matchCase ? `strpos(${column}, ${binds.add(literal)}) > 0` : `strpos(upper(${column}), upper(${binds.add(literal)})) > 0`;
  if (!t.exact && !tolerant) return substring!;
  const re = `${column} ${t.matchCase ? "~" : "~*"} ${binds.add(patternOf(text, { ignoreSpaces: t.ignoreSpaces, exact: t.exact, server: true }))}`;
  return substring ? `${substring} and ${re}` : re;
}

export type LikeKind = "exact" | "contains" | "starts" | "ends";

export function likeEscape(text: string): string {
  return text.replace(/[\\%_]/g, (c) => `\\${c}`);
}

/** A LIKE (or equality) test of a text on a column; `E'\\'` reads the same under either standard_conforming_strings. */
export function likeTest(column: string, text: string, kind: LikeKind, matchCase: boolean, binds: Binds): string {
  const col = matchCase ? column : `upper(${column})`;
  const val = (v: string) => (matchCase ? binds.add(v) : `upper(${binds.add(v)})`);
  if (kind === "exact") return `${col} = ${val(text)}`;
  const e = likeEscape(text);
  const pattern = kind === "contains" ? `%${e}%` : kind === "starts" ? `${e}%` : `%${e}`;
  return `${col} like ${val(pattern)} escape E'\\\\'`;
}
