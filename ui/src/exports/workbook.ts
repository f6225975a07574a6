// Spreadsheet workbooks written as their XML parts, packed by the archive writer.
import { zip, type ZipEntry } from "./zip";

export interface CellStyle {
  fill?: string;
  color?: string;
  size?: number;
  bold?: boolean;
  wrap?: boolean;
  align?: string;
  /** A number format code, e.g. "#,##0.00" or "\"$\"#,##0". */
  numFmt?: string;
}

export type SheetCell =
  | { type: "text"; value: string; bold?: boolean; style?: CellStyle }
  | { type: "number"; value: string; bold?: boolean; style?: CellStyle }
  | { type: "date"; iso: string; withTime: boolean; style?: CellStyle };

export interface SheetMerge {
  top: number;
  col: number;
  bottom: number;
  right?: number;
}

export interface BorderRange {
  first: number;
  last: number;
  columns: number;
}

export interface WorkbookSheet {
  name: string;
  header: string[] | null;
  rows: (SheetCell | null)[][];
  widths?: number[] | null;
  maxWidth?: number;
  merges?: SheetMerge[];
  bordered?: BorderRange | BorderRange[];
  alternateRows?: boolean;
  outlineLevels?: number[];
  outlineSummaryBelow?: boolean;
  rowBreaks?: number[];
  rightToLeft?: boolean;
}

export interface WorkbookLimits {
  /** Rows of a sheet, header included. */
  rows: number;
  /** Characters of one cell. */
  cellText: number;
}

export const SHEET_LIMITS: WorkbookLimits = { rows: 1048576, cellText: 32767 };

export class WorkbookLimitError extends Error {}

const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const BAND = "FFF2F5FA";

