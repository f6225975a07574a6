// The export entries of the result tabs: every query result at once, into
// one dialog run or one workbook with a sheet per result.
import type { MenuEntry } from "../../shell/services/contextMenu";
import { openExportDialog } from "../../exports/ui";
import type { ResultTab } from "../../results/types";

type Tab = Pick<ResultTab, "resultId" | "kind" | "error">;

function queryIds(tabs: Tab[]): number[] {
  return tabs.filter((t) => t.kind === "query" && !t.error).map((t) => t.resultId);
}

export function exportAllQueries(windowId: string, tabs: Tab[], workbook: boolean): void {
  openExportDialog({ windowId, preselect: queryIds(tabs), workbook: workbook || undefined });
}

/** The export part of a result tab's menu. */
export function resultTabExportEntries(windowId: string, tabs: Tab[]): MenuEntry[] {
  const n = queryIds(tabs).length;
  return [
    { kind: "item", label: "Export Multiple Results…", disabled: n < 1, action: () => exportAllQueries(windowId, tabs, false) },
    { kind: "item", label: "Export All Results to Excel Workbook…", disabled: n < 2, action: () => exportAllQueries(windowId, tabs, true) },
  ];
}

/** The toolbar button's text; null while there are fewer than two query results. */
export function workbookButtonText(tabs: Tab[]): string | null {
  const n = queryIds(tabs).length;
  return n > 1 ? `Export all ${n} results to one Excel workbook (a worksheet per result)` : null;
}

export const WORKBOOK_TOOLTIP = "One .xlsx file with a worksheet per result";
