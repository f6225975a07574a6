// Delimited text files for the CSV import: the parser (each record with the
// file line it starts on), headings, the automatic mapping, the new table's
// names and types, the name checks and the statement that creates the table.
import { RESERVED_WORDS } from "../code/keywords";

export interface Parsed {
  rows: string[][];
  /** The 1-based file line where each row's record starts. */
  lines: number[];
}

/** Parses delimited text; the quote is always the double quote. */
export function parseCsv(input: string, delimiter = ","): Parsed {
  const text = input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
  const rows: string[][] = [];
  const lines: number[] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  let line = 1;
  let start = 1;
  const endRow = () => {
    row.push(field);
    field = "";
    if (!(row.length === 1 && row[0] === "")) {
      rows.push(row);
      lines.push(start);
    }
    row = [];
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else {
        if (c === "\n") line++;
        field += c;
      }
      continue;
    }
    if (c === '"') quoted = true;
    else if (c === delimiter) {
      row.push(field);
      field = "";
    } else if (c === "\r") {
      // dropped outside quotes
    } else if (c === "\n") {
      endRow();
      line++;
      start = line;
    } else field += c;
  }
  if (field !== "" || row.length) endRow();
  return { rows, lines };
}

/** The column headings and the data rows (with their file lines). */
export function headingsOf(p: Parsed, header: boolean): { headings: string[]; data: string[][]; lines: number[] } {
  const first = p.rows[0] ?? [];
  if (header)
    return {
      headings: first.map((h, i) => h.trim() || `Column ${i + 1}`),
      data: p.rows.slice(1),
      lines: p.lines.slice(1),
    };
  return { headings: first.map((_, i) => `Column ${i + 1}`), data: p.rows, lines: p.lines };
}

function normal(name: string): string {
  return name.trim().toUpperCase().replace(/[\s\-.]+/g, "_").replace(/^"/, "").replace(/"$/, "");
}

/** The table column of each file column, or null. */
export function autoMapping(headings: string[], columns: string[], header: boolean): (string | null)[] {
  if (!header) return headings.map((_, i) => columns[i] ?? null);
  const byName = new Map(columns.map((c) => [normal(c), c] as const));
  return headings.map((h) => byName.get(normal(h)) ?? null);
}

export const MAX_NAME = 63;

function reserved(name: string): boolean {
  return RESERVED_WORDS.has(name.toUpperCase());
}

/** One heading as a plain lower-case name. */
export function nameOf(heading: string, position: number, fallback = `column_${position}`): string {
  let n = heading.trim().toLowerCase().replace(/[^a-z0-9_$]+/g, "_").replace(/_+/g, "_").replace(/^_+|_+$/g, "");
  if (!n) n = fallback;
  if (!/^[a-z_]/.test(n)) n = `c_${n}`;
  n = n.slice(0, MAX_NAME).replace(/_+$/, "");
  if (reserved(n)) n = `${n.slice(0, MAX_NAME - 1)}_`;
  return n;
}

/** Names for the headings, repeated ones numbered in order. */
export function columnNames(headings: string[]): string[] {
  const seen = new Set<string>();
  return headings.map((h, i) => {
    let n = nameOf(h, i + 1);
    for (let k = 2; seen.has(n); k++) n = `${nameOf(h, i + 1).slice(0, MAX_NAME - String(k).length - 1)}_${k}`;
    seen.add(n);
    return n;
  });
}

export function tableNameOf(path: string): string {
  const base = path.split(/[\\/]/).pop() ?? path;
  const dot = base.lastIndexOf(".");
  return nameOf(dot >= 0 ? base.slice(0, dot) : base, 1, "imported_data");
}

