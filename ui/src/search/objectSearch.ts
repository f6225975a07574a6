// Object Search: database objects by name and by the text of their source,
// part after part on the search session; a failing part is reported and the
// search goes on, a cancel keeps what was found.
import type { Connection } from "../connection/model";
import {
  appliesToContent,
  appliesToNames,
  Binds,
  exclusionsOf,
  lineExcluded,
  lineMatches,
  likeTest,
  matchAll,
  nameExcluded,
  positionsInLines,
  positionsInName,
  sqlTest,
  termsOf,
  type Exclusion,
  type Pos,
  type Term,
} from "./matching";
import { Cancelled, failureText, numberPref, type RunnerDeps, type SearchRunner } from "./runner";
import {
  FALLBACK_SYSTEM_SCHEMAS,
  limited,
  OBJECT_SOURCE,
  schemaCondition,
  SEARCHABLE_TYPES,
  SOURCE_LINES,
  SOURCE_TYPES,
  SYSTEM_SCHEMAS_SQL,
  type Scope,
} from "./sql";
import { IDLE, normalised, type Failure, type ObjectCriteria, type ObjectHit, type ObjectState, type SearchInfo, type SourceLine } from "./store";

export interface ObjectSearchDeps extends RunnerDeps {
  now(): number;
  get(): ObjectState;
  patch(p: Partial<ObjectState>): void;
  /** Another search of any mode runs. */
  busy(): boolean;
  /** The schema list's current schema for the connection, if read. */
  currentSchema(): string;
  defaultSchema(c: Connection): string;
}

interface Collected {
  owner: string;
  label: string;
  type: string;
  lines: SourceLine[];
  columns?: { name: string; num: number }[];
}

const keyOf = (owner: string, label: string, type: string) => `${owner}\u001f${label}\u001f${type}`;

const systemSchemas = new Map<string, string[]>();

/** For tests: forget the system schema lists read. */
export function forgetSystemSchemas(): void {
  systemSchemas.clear();
}

async function systemSchemaNames(deps: RunnerDeps, c: Connection): Promise<string[]> {
  const known = systemSchemas.get(c.id);
  if (known) return known;
  let names: string[];
  try {
    const batch = await deps.call<{ results: { rows: string[][] }[] }>("execute_query", { connection: c, sql: SYSTEM_SCHEMAS_SQL, maxRows: 100000 });
    names = (batch.results?.[0]?.rows ?? []).map((r) => r[0]);
  } catch {
    names = FALLBACK_SYSTEM_SCHEMAS;
  }
  systemSchemas.set(c.id, names);
  return names;
}

export async function scopeOf(deps: ObjectSearchDeps, c: Connection, chosen: string): Promise<Scope> {
  if (chosen === "*") {
    const skip = deps.pref("search.database.skipOracleSchemas", c.id) !== false;
    return { schema: null, excluded: skip ? await systemSchemaNames(deps, c) : [] };
  }
  return { schema: chosen || deps.currentSchema() || deps.defaultSchema(c) || null, excluded: [] };
}