export function xmlText(v: string): string {
  return v
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** 0 → A, 25 → Z, 26 → AA. */
export function columnLetters(index: number): string {
  let n = index + 1;
  let s = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

/** Sheet names made acceptable and unique, in order. */
export function sheetNames(wanted: string[]): string[] {
  const used = new Set<string>();
  return wanted.map((w, i) => {
    let name = w.replace(/[[\]:*?/\\]/g, "_").replace(/^'+|'+$/g, "").trim();
    if (!name) name = `Result ${i + 1}`;
    if (name.toLowerCase() === "history") name = "History_";
    name = [...name].slice(0, 31).join("");
    let chosen = name;
    for (let k = 2; used.has(chosen.toLowerCase()); k++) {
      const tail = ` (${k})`;
      chosen = [...name].slice(0, 31 - tail.length).join("").trimEnd() + tail;
    }
    used.add(chosen.toLowerCase());
    return chosen;
  });
}

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function isSheetNumber(value: string): boolean {
  if (!NUMBER.test(value)) return false;
  const digits = value.replace(/^[+-]/, "").replace(/^0+/, "").replace(".", "").replace(/0+$/, "");
  return digits.length <= 15;
}

const EPOCH = Date.UTC(1899, 11, 30);
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?)?/;

/** Days from 1899-12-30, the clock time taken as UTC; null when the text does not begin with a date. */
export function dateSerial(iso: string): number | null {
  const m = ISO_DATE.exec(iso);
  if (!m) return null;
  const ms = m[7] ? Math.round(Number(m[7]) * 1000) : 0;
  const at = Date.UTC(+m[1], +m[2] - 1, +m[3], +(m[4] ?? 0), +(m[5] ?? 0), +(m[6] ?? 0), ms);
  if (Number.isNaN(at)) return null;
  const days = (at - EPOCH) / 86400000;
  return Math.round(days * 86400000) / 86400000;
}

/** Cell formats: ids 0-15 fixed (base × band × border), registered ones from 16. */
export class StyleTable {
  private fonts: string[] = [];
  private fontIds = new Map<string, number>();
  private fills: string[] = [];
  private fillIds = new Map<string, number>();
  private xfs: string[] = [];
  private xfIds = new Map<string, number>();
  private numFmts: string[] = [];
  private numFmtIds = new Map<string, number>();

  private numFmtId(code: string): number {
    let id = this.numFmtIds.get(code);
    if (id === undefined) {
      id = 166 + this.numFmts.length;
      this.numFmts.push(`<numFmt numFmtId="${id}" formatCode="${xmlText(code)}"/>`);
      this.numFmtIds.set(code, id);
    }
    return id;
  }

  static fixedId(base: number, band: boolean, border: boolean): number {
    return base + 4 * (band ? 1 : 0) + 8 * (border ? 1 : 0);
  }

  /** The format id of a cell: fixed unless its style asks for more. */
  id(base: number, band: boolean, border: boolean, style?: CellStyle): number {
    const custom = style && (style.fill || style.color || style.size || style.bold || style.wrap || style.numFmt || (style.align && style.align !== "center"));
    if (!custom) return StyleTable.fixedId(base, band, border);
    const bold = !!style.bold || base === 1;
    const color = style.color ? hex(style.color) : "";
    const size = style.size ?? 11;
    const fontKey = `${bold}|${color}|${size}`;
    let font = this.fontIds.get(fontKey);
    if (font === undefined) {
      font = 2 + this.fonts.length;
      this.fonts.push(`<font>${bold ? "<b/>" : ""}<sz val="${size}"/>${color ? `<color rgb="${color}"/>` : ""}<name val="Calibri"/></font>`);
      this.fontIds.set(fontKey, font);
    }
    let fill = 0;
    if (style.fill) {
      const rgb = hex(style.fill);
      let f = this.fillIds.get(rgb);
      if (f === undefined) {
        f = 3 + this.fills.length;
        this.fills.push(solidFill(rgb));
        this.fillIds.set(rgb, f);
      }
      fill = f;
    } else if (band) fill = 2;
    const align = style.align || "center";
    // a number format of its own applies to plain cells only, not to dates
    const numFmt = style.numFmt && base < 2 ? this.numFmtId(style.numFmt) : NUM_FMT[base];
    const key = `${font}|${fill}|${border}|${numFmt}|${align}|${!!style.wrap}`;
    let id = this.xfIds.get(key);
    if (id === undefined) {
      id = 16 + this.xfs.length;
      this.xfs.push(xf(numFmt, font, fill, border ? 1 : 0, align, !!style.wrap));
      this.xfIds.set(key, id);
    }
    return id;
  }

  xml(): string {
    const fixed: string[] = [];
    for (let id = 0; id < 16; id++) {
      const base = id % 4;
      const band = (id & 4) !== 0;
      const border = (id & 8) !== 0;
      fixed.push(xf(NUM_FMT[base], base === 1 ? 1 : 0, band ? 2 : 0, border ? 1 : 0, "center", false));
    }
    const fonts = ['<font><sz val="11"/><name val="Calibri"/></font>', '<font><b/><sz val="11"/><name val="Calibri"/></font>', ...this.fonts];
    const fills = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>', solidFill(BAND), ...this.fills];
    const thin = '<left style="thin"><color rgb="FF000000"/></left><right style="thin"><color rgb="FF000000"/></right><top style="thin"><color rgb="FF000000"/></top><bottom style="thin"><color rgb="FF000000"/></bottom>';
    const xfs = [...fixed, ...this.xfs];
    return (
      XML_DECL +
      `<styleSheet xmlns="${MAIN_NS}">` +
      `<numFmts count="${2 + this.numFmts.length}"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm:ss"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd"/>${this.numFmts.join("")}</numFmts>` +
      `<fonts count="${fonts.length}">${fonts.join("")}</fonts>` +
      `<fills count="${fills.length}">${fills.join("")}</fills>` +
      `<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border><border>${thin}<diagonal/></border></borders>` +
      '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
      `<cellXfs count="${xfs.length}">${xfs.join("")}</cellXfs>` +
      '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
      "</styleSheet>"
    );
  }
}

const NUM_FMT = [0, 0, 164, 165];

function hex(colour: string): string {
  return "FF" + colour.replace(/^#/, "").toUpperCase();
}

function solidFill(rgb: string): string {
  return `<fill><patternFill patternType="solid"><fgColor rgb="${rgb}"/><bgColor indexed="64"/></patternFill></fill>`;
}

function xf(numFmt: number, font: number, fill: number, border: number, align: string, wrap: boolean): string {
  const apply = `${numFmt ? ' applyNumberFormat="1"' : ""}${font ? ' applyFont="1"' : ""}${fill ? ' applyFill="1"' : ""}${border ? ' applyBorder="1"' : ""}`;
  return `<xf numFmtId="${numFmt}" fontId="${font}" fillId="${fill}" borderId="${border}" xfId="0"${apply} applyAlignment="1"><alignment horizontal="${xmlText(align)}" vertical="center"${wrap ? ' wrapText="1"' : ""}/></xf>`;
}

function ranges(b: WorkbookSheet["bordered"]): BorderRange[] {
  return !b ? [] : Array.isArray(b) ? b : [b];
}

function sheetXml(sheet: WorkbookSheet, styles: StyleTable, limits: WorkbookLimits): string {
  const out: string[] = [XML_DECL, `<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">`];
  const levels = sheet.outlineLevels ?? [];
  const hasOutline = levels.length > 0;
  const borders = ranges(sheet.bordered);
  const first = sheet.header ? 2 : 1;
  if (hasOutline) out.push(`<sheetPr><outlinePr summaryBelow="${sheet.outlineSummaryBelow ? 1 : 0}"/></sheetPr>`);
  if (sheet.header || sheet.rightToLeft) {
    const pane = sheet.header ? '<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' : "";
    out.push(`<sheetViews><sheetView${sheet.rightToLeft ? ' rightToLeft="1"' : ""} workbookViewId="0">${pane}</sheetView></sheetViews>`);
  }
  if (hasOutline) out.push(`<sheetFormatPr defaultRowHeight="15" outlineLevelRow="${Math.min(7, levels.reduce((m, l) => Math.max(m, l), 0))}"/>`);
  if (sheet.widths?.length) {
    const max = Math.min(255, sheet.maxWidth ?? 80);
    out.push("<cols>");
    sheet.widths.forEach((w, i) => out.push(`<col min="${i + 1}" max="${i + 1}" width="${Math.min(max, Math.max(6, w))}" customWidth="1"/>`));
    out.push("</cols>");
  }
  const merged = new Map<string, "topLeft" | "covered">();
  for (const m of sheet.merges ?? []) {
    const right = m.right ?? m.col;
    for (let r = m.top; r <= m.bottom; r++)
      for (let c = m.col; c <= right; c++) merged.set(`${r},${c}`, r === m.top && c === m.col ? "topLeft" : "covered");
  }
  const borderColumns = (r: number) => borders.reduce((n, b) => (r >= b.first && r <= b.last ? Math.max(n, b.columns) : n), 0);
  const checkText = (v: string) => {
    if (v.length > limits.cellText)
      throw new WorkbookLimitError(`A worksheet cell holds at most ${limits.cellText.toLocaleString("en-US")} characters; a value in "${sheet.name}" has ${v.length.toLocaleString("en-US")}.`);
    return xmlText(v);
  };
  const inline = (ref: string, s: number, v: string) => `<c r="${ref}" s="${s}" t="inlineStr"><is><t xml:space="preserve">${checkText(v)}</t></is></c>`;
  out.push("<sheetData>");
  if (sheet.header) {
    const hb = borders.find((b) => b.first === 0);
    const cells = sheet.header.map((h, c) => inline(`${columnLetters(c)}1`, StyleTable.fixedId(1, false, !!hb && c < hb.columns), h));
    out.push(`<row r="1">${cells.join("")}</row>`);
  }
  sheet.rows.forEach((row, r) => {
    const rowNo = first + r;
    const band = !!sheet.alternateRows && r % 2 === 1;
    const bc = borderColumns(r);
    const n = Math.max(row.length, bc);
    const cells: string[] = [];
    for (let c = 0; c < n; c++) {
      const ref = `${columnLetters(c)}${rowNo}`;
      const border = c < bc;
      const m = merged.get(`${r},${c}`);
      const cell = row[c] ?? null;
      if (m === "covered") {
        if (border) cells.push(`<c r="${ref}" s="${StyleTable.fixedId(0, band, border)}"/>`);
        continue;
      }
      if (!cell) {
        if (band || border || m === "topLeft") cells.push(`<c r="${ref}" s="${StyleTable.fixedId(0, band, border)}"/>`);
        continue;
      }
      if (cell.type === "number") {
        const s = styles.id(cell.bold ? 1 : 0, band, border, cell.style);
        cells.push(isSheetNumber(cell.value) ? `<c r="${ref}" s="${s}"><v>${cell.value}</v></c>` : inline(ref, s, cell.value));
      } else if (cell.type === "date") {
        const serial = dateSerial(cell.iso);
        if (serial === null) cells.push(inline(ref, styles.id(0, band, border, cell.style), cell.iso));
        else cells.push(`<c r="${ref}" s="${styles.id(cell.withTime ? 2 : 3, band, border, cell.style)}"><v>${serial}</v></c>`);
      } else {
        cells.push(inline(ref, styles.id(cell.bold ? 1 : 0, band, border, cell.style), cell.value));
      }
    }
    const level = Math.min(7, levels[r] ?? 0);
    out.push(`<row r="${rowNo}"${level > 0 ? ` outlineLevel="${level}"` : ""}>${cells.join("")}</row>`);
  });
  out.push("</sheetData>");
  const merges = sheet.merges ?? [];
  if (merges.length) {
    out.push(`<mergeCells count="${merges.length}">`);
    for (const m of merges)
      out.push(`<mergeCell ref="${columnLetters(m.col)}${first + m.top}:${columnLetters(m.right ?? m.col)}${first + m.bottom}"/>`);
    out.push("</mergeCells>");
  }
  const breaks = (sheet.rowBreaks ?? []).filter((b) => b > 0);
  if (breaks.length) {
    out.push(`<rowBreaks count="${breaks.length}" manualBreakCount="${breaks.length}">`);
    for (const b of breaks) out.push(`<brk id="${first + b - 1}" max="16383" man="1"/>`);
    out.push("</rowBreaks>");
  }
  out.push("</worksheet>");
  return out.join("");
}

/** A sheet too long for one worksheet goes on in further sheets with the header repeated. */
export function splitSheet(sheet: WorkbookSheet, limits: WorkbookLimits = SHEET_LIMITS): WorkbookSheet[] {
  const per = limits.rows - (sheet.header ? 1 : 0);
  if (per < 1) throw new WorkbookLimitError("A worksheet needs room for at least one data row.");
  if (sheet.rows.length <= per) return [sheet];
  const parts: WorkbookSheet[] = [];
  for (let at = 0, k = 1; at < sheet.rows.length; at += per, k++) {
    const end = Math.min(sheet.rows.length, at + per);
    const shift = (r: number) => r - at;
    parts.push({
      ...sheet,
      name: k === 1 ? sheet.name : `${sheet.name} (${k})`,
      rows: sheet.rows.slice(at, end),
      merges: (sheet.merges ?? [])
        .filter((m) => m.bottom >= at && m.top < end)
        .map((m) => ({ ...m, top: shift(Math.max(at, m.top)), bottom: shift(Math.min(end - 1, m.bottom)) }))
        .filter((m) => m.bottom > m.top || (m.right ?? m.col) > m.col),
      bordered: ranges(sheet.bordered)
        .filter((b) => b.last >= at && b.first < end)
        .map((b) => ({ ...b, first: shift(Math.max(at, b.first)), last: shift(Math.min(end - 1, b.last)) })),
      outlineLevels: sheet.outlineLevels?.slice(at, end),
      rowBreaks: sheet.rowBreaks?.filter((b) => b >= at && b < end).map(shift),
    });
  }
  return parts;
}

/** The bytes of an XLSX file with the sheets in order. */
export function workbook(input: WorkbookSheet[], limits: WorkbookLimits = SHEET_LIMITS): Uint8Array {
  const sheets = input.flatMap((s) => splitSheet(s, limits));
  const names = sheetNames(sheets.map((s) => s.name));
  const styles = new StyleTable();
  const bodies = sheets.map((s) => sheetXml(s, styles, limits));
  const n = sheets.length;
  const idx = sheets.map((_, i) => i + 1);
  const types =
    XML_DECL +
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
    '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
    idx.map((i) => `<Override PartName="/xl/worksheets/sheet${i}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`).join("") +
    "</Types>";
  const rels =
    XML_DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>' +
    "</Relationships>";
  const book =
    XML_DECL +
    `<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}"><sheets>` +
    idx.map((i) => `<sheet name="${xmlText(names[i - 1])}" sheetId="${i}" r:id="rId${i}"/>`).join("") +
    "</sheets></workbook>";
  const bookRels =
    XML_DECL +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    idx.map((i) => `<Relationship Id="rId${i}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${i}.xml"/>`).join("") +
    `<Relationship Id="rId${n + 1}" Type="${REL_NS}/styles" Target="styles.xml"/>` +
    "</Relationships>";
  const enc = new TextEncoder();
  const entries: ZipEntry[] = [
    { name: "[Content_Types].xml", data: enc.encode(types) },
    { name: "_rels/.rels", data: enc.encode(rels) },
    { name: "xl/workbook.xml", data: enc.encode(book) },
    { name: "xl/_rels/workbook.xml.rels", data: enc.encode(bookRels) },
    { name: "xl/styles.xml", data: enc.encode(styles.xml()) },
    ...bodies.map((b, i) => ({ name: `xl/worksheets/sheet${i + 1}.xml`, data: enc.encode(b) })),
  ];
  return zip(entries);
}
