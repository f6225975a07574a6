import { afterEach, describe, expect, it } from "vitest";
import { useExportDialog } from "../../exports/ui";
import { resultTabExportEntries, workbookButtonText } from "./resultExports";

const q = (resultId: number, error?: string) => ({ resultId, kind: "query" as const, error });
const st = (resultId: number) => ({ resultId, kind: "statement" as const });

afterEach(() => useExportDialog.setState({ request: null }));

describe("result tab exports", () => {
  it.each([
    ["no query result", [st(1)], [true, true], null],
    ["one query (failed and statement results aside)", [q(1), q(2, "boom"), st(3)], [false, true], null],
    ["three queries", [q(1), st(2), q(3), q(4)], [false, false], "Export all 3 results to one Excel workbook (a worksheet per result)"],
  ])("%s", (_name, tabs, disabled, button) => {
    const entries = resultTabExportEntries("w", tabs);
    expect(entries.map((e) => (e.kind === "item" ? [e.label, e.disabled] : null))).toEqual([
      ["Export Multiple Results…", disabled[0]],
      ["Export All Results to Excel Workbook…", disabled[1]],
    ]);
    expect(workbookButtonText(tabs)).toBe(button);
  });

  it("opens the export dialog with every query result ticked, in workbook mode for the workbook entry", () => {
    const tabs = [q(1), q(2, "boom"), st(3), q(4)];
    const [multiple, workbook] = resultTabExportEntries("w", tabs);
    if (multiple.kind !== "item" || workbook.kind !== "item") throw new Error("items expected");
    multiple.action();
    expect(useExportDialog.getState().request).toEqual({ windowId: "w", preselect: [1, 4], workbook: undefined });
    workbook.action();
    expect(useExportDialog.getState().request).toEqual({ windowId: "w", preselect: [1, 4], workbook: true });
  });
});
