// The forms of functions, procedures, types and sequences.
import type { Field, Form, Values } from "./model";
import { BASE_TYPES, codeOf, listOf, nameOf, refOf, textOf } from "./names";
import { rowType, rowTypeProblem, typeColumns } from "./relationForms";

const NAME: Field = { key: "name", caption: "Name", kind: "text", required: true };
const on = (v: string | undefined) => v === "Y";
const LANGUAGES = "select lanname from pg_language where lanispl or lanname = 'sql' order by lanname <> 'plpgsql', lanname <> 'sql', 1";

type Shape = "none" | "trigger" | "event" | "set" | "value";

/** The body a new routine starts with, in its language. */
export function bodyStub(language: string, shape: Shape, type: string): string {
  switch (language) {
    case "plpgsql":
      if (shape === "none") return "BEGIN\n  NULL;\nEND;";
      if (shape === "trigger") return "BEGIN\n  RETURN NEW;\nEND;";
      if (shape === "event") return "BEGIN\n  RAISE NOTICE 'event: %', tg_tag;\nEND;";
      if (shape === "set") return `BEGIN\n  RETURN QUERY SELECT NULL::${type} WHERE false;\nEND;`;
      return "BEGIN\n  RETURN NULL;\nEND;";
    case "sql":
      if (shape === "set") return `SELECT NULL::${type} WHERE false;`;
      if (shape === "value") return `SELECT NULL::${type};`;
      return "SELECT NULL;";
    case "plpython3u":
    case "plpythonu":
      return shape === "set" ? "return []" : shape === "value" ? "return None" : "pass";
    case "plperl":
    case "plperlu":
      return shape === "set" ? "return [];" : shape === "value" ? "return undef;" : "return;";
    case "pltcl":
    case "pltclu":
      return shape === "value" ? "return_null" : "return";
    case "plv8":
      return shape === "set" ? "return [];" : shape === "value" ? "return null;" : "return;";
    default:
      return "-- the code";
  }
}

const PARAMETERS = {
  key: "parameters",
  caption: "Parameters",
  columns: [
    { key: "name", caption: "Name", kind: "text" as const },
    { key: "mode", caption: "Direction", kind: "select" as const, options: ["IN", "OUT", "INOUT", "VARIADIC"] },
    ...typeColumns(),
    { key: "default", caption: "Default value", kind: "text" as const, enabled: (r: Values) => !r.mode || r.mode === "IN" || r.mode === "INOUT" },
  ],
  template: { name: "", mode: "IN", type: "integer" },
  check: rowTypeProblem,
};

function parameterLines(rows: Values[]): string {
  if (!rows.length) return "()";
  const lines = rows.map((r) => {
    const dflt = (r.default ?? "").trim() && (!r.mode || r.mode === "IN" || r.mode === "INOUT") ? ` DEFAULT ${codeOf(r.default)}` : "";
    return `  ${r.mode || "IN"} ${nameOf(r.name)} ${rowType(r)}${dflt}`;
  });
  return `(\n${lines.join(",\n")}\n)`;
}

/** The identity arguments of the routine the form makes, for opening it afterwards. */
export function signatureOf(rows: Values[]): string {
  return rows.filter((r) => r.mode !== "OUT").map((r) => rowType(r)).join(", ");
}

function routine(kind: "FUNCTION" | "PROCEDURE"): Form {
  const fn = kind === "FUNCTION";
  const fields: Field[] = [
    NAME,
    { key: "language", caption: "Language", kind: "select", optionsQuery: LANGUAGES, options: ["plpgsql", "sql"] },
  ];
  if (fn) fields.push(
    { key: "returns", caption: "Returns", kind: "combo", options: ["void", "trigger", "event_trigger", "record", ...BASE_TYPES] },
    { key: "setof", caption: "Returns rows (SETOF: a set of that type)", kind: "check" },
    { key: "volatility", caption: "Result", kind: "select", options: ["VOLATILE", "STABLE", "IMMUTABLE"] },
    { key: "strict", caption: "Returns NULL when an argument is NULL, without running (STRICT)", kind: "check" },
  );
  fields.push(
    { key: "security", caption: "Runs with the rights of", kind: "select", options: ["INVOKER", "DEFINER"] },
    { key: "editNote", caption: "", kind: "info", note: `Create makes an empty ${kind.toLowerCase()} in the database and opens it in a Program Unit Window for editing.` },
  );
  return {
    group: fn ? "functions" : "procedures",
    caption: fn ? "Function" : "Procedure",
    fields,
    grids: [PARAMETERS],
    defaults: fn ? { language: "plpgsql", returns: "integer", volatility: "VOLATILE", security: "INVOKER" } : { language: "plpgsql", security: "INVOKER" },
    programUnit: kind,
    preview: false,
    build(v, g) {
      const lines = [`CREATE ${kind} ${nameOf(v.name)}${parameterLines(g.parameters ?? [])}`];
      const language = (v.language || "plpgsql").trim();
      const type = (v.returns || "integer").trim();
      let shape: Shape = "none";
      if (fn) {
        lines.push(`RETURNS ${on(v.setof) ? "SETOF " : ""}${type}`);
        shape = type === "void" ? "none" : type === "trigger" ? "trigger" : type === "event_trigger" ? "event" : on(v.setof) ? "set" : "value";
      }
      lines.push(`LANGUAGE ${language}`);
      if (fn && v.volatility && v.volatility !== "VOLATILE") lines.push(v.volatility);
      if (fn && on(v.strict)) lines.push("STRICT");
      if (v.security === "DEFINER") lines.push("SECURITY DEFINER");
      lines.push("AS $$", bodyStub(language, shape, type), "$$");
      return [lines.join("\n")];
    },
  };
}

