// The test-data generator: the table's columns, a generator for each, and
// the one INSERT ... SELECT over generate_series that makes up the rows.
import { literal, qualified, quoted, schemaExpression } from "./quoting";

export interface TestColumn {
  name: string;
  /** The column's type as the server writes it (the cast target). */
  type: string;
  /** The type's catalogue name; a domain's base type. */
  baseType: string;
  nullable: boolean;
  automatic: boolean;
  unique: boolean;
  maxLength: number | null;
  scale: number | null;
  enumLabels: string[] | null;
  references: { schema: string; table: string; column: string } | null;
}

export const GENERATOR_KINDS = [
  ["skip", "Leave to the database (default)"], ["null", "NULL"], ["sequence", "Numbers 1, 2, 3… (unique)"],
  ["integer", "Whole number between"], ["decimal", "Decimal number between"],
  ["text", "Text: the column name and the row number (unique)"], ["words", "A few words"],
  ["email", "Email address (unique)"], ["firstName", "First name"], ["lastName", "Last name"], ["fullName", "Full name"],
  ["city", "City"], ["phone", "Phone number"], ["code", "Code: C00001… (unique)"], ["date", "Date in the last N days"],
  ["timestamp", "Date and time in the last N days"], ["boolean", "True or false"], ["uuid", "UUID"], ["json", "JSON object"],
  ["list", "One of these values"], ["parent", "A value of the referenced table"], ["fixed", "This SQL expression"],
] as const;
export type GeneratorKind = (typeof GENERATOR_KINDS)[number][0];

export interface Generator {
  kind: GeneratorKind;
  min: number;
  max: number;
  /** One value a line (list) or the SQL expression (fixed). */
  values: string;
  nullPercent: number;
}

export const WORDS = ["alpha", "bravo", "cedar", "delta", "ember", "falcon", "garnet", "harbor", "indigo", "juniper", "kestrel", "lumen", "maple", "nova", "orbit", "prism"];
const FIRST_NAMES = ["Ada", "Ben", "Clara", "David", "Elena", "Felix", "Grace", "Hugo", "Iris", "Jonas", "Kira", "Liam", "Maya", "Noah", "Olga", "Paul"];
const LAST_NAMES = ["Adams", "Berg", "Costa", "Dahl", "Evans", "Fischer", "Garcia", "Hansen", "Ito", "Jensen", "Kowalski", "Larsen", "Moreau", "Novak", "Olsen", "Petrov"];
const CITIES = ["Aberdeen", "Bergen", "Cork", "Dresden", "Eindhoven", "Florence", "Graz", "Lyon", "Porto", "Turku"];
export const MAX_ROWS = 1_000_000;
export const COLUMN_LIMIT = 2000;

/** The column read: one query on the table, in column order, at most 2000 rows. */
export function columnsQuery(table: string, schema?: string | null): string {
  return (
    "select a.attname, format_type(a.atttypid, a.atttypmod), coalesce(bt.typname, t.typname)," +
    " not (a.attnotnull or t.typnotnull)," +
    " a.attidentity <> '' or a.attgenerated <> '' or coalesce(pg_get_expr(d.adbin, d.adrelid), '') like 'nextval(%'," +
    " exists (select 1 from pg_constraint k where k.conrelid = c.oid and k.contype in ('p', 'u') and k.conkey = array[a.attnum])," +
    " case when t.typtype = 'd' then t.typtypmod else a.atttypmod end," +
    " (select json_agg(e.enumlabel order by e.enumsortorder) from pg_enum e where e.enumtypid = coalesce(bt.oid, t.oid))::text," +
    " (select json_build_array(rn.nspname, rc.relname, ra.attname) from pg_constraint k join pg_class rc on rc.oid = k.confrelid" +
    " join pg_namespace rn on rn.oid = rc.relnamespace join pg_attribute ra on ra.attrelid = k.confrelid and ra.attnum = k.confkey[1]" +
    " where k.conrelid = c.oid and k.contype = 'f' and k.conkey = array[a.attnum] order by k.conname limit 1)::text" +
    " from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace" +
    " join pg_type t on t.oid = a.atttypid left join pg_type bt on bt.oid = t.typbasetype and t.typtype = 'd'" +
    " left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum" +
    ` where n.nspname = ${schemaExpression(schema)} and c.relname = ${literal(table)} and a.attnum > 0 and not a.attisdropped` +
    ` order by a.attnum limit ${COLUMN_LIMIT}`
  );
}

const CHARACTER = new Set(["varchar", "bpchar"]);

