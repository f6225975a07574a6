import { describe, expect, it } from "vitest";
import { categoryLabels, labelWidth, chartData, chartFileName, chartNumber, chartTitle, defaultSettings, niceTicks, rowsNote, withType, type ChartInput } from "./chartData";

const input = (rows: Array<Array<string | null>>, kinds: ChartInput["kinds"] = ["text", "number"], columns = ["region", "amount"]): ChartInput => ({ columns, kinds, rows });

describe("chart data", () => {
  it("a pie of 12 categories at limit 30 shows 7 slices and Other", () => {
    const rows = Array.from({ length: 12 }, (_, i) => [`c${i}`, String(i + 1)]);
    const d = chartData(input(rows), { ...defaultSettings(input(rows)), type: "pie", limit: 30 });
    expect(d.categories).toEqual(["c5", "c6", "c7", "c8", "c9", "c10", "c11", "Other"]);
    expect(d.series[0].values.at(-1)).toBe(1 + 2 + 3 + 4 + 5);
    expect(d.leftOut).toBe(5);
    expect(rowsNote(12, d, "pie")).toBe("12 rows of the grid (its filter applies). 5 more categories are in Other.");
  });

  it("groups by the category text in order of appearance, NULL as (null), commas dropped", () => {
    const rows = [["b", "1,000"], ["a", "2"], [null, "x"], ["b", "3"], ["a", null]];
    const s = { ...defaultSettings(input(rows)) };
    expect(chartData(input(rows), s)).toMatchObject({ categories: ["b", "a", "(null)"], series: [{ name: "amount", values: [1003, 2, 0] }] });
    expect(chartData(input(rows), { ...s, aggregate: "count" }).series[0]).toEqual({ name: "count(amount)", values: [2, 1, 0] });
    expect(chartData(input(rows), { ...s, aggregate: "avg" }).series[0].values).toEqual([501.5, 2, 0]);
    expect(chartData(input(rows), { ...s, ys: [] }).series[0]).toEqual({ name: "Rows", values: [2, 2, 1] });
    expect(chartData(input(rows), { ...s, sort: "category" }).categories).toEqual(["(null)", "a", "b"]);
    expect(chartData(input(rows), { ...s, sort: "valueAsc" }).categories).toEqual(["(null)", "a", "b"]);
    const limited = chartData(input(rows), { ...s, limit: 2 });
    expect(limited.categories).toEqual(["b", "a"]);
    expect(rowsNote(5, limited, "bar")).toBe("5 rows of the grid (its filter applies). 1 more category is not shown.");
  });

  it("sorts number categories by value and others with numeric collation", () => {
    const rows = [["10", "1"], ["9", "1"], ["x", "1"]];
    expect(chartData(input(rows, ["number", "number"]), { ...defaultSettings(input(rows, ["number", "number"])), x: 0, ys: [1], sort: "category" }).categories).toEqual(["x", "9", "10"]);
    expect(chartData(input([["item10", "1"], ["item9", "1"]]), { ...defaultSettings(input([])), sort: "category" }).categories).toEqual(["item9", "item10"]);
  });

  it("a scatter takes rows where both cells are numbers", () => {
    const rows = [["1", "2"], ["a", "3"], [null, "4"], ["5", "6"]];
    const s = { ...defaultSettings(input(rows, ["number", "number"])), type: "scatter" as const, x: 0, ys: [1] };
    expect(chartData(input(rows, ["number", "number"]), s).points).toEqual([[1, 2], [5, 6]]);
    expect(chartData(input([["a", "b"]], ["text", "text"]), { ...s, ys: [1] }).points).toEqual([]);
  });

  it("defaults follow the column kinds", () => {
    expect(defaultSettings({ kinds: ["date", "number"] })).toMatchObject({ type: "line", x: 0, ys: [1], sort: "category" });
    expect(defaultSettings({ kinds: ["number", "number"] })).toMatchObject({ type: "bar", x: 0, ys: [1], sort: "rows" });
    expect(defaultSettings({ kinds: ["number", "text", "number"] })).toMatchObject({ x: 1, ys: [0] });
  });
});

