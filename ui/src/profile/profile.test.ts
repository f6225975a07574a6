import { describe, expect, it } from "vitest";
import { cardinalityWords, formatName, histogram, profileColumn, quantile, shapeOf, spreadOf, type ColumnInput } from "./profileColumn";
import { gridScope, tableRowLimit, tableScope } from "./start";
import { figure, percent } from "./texts";
import { sections } from "./sections";
import { pageHtml, printDocument } from "./report";
import { startProfile, useProfileJobs } from "./jobs";
import { RowList, RowMarks } from "../grid/types";

const col = (cells: Array<string | null>, kind: ColumnInput["kind"] = "text", extra: Partial<ColumnInput> = {}): ColumnInput => ({ column: 0, name: "c", dataType: "", kind, cells, ...extra });
const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => String(a + i));

describe("statistics", () => {
  it("quantiles interpolate between neighbours, variance is the sample one", () => {
    const s = spreadOf([1, 2, 3, 4])!;
    expect(s).toMatchObject({ min: 1, max: 4, mean: 2.5, median: 2.5, q1: 1.75, q3: 3.25 });
    expect(s.variance).toBeCloseTo(5 / 3, 12);
    expect(spreadOf([7])).toMatchObject({ variance: 0, stddev: 0, median: 7 });
    expect(quantile([10, 20], 0.25)).toBe(12.5);
  });

  it.each([
    ["1..10: ten single-value bins", range(1, 10).map(Number), true, 10, { from: 1, to: 1, count: 1 }, { from: 10, to: 10, count: 1 }],
    ["1..1000: bins of 100 from 0", range(1, 1000).map(Number), true, 11, { from: 0, to: 100, count: 99 }, { from: 1000, to: 1100, count: 1 }],
    ["one value: one bin", [5, 5, 5], true, 1, { from: 5, to: 5, count: 3 }, { from: 5, to: 5, count: 3 }],
    ["dates without rounding end at the maximum", [0, 10, 35, 100], false, 5, { from: 0, to: 20, count: 2 }, { from: 80, to: 100, count: 1 }],
  ])("%s", (_, values, round, bins, first, last) => {
    const h = histogram(values as number[], round as boolean);
    expect(h.length).toBe(bins);
    expect(h[0]).toEqual(first);
    expect(h.at(-1)).toEqual(last);
    expect(h.reduce((a, b) => a + b.count, 0)).toBe((values as number[]).length);
  });

  it("shapes, formats and words", () => {
    expect(shapeOf("AB-12x")).toBe("AA-99a");
    expect(shapeOf("Ünïcode ß")).toBe("Aaaaaaa a");
    expect(shapeOf("x".repeat(31))).toBe("a".repeat(30) + "…");
    for (const [v, name] of [
      ["   ", "Spaces only"], ["-12", "Whole numbers"], ["3,5", "Decimal numbers"], ["1e5", "Decimal numbers"], ["2024-01-31", "Dates"],
      ["31-JAN-2024", "Dates"], ["2024-01-31T10:20:30.5Z", "Dates with time"], ["10:20 PM", "Times"], ["yes", "Yes/No"], ["T", "Yes/No"],
      ["a@b.example", "E-mail addresses"], ["https://example.org/x", "Web addresses"], ["123e4567-e89b-12d3-a456-426614174000", "UUIDs"],
      ["0xdeadbeefdeadbeef", "Hexadecimal"], ['{"a":1}', "JSON"], ["AB-12x", "Codes (letters and digits)"], ["don't", "Words"], ["a b", "Text"],
    ]) expect([v, formatName(v)]).toEqual([v, name]);
    expect(cardinalityWords({ values: 0, distinct: 0, unique: 0 })).toBe("No values");
    expect(cardinalityWords({ values: 5, distinct: 1, unique: 0 })).toBe("One value (constant)");
    expect(cardinalityWords({ values: 5, distinct: 5, unique: 5 })).toBe("All values different (a key?)");
    expect(cardinalityWords({ values: 100, distinct: 95, unique: 90 })).toBe("High: nearly all different");
    expect(cardinalityWords({ values: 100, distinct: 3, unique: 0 })).toBe("Low: a few categories");
    expect(cardinalityWords({ values: 10000, distinct: 60, unique: 0 })).toBe("Low: many repeats");
  });
});

