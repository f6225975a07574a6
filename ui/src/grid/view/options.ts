// Display options of the grid, read from the preferences.
export interface GridOptions {
  nullText: string;
  rowHeight: number;
  headerHeight: number;
  showDataTypes: boolean;
  minWidth: number;
  maxWidth: number;
  autoSize: "header" | "visible" | "fetched" | "off";
  fontSize: number;
  alternateRows: boolean;
  gridLines: "both" | "horizontal" | "vertical" | "none";
  alignNumbersRight: boolean;
  autoFetch: boolean;
  warnPartial: boolean;
}

export function gridOptionsFrom(get: (key: string) => unknown): GridOptions {
  const num = (k: string, d: number, lo: number, hi: number) => {
    const v = Number(get(k));
    return Number.isFinite(v) && get(k) !== undefined && get(k) !== null && get(k) !== "" ? Math.min(hi, Math.max(lo, v)) : d;
  };
  const bool = (k: string, d: boolean) => (typeof get(k) === "boolean" ? (get(k) as boolean) : d);
  const str = <T extends string>(k: string, d: T, allowed: readonly T[]) => (allowed.includes(get(k) as T) ? (get(k) as T) : d);
  const nullText = get("grid.null.display");
  return {
    nullText: typeof nullText === "string" ? nullText.slice(0, 20) : "(null)",
    rowHeight: num("grid.row.height", 28, 16, 80),
    headerHeight: num("grid.header.height", 30, 16, 80) + (bool("grid.showDataTypes", false) ? 12 : 0),
    showDataTypes: bool("grid.showDataTypes", false),
    minWidth: num("grid.column.minWidth", 60, 10, 2000),
    maxWidth: num("grid.column.maxWidth", 420, 20, 4000),
    autoSize: str("grid.autoSize", "visible", ["header", "visible", "fetched", "off"] as const),
    fontSize: num("grid.font.size", 13, 8, 32),
    alternateRows: bool("grid.alternateRows", true),
    gridLines: str("grid.gridLines", "both", ["both", "horizontal", "vertical", "none"] as const),
    alignNumbersRight: bool("grid.format.alignNumbersRight", true),
    autoFetch: bool("grid.autoFetch", true),
    warnPartial: bool("grid.selectAll.warnPartial", true),
  };
}

let context: CanvasRenderingContext2D | null | undefined;
let contextFont = "";
// Widths already measured, by font and text: a result run again (or the next
// page of the same values) measures nothing twice. Emptied when it grows large.
const measured = new Map<string, number>();
const MEASURED_MAX = 50_000;

/** Width of a text in the grid font; 7 px per character when no canvas can measure. */
export function measureText(text: string, fontSize: number, bold = false): number {
  try {
    // one context, its font set only when it changes: parsing the font is
    // most of a measurement's cost, and a new grid measures thousands of cells
    if (context === undefined) context = document.createElement("canvas").getContext("2d");
    if (!context) return text.length * 7;
    const font = `${bold ? "600 " : ""}${fontSize}px system-ui, sans-serif`;
    const key = font + "\u0000" + text;
    const known = measured.get(key);
    if (known !== undefined) return known;
    if (font !== contextFont) {
      context.font = font;
      contextFont = font;
    }
    const width = context.measureText(text).width;
    if (measured.size >= MEASURED_MAX) measured.clear();
    measured.set(key, width);
    return width;
  } catch {
    return text.length * 7;
  }
}

export const ROW_HEADER_WIDTH = 56;
export const DEFAULT_WIDTH = 140;
/** Largest layout height the web view keeps exact; taller contents are scaled. */
export const MAX_LAYOUT_HEIGHT = 33_000_000;

export interface WidthInput {
  name: string;
  texts: string[];
  mode: "header" | "data" | "both";
}

export function autoWidth(input: WidthInput, o: GridOptions, ignoreMode = false): number {
  const clamp = (w: number) => Math.round(Math.min(o.maxWidth, Math.max(o.minWidth, w)));
  const header = measureText(input.name, o.fontSize, true) + 34;
  const mode = ignoreMode ? "visible" : o.autoSize;
  if (mode === "off") return clamp(DEFAULT_WIDTH);
  if (mode === "header" || input.mode === "header") return clamp(header);
  let widest = 0;
  const seen = new Set<string>();
  for (const t of input.texts) {
    const s = t.slice(0, 200);
    if (seen.has(s)) continue;
    seen.add(s);
    widest = Math.max(widest, measureText(s, o.fontSize));
  }
  const data = widest + 18;
  return clamp(input.mode === "data" ? data : Math.max(data, header));
}
