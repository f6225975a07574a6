// The text writers of exports and of Copy as.
import { formatDatePattern } from "../grid/display";
import { stringLiteral } from "../grid/serverSql";
import type { ExportCell, ExportTable } from "./table";

export type ExportFormat = "xlsx" | "csv" | "tsv" | "delimited" | "fixed" | "json" | "xml" | "html" | "insert" | "sqlldr" | "markdown";

export interface ExportSettings {
  format: ExportFormat;
  header: boolean;
  delimiter: string;
  quote: string;
  escape: "double" | "backslash";
  quoteAll: boolean;
  lineTerminator: string;
  nullText: string;
  /** "display", "iso" or a date pattern. */
  dateFormat: string;
  numberFormat: "raw" | "display";
  tableName: string;
  encoding: "utf8" | "utf8bom" | "ansi";
  mergeRepeated: boolean;
  friendlyHeaders: boolean;
  wrapLongText: boolean;
  wrapLength: number;
}

export const DEFAULT_SETTINGS: ExportSettings = {
  format: "csv",
  header: true,
  delimiter: ",",
  quote: '"',
  escape: "double",
  quoteAll: false,
  lineTerminator: "\r\n",
  nullText: "",
  dateFormat: "display",
  numberFormat: "raw",
  tableName: "",
  encoding: "utf8",
  mergeRepeated: false,
  friendlyHeaders: false,
  wrapLongText: false,
  wrapLength: 100,
};

export interface FormatInfo {
  id: ExportFormat;
  label: string;
  extension: string;
}

export const FORMATS: FormatInfo[] = [
  { id: "xlsx", label: "Excel workbook (XLSX)", extension: "xlsx" },
  { id: "csv", label: "CSV", extension: "csv" },
  { id: "tsv", label: "Tab separated (TSV)", extension: "tsv" },
  { id: "delimited", label: "Delimited text", extension: "txt" },
  { id: "fixed", label: "Fixed-width text", extension: "txt" },
  { id: "json", label: "JSON", extension: "json" },
  { id: "xml", label: "XML", extension: "xml" },
  { id: "html", label: "HTML", extension: "html" },
  { id: "insert", label: "SQL INSERT statements", extension: "sql" },
  { id: "sqlldr", label: "SQL*Loader (control file + data)", extension: "ctl" },
  { id: "markdown", label: "Markdown table", extension: "md" },
];

export function formatInfo(id: ExportFormat): FormatInfo {
  return FORMATS.find((f) => f.id === id) ?? FORMATS[1];
}

/** The text of a cell by the settings. */
export function cellText(t: ExportTable, col: number, cell: ExportCell, s: ExportSettings): string {
  if (cell.isNull) return s.nullText;
  const kind = t.kinds[col];
  if (kind === "date" && cell.iso) {
    if (s.dateFormat === "iso") return cell.iso;
    if (s.dateFormat !== "display") return formatDatePattern(cell.iso, s.dateFormat);
    return cell.display;
  }
  if (kind === "number") return s.numberFormat === "display" ? cell.display : cell.text;
  return cell.text;
}

type QuoteRule = Pick<ExportSettings, "delimiter" | "quote" | "escape" | "quoteAll">;

const escapeRe = (text: string) => text.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&");

/**
 * Whether a value must be quoted: it holds the delimiter, the quote or a line
 * break, or begins or ends with white space. One expression per rule, kept
 * for the last rule seen: writers test every cell with the same one.
 */
let lastRule: { delimiter: string; quote: string; re: RegExp } | null = null;
function needsQuotes(value: string, s: QuoteRule): boolean {
  if (s.delimiter === "") return true;
  if (!lastRule || lastRule.delimiter !== s.delimiter || lastRule.quote !== s.quote)
    lastRule = { delimiter: s.delimiter, quote: s.quote, re: new RegExp(`${escapeRe(s.delimiter)}|${escapeRe(s.quote)}|[\\r\\n]|^\\s|\\s$`) };
  return lastRule.re.test(value);
}

export function quoteField(value: string, s: QuoteRule, force = false): string {
  if (!s.quote) return value;
  if (!(force || s.quoteAll || needsQuotes(value, s))) return value;
  const inner = value.includes(s.quote) ? value.split(s.quote).join(s.escape === "backslash" ? "\\" + s.quote : s.quote + s.quote) : value;
  return s.quote + inner + s.quote;
}

/** The delimiter a delimited format writes with. */
export function delimiterOf(s: Pick<ExportSettings, "format" | "delimiter">): string {
  return s.format === "tsv" ? "\t" : s.format === "csv" ? s.delimiter || "," : s.delimiter;
}

/** With an empty NULL text an empty string is written "", so NULL and empty text stay apart when the file is loaded again. */
export function keepsEmpty(s: Pick<ExportSettings, "format" | "nullText">): boolean {
  return s.format !== "tsv" && s.nullText === "";
}

export const DELIMITED_FORMATS: readonly ExportFormat[] = ["csv", "tsv", "delimited"];

