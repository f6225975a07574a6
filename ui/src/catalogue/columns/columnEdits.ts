// The column editor of a table: how its columns are read, and the ALTER
// statements that turn the loaded columns into the edited ones.
import { literal, quoted, schemaExpression } from "../quoting";

export type Generation = "never" | "always" | "byDefault";

export interface IdentityOptions {
  generation: Generation;
  start: string;
  increment: string;
  min: string;
  max: string;
  cycle: boolean;
  cache: string;
}

export interface ColumnDraft {
  name: string;
  type: string;
  nullable: boolean;
  /** A stored generated column: `expr` is its expression. */
  generated: boolean;
  /** The default, or the expression of a generated column. */
  expr: string;
  identity: IdentityOptions;
  comment: string;
}

export const NO_IDENTITY: IdentityOptions = { generation: "never", start: "1", increment: "1", min: "", max: "", cycle: false, cache: "1" };
export const GENERATION_CAPTIONS: Record<Generation, string> = { never: "Never", always: "Always", byDefault: "By default" };

export const TYPE_SUGGESTIONS = [
  "varchar(50)", "text", "char(1)", "smallint", "integer", "bigint", "numeric(10,2)", "real", "double precision", "boolean",
  "date", "timestamp", "timestamptz", "time", "interval", "uuid", "json", "jsonb", "bytea", "inet", "text[]", "integer[]",
];

/** The columns of a table with their identity sequences, in order. */
export function columnEditorQuery(schema: string | null | undefined, table: string): string {
  return (
    "select a.attname as column_name, format_type(a.atttypid, a.atttypmod) as data_type, " +
    "case when a.attnotnull then 'N' else 'Y' end as nullable, case when a.attgenerated = 's' then 'YES' else 'NO' end as generated, " +
    "case when a.attidentity <> '' then 'YES' else 'NO' end as is_identity, case a.attidentity when 'a' then 'ALWAYS' when 'd' then 'BY DEFAULT' end as generation, " +
    "format_type(s.seqtypid, null) as sequence_type, s.seqstart as start_value, s.seqincrement as increment_by, s.seqmin as min_value, s.seqmax as max_value, s.seqcache as cache_size, " +
    "case when s.seqcycle then 'Y' else 'N' end as cycle, col_description(a.attrelid, a.attnum) as comments, pg_get_expr(d.adbin, d.adrelid) as data_default " +
    "from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace " +
    "left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum " +
    "left join pg_sequence s on a.attidentity <> '' and s.seqrelid = pg_get_serial_sequence(quote_ident(n.nspname) || '.' || quote_ident(c.relname), a.attname)::regclass " +
    `where n.nspname = ${schemaExpression(schema)} and c.relname = ${literal(table)} and a.attnum > 0 and not a.attisdropped order by a.attnum`
  );
}

const TYPE_MIN: Record<string, string> = { smallint: "-32768", integer: "-2147483648", bigint: "-9223372036854775808" };
const TYPE_MAX: Record<string, string> = { smallint: "32767", integer: "2147483647", bigint: "9223372036854775807" };

/** One row of the column query as a draft; a bound equal to its type's default reads as empty. */
export function columnOfRow(r: (string | null)[]): ColumnDraft {
  const v = (i: number) => (r[i] == null || r[i] === "NULL" ? "" : String(r[i]));
  const identity = v(4) === "YES";
  let options = NO_IDENTITY;
  if (identity) {
    const type = v(6) || "integer";
    const descending = Number(v(8)) < 0;
    const min = v(9);
    const max = v(10);
    options = {
      generation: v(5) === "ALWAYS" ? "always" : "byDefault",
      start: v(7) || "1", increment: v(8) || "1",
      min: (descending ? min === TYPE_MIN[type] : min === "1") ? "" : min,
      max: (descending ? max === "-1" : max === TYPE_MAX[type]) ? "" : max,
      cycle: v(12) === "Y", cache: v(11) || "1",
    };
  }
  return {
    name: v(0), type: v(1), nullable: v(2) === "Y", generated: v(3) === "YES", identity: options,
    comment: v(13), expr: identity ? "" : v(14),
  };
}

