// The `--@` directive language of a SQL window: its table, the line parser,
// the checks, the scoping into blocks and the values a statement sees.

export type ValueKind = "none" | "text" | "number" | "duration" | "enum" | "fetch" | "param" | "profile";

export interface DirectiveEntry {
  name: string;
  valueKind: ValueKind;
  values?: string[];
  category: string;
  summary: string;
  syntax: string;
  deprecated?: { replacement: string };
}

export const DIRECTIVE_LANGUAGE_VERSION = 1;

const E = (name: string, valueKind: ValueKind, category: string, summary: string, syntax: string, values?: string[]): DirectiveEntry => ({
  name, valueKind, category, summary, syntax, ...(values ? { values } : {}),
});

export const DIRECTIVES: readonly DirectiveEntry[] = [
  E("tazlo", "number", "Framework", "Directive language version used by the script (currently 1).", "--@tazlo 1"),
  E("name", "text", "Identification", "A meaningful name for the statement or script, shown in messages and SQL history.", "--@name Customer audit"),
  E("description", "text", "Identification", "Descriptive text stored with the execution.", "--@description Monthly totals per region"),
  E("tag", "text", "Identification", "Comma-separated tags for searching SQL history.", "--@tag audit, monthly"),
  E("region", "text", "Structure", "Starts a foldable region (optional title).", "--@region Setup"),
  E("endregion", "none", "Structure", "Ends the region opened by the last --@region.", "--@endregion"),
  E("timeout", "duration", "Execution", "Cancel the execution if it runs longer than this (30, 30s, 5m, 1h).", "--@timeout 60s"),
  E("execute", "enum", "Execution", "Run the scoped text as one statement or as a script.", "--@execute script", ["statement", "script"]),
  E("fetch", "fetch", "Execution", "Rows to fetch: a number, or all.", "--@fetch 500"),
  E("fetch-all", "none", "Execution", "Fetch every row for all the queries of this editor, wherever it is placed; a statement's own --@fetch still wins.", "--@fetch-all"),
  E("timing", "enum", "Execution", "Report the execution time.", "--@timing on", ["on", "off"]),
  E("statistics", "enum", "Execution", "Ask for execution statistics: Tazlo IDE for PostgreSQL shows them with Explain Analyze (buffers and times of each step).", "--@statistics on", ["on", "off"]),
  E("autotrace", "enum", "Execution", "Show the executed plan with row-source statistics after running.", "--@autotrace on", ["on", "off"]),
  E("commit", "enum", "Transaction and safety", "Commit automatically after the scoped execution, or leave it to you.", "--@commit manual", ["auto", "manual"]),
  E("confirm", "text", "Transaction and safety", "Ask for confirmation before running (optional message).", "--@confirm Deletes last month's data"),
  E("readonly", "none", "Transaction and safety", "Refuse DML and DDL for the scoped content.", "--@readonly"),
  E("param", "param", "Parameters and output", "Declare an input parameter: name, type (varchar2, number, date) and optional default. Used for :name binds.", "--@param p_year number 2026"),
  E("dbms-output", "enum", "Parameters and output", "Show or hide the notices (RAISE NOTICE) of the scoped execution.", "--@dbms-output on", ["on", "off"]),
  E("output", "enum", "Parameters and output", "Where results should go: grid, script (text output) or none.", "--@output script", ["grid", "script", "none"]),
  E("format", "profile", "Parameters and output", "Formatting profile for the document or statement.", "--@format oracle"),
  { ...E("maxrows", "number", "Execution", "Deprecated: use --@fetch.", "--@maxrows 100"), deprecated: { replacement: "fetch" } },
];

export const RESERVED_DIRECTIVES = ["connection", "schema", "echo", "define", "spool", "retry", "parallel"] as const;

const BY_NAME = new Map(DIRECTIVES.map((d) => [d.name, d]));

export function directiveEntry(name: string): DirectiveEntry | undefined {
  return BY_NAME.get(name.toLowerCase());
}

/** Markdown help of an entry, for hover and completion. */
export function directiveHelp(e: DirectiveEntry): string {
  let s = `**--@${e.name}** · ${e.category}\n\n${e.summary}\n\n\`${e.syntax}\``;
  if (e.valueKind === "enum" && e.values) s += `\n\nValues: ${e.values.map((v) => `\`${v}\``).join(", ")}`;
  if (e.deprecated) s += `\n\n**Deprecated** — use \`--@${e.deprecated.replacement}\``;
  return s;
}

export interface ParsedDirective {
  name: string;
  value: string;
  line: number;
  nameColumn: number;
  valueColumn: number;
  endColumn: number;
}

export interface DirectiveProblem {
  severity: "error" | "warning" | "info";
  message: string;
  line: number;
  column: number;
  endColumn: number;
}

const LINE = /^(\s*)--@([A-Za-z][A-Za-z0-9_-]*)?(\s*)(.*?)\s*$/;