describe("column profiles", () => {
  it("a column of only NULLs has no values, spread or histogram", () => {
    const p = profileColumn(col([null, null, null], "number"));
    expect(p).toMatchObject({ rows: 3, nulls: 3, values: 0, nullRate: 1, cardinality: 0, histogram: [] });
    expect(p.spread).toBeUndefined();
    expect(cardinalityWords(p)).toBe("No values");
    expect(sections(p).map((s) => s.title)).toEqual(["Completeness", "Distinct and unique values", "Data type and formats"]);
  });

  it("three numbers have a spread but no outlier section", () => {
    const p = profileColumn(col(["1", "2", "3"], "number"));
    expect(p.spread).toBeDefined();
    expect(p.outliers).toBeUndefined();
    expect(sections(p).some((s) => s.title.startsWith("Outlier"))).toBe(false);
  });

  it("numbers: formats, digits, outliers", () => {
    const p = profileColumn(col(["1", "2", "2", "3", "3", "3", "-0.50", "1000", null], "number"));
    expect(p.formats).toEqual([{ value: "Whole numbers", count: 7 }, { value: "Decimal numbers", count: 1 }]);
    // most values have one digit and no fraction
    expect(p.digits).toEqual({ integer: 1, fraction: 0 });
    expect(p.mode).toEqual({ value: "3", count: 3 });
    expect(p.outliers).toMatchObject({ below: 1, above: 1, examples: ["-0.5", "1000"] });
    expect(p.top[0]).toEqual({ value: "3", count: 3 });
  });

  it.each([
    [["12.5", "3.25", "4.75", "100", "0.05"], { integer: 1, fraction: 2 }],
    [["-007", "12", "13", "1.5"], { integer: 2, fraction: 0 }],
    [["1e3", "2e3", "31.4"], { integer: 1, fraction: 0 }],
  ])("the digits most seen in %j", (cells, digits) => expect(profileColumn(col(cells, "number")).digits).toEqual(digits));

  // mode() WITHIN GROUP (ORDER BY x) takes the first of the values seen most often, in the type's order
  it.each([
    ["number", ["10", "9", "10", "9", "100"], undefined, "9"],
    ["number", ["-2", "-10", "-2", "-10"], undefined, "-10"],
    ["text", ["b", "a", "b", "a"], undefined, "a"],
    ["date", ["02.01.2024", "01.02.2024", "02.01.2024", "01.02.2024"], ["2024-01-02", "2024-02-01", "2024-01-02", "2024-02-01"], "02.01.2024"],
  ] as const)("the mode of a %s column with ties %j", (kind, cells, iso, mode) => {
    const p = profileColumn(col([...cells], kind, iso ? { iso: [...iso] } : {}));
    expect(p.mode?.value).toBe(mode);
    expect(p.top[0].value).toBe(mode);
  });

  it("dates at midnight are Dates, others Dates with time; one day gives one bin", () => {
    const p = profileColumn(col(["2024-03-01", "2024-03-01", "2024-03-01 10:00:00"], "date"));
    expect(p.formats).toEqual([{ value: "Dates", count: 2 }, { value: "Dates with time", count: 1 }]);
    expect(p.withTime).toBe(1);
    expect(profileColumn(col(["2024-03-01", "2024-03-01"], "date")).histogram).toHaveLength(1);
  });

  it("texts: blanks, padding, lengths in code points", () => {
    const p = profileColumn(col(["  ", " a", "b ", "ab", "😀😀"]));
    expect(p.blank).toBe(1);
    expect(p.padded).toBe(3);
    expect(p.formats[0]).toEqual({ value: "Words", count: 3 });
    expect(p.formats).toContainEqual({ value: "Spaces only", count: 1 });
    expect(p.length).toMatchObject({ min: 2, max: 2 });
    expect(p.measure).toBe("length");
  });
});

