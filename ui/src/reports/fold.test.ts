// The fold script of the HTML document, run in a DOM: merged cells move to
// the rows still shown, summary rows show only while their group is folded.
import { describe, expect, it } from "vitest";
import { layoutGrid, type Kind, type ReportData } from "./layout";
import { newReport, type ReportDefinition } from "./model";
import { reportDocument, type RunContext } from "./render";

const ctx: RunContext = { ranAt: new Date(2024, 0, 2), user: "U", database: "d", rows: 0, params: [], title: "T" };
function data(columns: string[], kinds: Kind[], rows: (string | null)[][]): ReportData {
  return { columns, kinds, rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
}
const sales = data(["REGION", "CITY", "AMOUNT"], ["text", "text", "number"], [["East", "Ely", "1"], ["East", "York", "2"], ["West", "Bath", "4"]]);
const cols = [{ field: "REGION", label: "", total: "" }, { field: "CITY", label: "", total: "" }, { field: "AMOUNT", label: "", total: "sum" }];

function open(p: Partial<ReportDefinition>, d = sales) {
  const def = { ...newReport("q"), columns: cols, grandTotals: false, ...p } as ReportDefinition;
  const html = reportDocument(def, [{ grid: layoutGrid(def, d), placeholder: "" }], ctx, { sanitize: true });
  // a document of its own, with the page's one script run against it
  const doc = document.implementation.createHTMLDocument("report");
  doc.documentElement.innerHTML = html.replace(/^<!DOCTYPE html>/, "");
  const script = [...doc.querySelectorAll("script")];
  expect(script).toHaveLength(1);
  new Function("document", script[0].textContent!)(doc);
  const shown = () => [...doc.querySelectorAll("tbody tr")].filter((r) => (r as HTMLElement).style.display !== "none")
    .map((r) => [...(r as HTMLTableRowElement).cells].map((c) => `${c.textContent!.replace(/^[−+] /, "")}${c.rowSpan > 1 ? `^${c.rowSpan}` : ""}`).join(" | "));
  const click = (sel: string, i = 0) => (doc.querySelectorAll(sel)[i] as HTMLElement).click();
  return { doc, shown, click };
}

describe("folding in the document", () => {
  it("a folded run hides its rows and its merged cell moves to the summary row", () => {
    const { doc, shown, click } = open({ mergeRepeated: true, subtotals: false, collapseGroups: true });
    expect(shown()).toEqual(["East^2 | Ely | 1", "York | 2", "West | Bath | 4"]);
    const cell = doc.querySelector("[data-opens]")!;
    expect(cell.getAttribute("title")).toBe("Click to collapse or expand the group");
    click("[data-opens]");
    expect(shown()).toEqual(["East |  | 3", "West | Bath | 4"]);
    expect(cell.querySelector(".fold")!.textContent).toBe("+");
    click("[data-opens]");
    expect(shown()).toEqual(["East^2 | Ely | 1", "York | 2", "West | Bath | 4"]);
    expect(cell.querySelector(".fold")!.textContent).toBe("−");
  });

  it("with subtotals the run folds to its subtotal, whose label opens it again", () => {
    const { shown, click } = open({ mergeRepeated: true, collapseGroups: true });
    expect(shown()).toEqual(["East^2 | Ely | 1", "York | 2", "Total East | 3", "West | Bath | 4"]);
    click("[data-opens]");
    expect(shown()).toEqual(["Total East | 3", "West | Bath | 4"]);
    click("[data-opens]");
    expect(shown()).toHaveLength(4);
  });

  it("Collapse all and Expand all fold every group, group headers included", () => {
    const { shown, click } = open({ groups: ["REGION"], columns: cols.slice(1), subtotals: false, collapseGroups: true });
    expect(shown()).toHaveLength(5);
    click("[data-fold=collapse]");
    expect(shown()).toEqual(["Region: East", "Region: West"]);
    click("[data-fold=expand]");
    expect(shown()).toHaveLength(5);
  });

  it("a matrix folds its first row group", () => {
    const def = { layout: "matrix" as const, rowGroups: ["REGION", "CITY"], values: [{ field: "AMOUNT", aggregate: "sum", label: "" }], subtotals: false, collapseGroups: true };
    const { shown, click } = open(def);
    expect(shown()).toEqual(["East^2 | Ely | 1", "York | 2", "West | Bath | 4"]);
    click("[data-opens]");
    expect(shown()).toEqual(["East |  | 3", "West | Bath | 4"]);
  });
});