/** The name the server compares for an exact name term: without arguments or table. */
export function ownName(label: string, type: string): string {
  if (type === "FUNCTION" || type === "PROCEDURE") return label.replace(/\(.*$/s, "");
  if (type === "TRIGGER") return label.replace(/ on .*$/s, "");
  return label;
}

const literals = (types: string[], b: Binds) => types.map((t) => b.add(t)).join(", ");

export interface Part {
  label: string;
  run(): Promise<void>;
}

export function connectionDisplayName(c: Connection): string {
  return (c.name ?? "").trim() || (c.username ?? "").trim() || "connection";
}

export function hitsOf(collected: Iterable<Collected>, terms: Term[], exclusions: Exclusion[], excludedKeys: Set<string>): { hits: ObjectHit[]; excluded: number } {
  const hits: ObjectHit[] = [];
  let excluded = 0;
  for (const o of collected) {
    const names = terms.map((t) => positionsInName(t, terms, o.label, ownName(o.label, o.type)));
    const contents = terms.map((t): Pos[] => {
      if (!appliesToContent(t.searchIn)) return [];
      if (o.columns) {
        const out: Pos[] = [];
        for (const col of o.columns) {
          if (t.exact) {
            if (t.matchCase ? col.name === t.text : col.name.toUpperCase() === t.text.toUpperCase()) out.push([col.num, 0]);
          } else {
            const hay = t.matchCase ? col.name : col.name.toUpperCase();
            const needle = t.matchCase ? t.text : t.text.toUpperCase();
            for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1)) out.push([col.num, i]);
          }
        }
        return out;
      }
      return positionsInLines(t, o.lines);
    });
    const m = matchAll(terms, names, contents);
    if (!m) continue;
    const key = keyOf(o.owner, o.label, o.type);
    if (excludedKeys.has(key) || nameExcluded(o.label, exclusions)) {
      excluded++;
      continue;
    }
    const contentTerms = m.contentTerms.map((i) => terms[i]);
    const lines = o.columns ? [] : o.lines.filter((l) => contentTerms.some((t) => lineMatches(l.text, t)));
    const hit: ObjectHit = {
      key,
      owner: o.owner,
      name: o.label,
      type: o.type,
      matchType: m.byName && m.byContent ? "Name, Content" : m.byName ? "Name" : "Content",
      lines,
    };
    if (o.columns && m.byContent) {
      const matching = o.columns.filter((col) => contentTerms.some((t) => (t.exact ? col.name.toUpperCase() === t.text.toUpperCase() : col.name.toUpperCase().includes(t.text.toUpperCase()))));
      if (matching.length) hit.detail = `${matching.length === 1 ? "Column" : "Columns"} ${matching.map((x) => x.name).join(", ")}`;
    }
    hits.push(hit);
  }
  const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  hits.sort((a, b) => cmp(a.owner, b.owner) || cmp(a.name, b.name) || cmp(a.type, b.type));
  return { hits, excluded };
}

export interface PlanContext {
  criteria: ObjectCriteria;
  scope: Scope;
  limit: number;
}