describe("ticks and numbers", () => {
  it.each([
    [0, 97, [0, 20, 40, 60, 80, 100]],
    [0, 0, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [5, 5, [0, 1, 2, 3, 4, 5]],
    [-3, -3, [-3, -2, -1, 0]],
    [-12, 48, [-20, 0, 20, 40, 60]],
    [0, 0.3, [0, 0.1, 0.2, 0.3]], [0.1, 0.7, [0, 0.2, 0.4, 0.6, 0.8]],
  ])("niceTicks(%d, %d)", (min, max, ticks) => {
    expect(niceTicks(min, max)).toEqual(ticks);
  });

  it.each([
    [1234567890, "1.2B"], [12345678901, "12B"], [1500000, "1.5M"], [15000000, "15M"], [12345, "12.3K"], [123456, "123K"],
    [9999, "9,999"], [0.123456, "0.1235"], [12.345, "12.35"], [-2500000, "-2.5M"], [0, "0"],
  ])("chartNumber(%d) is %s", (v, text) => {
    expect(chartNumber(v)).toBe(text);
  });

  it("titles and file names", () => {
    expect(chartTitle({ columns: ["a", "b", "c"] }, { type: "bar", x: 0, ys: [1, 2], aggregate: "sum", sort: "rows", limit: 30 })).toBe("b, c by a");
    expect(chartTitle({ columns: ["a"] }, { type: "bar", x: 0, ys: [], aggregate: "sum", sort: "rows", limit: 30 })).toBe("rows by a");
    expect(chartFileName('a<>:"/\\|?*b by c', "png")).toBe("a_b by c.png");
    expect(chartFileName("x".repeat(100), "svg")).toBe("x".repeat(80) + ".svg");
  });
});

describe("switching to a scatter plot", () => {
  const input: ChartInput = { columns: ["region", "amount", "qty", "price"], kinds: ["text", "number", "number", "number"], rows: [["a", "1", "2", "3"], ["b", "4", "5", "6"]] };
  it.each([
    // two values chosen: they become X and Y
    [{ x: 0, ys: [1, 2] }, 1, [2]],
    [{ x: 0, ys: [3, 1] }, 3, [1]],
    // one value: X is the next number column
    [{ x: 0, ys: [2] }, 1, [2]],
    // the category is a number already: it stays X
    [{ x: 3, ys: [1, 2] }, 3, [1]],
    [{ x: 1, ys: [1] }, 1, [2]],
  ])("%j gives X %i and Y %j, and points at once", (from, x, ys) => {
    const s = withType(input, { ...defaultSettings(input), ...from }, "scatter");
    expect([s.type, s.x, s.ys]).toEqual(["scatter", x, ys]);
    if (ys.length) expect(chartData(input, s).points).toHaveLength(2);
    // leaving it gives the category and the values back
    const back = withType(input, s, "bar");
    expect([back.type, back.x, back.ys]).toEqual(["bar", from.x, from.ys]);
  });
});

describe("category axis labels", () => {
  const long = "Northern Territories Regional Warehouse ".repeat(3);
  it.each<[string, string[], number, boolean]>([
    ["short labels stay whole and level", ["east", "west", "north"], 226, false],
    ["wide capitals that would touch are turned", ["WWWWWWWWWWWWWW", "MMMMMMMMMMMMMM", "WWWWWWWWWWWWWW", "MMMMMMMMMMMMMM", "WWWWWWWWWWWWWW"], 136, true],
    ["one long label turns the axis", ["a", long, "b"], 226, true],
    ["many narrow bands: turned, every other one kept apart", Array.from({ length: 80 }, (_, i) => `customer ${i}`), 8.5, true],
  ])("%s", (_, categories, band, rotate) => {
    const axis = categoryLabels(categories, band, false);
    expect(axis.rotate).toBe(rotate);
    const shown = axis.labels.map((l, i) => [l, i] as const).filter(([l]) => l !== "");
    if (!rotate) for (const [l] of shown) expect(labelWidth(l)).toBeLessThanOrEqual(band - 6);
    else {
      for (const [l] of shown) expect([...l].length).toBeLessThanOrEqual(14);
      // turned labels sit at least a line apart
      for (let k = 1; k < shown.length; k++) expect((shown[k][1] - shown[k - 1][1]) * band).toBeGreaterThanOrEqual(18);
    }
    // a cut label keeps its start
    axis.labels.forEach((l, i) => { if (l) expect(categories[i].startsWith(l.replace(/…$/, ""))).toBe(true); });
  });
});