export const emptyColumn = (): ColumnDraft => ({ name: "", type: "", nullable: true, generated: false, expr: "", identity: { ...NO_IDENTITY }, comment: "" });

const KIND_WORDS: Record<Exclude<Generation, "never">, string> = { always: "ALWAYS", byDefault: "BY DEFAULT" };

/** The options of a new identity: START, INCREMENT, MINVALUE and MAXVALUE when given, CYCLE, CACHE. */
export function identityOptions(o: IdentityOptions): string {
  const parts: string[] = [];
  if (o.start.trim()) parts.push(`START WITH ${o.start.trim()}`);
  if (o.increment.trim()) parts.push(`INCREMENT BY ${o.increment.trim()}`);
  if (o.min.trim()) parts.push(`MINVALUE ${o.min.trim()}`);
  if (o.max.trim()) parts.push(`MAXVALUE ${o.max.trim()}`);
  parts.push(o.cycle ? "CYCLE" : "NO CYCLE");
  if (o.cache.trim()) parts.push(`CACHE ${o.cache.trim()}`);
  return parts.join(" ");
}

/** The clauses that move an identity from one set of options to another. */
function identityChanges(a: IdentityOptions, b: IdentityOptions): string[] {
  const out: string[] = [];
  const same = (x: string, y: string) => x.trim() === y.trim();
  if (a.generation !== b.generation) out.push(`SET GENERATED ${KIND_WORDS[b.generation as "always"]}`);
  if (!same(a.increment, b.increment)) out.push(`SET INCREMENT BY ${b.increment.trim()}`);
  if (!same(a.min, b.min)) out.push(b.min.trim() ? `SET MINVALUE ${b.min.trim()}` : "SET NO MINVALUE");
  if (!same(a.max, b.max)) out.push(b.max.trim() ? `SET MAXVALUE ${b.max.trim()}` : "SET NO MAXVALUE");
  if (a.cycle !== b.cycle) out.push(b.cycle ? "SET CYCLE" : "SET NO CYCLE");
  if (!same(a.cache, b.cache)) out.push(`SET CACHE ${b.cache.trim()}`);
  if (!same(a.start, b.start)) out.push(`SET START WITH ${b.start.trim()} RESTART WITH ${b.start.trim()}`);
  return out;
}

const label = (c: ColumnDraft, old?: ColumnDraft) => c.name.trim() || old?.name || "(new column)";

/** What keeps a column from being applied, one text each. */
export function columnProblems(c: ColumnDraft, old?: ColumnDraft): string[] {
  const out: string[] = [];
  if (!old && !c.type.trim()) out.push(`${label(c)}: choose a data type.`);
  if (c.generated && !c.expr.trim() && (!old || old.expr !== c.expr || !old.generated)) out.push(`${label(c, old)}: a generated column needs an expression.`);
  if (c.identity.generation !== "never") {
    const numbers: [keyof IdentityOptions, string][] = [["start", "Start with"], ["increment", "Increment by"], ["min", "Min value"], ["max", "Max value"], ["cache", "Cache"]];
    for (const [key, caption] of numbers) {
      const v = String(c.identity[key]).trim();
      if (v && !/^[-+]?\d+$/.test(v)) out.push(`${label(c, old)}: ${caption} must be a whole number.`);
    }
  }
  return out;
}