/** One row of the column read. */
export function columnOfRow(row: (string | null)[]): TestColumn {
  const [name, type, base, nullable, automatic, unique, typmod, labels, ref] = row;
  const mod = Number(typmod ?? -1);
  const b = base ?? "";
  const refs = ref ? (JSON.parse(ref) as string[]) : null;
  return {
    name: name ?? "", type: type ?? "text", baseType: b, nullable: nullable === "t", automatic: automatic === "t", unique: unique === "t",
    maxLength: CHARACTER.has(b) && mod > 4 ? mod - 4 : null,
    scale: b === "numeric" && mod > 4 ? (mod - 4) & 65535 : null,
    enumLabels: labels ? (JSON.parse(labels) as string[]) : null,
    references: refs ? { schema: refs[0], table: refs[1], column: refs[2] } : null,
  };
}

const INTEGERS = new Set(["int2", "int4", "int8", "smallint", "integer", "bigint", "serial", "bigserial", "smallserial"]);
const DECIMALS = new Set(["numeric", "decimal", "float4", "float8", "real", "double precision", "float", "money"]);
const TEXTS = new Set(["text", "varchar", "character varying", "character", "char", "bpchar", "citext", "name"]);
const TIMESTAMPS = new Set(["timestamp", "timestamptz", "timestamp without time zone", "timestamp with time zone"]);

function gen(kind: GeneratorKind, over: Partial<Generator> = {}): Generator {
  return { kind, min: 0, max: 0, values: "", nullPercent: 0, ...over };
}

function byName(c: TestColumn): Generator {
  const n = c.name.toLowerCase();
  const has = (...words: string[]) => words.some((w) => n.includes(w));
  if (has("e-mail", "email")) return gen("email");
  if (has("first_name", "firstname", "given")) return gen("firstName");
  if (has("last_name", "lastname", "surname", "family")) return gen("lastName");
  if (n.endsWith("name") || has("full_name", "customer", "person", "contact")) return gen(c.unique ? "text" : "fullName");
  if (has("city", "town")) return gen("city");
  if (has("phone", "mobile", "tel")) return gen("phone");
  if (has("code", "ref", "sku", "number") || n.endsWith("no")) return gen("code");
  if (has("status", "state", "type", "kind", "category")) return gen("list", { values: "new\nactive\ndone" });
  if (has("desc", "note", "comment", "text", "body", "title")) return gen(c.unique ? "text" : "words");
  return gen("text");
}

export function defaultGenerator(c: TestColumn): Generator {
  const b = c.baseType.toLowerCase();
  if (c.automatic) return gen("skip");
  if (c.references) return gen("parent");
  if (c.enumLabels) return gen("list", { values: c.enumLabels.join("\n") });
  if (INTEGERS.has(b)) return c.unique ? gen("sequence", { min: 1 }) : gen("integer", { min: 1, max: b === "int2" || b === "smallint" ? 30000 : 1000 });
  if (DECIMALS.has(b)) return gen("decimal", { min: 0, max: 1000 });
  if (b === "bool" || b === "boolean") return gen("boolean");
  if (b === "uuid") return gen("uuid");
  if (b === "date") return gen("date", { min: 0, max: 365 });
  if (TIMESTAMPS.has(b)) return gen("timestamp", { min: 0, max: 365 });
  if (b === "json" || b === "jsonb") return gen("json");
  if (TEXTS.has(b)) return byName(c);
  return gen(c.nullable ? "null" : "skip");
}

function pick(values: string[]): string {
  const array = `array[${values.map(literal).join(", ")}]`;
  return `(${array})[1 + floor(random() * cardinality(${array}))::int]`;
}

const TEXT_KINDS = new Set<GeneratorKind>(["text", "words", "email", "firstName", "lastName", "fullName", "city", "phone", "code", "list"]);

const num = (n: number) => (Number.isFinite(n) ? String(n) : "0");

/** Whether the text is one parenthesised group, so a cast needs no more parentheses. */
function wrapped(expr: string): boolean {
  if (!expr.startsWith("(") || !expr.endsWith(")")) return false;
  let depth = 0;
  for (let i = 0; i < expr.length; i++) {
    if (expr[i] === "(") depth++;
    else if (expr[i] === ")" && --depth === 0 && i < expr.length - 1) return false;
  }
  return true;
}

