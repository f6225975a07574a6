// The export dialog's settings: defaults, preferences and the remembered ones.
import { DEFAULT_SETTINGS, FORMATS, type ExportFormat, type ExportSettings } from "./writers";

export type ExportScope = "selectedCells" | "selectedRows" | "visible" | "fetched" | "all";

export interface DialogSettings extends ExportSettings {
  scope: ExportScope;
  originalOrder: boolean;
  includeHidden: boolean;
  multiMode: "workbook" | "files";
  pattern: string;
  openAfter: boolean;
}

export const STORAGE_KEY = "tazlo.grid.export";

export function encodingPref(v: unknown): ExportSettings["encoding"] {
  if (v === "utf8bom" || v === "ansi") return v;
  if (v === "system") return "ansi";
  return "utf8";
}

const isFormat = (v: unknown): v is ExportFormat => FORMATS.some((f) => f.id === v);

export function readRemembered(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): Partial<DialogSettings> {
  try {
    const v = JSON.parse(storage?.getItem(STORAGE_KEY) ?? "null");
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export function remember(s: DialogSettings, storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(STORAGE_KEY, JSON.stringify(s));
  } catch {
    // a full or missing storage only loses the remembered settings
  }
}

/** Defaults, then the export preferences, the remembered settings and the format. */
export function initialSettings(pref: (key: string) => unknown, remembered: Partial<DialogSettings>, workbook: boolean): DialogSettings {
  const delimiter = pref("data.export.csv.delimiter");
  const fromPrefs: Partial<DialogSettings> = {
    header: pref("data.export.headers") !== false,
    delimiter: delimiter === "\\t" ? "\t" : typeof delimiter === "string" && delimiter ? delimiter : ",",
    quoteAll: pref("data.export.quoteAll") === true,
    nullText: typeof pref("data.export.nullText") === "string" ? (pref("data.export.nullText") as string) : "",
    lineTerminator: pref("data.export.lineEnding") === "lf" ? "\n" : "\r\n",
    encoding: encodingPref(pref("data.export.encoding")),
  };
  const base: DialogSettings = {
    ...DEFAULT_SETTINGS, scope: "visible", originalOrder: false, includeHidden: false, multiMode: "files", pattern: "{title}", openAfter: false,
    ...fromPrefs, ...remembered,
  };
  const prefFormat = pref("grid.export.format");
  base.format = workbook ? "xlsx" : isFormat(remembered.format) ? remembered.format : isFormat(prefFormat) ? prefFormat : "csv";
  if (workbook) base.multiMode = "workbook";
  base.openAfter = typeof remembered.openAfter === "boolean" ? remembered.openAfter : pref("grid.export.autoOpen") === true;
  return base;
}