describe("texts", () => {
  it.each([
    [percent(0, 10), "0%"], [percent(1, 10000), "<0.1%"], [percent(1, 3), "33.3%"], [percent(3, 3), "100%"],
    [figure(1234.56789), "1,234.5679"], [figure(1e16), "1e+16"], [figure(0.00001234), "1.234e-5"], [figure(0), "0"],
  ])("%s is %s", (got, want) => expect(got).toBe(want));

  it("scopes of the two starts", () => {
    expect(gridScope(1, 1, false, false)).toBe("1 row fetched in the grid.");
    expect(gridScope(5, 500, true, true, 9000)).toBe("5 rows shown by the grid's filter, of 500 fetched; the database has more (9,000 in total): Fetch All, then profile again, for all of them.");
    expect(gridScope(500, 500, false, true)).toBe("500 rows fetched in the grid; the database has more: Fetch All, then profile again, for all of them.");
    expect(tableScope({ read: 1000, total: 5000, name: "s.t" })).toBe("The first 1,000 of 5,000 rows of s.t (Preferences › Result Grid › General › Rows read to profile a table or view).");
    expect(tableScope({ read: 1000, total: null, name: "t" })).toContain("The first 1,000 of more rows of t");
    expect(tableScope({ read: 1, total: 1, name: "t" })).toBe("All 1 row of t.");
    expect([tableRowLimit(5), tableRowLimit(5e6), tableRowLimit("x"), tableRowLimit(20000)]).toEqual([1000, 100000, 100000, 20000]);
  });
});

describe("reports", () => {
  it("escape every name and value: nothing from the data is markup", () => {
    const evil = '<img src=x onerror="alert(1)">';
    const p = profileColumn({ column: 0, name: evil, dataType: "text", kind: "text", cells: [evil, evil, "x"] });
    const profile = { title: `t${evil}`, scope: "s", incomplete: false, columns: [p] };
    for (const html of [pageHtml(profile, p, "now"), printDocument(profile, [p])]) {
      expect(html).not.toContain("<img");
      expect(html).toContain("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
    }
  });
});

describe("profile jobs", () => {
  it("runs the reader, profiles each column and ends done; a failure is shown", async () => {
    const job = startProfile("t", async () => ({
      columns: ["a", "b"], rows: RowList.of([["1", "x"], ["2", "y"]]), nulls: RowMarks.of([[], [1]]), dataTypes: ["integer", "text"], kinds: ["number", "text"], scope: "s", incomplete: false,
    }), { error: () => undefined, showAfterMs: 0 });
    const profile = await job.done;
    expect(profile?.columns.map((c) => [c.name, c.values])).toEqual([["a", 2], ["b", 1]]);
    expect(useProfileJobs.getState().jobs.find((j) => j.id === job.id)?.state).toBe("done");
    const errors: string[] = [];
    await startProfile("u", async () => { throw new Error("boom"); }, { error: (t) => errors.push(t) }).done;
    expect(errors).toEqual(["Data profiling of u failed: boom"]);
  });
});

describe("the Word document", () => {
  it("holds escaped names and values, one picture per histogram", async () => {
    const { buildDocx } = await import("./docx");
    const evil = 'x</w:t><w:t>&"<script>\u0001';
    const p = profileColumn({ column: 0, name: evil, dataType: "numeric", kind: "number", cells: ["1", "2", "3", "4", "5"] });
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
    const bytes = await buildDocx({ title: evil, scope: "s", incomplete: false, columns: [p] }, [p], async () => ({ png, width: 1280, height: 380 }), new Date(Date.UTC(2026, 0, 2, 3, 4, 5)));
    const text = new TextDecoder().decode(bytes);
    const doc = text.slice(text.indexOf("<w:document"), text.indexOf("</w:document>"));
    expect(doc.length).toBeGreaterThan(1000);
    expect(text).not.toContain("<script>");
    expect(text).not.toContain("x</w:t><w:t>");
    expect(text).toContain("x&lt;/w:t&gt;&lt;w:t&gt;&amp;&quot;&lt;script&gt;");
    expect(doc).not.toContain("\u0001");
    expect(text).toContain("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-01-02T03:04:05Z</dcterms:created>");
    expect(text).toContain("word/media/histogram2.png");
    expect(text).not.toContain("histogram3.png");
  });
});