/** The parts of an object search, in order; `query` runs one on the search session. */
export function planParts(
  ctx: PlanContext,
  query: (sql: string, binds: Record<string, string>, rows: number) => Promise<string[][]>,
  out: { collected: Map<string, Collected>; excludedKeys: Set<string>; truncated: boolean; linesCollected: number; cancelled: () => boolean },
): Part[] {
  const { criteria, scope, limit } = ctx;
  const terms = termsOf(criteria);
  const exclusions = exclusionsOf(criteria);
  const types = criteria.types.length ? SEARCHABLE_TYPES.filter((t) => criteria.types.includes(t)) : SEARCHABLE_TYPES;
  const sourceTypes = SOURCE_TYPES.filter((t) => types.includes(t));
  const contentTerms = terms.filter((t) => appliesToContent(t.searchIn));
  const contentSearch = contentTerms.length > 0;
  const contentExclusions = exclusions.filter((e) => appliesToContent(e.searchIn));
  const contentOnly = terms.filter((t) => t.searchIn === "content");
  const required = contentOnly.length ? contentOnly : terms.filter((t) => t.searchIn === "both");
  const nameOnly = terms.filter((t) => t.searchIn === "name");
  const nameTerms = nameOnly.length ? nameOnly : terms.filter((t) => t.searchIn === "both");
  const namesApplying = terms.filter((t) => appliesToNames(t.searchIn));
  const collect = (owner: string, label: string, type: string): Collected => {
    const key = keyOf(owner, label, type);
    let o = out.collected.get(key);
    if (!o) {
      o = { owner, label, type, lines: [] };
      out.collected.set(key, o);
    }
    return o;
  };
  const parts: Part[] = [];

  if (contentExclusions.length && sourceTypes.length)
    parts.push({
      label: "excluded texts in stored source",
      run: async () => {
        const b = new Binds();
        const tests = contentExclusions.map((e) => sqlTest("text", { text: e.text, exact: e.match === "exact", matchCase: e.matchCase, ignoreSpaces: e.ignoreSpaces }, b)).join(" or ");
        const sql = `select distinct owner, name, type from ${SOURCE_LINES}\nwhere ${schemaCondition("owner", scope, b)} and type in (${literals(sourceTypes, b)}) and (${tests})`;
        for (const r of await query(sql, b.values, 100000)) out.excludedKeys.add(keyOf(r[0], r[1], r[2]));
      },
    });
  if (contentExclusions.length && types.includes("TABLE"))
    parts.push({
      label: "excluded texts in table columns",
      run: async () => {
        const b = new Binds();
        const tests = contentExclusions.map((e) => likeTest("a.attname", e.text, e.match, e.matchCase, b)).join(" or ");
        const sql =
          "select distinct n.nspname, c.relname from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace\n" +
          `where c.relkind in ('r', 'p', 'f') and not c.relispartition and a.attnum > 0 and not a.attisdropped and ${schemaCondition("n.nspname", scope, b)} and (${tests})`;
        for (const r of await query(sql, b.values, 100000)) out.excludedKeys.add(keyOf(r[0], r[1], "TABLE"));
      },
    });
  if (contentOnly.length === 0 && nameTerms.length)
    parts.push({
      label: "object names",
      run: async () => {
        const b = new Binds();
        const typeCondition = criteria.types.length ? `object_type in (${literals(criteria.types, b)})` : "true";
        const schema = schemaCondition("owner", scope, b);
        const tests = nameTerms.map((t) => likeTest("object_name", t.text, t.exact && namesApplying.length === 1 ? "exact" : "contains", t.matchCase, b)).join(" and ");
        const sql = `select owner, label, object_type from ${OBJECT_SOURCE}\nwhere ${schema} and ${typeCondition}\n  and ${tests}\norder by owner, label, object_type`;
        const rows = await query(limited(sql, limit + 1), b.values, limit + 1);
        if (rows.length > limit) out.truncated = true;
        for (const r of rows.slice(0, limit)) collect(r[0], r[1], r[2]);
      },
    });
  if (contentSearch && sourceTypes.length)
    parts.push({
      label: "function, procedure and trigger source",
      run: async () => {
        const budget = limit - out.linesCollected;
        if (budget <= 0) return;
        const b = new Binds();
        const schema = schemaCondition("owner", scope, b);
        const typeList = literals(sourceTypes, b);
        let sql: string;
        if (contentTerms.length === 1) {
          sql = `select owner, name, type, line, text from ${SOURCE_LINES}\nwhere ${schema} and type in (${typeList}) and ${sqlTest("text", contentTerms[0], b)}\norder by owner, name, type, line`;
        } else {
          const has = contentTerms.map((t, k) => `    max(case when ${sqlTest("text", t, b)} then 1 else 0 end) over (partition by owner, name, type) has_${k + 1}`);
          const any = contentTerms.map((t) => sqlTest("text", t, b)).join(" or ");
          const need = required.map((t) => `has_${contentTerms.indexOf(t) + 1} = 1`).join(" and ");
          sql = [
            "select owner, name, type, line, text from (",
            "  select owner, name, type, line, text,",
            has.join(",\n"),
            `  from ${SOURCE_LINES}`,
            `  where ${schema} and type in (${typeList}) and (${any})`,
            ") as lines",
            `where ${need || "true"}`,
            "order by owner, name, type, line",
          ].join("\n");
        }
        const rows = await query(limited(sql, budget + 1), b.values, budget + 1);
        if (rows.length > budget) out.truncated = true;
        for (const r of rows.slice(0, budget)) {
          collect(r[0], r[1], r[2]).lines.push({ line: Number(r[3]), text: r[4].replace(/\s+$/u, "") });
          out.linesCollected++;
        }
      },
    });
  for (const [kind, type, label] of [
    ["v", "VIEW", "view queries"],
    ["m", "MATERIALIZED VIEW", "materialized view queries"],
  ] as const) {
    if (!contentSearch || !types.includes(type)) continue;
    parts.push({
      label,
      run: async () => {
        const b = new Binds();
        const sql = `select n.nspname, c.relname, pg_get_viewdef(c.oid) from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relkind = '${kind}' and ${schemaCondition("n.nspname", scope, b)} order by 1, 2`;
        const rows = await query(sql, b.values, 100000);
        for (const r of rows) {
          if (out.cancelled()) throw new Cancelled();
          const lines = (r[2] ?? "").split(/\r?\n/).map((text, i) => ({ line: i + 1, text: text.replace(/\s+$/u, "") }));
          if (lines.some((l) => lineExcluded(l.text, contentExclusions))) {
            out.excludedKeys.add(keyOf(r[0], r[1], type));
            continue;
          }
          if (required.some((t) => !lines.some((l) => lineMatches(l.text, t)))) continue;
          const o = collect(r[0], r[1], type);
          for (const l of lines) {
            if (!contentTerms.some((t) => lineMatches(l.text, t))) continue;
            if (out.linesCollected >= limit) {
              out.truncated = true;
              break;
            }
            o.lines.push(l);
            out.linesCollected++;
          }
        }
      },
    });
  }
  if (contentSearch && types.includes("TABLE"))
    parts.push({
      label: "table columns",
      run: async () => {
        const b = new Binds();
        const schema = schemaCondition("n.nspname", scope, b);
        const tests = contentTerms.map((t) => likeTest("a.attname", t.text, t.exact ? "exact" : "contains", t.matchCase, b)).join(" or ");
        const sql =
          "select n.nspname, c.relname, a.attname, a.attnum from pg_attribute a\n" +
          "join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace\n" +
          "where c.relkind in ('r', 'p', 'f') and not c.relispartition and a.attnum > 0 and not a.attisdropped\n" +
          `  and ${schema} and (${tests})\norder by 1, 2, 4`;
        const rows = await query(limited(sql, limit + 1), b.values, limit + 1);
        if (rows.length > limit) out.truncated = true;
        for (const r of rows.slice(0, limit)) {
          const o = collect(r[0], r[1], "TABLE");
          (o.columns ??= []).push({ name: r[2], num: Number(r[3]) });
        }
      },
    });
  return parts;
}

