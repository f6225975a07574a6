// Export settings, file names, the new writers and the run of an export
// with its files written to a temporary folder.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { DEFAULT_DISPLAY, displaySettingsFrom } from "../grid/display";
import { resetResults, useResults } from "../grid/results";
import { makeTab } from "../grid/testResult";
import { RowList, RowMarks, type ResultTab } from "../grid/types";
import { defaultPattern, nameFromPattern } from "./columnFiles";
import { patternFileName, safeFileName, uniqueFileName } from "./fileNames";
import { cancelJob, useJobs } from "./jobs";
import { exportTableFor, runExport, type ExportIo } from "./run";
import { initialSettings, readRemembered, type DialogSettings } from "./settings";
import { friendlyHeading, repeatedMerges } from "./sheets";
import { streamPlanFor } from "./streamed";
import { exportTableOf, type ExportTable } from "./table";
import { DEFAULT_SETTINGS, sqlLoader, writeText } from "./writers";

const dir = mkdtempSync(join(tmpdir(), "tazlo-export-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
afterEach(() => { resetResults(); useJobs.setState({ jobs: [] }); });

describe("file names", () => {
  it("makes titles safe and fills the pattern", () => {
    const cases: Array<[string, string]> = [
      ["a<b>:c\"d/e\\f|g?h*i", "a_b__c_d_e_f_g_h_i"], [" . . ", "result"], ["", "result"], ["report. ", "report"],
      ["con", "con_"], ["LPT9", "LPT9_"], ["COM10", "COM10"], ["tab\there", "tab_here"], ["x".repeat(200), "x".repeat(120)],
    ];
    for (const [title, want] of cases) expect([title, safeFileName(title)]).toEqual([title, want]);
    const at = new Date(2026, 0, 5, 9, 7, 3);
    expect(patternFileName("{TITLE}_{n} {date} {time}", "Sales: Q1", 2, "csv", at)).toBe("Sales_ Q1_2 2026-01-05 090703.csv");
    const used = new Set<string>();
    expect(["a.csv", "A.csv", "a.csv"].map((n) => uniqueFileName(n, used))).toEqual(["a.csv", "A (2).csv", "a (3).csv"]);
  });
});

describe("column value file names", () => {
  it("fills row number and values, keeps other braces, cleans the extension", () => {
    const cols = ["id", "Name", "doc"];
    expect(defaultPattern(cols, 2, true)).toBe("{id}.bin");
    expect(defaultPattern(["doc"], 0, false)).toBe("{n}.txt");
    const cases: Array<[string, (string | null)[], number, string]> = [
      ["{ID}_{n}.bin", ["7", "a", "x"], 0, "7_1.bin"],
      ["{name}.{other}", ["7", "a/b:c", "x"], 4, "a_b_c.other"],
      ["{name}.t x*t", ["7", "r", "x"], 0, "r.txt"],
      ["{Name}", ["7", "no dot", "x"], 0, "no dot"],
      ["{name}.pdf", ["7", null, "x"], 0, "result.pdf"],
    ];
    for (const [pattern, row, index, want] of cases) expect([pattern, nameFromPattern(pattern, cols, row, index)]).toEqual([pattern, want]);
  });
});

describe("settings", () => {
  it("overlays preferences, remembered settings and the format", () => {
    const prefs: Record<string, unknown> = { "data.export.csv.delimiter": "\\t", "data.export.encoding": "system", "data.export.lineEnding": "lf", "grid.export.format": "json", "grid.export.autoOpen": true };
    const s = initialSettings((k) => prefs[k], {}, false);
    expect([s.format, s.delimiter, s.encoding, s.lineTerminator, s.openAfter, s.scope]).toEqual(["json", "\t", "ansi", "\n", true, "visible"]);
    expect(initialSettings((k) => prefs[k], { format: "html", openAfter: false }, false)).toMatchObject({ format: "html", openAfter: false });
    expect(initialSettings((k) => prefs[k], { format: "html" }, true)).toMatchObject({ format: "xlsx", multiMode: "workbook" });
    expect(readRemembered({ getItem: () => "{not json" })).toEqual({});
    expect(readRemembered({ getItem: () => "[1]" })).toEqual({});
  });
});

const sample = makeTab(
  ["id:int", "name:text", "d:date", "ts:tstz", "body:text"],
  [["1", "", "2026-01-01", "2026-01-01 10:00:00+02", "a,b"], ["2", null, null, null, 'q"uote']],
  { sql: "select * from crm.people p" },
);
sample.iso = RowList.of([["", "", "2026-01-01", "2026-01-01T10:00:00+02:00", ""], []]);
sample.columnMeta = sample.columns.map((name, i) => ({ name, dataType: "", baseType: i === 2 ? "DATE" : i === 3 ? "TIMESTAMP" : "", length: null, precision: null, scale: null, nullable: true }));
const table = exportTableOf(sample, [0, 1], [0, 1, 2, 3, 4], DEFAULT_DISPLAY);

describe("writers", () => {
  it("CSV and delimited keep an empty string apart from NULL", () => {
    const lf = { ...DEFAULT_SETTINGS, lineTerminator: "\n", dateFormat: "iso" };
    expect(writeText(table, { ...lf, format: "csv" })).toBe('id,name,d,ts,body\n1,"",2026-01-01,2026-01-01T10:00:00+02:00,"a,b"\n2,,,,"q""uote"\n');
    expect(writeText(table, { ...lf, format: "delimited", delimiter: ";", header: false })).toBe('1;"";2026-01-01;2026-01-01T10:00:00+02:00;a,b\n2;;;;"q""uote"\n');
    expect(writeText(table, { ...lf, format: "csv", nullText: "NULL", header: false }).split("\n")[0]).toBe('1,,2026-01-01,2026-01-01T10:00:00+02:00,"a,b"');
    expect(writeText(table, { ...lf, format: "tsv", header: false }).split("\n")[0]).toBe("1\t\t2026-01-01\t2026-01-01T10:00:00+02:00\ta,b");
  });
  it("SQL*Loader writes the data file and the control file naming it", () => {
    const f = sqlLoader(table, { ...DEFAULT_SETTINGS, format: "sqlldr", lineTerminator: "\n" }, "people.dat");
    expect(f.data).toBe('1,"","2026-01-01","2026-01-01T10:00:00+02:00","a,b"\n2,,,,"q""uote"\n');
    expect(f.control).toBe([
      "-- SQL*Loader control file generated by Tazlo IDE", "LOAD DATA", "CHARACTERSET UTF8", "INFILE 'people.dat'", "APPEND INTO TABLE crm.people",
      "FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"'", "TRAILING NULLCOLS", "(",
      '  id,\n  name,\n  d DATE "YYYY-MM-DD\\"T\\"HH24:MI:SS",\n  ts TIMESTAMP "YYYY-MM-DD\\"T\\"HH24:MI:SS.FF",\n  body', ")", "",
    ].join("\n"));
  });
  it("headings and vertical merges", () => {
    expect(["ORDER_DATE", "customer__id", "x2y_z", "  a  b "].map(friendlyHeading)).toEqual(["Order Date", "Customer Id", "X2y Z", "A B"]);
    const t = (v: string) => ({ type: "text" as const, value: v });
    const rows = [["N", "A", "1"], ["N", "A", "1"], ["N", "B", "1"], ["S", "B", "1"], ["S", "B", "2"]].map((r) => r.map(t));
    expect(repeatedMerges(rows, 3)).toEqual([
      { top: 0, col: 0, bottom: 2 }, { top: 3, col: 0, bottom: 4 }, { top: 0, col: 1, bottom: 1 }, { top: 3, col: 1, bottom: 4 }, { top: 0, col: 2, bottom: 1 },
    ]);
  });
});

function put(tabs: ResultTab[]): void {
  useResults.setState({ windows: { w1: { tabs, activeId: tabs[0].resultId } } });
}

function fakeIo(over: Partial<ExportIo> = {}) {
  const seen = { statuses: [] as string[], errors: [] as string[], dialogs: [] as string[] };
  const io: ExportIo = {
    pref: (k) => (k === "files.directory.exports" ? dir : undefined),
    saveDialog: async (o) => { seen.dialogs.push(`${o.title} ${o.defaultPath}`); return o.defaultPath; },
    folderDialog: async (o) => { seen.dialogs.push(o.title); return join(dir, "many"); },
    writeText: async (p, text) => { writeFileSync(p, text); },
    writeBytes: async (p, bytes) => { writeFileSync(p, bytes); },
    open: async () => undefined,
    status: (t) => seen.statuses.push(t),
    error: (t) => seen.errors.push(t),
    fetchAll: async () => true,
    completeCells: async () => undefined,
    cancel: async () => undefined,
    ...over,
  };
  return { io, seen };
}

const settings = (over: Partial<DialogSettings> = {}): DialogSettings => ({
  ...initialSettings(() => undefined, {}, false), lineTerminator: "\n", ...over,
});

describe("running an export", () => {
  it("writes one file per result under the pattern, titles repeated", async () => {
    const { mkdirSync } = await import("node:fs");
    mkdirSync(join(dir, "many"), { recursive: true });
    put([1, 2, 3].map((id) => ({ ...makeTab(["n:int"], [[String(id)]]), resultId: id, title: id === 3 ? "Other" : "Same" })));
    const { io, seen } = fakeIo();
    await runExport({ windowId: "w1", resultIds: [1, 2, 3], settings: settings({ format: "csv", pattern: "{title}_{n}", scope: "fetched" }), baseName: "" }, io);
    expect(seen.dialogs).toEqual(["Export results to folder"]);
    expect(readdirSync(join(dir, "many")).sort()).toEqual(["Other_3.csv", "Same_1.csv", "Same_2.csv"]);
    expect(readFileSync(join(dir, "many", "Same_2.csv"), "utf8")).toBe("n\n2\n");
    expect(seen.statuses).toEqual(["Exported 3 rows to 3 files"]);
  });
  it("one workbook of several results, and SQL*Loader's two files", async () => {
    put([1, 2].map((id) => ({ ...makeTab(["n:int"], [[String(id)]]), resultId: id, title: "R" })));
    const { io, seen } = fakeIo();
    await runExport({ windowId: "w1", resultIds: [1, 2], settings: settings({ format: "xlsx", multiMode: "workbook" }), baseName: "my script" }, io);
    expect(seen.dialogs).toEqual([`Export ${dir}/my script.xlsx`]);
    expect(readFileSync(join(dir, "my script.xlsx")).subarray(0, 2).toString()).toBe("PK");
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ format: "sqlldr" }), baseName: "load" }, io);
    expect(readFileSync(join(dir, "load.ctl"), "utf8")).toContain("INFILE 'load.dat'");
    expect(readFileSync(join(dir, "load.dat"), "utf8")).toBe("1\n");
    expect(seen.statuses).toEqual([`Exported 2 rows to ${dir}/my script.xlsx`, `Exported 1 rows to ${dir}/load.dat`]);
  });
  it("all rows: a read cut short fails, a cancel says so, nothing is written", async () => {
    put([{ ...makeTab(["n:int"], [["1"]]), resultId: 1, title: "Big", hasNextPage: true }]);
    const short = fakeIo({ fetchAll: async () => false });
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ scope: "all" }), baseName: "short" }, short.io);
    expect(short.seen.errors).toEqual(["Export failed: the rows of Big could not all be read (1 rows read before the read ended)"]);
    expect(short.seen.statuses).toEqual([]);
    const cancelled = fakeIo({
      fetchAll: async () => {
        cancelJob(useJobs.getState().jobs[0].id);
        return false;
      },
    });
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ scope: "all" }), baseName: "cancelled" }, cancelled.io);
    expect(cancelled.seen.statuses).toEqual(["Export cancelled"]);
    expect(cancelled.seen.errors).toEqual([]);
    expect(readdirSync(dir).filter((f) => f.startsWith("short") || f.startsWith("cancelled"))).toEqual([]);
    expect(useJobs.getState().jobs).toEqual([]);
  });
  it("reads values held only in part before writing them", async () => {
    const tab = { ...makeTab(["id:int", "doc:text"], [["1", "abc…"], ["2", "short"]]), resultId: 1, title: "Docs" };
    tab.partial = RowMarks.of([[1], []]);
    put([tab]);
    const asked: Array<[number, number]> = [];
    const { io } = fakeIo({
      completeCells: async (_w, _r, cells) => {
        asked.push(...cells);
        const cur = useResults.getState().windows.w1.tabs[0];
        cur.rows = cur.rows.withRow(0, cur.rows.row(0).map((v, c) => (c === 1 ? "abcdef" : v)));
      },
    });
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ format: "csv", scope: "fetched" }), baseName: "docs" }, io);
    expect(asked).toEqual([[0, 1]]);
    expect(readFileSync(join(dir, "docs.csv"), "utf8")).toBe("id,doc\n1,abcdef\n2,short\n");
  });
  it("a workbook past its limits fails with the limit's message", async () => {
    put([{ ...makeTab(["t:text"], [["x".repeat(40000)]]), resultId: 1, title: "Long" }]);
    const { io, seen } = fakeIo();
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ format: "xlsx" }), baseName: "long" }, io);
    expect(seen.errors[0]).toMatch(/^Export failed: A worksheet cell holds at most 32,767 characters/);
  });
});

