// The test of one routine as data: its callable targets, the value families
// of its parameters, the generated script with its binds, the extra binds of
// an edited script and what a run's outcome records.
import { quoteIdentifier } from "../code/identifiers";
import { bindNames } from "../worksheet/script/parse";
import { sqlLiteral } from "../programUnit/sql";

export type Mode = "IN" | "OUT" | "IN OUT" | "VARIADIC";

export interface Parameter {
  name: string;
  position: number;
  mode: Mode;
  dataType: string;
  declareType: string;
  defaulted: boolean;
  complex: boolean;
  cursor: boolean;
}

export interface Target {
  member: string;
  overload: string;
  subprogramId: number;
  kind: "FUNCTION" | "PROCEDURE";
  parameters: Parameter[];
  returnType: string | null;
  returnCursor: boolean;
  signature: string;
}

export interface Value {
  value: string;
  isNull: boolean;
}

export type Values = Record<string, Value>;

export interface Generated {
  block: string;
  binds: Record<string, string>;
  outBinds: Record<string, string>;
  shape: "row" | "set" | "none";
}

export interface Owner {
  owner: string;
  name: string;
}

export const targetKey = (t: Pick<Target, "member" | "subprogramId">) => `${t.member}#${t.subprogramId}`;

const MODES: Record<string, Mode | null> = { i: "IN", o: "OUT", b: "IN OUT", v: "VARIADIC", t: null };

/** The targets from the head row and the argument rows of the catalogue reads. */
export function targetsOf(head: (string | null)[] | undefined, args: (string | null)[][]): Target[] {
  if (!head) return [];
  const defaults = Number(head[1] ?? 0) || 0;
  const result = head[2] ?? "";
  const retType = head[3] ?? "";
  const kind = head[5] === "P" ? "PROCEDURE" : "FUNCTION";
  const parameters: Parameter[] = [];
  for (const a of args) {
    const mode = MODES[a[2] ?? "i"];
    if (mode === null || mode === undefined) continue;
    const position = Number(a[0]);
    const type = a[3] ?? "";
    parameters.push({
      name: a[1] ? a[1] : `$${position}`,
      position, mode, dataType: type, declareType: type,
      defaulted: false, complex: false, cursor: type.toLowerCase() === "refcursor",
    });
  }
  const inputs = parameters.filter((p) => p.mode !== "OUT");
  inputs.slice(Math.max(0, inputs.length - defaults)).forEach((p) => (p.defaulted = defaults > 0));
  let returnType: string | null = null;
  if (kind === "FUNCTION") returnType = head[4] === "Y" && !result.startsWith("SETOF") && !result.startsWith("TABLE") ? `SETOF ${retType}` : result || retType;
  const list = parameters.map((p) => `${p.name} ${p.mode} ${p.dataType}`).join(", ");
  return [{
    member: "", overload: "0", subprogramId: 1, kind, parameters, returnType,
    returnCursor: retType.toLowerCase() === "refcursor",
    signature: returnType ? `${list} RETURNS ${returnType}` : list,
  }];
}

export type Family = "complex" | "text" | "boolean" | "date" | "timestamp" | "timestampTz" | "interval" | "raw" | "number";

const PSEUDO = new Set([
  "any", "anyelement", "anyarray", "anynonarray", "anyenum", "anyrange", "anymultirange", "record", "internal", "cstring",
  "trigger", "event_trigger", "language_handler", "fdw_handler", "table_am_handler", "index_am_handler", "tsm_handler", "void", "unknown", "refcursor",
]);
const NUMBERS = new Set(["smallint", "integer", "bigint", "numeric", "decimal", "real", "double", "money", "oid"]);

