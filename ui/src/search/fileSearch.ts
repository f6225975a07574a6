// SQL File Search: the SQL files of a folder by name or text, with the
// matching rules of the object search, without a database connection.
// first: the store builds a blank state from it
import { IDLE, type Failure, type Progress, type SearchInfo } from "./progress";
import {
  appliesToContent,
  appliesToNames,
  exclusionsOf,
  lineExcluded,
  lineMatches,
  matchAll,
  nameExcluded,
  positionsInLines,
  positionsInName,
  termsOf,
  type NumberedLine,
  type TextCriteria,
} from "./matching";

export interface FileCriteria extends TextCriteria {
  folder: string;
  subfolders: boolean;
}

export interface FileHit {
  key: string;
  path: string;
  name: string;
  folder: string;
  matchType: "Name" | "Content" | "Name, Content";
  lines: NumberedLine[];
  modifiedMs: number;
}

export interface FileState {
  criteria: FileCriteria;
  hits: FileHit[];
  progress: Progress;
  searched: FileCriteria | null;
  info: SearchInfo | null;
  failures: Failure[];
  sort: { key: "name" | "date"; descending: boolean };
  selectedKey: string | null;
}

export function blankFileState(): FileState {
  return {
    criteria: { folder: "", subfolders: true, text: "", more: [], exclude: [], searchIn: "content", match: "contains", matchCase: false, ignoreSpaces: true },
    hits: [], progress: IDLE, searched: null, info: null, failures: [], sort: { key: "name", descending: false }, selectedKey: null,
  };
}

export const FILE_CAP = 2000;

export const trimFolder = (f: string) => f.trim().replace(/[/\\]+$/, "");

/** The name without its extension (a leading dot is not one). */
export function namePart(name: string): string {
  const i = name.lastIndexOf(".");
  return i > 0 ? name.slice(0, i) : name;
}