function delimited(t: ExportTable, s: ExportSettings): string {
  const delimiter = delimiterOf(s);
  const q = { ...s, delimiter };
  const keepEmpty = keepsEmpty(s);
  const lines: string[] = [];
  if (s.header) lines.push(t.columns.map((c) => quoteField(c, q)).join(delimiter));
  // One string per row, no array per row's cells.
  for (const row of t.rows) {
    let line = "";
    for (let c = 0; c < row.length; c++) {
      const cell = row[c];
      const v = cellText(t, c, cell, s);
      if (c > 0) line += delimiter;
      line += quoteField(v, q, keepEmpty && !cell.isNull && v === "");
    }
    lines.push(line);
  }
  return lines.length ? lines.join(s.lineTerminator) + s.lineTerminator : "";
}

export interface SqlLoaderFiles {
  data: string;
  control: string;
}

/** The data file and the control file naming it. */
export function sqlLoader(t: ExportTable, s: ExportSettings, dataFileName: string): SqlLoaderFiles {
  const delimiter = s.delimiter || ",";
  const q = { delimiter, quote: '"', escape: "double" as const, quoteAll: s.quoteAll };
  const lines = t.rows.map((row) =>
    row.map((cell, c) => {
      if (cell.isNull) return "";
      const kind = t.kinds[c];
      const v = kind === "date" && cell.iso ? cell.iso : cellText(t, c, cell, s);
      return quoteField(v, q, kind !== "number");
    }).join(delimiter));
  const data = lines.length ? lines.join(s.lineTerminator) + s.lineTerminator : "";
  const columns = t.columns.map((name, c) => {
    const base = (t.meta[c]?.baseType ?? "").toUpperCase();
    let line = "  " + sqlName(name);
    if (t.kinds[c] === "date") line += base === "DATE" ? ' DATE "YYYY-MM-DD\\"T\\"HH24:MI:SS"' : ' TIMESTAMP "YYYY-MM-DD\\"T\\"HH24:MI:SS.FF"';
    else if (base === "CLOB" || base === "NCLOB") line += " CHAR(100000000)";
    return line;
  });
  const control = [
    "-- SQL*Loader control file generated by Tazlo IDE",
    "LOAD DATA",
    "CHARACTERSET UTF8",
    `INFILE '${dataFileName}'`,
    `APPEND INTO TABLE ${s.tableName || t.tableName}`,
    `FIELDS TERMINATED BY '${delimiter}' OPTIONALLY ENCLOSED BY '"'`,
    "TRAILING NULLCOLS",
    "(",
    columns.join(",\n"),
    ")",
  ].join(s.lineTerminator) + s.lineTerminator;
  return { data, control };
}

function fixed(t: ExportTable, s: ExportSettings): string {
  const flat = (v: string) => v.replace(/[\r\n\t]/g, " ");
  const cells = t.rows.map((row) => row.map((cell, c) => flat(cellText(t, c, cell, s))));
  const len = (v: string) => [...v].length;
  const widths = t.columns.map((name, c) => Math.max(s.header ? len(name) : 0, ...cells.map((r) => len(r[c]))));
  const pad = (v: string, c: number) => {
    const gap = " ".repeat(Math.max(0, widths[c] - len(v)));
    return t.kinds[c] === "number" ? gap + v : v + gap;
  };
  const lines: string[] = [];
  if (s.header) {
    lines.push(t.columns.map((n, c) => pad(flat(n), c)).join(" "));
    lines.push(widths.map((w) => "-".repeat(w)).join(" "));
  }
  for (const r of cells) lines.push(r.map((v, c) => pad(v, c)).join(" ").replace(/ +$/, ""));
  return lines.join(s.lineTerminator) + s.lineTerminator;
}

const JSON_NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?$/;

/** Names made unique: a repeated name becomes name_2, name_3, ... */
export function uniqueNames(names: string[]): string[] {
  const used = new Set<string>();
  return names.map((n) => {
    let name = n;
    for (let k = 2; used.has(name); k++) name = `${n}_${k}`;
    used.add(name);
    return name;
  });
}

function json(t: ExportTable, s: ExportSettings): string {
  const names = uniqueNames(t.columns);
  const objects = t.rows.map((row) => {
    const o: Record<string, unknown> = {};
    row.forEach((cell, c) => {
      if (cell.isNull) o[names[c]] = null;
      else if (t.kinds[c] === "number" && JSON_NUMBER.test(cell.text) && cell.text.replace(/\D/g, "").length <= 15) o[names[c]] = Number(cell.text);
      else o[names[c]] = cellText(t, c, cell, s);
    });
    return o;
  });
  return JSON.stringify(objects, null, 2).split("\n").join(s.lineTerminator) + s.lineTerminator;
}