export async function runObjectSearch(deps: ObjectSearchDeps, runner: SearchRunner, c: Connection): Promise<void> {
  const criteria = normalised(deps.get().criteria);
  if (!criteria.text || deps.busy()) return;
  runner.begin(c);
  const started = deps.now();
  const limit = Math.max(1, Math.floor(numberPref(deps.pref("search.maxResults", c.id), 1000)));
  deps.patch({ hits: [], failures: [], info: null, searched: criteria, selectedKey: null, expanded: [], progress: { ...IDLE, running: true, current: "Preparing…" } });
  const failures: Failure[] = [];
  const out = { collected: new Map<string, Collected>(), excludedKeys: new Set<string>(), truncated: false, linesCollected: 0, cancelled: () => runner.cancelFlag };
  const terms = termsOf(criteria);
  const exclusions = exclusionsOf(criteria);
  let cancelled = false;
  let excluded = 0;
  let hits: ObjectHit[] = [];
  // the hits are computed again only when a part found something: the same
  // array then keeps the results list from being drawn again
  let seen = "";
  const recompute = () => {
    let columns = 0;
    for (const o of out.collected.values()) columns += o.columns?.length ?? 0;
    const now = `${out.collected.size}|${out.linesCollected}|${out.excludedKeys.size}|${columns}`;
    if (now === seen) return;
    seen = now;
    ({ hits, excluded } = hitsOf(out.collected.values(), terms, exclusions, out.excludedKeys));
  };
  // only what changed is stored, so an unchanged list is not drawn again
  let shownHits: ObjectHit[] | null = null;
  let shownFailures = 0;
  const publish = () => {
    const p: Partial<ObjectState> = {};
    if (hits !== shownHits) p.hits = shownHits = hits;
    if (failures.length !== shownFailures) {
      p.failures = [...failures];
      shownFailures = failures.length;
    }
    if (p.hits || p.failures) deps.patch(p);
  };
  try {
    const scope = await scopeOf(deps, c, criteria.schema);
    const query = async (sql: string, binds: Record<string, string>, rows: number) => (await runner.query(c, sql, binds, rows))?.rows ?? [];
    const parts = planParts({ criteria, scope, limit }, query, out);
    for (let i = 0; i < parts.length; i++) {
      if (runner.cancelFlag) {
        cancelled = true;
        break;
      }
      const p = deps.get().progress;
      deps.patch({ progress: { ...p, running: true, done: i, total: parts.length, current: `Searching ${parts[i].label}` } });
      try {
        await parts[i].run();
      } catch (e) {
        if (e instanceof Cancelled) {
          cancelled = true;
          recompute();
          publish();
          break;
        }
        failures.push({ key: parts[i].label, target: parts[i].label, message: failureText(e) });
      }
      recompute();
      publish();
    }
  } finally {
    runner.end();
    recompute();
    const info: SearchInfo = { connectionName: connectionDisplayName(c), durationMs: deps.now() - started, cancelled: cancelled || runner.cancelFlag, truncated: out.truncated };
    if (excluded) info.message = `${excluded} excluded`;
    deps.patch({ hits, failures: [...failures], progress: IDLE, info });
  }
}