/** The value expression of one column; null when the column is left to the database. */
export function valueExpression(c: TestColumn, g: Generator, parentAlias?: string): string | null {
  const min = g.min;
  const max = Math.max(g.max, g.min);
  let expr: string;
  switch (g.kind) {
    case "skip": return null;
    case "null": return "NULL";
    case "sequence": expr = `(${num(min - 1)} + g)`; break;
    case "integer": expr = `${num(min)} + floor(random() * ${num(max - min + 1)})`; break;
    case "decimal": expr = `round((${num(min)} + random() * ${num(max - min)})::numeric, ${c.scale ?? 2})`; break;
    case "text": expr = `${literal(`${c.name} `)} || g`; break;
    case "words": expr = [pick(WORDS), pick(WORDS), pick(WORDS)].join(" || ' ' || "); break;
    case "email": expr = "'user' || g || '@example.com'"; break;
    case "firstName": expr = pick(FIRST_NAMES); break;
    case "lastName": expr = pick(LAST_NAMES); break;
    case "fullName": expr = `${pick(FIRST_NAMES)} || ' ' || ${pick(LAST_NAMES)}`; break;
    case "city": expr = pick(CITIES); break;
    case "phone": expr = "'555-' || lpad((floor(random() * 10000))::int::text, 4, '0')"; break;
    case "code": expr = "'C' || lpad(g::text, 5, '0')"; break;
    case "date": expr = `current_date - floor(random() * (${num(max)} + 1))::int`; break;
    case "timestamp": expr = `now() - random() * interval '${num(max)} days'`; break;
    case "boolean": expr = "random() < 0.5"; break;
    case "uuid": expr = "md5(random()::text || g)::uuid"; break;
    case "json": expr = `json_build_object('n', g, 'word', ${pick(WORDS)})`; break;
    case "list": {
      const values = g.values.split("\n").map((v) => v.trim()).filter((v) => v !== "");
      expr = values.length ? pick(values) : "NULL";
      break;
    }
    case "parent": {
      const a = parentAlias ?? "p1";
      expr = `${a}.v[1 + floor(random() * cardinality(${a}.v))::int]`;
      break;
    }
    case "fixed": expr = g.values.trim() || "NULL"; break;
  }
  if (expr !== "NULL") {
    if (c.maxLength && TEXT_KINDS.has(g.kind)) expr = `left(${expr}, ${c.maxLength})`;
    if (g.kind !== "boolean") expr = wrapped(expr) ? `${expr}::${c.type}` : `(${expr})::${c.type}`;
  }
  const p = Math.min(100, Math.max(0, g.nullPercent || 0));
  if (c.nullable && p > 0 && expr !== "NULL") expr = `case when random() < ${p / 100} then NULL else ${expr} end`;
  return expr;
}

/** The row count as typed: clamped to 1..1,000,000; a non-number gives 1. */
export function clampRows(input: string | number): number {
  const n = typeof input === "number" ? input : Number(String(input).trim());
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX_ROWS, Math.max(1, Math.floor(n)));
}

// What each promised-unique generator writes around its row number.
const NUMBERED: Partial<Record<GeneratorKind, (c: TestColumn) => [string, string]>> = {
  sequence: () => ["", ""],
  text: (c) => [`${c.name} `, ""],
  email: () => ["user", "@example.com"],
  code: () => ["C", ""],
};

/**
 * The greatest row number a column already holds in the form its generator
 * writes, or null when it cannot hold one: a second run starts after it, so
 * unique values stay unique on a table that has rows.
 */
export function numberAlreadyThere(c: TestColumn, g: Generator): string | null {
  const form = NUMBERED[g.kind];
  if (!form) return null;
  const [before, after] = form(c);
  const v = `${quoted(c.name)}::text`;
  const lb = [...before].length, la = [...after].length;
  const middle = `substring(${v} from ${lb + 1} for length(${v}) - ${lb + la})`;
  const framed = [lb ? `left(${v}, ${lb}) = ${literal(before)}` : "", la ? `right(${v}, ${la}) = ${literal(after)}` : ""].filter(Boolean);
  const test = [...framed, `${middle} ~ '^[0-9]{1,15}$'`].join(" and ");
  const shift = g.kind === "sequence" ? g.min - 1 : 0;
  return `max(case when ${test} then ${middle}::bigint end)${shift ? ` - (${num(shift)})` : ""}`;
}

export function testDataStatement(schema: string, table: string, columns: TestColumn[], generators: Generator[], rows: number): string {
  const target = qualified(table, schema);
  const n = clampRows(rows);
  const names: string[] = [];
  const exprs: string[] = [];
  const joins: string[] = [];
  const already: string[] = [];
  columns.forEach((c, i) => {
    const g = generators[i] ?? defaultGenerator(c);
    let alias: string | undefined;
    if (g.kind === "parent" && c.references) {
      alias = `p${joins.length + 1}`;
      const r = c.references;
      joins.push(`  cross join (select array_agg(${quoted(r.column)}) as v from ${qualified(r.table, r.schema)}) ${alias}`);
    }
    const e = g.kind === "parent" && !c.references ? "NULL" : valueExpression(c, g, alias);
    // a column left to the database stays out of the list: DEFAULT cannot stand in a SELECT
    if (e === null) return;
    const there = numberAlreadyThere(c, g);
    if (there) already.push(there);
    names.push(quoted(c.name));
    exprs.push(`       ${e}`);
  });
  if (!names.length) return `INSERT INTO ${target} SELECT FROM generate_series(1, ${n}) g; -- every column left to the database`;
  const rowsFrom = already.length
    ? `  FROM (select b.n + s as g from generate_series(1, ${n}) s, (select greatest(0, ${already.join(", ")}) as n from ${target}) b) g`
    : `  FROM generate_series(1, ${n}) g`;
  return [`INSERT INTO ${target} (${names.join(", ")})`, "SELECT", exprs.join(",\n"), rowsFrom, ...joins].join("\n") + ";";
}