export function parseDirectives(text: string): ParsedDirective[] {
  const out: ParsedDirective[] = [];
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].replace(/\r$/, "");
    if (!line.includes("--@")) continue;
    const m = LINE.exec(line);
    if (!m) continue;
    const name = m[2] ?? "";
    // a value glued to an invalid name start ("--@1x") is still a nameless directive
    const nameColumn = m[1].length + 4;
    out.push({ name, value: m[4], line: i + 1, nameColumn, valueColumn: nameColumn + name.length + m[3].length, endColumn: line.length + 1 });
  }
  return out;
}

/** Whole seconds of a duration text ("30", "45s", "5m", "1h", "500ms"), or null. */
export function parseDuration(text: string): number | null {
  const m = /^(\d+(?:\.\d+)?|\.\d+)\s*(ms|s|m|h)?$/i.exec(text.trim());
  if (!m) return null;
  const v = Number(m[1]);
  const unit = (m[2] ?? "s").toLowerCase();
  const seconds = unit === "ms" ? v / 1000 : unit === "m" ? v * 60 : unit === "h" ? v * 3600 : v;
  return seconds > 0 ? Math.max(1, Math.round(seconds)) : null;
}

const PARAM_TYPES = ["varchar2", "number", "date", "timestamp", "char", "integer"];

export interface DirectiveParam {
  name: string;
  type: string;
  defaultValue?: string;
}

export interface DirectiveValues {
  params: DirectiveParam[];
  name?: string;
  description?: string;
  tags?: string[];
  timeoutSeconds?: number;
  execute?: "statement" | "script";
  fetch?: "all" | number;
  timing?: boolean;
  statistics?: boolean;
  autotrace?: boolean;
  dbmsOutput?: boolean;
  readonly?: boolean;
  commit?: "auto" | "manual";
  confirm?: string | true;
  output?: "grid" | "script" | "none";
  format?: string;
}

export interface DirectiveBlock {
  scope: "statement" | "document";
  statementLine?: number;
  directives: ParsedDirective[];
}

export interface DirectiveAnalysis {
  directives: ParsedDirective[];
  blocks: DirectiveBlock[];
  problems: DirectiveProblem[];
  valuesFor(statementLine: number): DirectiveValues;
  documentValues: DirectiveValues;
}