export function familyOf(type: string): Family {
  const t = type.toLowerCase().trim();
  if (PSEUDO.has(t) || t.startsWith("anycompatible")) return "complex";
  if (t.endsWith("[]")) return "text";
  if (t === "boolean") return "boolean";
  if (t === "date") return "date";
  if (t.startsWith("timestamp")) return t.includes("with time zone") ? "timestampTz" : "timestamp";
  if (t.startsWith("interval")) return "interval";
  if (t === "bytea") return "raw";
  if (NUMBERS.has(t.split(/[\s(]/)[0])) return "number";
  return "text";
}

/** Every input starts NULL, so a defaulted one is left out of the call. */
export function startValues(t: Target): Values {
  const v: Values = {};
  for (const p of t.parameters) v[p.name] = { value: "", isNull: true };
  return v;
}

const qualified = (o: Owner) => (o.owner ? `${quoteIdentifier(o.owner)}.${quoteIdentifier(o.name)}` : quoteIdentifier(o.name));

export function generate(o: Owner, t: Target, values: Values): Generated {
  const name = qualified(o);
  const named = t.parameters.every((p) => !p.name.startsWith("$"));
  const binds: Record<string, string> = {};
  const outBinds: Record<string, string> = {};
  const comments: string[] = [];
  const args: { text: string; optional: boolean }[] = [];
  t.parameters.forEach((p, i) => {
    const n = i + 1;
    const output = p.mode !== "IN" && p.mode !== "VARIADIC";
    if (output) outBinds[p.name] = p.name;
    if (p.mode === "OUT" && t.kind === "FUNCTION") return;
    const v = values[p.name] ?? { value: "", isNull: true };
    const complex = familyOf(p.declareType) === "complex" && !p.cursor;
    let text: string;
    if (p.mode === "OUT" || v.isNull || complex) {
      text = `NULL::${p.declareType}`;
      if (complex && p.mode !== "OUT") comments.push(`-- ${p.name} (${p.declareType}) cannot be typed in: it is passed as NULL; write its value into the script.`);
    } else if (v.value === "") {
      // an empty bind value reaches the server as NULL
      text = familyOf(p.declareType) === "raw" ? "decode('', 'hex')" : `''::${p.declareType}`;
    } else {
      binds[`B${n}`] = v.value;
      text = familyOf(p.declareType) === "raw" ? `decode(:B${n}, 'hex')` : `:B${n}::${p.declareType}`;
    }
    if (p.mode === "VARIADIC") text = `VARIADIC ${text}`;
    if (named) text = `${quoteIdentifier(p.name)} => ${text}`;
    args.push({ text, optional: p.defaulted && !output && v.isNull && p.mode !== "OUT" });
  });
  let kept = named ? args.filter((a) => !a.optional) : args;
  if (!named) {
    let end = kept.length;
    while (end > 0 && kept[end - 1].optional) end--;
    kept = kept.slice(0, end);
  }
  // binds of arguments left out are not sent
  const written = kept.map((a) => a.text).join("\n");
  for (const b of Object.keys(binds)) if (!new RegExp(`:${b}\\b`).test(written)) delete binds[b];
  const list = kept.length ? `(\n${kept.map((a) => `  ${a.text}`).join(",\n")}\n)` : "()";
  let statement: string;
  let shape: Generated["shape"] = "row";
  const outputs = Object.keys(outBinds).length > 0;
  if (t.kind === "PROCEDURE") {
    statement = `CALL ${name}${list}`;
    if (!outputs) shape = "none";
  } else if (t.returnType?.startsWith("SETOF") || t.returnType?.startsWith("TABLE")) {
    statement = `SELECT * FROM ${name}${list}`;
    shape = "set";
  } else if (outputs) {
    statement = `SELECT * FROM ${name}${list}`;
  } else if (t.returnType === "void") {
    statement = `SELECT ${name}${list}`;
    shape = "none";
  } else {
    statement = `SELECT ${name}${list} AS result`;
    outBinds["@result"] = "result";
  }
  const cursorNote = t.returnCursor || t.parameters.some((p) => p.cursor && p.mode !== "IN")
    ? ["-- A refcursor comes back as its name: FETCH ALL FROM it in the same transaction to read its rows."] : [];
  const head = `-- Tazlo IDE test script: ${o.owner ? `${o.owner}.` : ""}${o.name}${t.signature ? ` (${t.signature})` : ""}`;
  return { block: [head, ...comments, ...cursorNote, `${statement};`].join("\n"), binds, outBinds, shape };
}

/** Extra binds of the script: upper-cased, in order, not generated ones. */
export function extraBinds(script: string, g: Generated): string[] {
  const taken = new Set([...Object.keys(g.binds), ...Object.keys(g.outBinds)].map((n) => n.toUpperCase()));
  return bindNames(script)
    .map((n) => n.replace(/"/g, "").toUpperCase())
    .filter((n) => !/^\d+$/.test(n) && !taken.has(n))
    .filter((n, i, a) => a.indexOf(n) === i);
}

const occurs = (script: string, name: string) => new RegExp(`(^|[^:]):${name}\\b`, "i").test(script);

/** The script and binds a run sends. */
export function toRun(script: string, g: Generated, extras: string[], scriptValues: Values): { sql: string; binds: Record<string, string> } {
  const binds: Record<string, string> = {};
  for (const [k, v] of Object.entries(g.binds)) if (occurs(script, k)) binds[k] = v;
  for (const n of extras) {
    const v = scriptValues[n];
    binds[n] = !v || v.isNull ? "" : v.value;
  }
  return { sql: script, binds };
}

/** The script with the generated binds written in as literals. */
export function withValues(script: string, binds: Record<string, string>): string {
  return `${script.replace(/(^|[^:]):(B\d+)\b/g, (m, pre: string, b: string) => (b in binds ? `${pre}${sqlLiteral(binds[b])}` : m))}\n`;
}

export interface Cursor {
  columns: string[];
  rows: (string | null)[][];
  truncated: boolean;
  error?: string;
}

export interface TestResult {
  at: number;
  mode: "run" | "debug" | "profile";
  status: "success" | "failed" | "cancelled";
  durationMs: number;
  error: string | null;
  outValues: Record<string, string | null>;
  returnValue: string | null;
  cursors: Record<string, Cursor>;
  dbmsOutput: string[];
  transactionOpen: boolean;
  scriptValues: Record<string, string | null>;
}

export interface RunOutcome {
  result: { columns: string[]; rows: (string | null)[][]; nulls?: number[][]; hasNextPage?: boolean } | null;
  error: { message: string } | null;
  durationMs: number;
  dbmsOutput: string[];
  transactionOpen: boolean;
  outBinds?: Record<string, string | null>;
}

export function isCancel(error: string): boolean {
  return error.includes("canceling statement due to user request") || error.includes("57014");
}

export function record(o: RunOutcome, g: Generated, target: Target | null, extras: string[], mode: TestResult["mode"], at: number): TestResult {
  const cells: Record<string, string | null> = {};
  const cursors: Record<string, Cursor> = {};
  const r = o.result;
  const cell = (row: (string | null)[], ri: number, c: number) => (row[c] === null || r?.nulls?.[ri]?.includes(c) ? null : row[c]);
  if (r && g.shape === "set") {
    cursors["@result"] = { columns: r.columns, rows: r.rows.map((row, ri) => row.map((_, c) => cell(row, ri, c))), truncated: !!r.hasNextPage };
  } else if (r && r.rows.length) {
    r.columns.forEach((c, i) => (cells[c] = cell(r.rows[0], 0, i)));
  }
  for (const [k, v] of Object.entries(o.outBinds ?? {})) cells[k] = v;
  const look = (n: string): string | null | undefined => {
    for (const k of [n, n.toUpperCase(), n.toLowerCase()]) if (k in cells) return cells[k];
    const found = Object.keys(cells).find((k) => k.toLowerCase() === n.toLowerCase());
    return found === undefined ? undefined : cells[found];
  };
  const outValues: Record<string, string | null> = {};
  for (const [name, column] of Object.entries(g.outBinds)) if (name !== "@result") outValues[name] = look(column) ?? null;
  const scriptValues: Record<string, string | null> = {};
  for (const n of extras) scriptValues[n] = look(n) ?? null;
  const error = o.error?.message ?? null;
  const scalar = target?.kind === "FUNCTION" && "@result" in g.outBinds;
  return {
    at, mode, status: error ? (isCancel(error) ? "cancelled" : "failed") : "success",
    durationMs: o.durationMs, error, outValues, returnValue: scalar ? look("result") ?? null : null,
    cursors, dbmsOutput: o.dbmsOutput ?? [], transactionOpen: o.transactionOpen, scriptValues,
  };
}

export const KEEP_RESULTS = 20;
export const pushResult = (list: TestResult[], r: TestResult) => [r, ...list].slice(0, KEEP_RESULTS);

export const FREE_SCRIPT = [
  "-- Your test: call functions and procedures, check the results.",
  "-- A :name gets a row in Variables (the value it runs with); a column of the result with its name shows it after the run.",
  "SELECT now() AS checked_at;",
].join("\n");

/** The smallest n not taken by another blank window's "Test Script {n}". */
export function freeTitle(titles: string[]): string {
  let n = 1;
  while (titles.includes(`Test Script ${n}`)) n++;
  return `Test Script ${n}`;
}

/** What a run sends: the setup and the cleanup run on the session too, so the guard reads them with the call. */
export function guardedText(pre: string, sql: string, post: string): string {
  return [pre, sql, post].map((t) => t.trim().replace(/;$/u, "").trimEnd()).filter(Boolean).join(";\n");
}
