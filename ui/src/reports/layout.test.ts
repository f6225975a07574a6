import { describe, expect, it } from "vitest";
import { columnComparer, dateKeys, formatAggregate, formatValue, layoutGrid, type Kind, type ReportData } from "./layout";
import { newReport, type ReportDefinition } from "./model";

function data(columns: string[], kinds: Kind[], rows: (string | null)[][], iso: string[][] = []): ReportData {
  return { columns, kinds, rows, iso, dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
}
const texts = (rows: ({ text: string } | null)[][]) => rows.map((r) => r.map((c) => (c ? c.text : "·")).join(" | "));
const def = (p: Partial<ReportDefinition>): ReportDefinition => ({ ...newReport("q"), ...p });

const sales = data(["REGION", "CUSTOMER", "AMOUNT"], ["text", "text", "number"], [
  ["West", "b", "10"], ["East", "a", "5"], [null, "c", "1"], ["East", "d", "2.5"],
]);
const cols = [{ field: "REGION", label: "", total: "" }, { field: "CUSTOMER", label: "", total: "" }, { field: "AMOUNT", label: "", total: "sum" }];

describe("table layout", () => {
  it.each<[string, Partial<ReportDefinition>, string[]]>([
    ["groups with subtotals and a grand total; (blank) last ascending", { groups: ["REGION"], columns: cols }, [
      "Region: East | · | ·", "East | a | 5", "East | d | 2.5", "Total East |  | 7.5",
      "Region: West | · | ·", "West | b | 10", "Total West |  | 10",
      "Region: (blank) | · | ·", " | c | 1", "Total (blank) |  | 1", "Grand total |  | 18.5"]],
    ["descending groups put (blank) first; no subtotals", { groups: ["REGION"], columns: cols, sortGroups: "desc", subtotals: false, grandTotals: false }, [
      "Region: (blank) | · | ·", " | c | 1", "Region: West | · | ·", "West | b | 10", "Region: East | · | ·", "East | a | 5", "East | d | 2.5"]],
    ["sort keys order detail rows, ties in query order", { columns: cols, sortBy: [{ field: "AMOUNT", desc: true }], grandTotals: false }, [
      "West | b | 10", "East | a | 5", "East | d | 2.5", " | c | 1"]],
    ["every column totalled: no label", { columns: [{ field: "AMOUNT", label: "Sum", total: "sum" }, { field: "CUSTOMER", label: "", total: "count" }], subtotals: false }, [
      "10 | b", "5 | a", "1 | c", "2.5 | d", "18.5 | 4"]],
  ])("%s", (_, p, want) => {
    const g = layoutGrid(def(p), sales);
    expect(g.problem).toBeNull();
    expect(texts(g.body)).toEqual(want);
  });

  it("heads columns by label, format label or display name, aligned by kind", () => {
    const g = layoutGrid(def({ columns: [{ field: "REGION", label: "Area", total: "" }, { field: "CUSTOMER", label: "", total: "" }, { field: "AMOUNT", label: "", total: "" }], formats: { CUSTOMER: { label: "Who", align: "center" } } }), sales);
    expect(g.head[0]!.map((c) => `${c!.text}/${c!.align}`)).toEqual(["Area/start", "Who/center", "Amount/end"]);
  });

  it.each([
    [def({}), "Choose the columns of the report (Layout › Columns)."],
    [def({ columns: cols, groups: ["GONE"] }), "The query has no column GONE. Run the query again or remove it from the layout."],
  ])("problem %#", (d, msg) => expect(layoutGrid(d, sales).problem).toBe(msg));

  it("a row limit stops building but keeps counting; groups fold", () => {
    const many = data(["K", "V"], ["text", "number"], Array.from({ length: 5000 }, (_, i) => [`k${i % 3}`, String(i)]));
    const g = layoutGrid(def({ columns: [{ field: "V", label: "", total: "sum" }], groups: ["K"] }), many, 2000);
    expect(g.body.length).toBe(2000);
    expect(g.bodyRowCount).toBe(5000 + 3 * 2 + 1);
    expect(g.outline?.[0]).toMatchObject({ level: 0, group: "g1" });
    expect(g.outline?.[1].parents).toEqual(["g1"]);
    expect(g.outlineSummary).toBe("above");
  });
});

describe("comparisons", () => {
  const order = (values: (string | null)[], kind: Kind = "text") => {
    const d = data(["X"], [kind], values.map((v) => [v]));
    const cmp = columnComparer(d, 0);
    return values.map((_, i) => i).sort(cmp).map((i) => values[i]);
  };
  it.each<[string, (string | null)[], (string | null)[], Kind?]>([
    ["day first when a first number exceeds 12", ["25/04/2024", "03/04/2024", "01/05/2024"], ["03/04/2024", "25/04/2024", "01/05/2024"]],
    ["month first when only a second number exceeds 12", ["04/13/2024", "03/04/2024", "05/01/2024"], ["03/04/2024", "04/13/2024", "05/01/2024"]],
    ["month names and two-digit years", ["01-Feb-99", "15 jan 2001", "3-MAR-49"], ["01-Feb-99", "15 jan 2001", "3-MAR-49"]],
    ["times with AM and PM", ["2024-01-01 12:30 AM", "2024-01-01 1:00 PM", "2024-01-01 11:00"], ["2024-01-01 12:30 AM", "2024-01-01 11:00", "2024-01-01 1:00 PM"]],
    ["texts by collation: case, accents and digit runs", ["b", "item10", "Item2", "á", null], ["á", "b", "Item2", "item10", null]],
    ["numbers by value, nulls last", ["10", null, "9", "-1"], ["-1", "9", "10", null], "number"],
  ])("%s", (_, values, want, kind) => expect(order(values, kind)).toEqual(want));

  it("a column with one non-date text is not date-like", () => expect(dateKeys(["2024-01-01", "soon"])).toBeNull());
});

describe("formatting", () => {
  it.each<[string | null, Kind, object | undefined, string]>([
    [null, "number", undefined, ""],
    ["1234567.5", "number", undefined, "1234567.5"],
    ["1234567.5", "number", { thousands: true }, "1,234,567.5"],
    ["-1234567.50", "number", { thousands: true }, "-1,234,567.50"],
    ["12345678901234567890.12", "number", { thousands: true }, "12,345,678,901,234,567,890.12"],
    ["123", "number", { thousands: true }, "123"],
    ["1234567.456", "number", { decimals: 2 }, "1234567.46"],
    ["1234567", "number", { decimals: 1, thousands: true }, "1,234,567.0"],
    ["abc", "number", { decimals: 1 }, "abc"],
    ["x", "text", { decimals: 1 }, "x"],
  ])("value %j (%s %j) is %j", (v, kind, f, want) => expect(formatValue(v, undefined, kind, f as never, false)).toBe(want));

  it("dates follow the pattern, date-only columns without time", () => {
    expect(formatValue("d", "2024-03-05T14:07:09", "date", undefined, false)).toBe("2024-03-05 14:07:09");
    expect(formatValue("d", "2024-03-05T00:00:00", "date", undefined, true)).toBe("2024-03-05");
    expect(formatValue("as text", undefined, "date", undefined, true)).toBe("as text");
  });

  it.each<[number | string | null, string, object | undefined, string]>([
    [null, "sum", undefined, ""],
    [12345, "count", undefined, "12,345"],
    [1234.56789, "sum", undefined, "1,234.5679"],
    [1234.56789, "avg", undefined, "1,234.57"],
    [1234.5, "sum", { thousands: false }, "1234.5"],
    [1234.5, "sum", { decimals: 0 }, "1,235"],
    ["zeta", "max", undefined, "zeta"],
  ])("aggregate %j (%s %j) is %j", (v, a, f, want) => expect(formatAggregate(v, a, "number", f as never, false)).toBe(want));

  it.each<[string[], string, object | undefined, string]>([
    [["51.00", "284.00"], "sum", undefined, "335.00"],
    [["0.10", "0.20"], "sum", undefined, "0.30"],
    [["1.5", "2.25"], "avg", undefined, "1.88"],
    [["51.00", "284.00"], "max", undefined, "284.00"],
    [["1000.000", "1"], "sum", undefined, "1,001.000"],
    [["51.00", "284.00"], "sum", { decimals: 1 }, "335.0"],
    [["1e3", "2"], "sum", undefined, "1,002"],
    [["51.00", "2"], "count", undefined, "2"],
  ])("the total of %j (%s %j) is %j: as many decimals as the rows show", (values, a, f, want) => {
    const money = data(["WHO", "AMOUNT"], ["text", "number"], values.map((v, i) => [`w${i}`, v]));
    const g = layoutGrid(def({ columns: [{ field: "WHO", label: "", total: "" }, { field: "AMOUNT", label: "", total: a }], formats: f ? { AMOUNT: f as never } : {}, subtotals: false }), money);
    expect(g.body.at(-1)!.map((c) => c?.text)).toEqual(["Grand total", want]);
  });
});

describe("a column's rows and its total read alike", () => {
  it.each<[string, string, object | undefined, string[], string | undefined]>([
    ["a summed column groups its rows as its total", "sum", undefined, ["1,234,567.50", "4,375,548.11", "5,610,115.61"], "#,##0.00"],
    ["unticked 1,000: neither is grouped", "sum", { thousands: false }, ["1234567.50", "4375548.11", "5610115.61"], "0.00"],
    ["with decimals set", "sum", { decimals: 1 }, ["1,234,567.5", "4,375,548.1", "5,610,115.6"], "#,##0.0"],
    ["a column without a total keeps the stored text", "", undefined, ["1234567.50", "4375548.11", ""], "0.00"],
  ])("%s", (_, total, f, want, numFmt) => {
    const money = data(["WHO", "AMOUNT"], ["text", "number"], [["a", "1234567.50"], ["b", "4375548.11"]]);
    const g = layoutGrid(def({ columns: [{ field: "WHO", label: "", total: "" }, { field: "AMOUNT", label: "", total }], formats: f ? { AMOUNT: f as never } : {}, subtotals: false }), money);
    const amounts = g.body.map((r) => r[1]);
    expect(amounts.map((c) => c?.text)).toEqual(want.slice(0, total ? 3 : 2));
    // the sheet shows the rows as the window does
    expect(amounts[0]?.numFmt).toBe(numFmt);
  });
});
