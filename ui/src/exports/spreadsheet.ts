// Open in spreadsheet: a temporary workbook opened with the default program.
import { getPreference } from "../shell/preferenceSource";
import { setStatus, showError } from "../shell/services/messages";
import { safeFileName } from "./fileNames";
import { openFileDefault, tempFilePath, writeBinaryFile } from "./io";
import { sheetOf } from "./sheets";
import type { ExportTable } from "./table";
import { workbook } from "./workbook";
import { DEFAULT_SETTINGS, type ExportSettings } from "./writers";

export async function openInSpreadsheet(tables: ExportTable[], nullText: string): Promise<boolean> {
  if (!tables.length) return false;
  const s: ExportSettings = { ...DEFAULT_SETTINGS, format: "xlsx", nullText, numberFormat: "raw", dateFormat: "display" };
  try {
    const bytes = workbook(tables.map((t) => sheetOf(t, s, getPreference("data.export.excelAlternateRows") !== false)));
    const path = await tempFilePath(`${safeFileName(tables[0].title || "result")} ${Date.now().toString(36)}.xlsx`);
    await writeBinaryFile(path, bytes);
    await openFileDefault(path);
    setStatus(`Opened ${tables.length === 1 ? tables[0].title : `${tables.length} results`} in the spreadsheet program`);
    return true;
  } catch (e) {
    showError(`Open in Excel failed: ${e instanceof Error ? e.message : String(e)}`);
    return false;
  }
}
