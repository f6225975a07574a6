// Report parameters: which a report has, their checks and values, and the
// spreading of several values into one bind each inside IN ( … ).
import { tokenizeSql, type Token } from "../code/lexer";
import { newParameter, type Parameter, type ReportDefinition } from "./model";

export const MAX_VALUES = 1000;

/** Bind names of a text, upper-cased, each once in order of first use. */
export function bindNames(sql: string): string[] {
  const out: string[] = [];
  for (const t of tokenizeSql(sql)) {
    if (t.type !== "bindVariable") continue;
    const n = t.text.slice(1).replace(/^"|"$/g, "").toUpperCase();
    if (n && !out.includes(n)) out.push(n);
  }
  return out;
}

function sourceTexts(r: ReportDefinition): string[] {
  const one = (x: { source: string; sql: string; procedure: { args: Record<string, string> } }) =>
    x.source === "procedure" ? Object.values(x.procedure.args) : [x.sql];
  return [...one(r), ...r.datasets.flatMap(one)];
}

export const sourceBindNames = (r: ReportDefinition) => {
  const out: string[] = [];
  for (const t of sourceTexts(r)) for (const n of bindNames(t)) if (!out.includes(n)) out.push(n);
  return out;
};

/** Declared parameters in order, then a default one per undeclared bind name. */
export function reportParameters(r: ReportDefinition): Parameter[] {
  const declared = r.parameters;
  return [...declared, ...sourceBindNames(r).filter((n) => !declared.some((p) => p.name === n)).map(newParameter)];
}

export function dependencies(p: Parameter, all: Parameter[]): string[] {
  const others = (n: string) => n !== p.name && all.some((x) => x.name === n);
  if (p.source === "table") return p.parent && others(p.parent.toUpperCase()) ? [p.parent.toUpperCase()] : [];
  if (p.source === "query") return bindNames(p.query).filter(others);
  return [];
}

/** The bind names of the sources plus, transitively, what those parameters depend on. */
export function parametersInUse(r: ReportDefinition): string[] {
  const all = reportParameters(r);
  const out = sourceBindNames(r);
  for (let i = 0; i < out.length; i++) {
    const p = all.find((x) => x.name === out[i]);
    if (p) for (const d of dependencies(p, all)) if (!out.includes(d)) out.push(d);
  }
  return out;
}

/** Declared parameters used at the last run and no longer in use go, with their values. */
export function dropUnused(r: ReportDefinition, lastInUse: string[]): { def: ReportDefinition; changed: boolean } {
  const now = parametersInUse(r);
  const gone = r.parameters.filter((p) => lastInUse.includes(p.name) && !now.includes(p.name)).map((p) => p.name);
  if (!gone.length) return { def: r, changed: false };
  const params = { ...r.params };
  for (const n of gone) delete params[n];
  return { def: { ...r, parameters: r.parameters.filter((p) => !gone.includes(p.name)), params }, changed: true };
}

/** Sets a value and clears, transitively, the values of the parameters that depend on it. */
export function setParameterValue(r: ReportDefinition, name: string, value: string | string[]): ReportDefinition {
  const all = reportParameters(r);
  const params = { ...r.params, [name]: value };
  const cleared = new Set<string>([name]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (cleared.has(p.name) || !dependencies(p, all).some((d) => cleared.has(d))) continue;
      cleared.add(p.name);
      params[p.name] = p.multiple ? [] : "";
      grew = true;
    }
  }
  return { ...r, params };
}

export type RunValues = Record<string, string | string[]>;

export function runValues(r: ReportDefinition): RunValues {
  const out: RunValues = {};
  for (const p of reportParameters(r)) {
    const v = r.params[p.name];
    if (p.multiple) out[p.name] = Array.isArray(v) ? v.map(String) : typeof v === "string" && v !== "" ? [v] : [];
    else out[p.name] = Array.isArray(v) ? String(v[0] ?? "") : typeof v === "string" ? v : "";
  }
  return out;
}

const titleOf = (p: Parameter) => p.title.trim() || p.name;

/** The message that stops a run, or null. */
export function parameterProblem(r: ReportDefinition, values: RunValues): string | null {
  const all = reportParameters(r);
  const empty = all.filter((p) => {
    if (p.allowNull) return false;
    const v = values[p.name];
    return Array.isArray(v) ? v.length === 0 : !String(v ?? "").trim();
  });
  if (empty.length) return `Choose a value for ${empty.map(titleOf).join(", ")} (above the report), then run it.`;
  const many = all.find((p) => Array.isArray(values[p.name]) && (values[p.name] as string[]).length > MAX_VALUES);
  if (many) return `Choose at most ${MAX_VALUES} values of ${titleOf(many)}.`;
  return null;
}

const significant = (t: Token) => t.type !== "whitespace" && t.type !== "newline" && t.type !== "lineComment" && t.type !== "blockComment";

/**
 * The text with list values spread inside IN ( :NAME ) and the binds to send
 * (lower-case names, as the core reads them); missing values are empty.
 */
export function expandBinds(sql: string, values: RunValues): { sql: string; binds: Record<string, string> } {
  const tokens = tokenizeSql(sql);
  const used = new Set(bindNames(sql));
  const sig = tokens.map((t, i) => (significant(t) ? i : -1)).filter((i) => i >= 0);
  const binds: Record<string, string> = {};
  let out = "";
  let at = 0;
  sig.forEach((ti, si) => {
    const t = tokens[ti];
    if (t.type !== "bindVariable") return;
    const name = t.text.slice(1).replace(/^"|"$/g, "").toUpperCase();
    const v = values[name];
    if (!Array.isArray(v)) {
      binds[name.toLowerCase()] = v ?? "";
      return;
    }
    const before = tokens[sig[si - 1]], before2 = tokens[sig[si - 2]], after = tokens[sig[si + 1]];
    const inList = before?.text === "(" && before2?.type === "word" && before2.text.toUpperCase() === "IN" && after?.text === ")";
    if (!inList) {
      binds[name.toLowerCase()] = v.join(",");
      return;
    }
    const list = v.length ? v : [""];
    const names = list.map((_, k) => {
      let n = `${name}_${k + 1}`;
      while (used.has(n)) n += "_";
      used.add(n);
      return n;
    });
    names.forEach((n, k) => (binds[n.toLowerCase()] = list[k]));
    out += sql.slice(at, t.start) + names.map((n) => `:${n}`).join(", ");
    at = t.start + t.text.length;
  });
  return { sql: out + sql.slice(at), binds };
}

/** A query text without a final ";" or a final "/" line. */
export function trimQuery(sql: string): string {
  return sql.trim().replace(/\n[ \t]*\/[ \t]*$/, "").trim().replace(/;\s*$/, "").trim();
}

/** A typed name as a bind name: no leading colon, upper case, only A-Z, 0-9, _, $ and #. */
export const parameterName = (typed: string) => typed.trim().replace(/^:/, "").toUpperCase().replace(/[^A-Z0-9_$#]/g, "");

/** Renames a declared parameter, moving its value; a clash answers the message instead. */
export function renameParameter(r: ReportDefinition, from: string, typed: string): ReportDefinition | string {
  const name = parameterName(typed);
  if (!name || name === from) return r;
  if (reportParameters(r).some((x) => x.name === name)) return `Another parameter is named :${name}.`;
  const { [from]: v, ...rest } = r.params;
  const params = v === undefined ? rest : { ...rest, [name]: v };
  const parameters = r.parameters.map((x) => (x.name === from ? { ...x, name } : x.parent.toUpperCase() === from ? { ...x, parent: name } : x));
  return { ...r, parameters, params };
}
