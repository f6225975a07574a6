import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { layoutGrid, type Cell, type Kind, type ReportData } from "./layout";
import { workbook } from "../exports/workbook";
import { reportSheets } from "./excel";
import { newReport, type MatrixValue, type ReportDefinition } from "./model";
import { reportDocument, type RunContext } from "./render";

function data(columns: string[], kinds: Kind[], rows: (string | null)[][]): ReportData {
  return { columns, kinds, rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
}
const show = (c: Cell | null) => (c ? `${c.text}${c.rowSpan ? `^${c.rowSpan}` : ""}${c.colSpan ? `>${c.colSpan}` : ""}` : "·");
const lines = (rows: (Cell | null)[][]) => rows.map((r) => r.map(show).join(" | "));
const value = (field: string, aggregate: string, label = ""): MatrixValue => ({ field, aggregate, label });
const def = (p: Partial<ReportDefinition>): ReportDefinition => ({ ...newReport("q"), layout: "matrix", collapseGroups: false, ...p });

const sales = data(["REGION", "CITY", "YEAR", "AMOUNT"], ["text", "text", "number", "number"], [
  ["East", "Ely", "2024", "1"], ["East", "York", "2025", "2"], ["East", "Ely", "2025", "4"], ["West", "Bath", "2024", "8"], [null, "Hull", "2024", null],
]);

describe("matrix layout", () => {
  it.each<[string, Partial<ReportDefinition>, string[], string[]]>([
    ["region by year, sum and count: two header rows, year cells over two columns; a pair without rows shows the empty text, also for counts",
      { rowGroups: ["REGION"], columnGroups: ["YEAR"], values: [value("AMOUNT", "sum"), value("AMOUNT", "count", "N")], emptyCell: "–" },
      [" | 2024>2 | · | 2025>2 | · | Total>2 | ·", "Region | Sum of Amount | N | Sum of Amount | N | Sum of Amount | N"],
      ["East | 1 | 1 | 6 | 2 | 7 | 3", "West | 8 | 1 | – | – | 8 | 1", "(blank) | – | 0 | – | – | – | 0", "Total | 9 | 2 | 6 | 2 | 15 | 4"]],
    ["one value and one column group: a single header row",
      { rowGroups: ["REGION"], columnGroups: ["YEAR"], values: [value("AMOUNT", "sum")], grandTotals: false },
      ["Region | 2024 | 2025"],
      ["East | 1 | 6", "West | 8 | ", "(blank) |  | "]],
    ["no column group: a value-header row and one column per value",
      { rowGroups: ["REGION"], values: [value("AMOUNT", "max")], sortGroups: "desc" },
      ["Region | Maximum of Amount"],
      ["(blank) | ", "West | 8", "East | 4", "Total | 8"]],
    ["no row group: a single row headed Total",
      { columnGroups: ["YEAR"], values: [value("AMOUNT", "sum")] },
      [" | 2024 | 2025 | Total"],
      ["Total | 9 | 6 | 15"]],
    ["two row groups merge their prefixes and get subtotals",
      { rowGroups: ["REGION", "CITY"], columnGroups: ["YEAR"], values: [value("AMOUNT", "sum")], grandTotals: false },
      ["Region | City | 2024 | 2025"],
      ["East^2 | Ely | 1 | 4", "· | York |  | 2", "Total East>2 | · | 1 | 6", "West | Bath | 8 | ", "Total West>2 | · | 8 | ", "(blank) | Hull |  | ", "Total (blank)>2 | · |  | "]],
    ["two column groups: subtotal columns headed Total over the remaining header rows",
      { rowGroups: ["REGION"], columnGroups: ["YEAR", "CITY"], values: [value("AMOUNT", "sum")], grandTotals: false, sortBy: [{ field: "REGION", desc: true }] },
      [" | 2024>4 | · | · | · | 2025>3 | · | ·", "Region | Bath | Ely | Hull | Total 2024 | Ely | York | Total 2025"],
      ["(blank) |  |  |  |  |  |  | ", "West | 8 |  |  | 8 |  |  | ", "East |  | 1 |  | 1 | 4 | 2 | 6"]],
    ["a sort key on a value column orders the row groups by that aggregate",
      { rowGroups: ["REGION"], values: [value("AMOUNT", "sum")], sortBy: [{ field: "AMOUNT", desc: true }], grandTotals: false },
      ["Region | Sum of Amount"],
      ["West | 8", "East | 7", "(blank) | "]],
  ])("%s", (_, p, head, body) => {
    const g = layoutGrid(def(p), sales);
    expect(g.problem).toBeNull();
    expect(lines(g.head)).toEqual(head);
    expect(lines(g.body)).toEqual(body);
  });

  it.each<[Partial<ReportDefinition>, string]>([
    [{ rowGroups: ["REGION"] }, "Add at least one value to aggregate (Layout › Values)."],
    [{ values: [value("AMOUNT", "sum")] }, "Choose row groups and / or column groups (Layout › Rows, Columns)."],
    [{ rowGroups: ["GONE"], values: [value("AMOUNT", "sum")] }, "The query has no column GONE. Run the query again or remove it from the layout."],
  ])("problem %#", (p, msg) => expect(layoutGrid(def(p), sales).problem).toBe(msg));

  it("folds the first row group's runs: a summary entry without subtotals, outline above; below with subtotals", () => {
    const g = layoutGrid(def({ rowGroups: ["REGION", "CITY"], values: [value("AMOUNT", "sum")], collapseGroups: true, subtotals: false, grandTotals: false }), sales);
    expect(lines(g.body)).toEqual(["East^3 | Ely | 5", "· | York | 2", "· |  | 7", "West | Bath | 8", "(blank) | Hull | "]);
    expect(g.outline!.map((o) => [o.group, o.parents.join(","), o.summary])).toEqual([["g1", "g1", null], [null, "g1", null], [null, "", "g1"], [null, "", null], [null, "", null]]);
    expect(g.outlineSummary).toBe("above");
    expect(layoutGrid(def({ rowGroups: ["REGION", "CITY"], values: [value("AMOUNT", "sum")], collapseGroups: true }), sales).outlineSummary).toBe("below");
    // one row group: nothing folds
    expect(layoutGrid(def({ rowGroups: ["REGION"], values: [value("AMOUNT", "sum")], collapseGroups: true }), sales).outline).toBeUndefined();
  });

  it("value cells carry their numbers and the roles of their entries", () => {
    const g = layoutGrid(def({ rowGroups: ["REGION"], columnGroups: ["YEAR"], values: [value("AMOUNT", "sum")] }), sales);
    expect(g.body[0].slice(1).map((c) => `${c!.role}:${c!.number}`)).toEqual(["value:1", "value:6", "total:7"]);
    expect(g.body[3].map((c) => c!.role)).toEqual(["totalLabel", "total", "total", "total"]);
  });

  it("the preview limit cuts body rows", () => {
    const many = data(["K", "V"], ["text", "number"], Array.from({ length: 5000 }, (_, i) => [`k${i}`, "1"]));
    const g = layoutGrid(def({ rowGroups: ["K"], values: [value("V", "sum")] }), many, 2000);
    expect([g.body.length, g.bodyRowCount]).toEqual([2000, 5001]);
  });

  it("group values, value headings and the empty text stay text in the document and the workbook", () => {
    const HOSTILE = "<img src=x onerror=alert(1)></script>";
    const d = data(["R", "C", "V"], ["text", "text", "number"], [[HOSTILE, HOSTILE, "1"], ["b", "c", "2"]]);
    const m = def({ rowGroups: ["R"], columnGroups: ["C"], values: [value("V", "sum", HOSTILE), value("V", "count")], emptyCell: HOSTILE });
    const grid = layoutGrid(m, d);
    const ctx: RunContext = { ranAt: new Date(2024, 0, 1), user: "u", database: "d", rows: 2, params: [], title: "T" };
    for (const sanitize of [false, true]) {
      const html = reportDocument(m, [{ grid, placeholder: "" }], ctx, { sanitize });
      expect(html).not.toContain("<img");
      expect(html.match(/&lt;img src=x onerror=alert\(1\)&gt;&lt;\/script&gt;/g)!.length).toBeGreaterThanOrEqual(4);
    }
    const dir = mkdtempSync(join(tmpdir(), "report-matrix-"));
    writeFileSync(join(dir, "m.xlsx"), workbook(reportSheets(m, [{ grid }], ctx)));
    const xml = execFileSync("unzip", ["-p", join(dir, "m.xlsx"), "xl/*"], { encoding: "utf8" });
    rmSync(dir, { recursive: true });
    expect(xml).not.toContain("<img");
    expect(xml).toContain("&lt;img src=x onerror=alert(1)&gt;&lt;/script&gt;");
  });
});
