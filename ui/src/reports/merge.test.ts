import { describe, expect, it } from "vitest";
import { layoutGrid, type Cell, type Kind, type ReportData } from "./layout";
import { newReport, type ReportDefinition } from "./model";

function data(columns: string[], kinds: Kind[], rows: (string | null)[][]): ReportData {
  return { columns, kinds, rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
}
/** A cell as text, with its spans: "East^3" spans three rows, "Total a>2" two columns; "·" is covered. */
const show = (c: Cell | null) => (c ? `${c.text}${c.rowSpan ? `^${c.rowSpan}` : ""}${c.colSpan ? `>${c.colSpan}` : ""}` : "·");
const lines = (rows: (Cell | null)[][]) => rows.map((r) => r.map(show).join(" | "));
const def = (p: Partial<ReportDefinition>): ReportDefinition => ({ ...newReport("q"), mergeRepeated: true, collapseGroups: false, ...p });
const col = (field: string, total = "") => ({ field, label: "", total });

const sales = data(["REGION", "CITY", "SHOP", "AMOUNT"], ["text", "text", "text", "number"], [
  ["East", "Ely", "a", "1"], ["East", "Ely", "b", "2"], ["East", "York", "c", "4"], ["West", "Bath", "d", "8"], [null, "Hull", "e", "16"], [null, "Hull", "f", "32"],
]);
const four = [col("REGION"), col("CITY"), col("SHOP"), col("AMOUNT", "sum")];

describe("merged repeated values", () => {
  it.each<[string, Partial<ReportDefinition>, string[]]>([
    ["runs merge column by column; each longer run gets its subtotal, none where it is as long as the outer run", { columns: four, grandTotals: false }, [
      "East^4 | Ely^2 | a | 1", "· | · | b | 2", "· | Total Ely>2 | · | 3", "· | York | c | 4", "Total East>3 | · | · | 7",
      "West | Bath | d | 8",
      "^2 | Hull^2 | e | 16", "· | · | f | 32", "Total (blank)>3 | · | · | 48"]],
    ["without subtotals only the spans", { columns: four, subtotals: false, grandTotals: false }, [
      "East^3 | Ely^2 | a | 1", "· | · | b | 2", "· | York | c | 4", "West | Bath | d | 8", "^2 | Hull^2 | e | 16", "· | · | f | 32"]],
    ["no totals: every column but the last merges", { columns: [col("REGION"), col("CITY"), col("SHOP")] }, [
      "East^3 | Ely^2 | a", "· | · | b", "· | York | c", "West | Bath | d", "^2 | Hull^2 | e", "· | · | f"]],
    ["merging stops at the first total column", { columns: [col("REGION"), col("AMOUNT", "sum"), col("CITY")], grandTotals: true }, [
      "East^3 | 1 | Ely", "· | 2 | Ely", "· | 4 | York", "Total East | 7 | ", "West | 8 | Bath", "^2 | 16 | Hull", "· | 32 | Hull", "Total (blank) | 48 | ",
      "Grand total | 63 | "]],
    ["a total in the first column: nothing merges", { columns: [col("AMOUNT", "sum"), col("REGION")], grandTotals: false }, [
      "1 | East", "2 | East", "4 | East", "8 | West", "16 | ", "32 | "]],
    ["a single column never merges", { columns: [col("REGION")] }, ["East", "East", "East", "West", "", ""]],
  ])("%s", (_, p, want) => {
    const g = layoutGrid(def(p), sales);
    expect(g.problem).toBeNull();
    expect(lines(g.body)).toEqual(want);
  });

  it("merges inside the innermost group only", () => {
    const g = layoutGrid(def({ columns: [col("CITY"), col("SHOP"), col("AMOUNT", "sum")], groups: ["REGION"], subtotals: false, grandTotals: false }), sales);
    expect(lines(g.body)).toEqual([
      "Region: East>3 | · | ·", "Ely^2 | a | 1", "· | b | 2", "York | c | 4", "Region: West>3 | · | ·", "Bath | d | 8", "Region: (blank)>3 | · | ·", "Hull^2 | e | 16", "· | f | 32"]);
  });

  it("folds runs of the first merged column: a summary row where there is no subtotal, the outline below with subtotals", () => {
    const folded = layoutGrid(def({ columns: four, subtotals: false, grandTotals: false, collapseGroups: true }), sales);
    expect(lines(folded.body)).toEqual([
      "East^4 | Ely^2 | a | 1", "· | · | b | 2", "· | York | c | 4", "· |  |  | 7", "West | Bath | d | 8", "^3 | Hull^2 | e | 16", "· | · | f | 32", "· |  |  | 48"]);
    expect(folded.outline!.map((o) => [o.group, o.parents.join(","), o.summary])).toEqual([
      ["g1", "g1", null], [null, "g1", null], [null, "g1", null], [null, "", "g1"], [null, "", null], ["g2", "g2", null], [null, "g2", null], [null, "", "g2"]]);
    expect(folded.body[0][0]!.group).toBe("g1");
    expect(folded.outlineSummary).toBe("above");
    const withSubtotals = layoutGrid(def({ columns: four, grandTotals: false, collapseGroups: true }), sales);
    expect(withSubtotals.outlineSummary).toBe("below");
    expect(withSubtotals.outline!.filter((o) => o.summary)).toEqual([]);
    // the subtotal's label folds its run back open
    const total = withSubtotals.body.find((r) => r[0]?.text === "Total East")!;
    expect(total[0]!.group).toBe(withSubtotals.body[0][0]!.group);
  });

  it("the preview limit cuts merged rows and keeps counting", () => {
    const many = data(["K", "V"], ["text", "number"], Array.from({ length: 5000 }, (_, i) => [`k${Math.floor(i / 1000)}`, "1"]));
    const g = layoutGrid(def({ columns: [col("K"), col("V", "sum")], grandTotals: false }), many, 2000);
    expect(g.body.length).toBe(2000);
    expect(g.bodyRowCount).toBe(5000 + 5);
    expect(g.body[0][0]).toMatchObject({ text: "k0", rowSpan: 1000 });
  });
});
