// @vitest-environment node
// The CRC, archive and workbook writers, checked against zlib, unzip and
// LibreOffice.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32 as zlibCrc } from "node:zlib";
import { afterAll, describe, expect, it } from "vitest";
import { DEFAULT_DISPLAY } from "../grid/display";
import { makeTab } from "../grid/testResult";
import { RowList } from "../grid/types";
import { crc32 } from "./crc32";
import { base64Of } from "./io";
import { sheetOf } from "./sheets";
import { exportTableOf } from "./table";
import { columnLetters, dateSerial, isSheetNumber, sheetNames, workbook, WorkbookLimitError, type WorkbookSheet } from "./workbook";
import { DEFAULT_SETTINGS } from "./writers";
import { dosTime, zip, ZipLimitError } from "./zip";
import { slow } from "../testing/waits";

const dir = mkdtempSync(join(tmpdir(), "tazlo-archive-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const enc = new TextEncoder();
const hasTool = (t: string) => { try { execFileSync("which", [t]); return true; } catch { return false; } };

describe("crc32", () => {
  it("matches zlib on random buffers and the check value", () => {
    expect(crc32(enc.encode("123456789")).toString(16)).toBe("cbf43926");
    expect(crc32(new Uint8Array())).toBe(0);
    for (const n of [1, 7, 255, 4096, 100003]) {
      const b = new Uint8Array(n).map(() => Math.floor(Math.random() * 256));
      expect(crc32(b)).toBe(zlibCrc(b));
    }
  });
});

describe("base64 of file bytes", () => {
  it("matches Node's encoder at every padding", () => {
    for (const n of [0, 1, 2, 3, 4, 5, 1000, 65537]) {
      const b = new Uint8Array(n).map(() => Math.floor(Math.random() * 256));
      expect(base64Of(b)).toBe(Buffer.from(b).toString("base64"));
    }
  });
});

describe("zip", () => {
  it("writes archives unzip accepts, names in UTF-8", () => {
    const empty = zip([]);
    expect(Array.from(empty)).toEqual([0x50, 0x4b, 5, 6, ...new Array(18).fill(0)]);
    const entries = [
      { name: "plain.txt", data: enc.encode("hello\n") },
      { name: "Übersicht/zoë ©.xml", data: enc.encode("<a/>") },
      { name: "empty", data: new Uint8Array() },
    ];
    const bytes = zip(entries);
    const v = new DataView(bytes.buffer);
    expect(v.getUint16(6, true)).toBe(0x0800);
    const files: Array<[string, Uint8Array]> = [["empty.zip", empty], ["names.zip", bytes]];
    for (const [name, data] of files) writeFileSync(join(dir, name), data);
    // unzip reports an empty archive with status 1 ("zipfile is empty"), not as damaged
    try { execFileSync("unzip", ["-t", join(dir, "empty.zip")], { encoding: "utf8" }); } catch (e) { expect((e as { status: number }).status).toBe(1); }
    const tested = execFileSync("unzip", ["-t", join(dir, "names.zip")], { encoding: "utf8" });
    expect(tested).toContain("No errors detected");
    // Python's reader decodes names by the UTF-8 flag (unzip converts them by the locale)
    const listed = execFileSync("python3", ["-c", "import sys, zipfile; print('\\n'.join(i.filename + ' ' + str(i.flag_bits) for i in zipfile.ZipFile(sys.argv[1]).infolist()))", join(dir, "names.zip")], { encoding: "utf8" });
    expect(listed.split("\n").filter(Boolean)).toEqual(entries.map((e) => `${e.name} 2048`));
    expect(execFileSync("unzip", ["-p", join(dir, "names.zip"), "plain.txt"], { encoding: "utf8" })).toBe("hello\n");
  });
  it("entries carry the time they were written, as Python's reader sees it", () => {
    writeFileSync(join(dir, "dated.zip"), zip([{ name: "a.txt", data: enc.encode("a") }], new Date(2026, 4, 17, 13, 45, 31)));
    const stamp = execFileSync("python3", ["-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time)", join(dir, "dated.zip")], { encoding: "utf8" });
    expect(stamp.trim()).toBe("(2026, 5, 17, 13, 45, 30)");
    expect(dosTime(new Date(1970, 0, 1))).toEqual({ time: 0, date: 33 });
  });

  it("refuses more entries than the format counts", () => {
    const many = Array.from({ length: 65536 }, (_, i) => ({ name: String(i), data: new Uint8Array() }));
    expect(() => zip(many)).toThrow(ZipLimitError);
    expect(() => zip(many)).toThrow(/65,535 entries/);
  });
});

describe("workbook parts", () => {
  it("names, numbers, serials and letters", () => {
    expect(sheetNames(["Sales: 2026/Q1", "Result", "result", "Result", "", "history", "'x'", "a".repeat(40), "a".repeat(40)])).toEqual([
      "Sales_ 2026_Q1", "Result", "result (2)", "Result (3)", "Result 5", "History_", "x", "a".repeat(31), "a".repeat(27) + " (2)",
    ]);
    const numbers: Array<[string, boolean]> = [["0.5", true], ["-.5", true], ["12345678901234567", false], ["123456789012345", true], ["000123.4500", true], ["1e5", true], ["1,5", false], ["NaN", false]];
    for (const [v, ok] of numbers) expect([v, isSheetNumber(v)]).toEqual([v, ok]);
    expect(dateSerial("2026-01-01")).toBe(46023);
    expect(dateSerial("1900-03-01T12:00:00")).toBe(61.5);
    expect(dateSerial("2026-01-01T06:00:00.500+05:00")).toBeCloseTo(46023.25 + 0.5 / 86400, 9);
    expect(dateSerial("infinity")).toBeNull();
    expect([0, 25, 26, 701, 702].map(columnLetters)).toEqual(["A", "Z", "AA", "ZZ", "AAA"]);
  });
  it("a header-less sheet has no frozen pane; a long cell fails by name", () => {
    const sheetXml = (s: WorkbookSheet) => {
      writeFileSync(join(dir, "part.xlsx"), workbook([s]));
      return execFileSync("unzip", ["-p", join(dir, "part.xlsx"), "xl/worksheets/sheet1.xml"], { encoding: "utf8" });
    };
    expect(sheetXml({ name: "a", header: null, rows: [[{ type: "text", value: "x" }]] })).not.toContain("sheetViews");
    expect(sheetXml({ name: "a", header: null, rows: [], rightToLeft: true })).toContain('<sheetView rightToLeft="1" workbookViewId="0"></sheetView>');
    expect(sheetXml({ name: "a", header: ["h"], rows: [] })).toContain('state="frozen"');
    const long = { name: "Notes", header: null, rows: [[{ type: "text" as const, value: "x".repeat(32768) }]] };
    expect(() => workbook([long])).toThrow(WorkbookLimitError);
    expect(() => workbook([long])).toThrow(/32,767 characters/);
    expect(() => workbook([{ ...long, rows: [[{ type: "text", value: "x".repeat(32767) }]] }])).not.toThrow();
  });
});

// LibreOffice reads our workbooks back: one call converts every sheet of every file.
describe.skipIf(!hasTool("soffice"))("workbooks read by LibreOffice", () => {
  it("gives back the source values, merged, banded and split sheets", () => {
    const tab = makeTab(
      ["id:int", "name:text", "amount:num", "day:date", "at:ts", "note:text"],
      [
        ["1", "Ann", "123.45", "2026-01-01", "1900-03-01 12:00:00", 'say "hi", <b>&amp;'],
        ["2", "Bob", "1234567890123456789", "2026-01-02", "2026-01-02 08:30:00", "line\nbreak"],
        ["3", "Ann", "-0.5", null, null, null],
      ],
    );
    tab.iso = RowList.of([["", "", "", "2026-01-01", "1900-03-01T12:00:00", ""], ["", "", "", "2026-01-02", "2026-01-02T08:30:00", ""], []]);
    const t = exportTableOf(tab, [0, 1, 2], [0, 1, 2, 3, 4, 5], DEFAULT_DISPLAY);
    const values = sheetOf({ ...t, title: "Values" }, { ...DEFAULT_SETTINGS, format: "xlsx", nullText: "" }, true);
    const grouped: WorkbookSheet = {
      name: "Grouped", header: ["region", "city", "n"],
      rows: [["N", "A", "1"], ["N", "A", "2"], ["N", "B", "3"], ["S", "B", "4"]].map((r) =>
        r.map((v, c) => (c === 2 ? { type: "number" as const, value: v } : { type: "text" as const, value: v }))),
      merges: [{ top: 0, col: 0, bottom: 2 }, { top: 0, col: 1, bottom: 1 }],
      bordered: { first: 0, last: 3, columns: 3 }, alternateRows: true,
    };
    const split: WorkbookSheet = { name: "Long", header: ["n"], rows: Array.from({ length: 7 }, (_, i) => [{ type: "number", value: String(i + 1) }]) };
    writeFileSync(join(dir, "values.xlsx"), workbook([values, grouped]));
    writeFileSync(join(dir, "split.xlsx"), workbook([split], { rows: 4, cellText: 32767 }));
    for (const f of ["values.xlsx", "split.xlsx"]) expect(execFileSync("unzip", ["-t", join(dir, f)], { encoding: "utf8" })).toContain("No errors detected");
    const out = join(dir, "csv");
    execFileSync("soffice", [
      `-env:UserInstallation=file://${join(dir, "lo-profile")}`, "--headless", "--convert-to",
      // every sheet into its own file; formulas as shown, so serials show through the raw cell text below
      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
      "--outdir", out, join(dir, "values.xlsx"), join(dir, "split.xlsx"),
    ], { env: { ...process.env, HOME: dir }, stdio: "pipe", timeout: 120000 });
    const read = (name: string) => readFileSync(join(out, name), "utf8").replace(/\r\n/g, "\n");
    const files = readdirSync(out).sort();
    expect(files).toEqual(["split-Long (2).csv", "split-Long (3).csv", "split-Long.csv", "values-Grouped.csv", "values-Values.csv"]);
    const v = read("values-Values.csv").split("\n");
    expect(v[0]).toBe("id,name,amount,day,at,note");
    expect(v[1]).toBe('1,Ann,123.45,2026-01-01,1900-03-01 12:00:00,"say ""hi"", <b>&amp;"');
    expect(v.slice(2, 4).join("\n")).toBe('2,Bob,1234567890123456789,2026-01-02,2026-01-02 08:30:00,"line\nbreak"');
    expect(v[4]).toBe("3,Ann,-0.5,,,");
    expect(read("values-Grouped.csv")).toBe("region,city,n\nN,A,1\n,,2\n,B,3\nS,B,4\n");
    expect(read("split-Long.csv")).toBe("n\n1\n2\n3\n");
    expect(read("split-Long (2).csv")).toBe("n\n4\n5\n6\n");
    expect(read("split-Long (3).csv")).toBe("n\n7\n");
  }, slow(180000));
  it("a numeric column's scale is the cells' format: 1.50 shows as 1.50 and is stored as the number", () => {
    const tab = makeTab(["amount:num", "plain:num", "n:int"], [["1.50", "1.50", "7"], ["-0.10", "2", "8"], ["1234567.5", "0.125", "9"]]);
    tab.columnMeta[0] = { ...tab.columnMeta[0], precision: 12, scale: 2 };
    const t = exportTableOf(tab, [0, 1, 2], [0, 1, 2], DEFAULT_DISPLAY);
    writeFileSync(join(dir, "scale.xlsx"), workbook([sheetOf({ ...t, title: "Scale" }, { ...DEFAULT_SETTINGS, format: "xlsx", nullText: "" }, false)]));
    const convert = (asShown: boolean, outdir: string) => {
      execFileSync("soffice", [
        `-env:UserInstallation=file://${join(dir, "lo-profile")}`, "--headless", "--convert-to",
        `csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,${asShown},false,false`,
        "--outdir", outdir, join(dir, "scale.xlsx"),
      ], { env: { ...process.env, HOME: dir }, stdio: "pipe", timeout: 120000 });
      return readFileSync(join(outdir, "scale.csv"), "utf8").trim().split(/\r?\n/);
    };
    expect(convert(true, join(dir, "shown"))).toEqual(["amount,plain,n", "1.50,1.5,7", "-0.10,2,8", "1234567.50,0.125,9"]);
    expect(convert(false, join(dir, "stored"))).toEqual(["amount,plain,n", "1.5,1.5,7", "-0.1,2,8", "1234567.5,0.125,9"]);
  }, slow(180000));
});