/** The pattern of a server date format, or null when it cannot be read. */
export function datePattern(format: string): { re: RegExp; time: boolean } | null {
  const f = format.trim();
  if (!f) return null;
  let src = "";
  let time = false;
  const esc = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const tokens: [RegExp, string, boolean][] = [
    [/^(SYYYY|YYYY|RRRR)/i, "\\d{4}", false],
    [/^(YY|RR)/i, "\\d{2}", false],
    [/^MONTH/i, "[A-Za-z]+", false],
    [/^MON/i, "[A-Za-z]{3}", false],
    [/^(HH24|HH12|HH)/i, "\\d{1,2}", true],
    [/^(MM|DD|MI|SS)/i, "\\d{1,2}", false],
    [/^FF[1-9]?/i, "\\d{1,9}", true],
    [/^([AP]\.M\.)/i, "[AaPp]\\.[Mm]\\.", true],
    [/^([AP]M)/i, "[AaPp][Mm]", true],
  ];
  let i = 0;
  outer: while (i < f.length) {
    const rest = f.slice(i);
    if (rest[0] === '"') {
      const end = rest.indexOf('"', 1);
      const lit = end < 0 ? rest.slice(1) : rest.slice(1, end);
      src += esc(lit);
      i += end < 0 ? rest.length : end + 1;
      continue;
    }
    for (const [re, part, isTime] of tokens) {
      const m = re.exec(rest);
      if (m) {
        src += part;
        if (isTime || /^(MI|SS)$/i.test(m[0])) time = true;
        i += m[0].length;
        continue outer;
      }
    }
    if (rest[0] === " ") {
      src += "\\s+";
      i++;
      continue;
    }
    if (/[A-Za-z]/.test(rest[0]!)) return null;
    src += esc(rest[0]!);
    i++;
  }
  return { re: new RegExp(`^${src}$`), time };
}

export type NewType = "text" | "varchar" | "bigint" | "numeric" | "date" | "timestamp";
export const NEW_TYPES: NewType[] = ["text", "varchar", "bigint", "numeric", "date", "timestamp"];

const BIGINT = /^[+-]?(0|[1-9]\d{0,17})$/;
// a lone 0 is no leading zero: 0 and 0.5 are numbers, 007 is not
const NUMERIC = /^[+-]?(((0|[1-9]\d*)(\.\d*)?([eE][+-]?\d+)?)|(\.\d+([eE][+-]?\d+)?))$/;

/** The type a column's values suggest. */
export function guessType(values: string[], dateFormat: string): NewType {
  if (!values.length) return "text";
  if (values.every((v) => BIGINT.test(v))) return "bigint";
  if (values.every((v) => NUMERIC.test(v))) return "numeric";
  const p = datePattern(dateFormat);
  if (p && values.every((v) => p.re.test(v.trim()))) return p.time ? "timestamp" : "date";
  return "text";
}

export interface ColumnDesign {
  index: number;
  include: boolean;
  name: string;
  type: NewType;
  size: number;
}

/** The new table's first design from the file. */
export function designOf(headings: string[], data: string[][], header: boolean, nullText: string, dateFormat: string): ColumnDesign[] {
  // a loop: spreading a million row lengths into Math.max overflows the stack
  let width = headings.length;
  for (const r of data) if (r.length > width) width = r.length;
  const heads = Array.from({ length: width }, (_, i) => (header ? headings[i] ?? "" : ""));
  const names = columnNames(heads);
  return names.map((name, index) => {
    const values = data.map((r) => r[index]).filter((v): v is string => v != null && v !== "" && !(nullText !== "" && v === nullText));
    return { index, include: true, name, type: guessType(values, dateFormat), size: 0 };
  });
}

export function nameProblem(name: string): string | null {
  if (!name) return "a name is required";
  if (name.length > MAX_NAME) return `at most ${MAX_NAME} characters`;
  if (!/^[a-z_][a-z0-9_$]*$/.test(name)) return "lower-case letters, digits, _ and $ only, starting with a letter or _";
  if (reserved(name)) return "a reserved word";
  return null;
}

export function designProblems(table: string, columns: ColumnDesign[], existing: string[]): string[] {
  const out: string[] = [];
  const t = nameProblem(table);
  if (t) out.push(`Table name: ${t}.`);
  else if (existing.includes(table)) out.push(`A table ${table} already exists. Choose another name, or use Import Data… on that table.`);
  const included = columns.filter((c) => c.include);
  if (!included.length) out.push("Choose at least one column.");
  const seen = new Set<string>();
  for (const c of included) {
    const p = nameProblem(c.name);
    if (p) out.push(`Column ${c.name || c.index + 1}: ${p}.`);
    else if (seen.has(c.name)) out.push(`Column ${c.name} is used more than once.`);
    seen.add(c.name);
  }
  return out;
}

export function typeText(c: ColumnDesign): string {
  if (c.type !== "varchar") return c.type;
  const size = Math.min(10485760, Math.max(1, Math.round(c.size || 1)));
  return `varchar(${size})`;
}

export function createTableSql(table: string, columns: ColumnDesign[]): string {
  const lines = columns.filter((c) => c.include).map((c) => `  ${c.name} ${typeText(c)}`);
  return `CREATE TABLE ${table} (\n${lines.join(",\n")}\n)`;
}