function xmlEscape(v: string): string {
  return v
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

export function xmlName(name: string): string {
  let n = name.replace(/[^\p{L}\p{N}_.-]/gu, "_");
  if (!/^[\p{L}_]/u.test(n) || /^xml/i.test(n)) n = "_" + n;
  return n;
}

function xml(t: ExportTable, s: ExportSettings): string {
  const names = t.columns.map(xmlName);
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>', `<ROWSET name="${xmlEscape(t.title)}">`];
  for (const row of t.rows) {
    lines.push(" <ROW>");
    row.forEach((cell, c) => {
      lines.push(cell.isNull ? `  <${names[c]}/>` : `  <${names[c]}>${xmlEscape(cellText(t, c, cell, s))}</${names[c]}>`);
    });
    lines.push(" </ROW>");
  }
  lines.push("</ROWSET>");
  return lines.join(s.lineTerminator) + s.lineTerminator;
}

export function htmlEscape(v: string): string {
  return v.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

const HTML_STYLE =
  "table{border-collapse:collapse;font:13px sans-serif}th,td{border:1px solid #ccc;padding:3px 6px}th{background:#eef2f7}td.n{text-align:right}td.null{color:#999;font-style:italic}";

function html(t: ExportTable, s: ExportSettings): string {
  const e = htmlEscape;
  const lines = [
    "<!DOCTYPE html>",
    `<html><head><meta charset="utf-8"><title>${e(t.title)}</title><style>${HTML_STYLE}</style></head><body>`,
    `<table><caption>${e(t.title)}</caption>`,
  ];
  if (s.header) lines.push("<thead><tr>" + t.columns.map((c) => `<th>${e(c)}</th>`).join("") + "</tr></thead>");
  lines.push("<tbody>");
  for (const row of t.rows) {
    const cells = row.map((cell, c) => {
      if (cell.isNull) return `<td class="null">${e(s.nullText)}</td>`;
      const cls = t.kinds[c] === "number" ? ' class="n"' : "";
      return `<td${cls}>${e(cellText(t, c, cell, s))}</td>`;
    });
    lines.push("<tr>" + cells.join("") + "</tr>");
  }
  lines.push("</tbody></table></body></html>");
  return lines.join(s.lineTerminator) + s.lineTerminator;
}

function markdown(t: ExportTable, s: ExportSettings): string {
  const cell = (v: string) => v.replace(/\|/g, "\\|").replace(/\r\n|\r|\n/g, " ");
  const lines = [
    "| " + t.columns.map(cell).join(" | ") + " |",
    "| " + t.kinds.map((k) => (k === "number" ? "---:" : "---")).join(" | ") + " |",
  ];
  for (const row of t.rows) lines.push("| " + row.map((c, i) => cell(c.isNull ? s.nullText : cellText(t, i, c, s))).join(" | ") + " |");
  return lines.join(s.lineTerminator) + s.lineTerminator;
}

// Words that cannot stand bare as a column name.
const RESERVED = new Set(
  ("all analyse analyze and any array as asc asymmetric authorization binary both case cast check collate collation column " +
    "concurrently constraint create cross current_catalog current_date current_role current_schema current_time " +
    "current_timestamp current_user default deferrable desc distinct do else end except false fetch for foreign freeze " +
    "from full grant group having ilike in initially inner intersect into is isnull join lateral leading left like limit " +
    "localtime localtimestamp natural not notnull null offset on only or order outer overlaps placing primary references " +
    "returning right select session_user similar some symmetric system_user table tablesample then to trailing true union " +
    "unique user using variadic verbose when where window with").split(" "),
);

export function sqlName(name: string): string {
  return /^[a-z_][a-z0-9_$]*$/.test(name) && !RESERVED.has(name) ? name : '"' + name.replace(/"/g, '""') + '"';
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/** A PostgreSQL literal of a cell: numbers bare, everything else quoted as the server wrote it. */
function insertValue(t: ExportTable, c: number, cell: ExportCell): string {
  if (cell.isNull) return "NULL";
  if (t.kinds[c] === "number" && DECIMAL.test(cell.text)) return cell.text;
  return stringLiteral(cell.text.replace(/\u0000/g, ""));
}

function insert(t: ExportTable, s: ExportSettings): string {
  const table = s.tableName || t.tableName;
  const cols = t.columns.map(sqlName).join(", ");
  const lines = t.rows.map((row) => `INSERT INTO ${table} (${cols}) VALUES (${row.map((cell, c) => insertValue(t, c, cell)).join(", ")});`);
  return lines.length ? lines.join(s.lineTerminator) + s.lineTerminator : "";
}

export function writeText(t: ExportTable, s: ExportSettings): string {
  switch (s.format) {
    case "csv":
    case "tsv":
    case "delimited":
      return delimited(t, s);
    case "fixed": return fixed(t, s);
    case "json": return json(t, s);
    case "xml": return xml(t, s);
    case "html": return html(t, s);
    case "markdown": return markdown(t, s);
    case "insert": return insert(t, s);
    default:
      throw new Error(`The format ${s.format} is not written as text.`);
  }
}