/** The statements of one changed column, in the order they must run. */
export function changedColumnStatements(table: string, old: ColumnDraft, c: ColumnDraft): string[] {
  const t = quoted(table);
  const newName = c.name.trim() || old.name;
  const col = quoted(newName);
  const alter = (rest: string) => `ALTER TABLE ${t} ALTER COLUMN ${col} ${rest}`;
  const out: string[] = [];
  if (newName !== old.name) out.push(`ALTER TABLE ${t} RENAME COLUMN ${quoted(old.name)} TO ${col}`);
  if (c.type.trim() && c.type.trim() !== old.type) out.push(alter(`TYPE ${c.type.trim()}`));
  let notNullDone = false;
  if (c.generated) {
    if (c.expr.trim() !== old.expr.trim()) out.push(alter(`SET EXPRESSION AS (${c.expr.trim()})`));
  } else if (JSON.stringify(c.identity) !== JSON.stringify(old.identity) && (c.identity.generation !== "never" || old.identity.generation !== "never")) {
    if (c.identity.generation === "never") out.push(alter("DROP IDENTITY"));
    else if (old.identity.generation === "never") {
      // an identity needs a column without a default that is NOT NULL
      if (old.expr.trim()) out.push(alter("DROP DEFAULT"));
      if (old.nullable) {
        out.push(alter("SET NOT NULL"));
        notNullDone = true;
      }
      out.push(alter(`ADD GENERATED ${KIND_WORDS[c.identity.generation]} AS IDENTITY (${identityOptions(c.identity)})`));
    } else {
      const clauses = identityChanges(old.identity, c.identity);
      if (clauses.length) out.push(alter(clauses.join(" ")));
    }
  } else if (c.identity.generation === "never" && c.expr.trim() !== old.expr.trim()) {
    out.push(alter(c.expr.trim() ? `SET DEFAULT ${c.expr.trim()}` : "DROP DEFAULT"));
  }
  const nullable = c.identity.generation !== "never" && !c.generated ? false : c.nullable;
  if (nullable !== old.nullable && !notNullDone) out.push(alter(nullable ? "DROP NOT NULL" : "SET NOT NULL"));
  if (c.comment !== old.comment) out.push(`COMMENT ON COLUMN ${t}.${col} IS ${c.comment.trim() ? literal(c.comment) : "NULL"}`);
  return out;
}

/** The statements of a new column: ADD COLUMN and its comment. */
export function newColumnStatements(table: string, c: ColumnDraft): string[] {
  const t = quoted(table);
  const col = quoted(c.name.trim());
  let tail = "";
  if (c.generated) tail = ` GENERATED ALWAYS AS (${c.expr.trim()}) STORED`;
  else if (c.identity.generation !== "never") tail = ` GENERATED ${KIND_WORDS[c.identity.generation]} AS IDENTITY (${identityOptions(c.identity)})`;
  else if (c.expr.trim()) tail = ` DEFAULT ${c.expr.trim()}`;
  const notNull = c.nullable || c.identity.generation !== "never" ? "" : " NOT NULL";
  const out = [`ALTER TABLE ${t} ADD COLUMN ${col} ${c.type.trim()}${tail}${notNull}`];
  if (c.comment.trim()) out.push(`COMMENT ON COLUMN ${t}.${col} IS ${literal(c.comment)}`);
  return out;
}

/** Every statement of the edited grid, or the problems that stop it. */
export function columnChanges(table: string, loaded: ColumnDraft[], edited: ColumnDraft[], added: ColumnDraft | null): { statements: string[]; problems: string[] } {
  const problems: string[] = [];
  const statements: string[] = [];
  edited.forEach((c, i) => {
    const old = loaded[i];
    if (!old) return;
    problems.push(...columnProblems(c, old));
    statements.push(...changedColumnStatements(table, old, c));
  });
  if (added && added.name.trim()) {
    problems.push(...columnProblems(added));
    if (!problems.length) statements.push(...newColumnStatements(table, added));
  }
  return problems.length ? { statements: [], problems } : { statements, problems };
}

export const dropColumnStatement = (table: string, name: string) => `ALTER TABLE ${quoted(table)} DROP COLUMN ${quoted(name)};`;
