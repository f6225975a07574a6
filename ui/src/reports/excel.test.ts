import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { workbook } from "../exports/workbook";
import { reportSheetNames, reportSheets } from "./excel";
import { layoutGrid, type ReportData } from "./layout";
import { newReport } from "./model";
import type { RunContext } from "./render";

const ctx: RunContext = { ranAt: new Date(2024, 0, 2, 3, 4), user: "U", database: "d", rows: 2, params: [], title: "T" };
const HOSTILE = `<img src=x onerror=alert(1)></script>`;
const data = (rows: string[][]): ReportData => ({ columns: ["NAME", "AMOUNT"], kinds: ["text", "number"], rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 });

describe("workbook sheets", () => {
  it.each([
    [["Summary", "summary"], ["Summary", "summary 2"]],
    [["", "  "], ["Report", "Report 2"]],
    [["a".repeat(40)], ["a".repeat(28)]],
    [["x/y:z"], ["x y z"]],
  ])("names %j", (wanted, want) => expect(reportSheetNames(wanted)).toEqual(want));

  it("a dataset that starts a new page starts a sheet; the header is merged over the columns", () => {
    const def = newReport("q");
    def.header.title = "Sales";
    def.columns = [{ field: "NAME", label: HOSTILE, total: "" }, { field: "AMOUNT", label: "", total: "sum" }];
    def.datasets = [{ ...def.datasets[0], id: "ds1", name: "B", title: "summary", pageBreakBefore: true } as never];
    const d = data([[HOSTILE, "1"], ["b", "2"]]);
    const grid = layoutGrid(def, d);
    const sheets = reportSheets(def, [{ grid }, { title: "summary", pageBreakBefore: true, grid }], ctx);
    expect(sheets.map((s) => s.name)).toEqual(["Main", "summary"]);
    expect(sheets[0].merges).toContainEqual({ top: 0, col: 0, bottom: 0, right: 1 });
    const texts = sheets[0].rows.map((r) => r.map((c) => (c ? (c.type === "date" ? c.iso : c.value) : "")).join("|"));
    expect(texts).toEqual(["Sales", "Run 2024-01-02 03:04", "", `${HOSTILE}|Amount`, `${HOSTILE}|1`, "b|2", "Grand total|3"]);
    expect(sheets[0].rows[4][1]).toMatchObject({ type: "number", value: "1" });
    expect(sheets[1].rows.at(-1)![0]).toMatchObject({ value: "4 rows" });
    // the writer keeps hostile texts as text
    const dir = mkdtempSync(join(tmpdir(), "report-xlsx-"));
    const file = join(dir, "r.xlsx");
    writeFileSync(file, workbook(sheets));
    const xml = execFileSync("unzip", ["-p", file, "xl/*"], { encoding: "utf8" });
    rmSync(dir, { recursive: true });
    expect(xml).not.toContain("<img");
    expect(xml).toContain("&lt;img src=x onerror=alert(1)&gt;&lt;/script&gt;");
  });
});