export const functions = routine("FUNCTION");
export const procedures = routine("PROCEDURE");

const kindIs = (...kinds: string[]) => (v: Values) => kinds.includes(v.kind || "COMPOSITE");

export const types: Form = {
  group: "types",
  caption: "Type",
  fields: [
    NAME,
    { key: "kind", caption: "Kind", kind: "select", options: ["COMPOSITE", "ENUM", "DOMAIN", "RANGE"] },
    { key: "labels", caption: "Labels, in order", kind: "multi", required: true, visible: kindIs("ENUM") },
    { key: "base", caption: "Based on", kind: "combo", options: BASE_TYPES, required: true, visible: kindIs("DOMAIN") },
    { key: "notNull", caption: "Not null", kind: "check", visible: kindIs("DOMAIN") },
    { key: "default", caption: "Default value", kind: "text", visible: kindIs("DOMAIN") },
    { key: "check", caption: "Check (VALUE is the value)", kind: "text", visible: kindIs("DOMAIN") },
    { key: "rangeOf", caption: "Range of", kind: "select", options: ["integer", "bigint", "numeric", "date", "timestamp", "timestamptz", "time", "text"], visible: kindIs("RANGE") },
    { key: "comment", caption: "Comment", kind: "multiline" },
  ],
  grids: [{
    key: "attributes", caption: "Attributes", required: true, visible: kindIs("COMPOSITE"),
    columns: [{ key: "name", caption: "Name", kind: "text" }, ...typeColumns()],
    template: { name: "", type: "text" },
    check: rowTypeProblem,
  }],
  defaults: { kind: "COMPOSITE", rangeOf: "integer" },
  rows: { attributes: [{ name: "id", type: "bigint" }] },
  build(v, g) {
    const name = nameOf(v.name);
    const kind = v.kind || "COMPOSITE";
    let s: string;
    if (kind === "ENUM") s = `CREATE TYPE ${name} AS ENUM (${listOf(v.labels).map((l) => textOf(l.replace(/^'(.*)'$/s, "$1"))).join(", ")})`;
    else if (kind === "DOMAIN") {
      s = `CREATE DOMAIN ${name} AS ${v.base.trim()}`;
      if ((v.default ?? "").trim()) s += ` DEFAULT ${codeOf(v.default)}`;
      if (on(v.notNull)) s += " NOT NULL";
      if ((v.check ?? "").trim()) s += ` CHECK (${codeOf(v.check).replace(/^\((.*)\)$/s, "$1")})`;
    } else if (kind === "RANGE") s = `CREATE TYPE ${name} AS RANGE (SUBTYPE = ${v.rangeOf || "integer"})`;
    else s = `CREATE TYPE ${name} AS (\n${(g.attributes ?? []).map((r) => `  ${nameOf(r.name)} ${rowType(r)}`).join(",\n")}\n)`;
    const out = [s];
    if ((v.comment ?? "").trim()) out.push(`COMMENT ON ${kind === "DOMAIN" ? "DOMAIN" : "TYPE"} ${name} IS ${textOf(v.comment.trim())}`);
    return out;
  },
};

const big = (t: string) => (/^-?\d+$/.test(t) ? BigInt(t) : null);

export const sequences: Form = {
  group: "sequences",
  caption: "Sequence",
  fields: [
    NAME,
    { key: "start", caption: "First value", kind: "number", signed: true },
    { key: "increment", caption: "Step", kind: "number", signed: true },
    { key: "min", caption: "Lowest value", kind: "number", signed: true },
    { key: "max", caption: "Highest value", kind: "number", signed: true },
    { key: "cycle", caption: "Start over after the highest value", kind: "check" },
    { key: "cache", caption: "Values cached by each session", kind: "number", signed: true },
    { key: "type", caption: "Type", kind: "select", options: ["bigint", "integer", "smallint"] },
    { key: "ownedBy", caption: "Belongs to the column", kind: "text" },
  ],
  defaults: { start: "1", increment: "1", type: "bigint" },
  check(v) {
    if (big(v.increment ?? "") === 0n) return "Step cannot be 0.";
    const lo = big((v.min ?? "").trim());
    const hi = big((v.max ?? "").trim());
    if (lo !== null && hi !== null && lo >= hi) return "Lowest value must be below the highest value.";
    const cache = big((v.cache ?? "").trim());
    if (cache !== null && cache < 1n) return "Values cached must be 1 or more.";
    const owned = (v.ownedBy ?? "").trim();
    if (owned && owned.toUpperCase() !== "NONE" && !/^[^.]+(\.[^.]+){1,2}$/.test(owned)) return "Belongs to the column: write it as table.column.";
    return null;
  },
  build(v) {
    const parts = [`CREATE SEQUENCE ${nameOf(v.name)}`];
    const t = (k: string) => (v[k] ?? "").trim();
    if (v.type && v.type !== "bigint") parts.push(`AS ${v.type}`);
    if (t("start")) parts.push(`START WITH ${t("start")}`);
    if (t("increment")) parts.push(`INCREMENT BY ${t("increment")}`);
    if (t("min")) parts.push(`MINVALUE ${t("min")}`);
    if (t("max")) parts.push(`MAXVALUE ${t("max")}`);
    if (t("cache") && t("cache") !== "1") parts.push(`CACHE ${t("cache")}`);
    if (on(v.cycle)) parts.push("CYCLE");
    if (t("ownedBy")) parts.push(`OWNED BY ${t("ownedBy").toUpperCase() === "NONE" ? "NONE" : refOf(t("ownedBy"))}`);
    return [parts.join(" ")];
  },
};