describe("all rows written by the core", () => {
  const big = () => {
    const tab = { ...makeTab(["id:int", "ts:tstz", "d:date", "t:text"], [["1", "2026-01-01 10:00:00+02", "2026-01-01", "a"]]), resultId: 1, title: "Big", hasNextPage: true };
    tab.columnMeta = tab.columns.map((name, i) => ({ name, dataType: i === 1 ? "timestamp with time zone" : "", baseType: i === 1 ? "TIMESTAMP WITH TIME ZONE" : i === 2 ? "DATE" : "", length: null, precision: null, scale: null, nullable: true }));
    return tab;
  };
  it("takes what the core can write as the page would, and leaves the rest to the page", () => {
    const cases: Array<[string, Partial<DialogSettings>, Record<string, unknown>, (t: ResultTab) => void, boolean]> = [
      ["CSV of all rows", {}, {}, () => undefined, true],
      ["TSV", { format: "tsv" }, {}, () => undefined, true],
      ["JSON", { format: "json" }, {}, () => undefined, false],
      ["fetched rows", { scope: "fetched" }, {}, () => undefined, false],
      ["nothing more in the database", {}, {}, (t) => { t.hasNextPage = false; }, false],
      ["numbers as displayed", { numberFormat: "display" }, {}, () => undefined, false],
      ["ISO dates", { dateFormat: "iso" }, {}, () => undefined, false],
      ["a timestamp pattern", {}, { "grid.format.timestampTz": "DD.MM.YYYY" }, () => undefined, false],
      ["a column's own date pattern", {}, {}, (t) => { t.view.formats[2] = { datePattern: "DD.MM" }; }, false],
      ["edits not posted", {}, {}, (t) => { t.pending = [{ kind: "update", row: 0, column: 3, value: "b" } as never]; }, false],
      ["short dates without a quote", { quote: "" }, {}, () => undefined, false],
      ["short dates off, no quote", { quote: "" }, { "grid.format.shortDates": false }, () => undefined, true],
      ["short dates in Windows-1252", { encoding: "ansi" }, {}, () => undefined, false],
    ];
    for (const [what, over, prefs, change, want] of cases) {
      const tab = big();
      change(tab);
      const s = settings({ scope: "all", ...over });
      const t = exportTableFor(tab, s, null, (k) => prefs[k]) as ExportTable & { sourceColumns: number[] };
      expect([what, streamPlanFor(tab, t, t.sourceColumns, s, displaySettingsFrom((k) => prefs[k])) !== null]).toEqual([what, want]);
    }
    const tab = big();
    tab.view.order = [3, 1, 0, 2];
    const s = settings({ scope: "all", format: "delimited", delimiter: ";", nullText: "" });
    const t = exportTableFor(tab, s, null, () => undefined) as ExportTable & { sourceColumns: number[] };
    expect(streamPlanFor(tab, t, t.sourceColumns, s, DEFAULT_DISPLAY)).toEqual({
      columns: [3, 1, 0, 2], names: ["t", "ts", "id", "d"], shortDates: [1],
      format: { delimiter: ";", quote: '"', escape: "double", quoteAll: false, header: true, keepEmpty: true, nullText: "", lineTerminator: "\n", encoding: "utf8" },
    });
  });
  it("streams to the chosen file, tells the rows, and a stop reaches only its own run", async () => {
    put([big()]);
    const stops: string[] = [];
    const cancels: number[][] = [];
    const progress: string[] = [];
    let runs = 0;
    const { io, seen } = fakeIo({
      cancel: async (_w, ids) => { cancels.push(ids); },
      stopStream: async (id) => { stops.push(id); },
      streamRows: async (_w, _r, path, plan, runId, tell) => {
        runs++;
        tell(5000);
        progress.push(useJobs.getState().jobs[0].progress);
        if (runs === 2) {
          cancelJob(useJobs.getState().jobs[0].id);
          await Promise.resolve();
          expect(stops).toEqual([runId]);
          return { rows: 5000, cancelled: true };
        }
        writeFileSync(path, plan.names.join(",") + "\n");
        return { rows: 1_000_000, cancelled: false };
      },
    });
    const fetchAll = () => { throw new Error("the grid is not read"); };
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ scope: "all" }), baseName: "big" }, { ...io, fetchAll });
    expect(readFileSync(join(dir, "big.csv"), "utf8")).toBe("id,ts,d,t\n");
    expect(progress).toEqual(["Big: 5,000 rows fetched…"]);
    expect(seen.statuses).toEqual([`Exported 1,000,000 rows to ${dir}/big.csv`]);
    await runExport({ windowId: "w1", resultIds: [1], settings: settings({ scope: "all" }), baseName: "stopped" }, { ...io, fetchAll });
    expect(seen.statuses.at(-1)).toBe("Export cancelled");
    expect(seen.errors).toEqual([]);
    expect(cancels).toEqual([]);
    expect(useJobs.getState().jobs).toEqual([]);
  });
});