function check(d: ParsedDirective, profiles: string[], problems: DirectiveProblem[]): void {
  const at = (severity: DirectiveProblem["severity"], message: string, column = d.nameColumn): void => {
    problems.push({ severity, message, line: d.line, column, endColumn: d.endColumn });
  };
  if (d.name === "") return at("error", "Directive name missing after --@.");
  const e = directiveEntry(d.name);
  if (!e) {
    if ((RESERVED_DIRECTIVES as readonly string[]).includes(d.name.toLowerCase()))
      return at("warning", `--@${d.name} is reserved for a future Tazlo IDE version and has no effect yet.`);
    return at("error", `Unknown directive --@${d.name}. It is treated as a plain comment.`);
  }
  if (e.deprecated) at("warning", `--@${d.name} is deprecated and will be removed. Use --@${e.deprecated.replacement}.`);
  const v = d.value.trim();
  if (e.name === "tazlo" && /^\d+$/.test(v) && Number(v) > DIRECTIVE_LANGUAGE_VERSION)
    at("warning", `This script uses directive language version ${v}; Tazlo IDE supports version 1. Newer directives may be ignored.`);
  const bad = (message: string) => at("error", message, d.valueColumn);
  switch (e.valueKind) {
    case "none":
      if (v) bad(`--@${d.name} takes no value.`);
      break;
    case "text":
      if (e.name === "name" && !v) bad("--@name needs a name.");
      break;
    case "number":
      if (!/^\d+$/.test(v)) bad(`--@${d.name} expects a whole number.`);
      break;
    case "duration":
      if (parseDuration(v) === null) bad("Use a duration such as 30, 45s, 5m or 1h.");
      break;
    case "fetch":
      if (!(/^all$/i.test(v) || (/^\d+$/.test(v) && v !== "0"))) bad("Use a positive number of rows or all.");
      break;
    case "enum":
      if (!e.values!.includes(v.toLowerCase())) bad(`Expected one of: ${e.values!.join(", ")}.`);
      break;
    case "param": {
      const words = v.split(/\s+/).filter(Boolean);
      if (!words[0] || !/^[A-Za-z_][A-Za-z0-9_$#]*$/.test(words[0])) bad("Use: --@param name type [default]");
      else if (words[1] && !PARAM_TYPES.includes(words[1].toLowerCase()))
        bad(`Unknown parameter type "${words[1]}". Use ${PARAM_TYPES.join(", ")}.`);
      break;
    }
    case "profile":
      if (!profiles.includes(v.toLowerCase())) bad(`Unknown formatting profile "${v}". Available: ${profiles.join(", ")}.`);
      break;
  }
}

/** The name a directive acts as: the replacement of a deprecated one. */
function actingName(name: string): string | null {
  const e = directiveEntry(name);
  if (!e) return null;
  return e.deprecated ? e.deprecated.replacement : e.name;
}

export function applyDirective(values: DirectiveValues, d: ParsedDirective): void {
  const name = actingName(d.name);
  const v = d.value.trim();
  switch (name) {
    case "name":
    case "description":
      values[name] = v;
      break;
    case "tag":
      values.tags = v.split(",").map((t) => t.trim()).filter(Boolean);
      break;
    case "timeout": {
      const s = parseDuration(v);
      if (s === null) delete values.timeoutSeconds;
      else values.timeoutSeconds = s;
      break;
    }
    case "execute":
    case "commit":
    case "output":
    case "format":
      (values as unknown as Record<string, string>)[name] = v.toLowerCase();
      break;
    case "fetch":
      values.fetch = /^all$/i.test(v) ? "all" : Number(v);
      break;
    case "timing":
    case "statistics":
    case "autotrace":
      values[name] = v.toLowerCase() === "on";
      break;
    case "dbms-output":
      values.dbmsOutput = v.toLowerCase() === "on";
      break;
    case "confirm":
      values.confirm = v === "" ? true : v;
      break;
    case "readonly":
      values.readonly = true;
      break;
    case "param": {
      const [pname, type, ...rest] = v.split(/\s+/).filter(Boolean);
      if (!pname) break;
      const p: DirectiveParam = { name: pname.toUpperCase(), type: (type ?? "varchar2").toLowerCase() };
      if (rest.length) p.defaultValue = rest.join(" ");
      values.params = [...values.params.filter((x) => x.name !== p.name), p];
      break;
    }
  }
}

/**
 * Analyse a document: checks for every directive, and when directives are
 * enabled the blocks and the values each statement (by its start line) sees.
 */
export function analyseDirectives(text: string, statementLines: number[], profiles: string[], enabled: boolean): DirectiveAnalysis {
  const directives = parseDirectives(text);
  const problems: DirectiveProblem[] = [];
  let depth = 0;
  let lastRegion: ParsedDirective | null = null;
  for (const d of directives) {
    check(d, profiles, problems);
    const n = d.name.toLowerCase();
    if (n === "region") {
      depth++;
      lastRegion = d;
    } else if (n === "endregion") {
      if (depth === 0) problems.push({ severity: "warning", message: "--@endregion without a matching --@region.", line: d.line, column: d.nameColumn, endColumn: d.endColumn });
      else depth--;
    }
  }
  if (depth > 0 && lastRegion)
    problems.push({ severity: "warning", message: "--@region is not closed by --@endregion.", line: lastRegion.line, column: lastRegion.nameColumn, endColumn: lastRegion.endColumn });

  const blocks: DirectiveBlock[] = [];
  const empty = (): DirectiveValues => ({ params: [] });
  if (!enabled) {
    return { directives, blocks, problems, valuesFor: empty, documentValues: empty() };
  }
  const lines = text.split("\n").map((l) => l.replace(/\r$/, ""));
  const starts = new Set(statementLines);
  const scoped = directives.filter((d) => !["region", "endregion"].includes(d.name.toLowerCase()));
  const closeBlock = (run: ParsedDirective[]) => {
    const last = run[run.length - 1].line;
    let l = last + 1;
    while (l <= lines.length && /^\s*--/.test(lines[l - 1]) && !starts.has(l)) l++;
    let solid = true;
    for (let k = last + 1; k < l; k++) if (lines[k - 1].trim() === "") solid = false;
    const block: DirectiveBlock = starts.has(l) && solid ? { scope: "statement", statementLine: l, directives: run } : { scope: "document", directives: run };
    // earlier directives of the same name in a block are overridden
    for (let i = 0; i < run.length; i++) {
      const a = actingName(run[i].name);
      if (!a || a === "param") continue;
      const later = run.slice(i + 1).find((x) => actingName(x.name) === a);
      if (later) problems.push({ severity: "info", message: `--@${a} is overridden by line ${later.line}.`, line: run[i].line, column: run[i].nameColumn, endColumn: run[i].endColumn });
    }
    blocks.push(block);
  };
  let run: ParsedDirective[] = [];
  for (const d of scoped) {
    if (run.length && d.line !== run[run.length - 1].line + 1) {
      closeBlock(run);
      run = [];
    }
    run.push(d);
  }
  if (run.length) closeBlock(run);

  const fetchAll = directives.some((d) => d.name.toLowerCase() === "fetch-all" && d.value.trim() === "");
  const base = (): DirectiveValues => (fetchAll ? { params: [], fetch: "all" } : { params: [] });
  const apply = (v: DirectiveValues, b: DirectiveBlock) => {
    for (const d of b.directives) applyDirective(v, d);
  };
  const documentValues = base();
  for (const b of blocks) if (b.scope === "document") apply(documentValues, b);
  const valuesFor = (line: number): DirectiveValues => {
    const v = base();
    for (const b of blocks) if (b.scope === "document" && b.directives[0].line < line) apply(v, b);
    for (const b of blocks) if (b.scope === "statement" && b.statementLine === line) apply(v, b);
    return v;
  };
  return { directives, blocks, problems, valuesFor, documentValues };
}