export function extensionsOf(sql: unknown, plsql: unknown): string[] {
  const list = [sql, plsql].flatMap((v) => (Array.isArray(v) ? v : typeof v === "string" ? v.split(/[,\s]+/) : []));
  const out: string[] = [];
  for (const e of list) {
    const x = String(e).trim().replace(/^\./, "").toLowerCase();
    if (x && !out.includes(x)) out.push(x);
  }
  return out;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function sortFiles(hits: FileHit[], sort: FileState["sort"]): FileHit[] {
  const byName = (a: FileHit, b: FileHit) => collator.compare(a.name, b.name) || collator.compare(a.folder, b.folder);
  const cmp = sort.key === "name" ? byName : (a: FileHit, b: FileHit) => a.modifiedMs - b.modifiedMs || byName(a, b);
  const list = [...hits].sort(cmp);
  const descending = sort.key === "date" ? !sort.descending : sort.descending;
  return descending ? list.reverse() : list;
}

/** Matches one file; null when it is left out. `lines` are null when no text was read. */
export function matchFile(criteria: FileCriteria, name: string, lines: NumberedLine[] | null): { matchType: FileHit["matchType"]; lines: NumberedLine[] } | null {
  const terms = termsOf(criteria);
  const exclusions = exclusionsOf(criteria);
  const part = namePart(name);
  if (nameExcluded(part, exclusions)) return null;
  if (exclusions.some((e) => appliesToNames(e.searchIn) && e.match === "contains" && (e.matchCase ? name : name.toUpperCase()).includes(e.matchCase ? e.text : e.text.toUpperCase()))) return null;
  const text = lines ?? [];
  if (text.some((l) => lineExcluded(l.text, exclusions))) return null;
  const m = matchAll(
    terms,
    terms.map((t) => positionsInName(t, terms, part, part)),
    terms.map((t) => (appliesToContent(t.searchIn) ? positionsInLines(t, text) : [])),
  );
  if (!m) return null;
  const content = m.contentTerms.map((i) => terms[i]);
  const matching = text.filter((l) => content.some((t) => lineMatches(l.text, t)));
  const matchType = m.byName && matching.length ? "Name, Content" : m.byName ? "Name" : "Content";
  return { matchType, lines: matching };
}

export interface FileDeps {
  pref(key: string): unknown;
  listFolder(directory: string, extensions: string[]): Promise<{ isDir: boolean; path: string; name: string; modifiedMs: number; openable?: boolean }[]>;
  listDirectory(directory: string, extensions: string[]): Promise<{ path: string; relativePath: string; modifiedMs: number }[]>;
  read(path: string): Promise<string>;
  now(): number;
  get(): FileState;
  patch(p: Partial<FileState>): void;
  busy(): boolean;
  cancelled(): boolean;
  begin(): void;
}

export async function runFileSearch(deps: FileDeps): Promise<void> {
  const st = deps.get();
  if (!st.criteria.text.trim() || deps.busy()) return;
  const criteria: FileCriteria = { ...st.criteria, text: st.criteria.text.trim(), more: st.criteria.more.filter((m) => m.text.trim()), exclude: st.criteria.exclude.filter((e) => e.text.trim()) };
  const started = deps.now();
  const folder = trimFolder(criteria.folder) || trimFolder(String(deps.pref("files.directory.sql") ?? ""));
  if (!folder) {
    deps.patch({
      hits: [], searched: criteria, progress: IDLE, selectedKey: null,
      failures: [{ key: "folder", target: "Folder", message: "Choose a folder, or set the SQL files folder in Preferences › Files › Default directories." }],
      info: { connectionName: "no folder", durationMs: 0, cancelled: false, truncated: false },
    });
    return;
  }
  deps.begin();
  const limit = Math.max(1, Math.floor(Number(deps.pref("search.maxResults")) || 1000));
  deps.patch({ hits: [], failures: [], info: null, searched: criteria, selectedKey: null, progress: { ...IDLE, running: true, current: `Listing ${folder}…` } });
  const failures: Failure[] = [];
  const hits: FileHit[] = [];
  let truncated = false;
  let cancelled = false;
  let files: { path: string; relativePath: string; name: string; modifiedMs: number }[] = [];
  const extensions = extensionsOf(deps.pref("files.extensions.sql") ?? ".sql", deps.pref("files.extensions.plsql") ?? [".fnc", ".prc", ".trg", ".psql", ".pgsql"]);
  try {
    if (criteria.subfolders) {
      files = (await deps.listDirectory(folder, extensions)).map((f) => ({ ...f, name: f.relativePath.split("/").pop() ?? f.relativePath }));
    } else {
      // A name that is not UTF-8 has a shown path that may be another file's: it is not searched.
      files = (await deps.listFolder(folder, extensions)).filter((f) => !f.isDir && f.openable !== false).map((f) => ({ path: f.path, relativePath: f.name, name: f.name, modifiedMs: f.modifiedMs }));
    }
  } catch (e) {
    failures.push({ key: "folder", target: folder, message: e instanceof Error ? e.message : String(e) });
  }
  if (files.length >= FILE_CAP) truncated = true;
  const terms = termsOf(criteria);
  const needText = terms.some((t) => appliesToContent(t.searchIn)) || exclusionsOf(criteria).some((e) => appliesToContent(e.searchIn));
  let found = 0;
  let shownAt = 0;
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    if (deps.cancelled()) {
      cancelled = true;
      break;
    }
    if (found >= limit) {
      truncated = true;
      break;
    }
    if (i === 0 || deps.now() - shownAt >= 120) {
      shownAt = deps.now();
      deps.patch({ hits: [...hits], failures: [...failures], progress: { ...IDLE, running: true, done: i, total: files.length, current: f.relativePath } });
    }
    let lines: NumberedLine[] | null = null;
    if (needText) {
      try {
        lines = (await deps.read(f.path)).split(/\r?\n/).map((text, k) => ({ line: k + 1, text: text.replace(/\s+$/u, "") }));
      } catch (e) {
        failures.push({ key: f.path, target: f.relativePath, message: e instanceof Error ? e.message : String(e) });
        continue;
      }
    }
    const m = matchFile(criteria, f.name, lines);
    if (!m) continue;
    let kept = m.lines;
    if (found + kept.length > limit) {
      kept = kept.slice(0, limit - found);
      truncated = true;
    }
    found += kept.length;
    const slash = f.relativePath.lastIndexOf("/");
    hits.push({ key: f.path, path: f.path, name: f.name, folder: slash > 0 ? f.relativePath.slice(0, slash) : "", matchType: m.matchType, lines: kept, modifiedMs: f.modifiedMs });
  }
  hits.sort((a, b) => (a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : collator.compare(a.name, b.name)));
  const n = files.length;
  deps.patch({
    hits, failures, progress: IDLE,
    info: { connectionName: folder, durationMs: deps.now() - started, cancelled, truncated, message: `${n} ${n === 1 ? "file" : "files"} searched` },
  });
}
