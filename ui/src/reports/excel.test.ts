import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { workbook } from "../exports/workbook";
import { reportSheetNames, reportSheets } from "./excel";
import { layoutGrid, type ReportData } from "./layout";
import { newReport } from "./model";
import { tint, type RunContext } from "./render";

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

  it("merged values and a matrix: spans become merges, summary rows are left out with their spans shortened", () => {
    const d: ReportData = { columns: ["REGION", "CITY", "AMOUNT"], kinds: ["text", "text", "number"], iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0,
      rows: [["East", "Ely", "1"], ["East", "York", "2"], ["West", "Bath", "4"]] };
    const def = { ...newReport("q"), header: { ...newReport("q").header, title: "", showRunInfo: false }, mergeRepeated: true, subtotals: false, grandTotals: false,
      footer: { ...newReport("q").footer, showRowCount: false },
      columns: [{ field: "REGION", label: "", total: "" }, { field: "CITY", label: "", total: "" }, { field: "AMOUNT", label: "", total: "sum" }] };
    const table = reportSheets(def, [{ grid: layoutGrid(def, d) }], ctx)[0];
    const texts = (rows: typeof table.rows) => rows.map((r) => r.map((c) => (c ? (c.type === "date" ? c.iso : c.value) : "·")).join("|"));
    // the grid's summary row (shown only while folded) is not written; East spans its two rows
    expect(texts(table.rows)).toEqual(["Region|City|Amount", "East|Ely|1", "·|York|2", "West|Bath|4"]);
    expect(table.merges).toEqual([{ top: 1, col: 0, bottom: 2, right: 0 }]);
    expect(table.outlineLevels).toEqual([0, 1, 1, 0]);
    const matrix = { ...def, layout: "matrix" as const, rowGroups: ["REGION"], columnGroups: ["CITY"], values: [{ field: "AMOUNT", aggregate: "sum", label: "" }, { field: "AMOUNT", aggregate: "count", label: "" }], grandTotals: true };
    const sheet = reportSheets(matrix, [{ grid: layoutGrid(matrix, d) }], ctx)[0];
    expect(texts(sheet.rows)[0]).toBe("|Bath|·|Ely|·|York|·|Total|·");
    expect(sheet.merges).toContainEqual({ top: 0, col: 1, bottom: 0, right: 2 });
    expect(sheet.rows[0][7]).toMatchObject({ value: "Total", style: { fill: tint("#1f4e79", 0.7), color: "#ffffff", bold: true } });
    expect(sheet.rows[2][3]).toMatchObject({ type: "number", value: "1" });
    expect(texts(sheet.rows).at(-1)).toBe("Total|4|1|1|1|2|1|7|3");
  });

  it("a workbook of 200,000 outlined rows is written (no argument list as long as the rows)", () => {
    const rows = Array.from({ length: 200_000 }, (_, i) => [`k${i % 7}`, String(i)]);
    const def = { ...newReport("q"), groups: ["NAME"], columns: [{ field: "AMOUNT", label: "", total: "sum" }] };
    const sheets = reportSheets(def, [{ grid: layoutGrid(def, data(rows)) }], ctx);
    expect(workbook(sheets).length).toBeGreaterThan(1000);
  });
});
