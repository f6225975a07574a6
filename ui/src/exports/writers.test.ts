import { describe, expect, it } from "vitest";
import { DEFAULT_DISPLAY } from "../grid/display";
import { makeTab } from "../grid/testResult";
import { RowList, RowMarks } from "../grid/types";
import { buildCopyText, copyAs } from "./copyAs";
import { exportTableOf, tableNameOf } from "./table";
import { DEFAULT_SETTINGS, quoteField, sqlName, writeText, xmlName, type ExportFormat } from "./writers";

const hostile = makeTab(
  ["id:int", "<script>alert(1)</script>:text", "a&b:text", "id:num", "at:tstz"],
  [
    ["1", "<script>x()</script>", "Tom & Jerry", "007", "2024-05-01 10:20:30+02"],
    ["2", null, " lead", "1234567890123456", null],
  ],
  { sql: "select * from public.things where x = 1" },
);
const table = exportTableOf(hostile, [0, 1], [0, 1, 2, 3, 4], DEFAULT_DISPLAY);
const write = (format: ExportFormat, over = {}) => writeText(table, { ...DEFAULT_SETTINGS, format, lineTerminator: "\n", nullText: "(null)", ...over });

describe("writers", () => {
  it("HTML escapes every name, cell, NULL text and the title", () => {
    const html = writeText({ ...table, title: "<b>t</b>" }, { ...DEFAULT_SETTINGS, format: "html", nullText: "<null>", lineTerminator: "\n" });
    expect(html).not.toMatch(/<script|<b>|<null>/);
    expect(html).toContain("<th>&lt;script&gt;alert(1)&lt;/script&gt;</th>");
    expect(html).toContain("<td>Tom &amp; Jerry</td>");
    expect(html).toContain('<td class="null">&lt;null&gt;</td>');
    expect(html).toContain("<caption>&lt;b&gt;t&lt;/b&gt;</caption>");
    expect(html).toContain('<td class="n">1</td>');
  });
  it("TSV and CSV keep values as they are, quoting where needed", () => {
    expect(write("tsv").split("\n")[1]).toBe("1\t<script>x()</script>\tTom & Jerry\t007\t2024-05-01 10:20:30+02");
    expect(write("csv").split("\n")[2]).toBe('2,(null)," lead",1234567890123456,(null)');
    expect(quoteField('say "x"', { delimiter: ",", quote: '"', escape: "backslash", quoteAll: false })).toBe('"say \\"x\\""');
    expect(quoteField(" x", { delimiter: ",", quote: "", escape: "double", quoteAll: true })).toBe(" x");
    const empty = exportTableOf({ ...hostile, rows: RowList.of(), nulls: RowMarks.of(), iso: RowList.of(), partial: RowMarks.of() }, [], [0, 2], DEFAULT_DISPLAY);
    expect(writeText(empty, { ...DEFAULT_SETTINGS, format: "csv" })).toBe('id,a&b\r\n');
    expect(writeText(empty, { ...DEFAULT_SETTINGS, format: "csv", header: false })).toBe("");
  });
  it("JSON numbers only for short plain decimals, a repeated name numbered", () => {
    const rows = JSON.parse(write("json"));
    expect(Object.keys(rows[0])).toEqual(["id", "<script>alert(1)</script>", "a&b", "id_2", "at"]);
    expect(rows[0].id).toBe(1);
    expect(rows[0].id_2).toBe("007");
    expect(rows[1].id_2).toBe("1234567890123456");
    expect(rows[1]["<script>alert(1)</script>"]).toBeNull();
  });
  it("XML names are made valid and text is escaped", () => {
    expect(["2nd value", "xmlData", "a&b", "ok_1.x-y"].map(xmlName)).toEqual(["_2nd_value", "_xmlData", "a_b", "ok_1.x-y"]);
    const xml = write("xml");
    expect(xml).toContain("  <_script_alert_1___script_>&lt;script&gt;x()&lt;/script&gt;</_script_alert_1___script_>");
    expect(xml).toContain("  <_script_alert_1___script_/>");
    expect(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<ROWSET name="Result">\n <ROW>')).toBe(true);
  });
  it("INSERT writes PostgreSQL literals", () => {
    const long = "x".repeat(5000) + "'\\";
    const t = exportTableOf(makeTab(["n:num", "order:text", "When:tstz", "d:date"], [["-1.5", long, "2024-05-01 10:20:30+02", "2024-05-01"], ["NaN", null, null, null]]), [0, 1], [0, 1, 2, 3], DEFAULT_DISPLAY);
    const sql = writeText(t, { ...DEFAULT_SETTINGS, format: "insert", tableName: "target", lineTerminator: "\n" }).split("\n");
    expect(sql[0]).toBe(`INSERT INTO target (n, "order", "When", d) VALUES (-1.5, E'${"x".repeat(5000)}''\\\\', '2024-05-01 10:20:30+02', '2024-05-01');`);
    expect(sql[1]).toBe(`INSERT INTO target (n, "order", "When", d) VALUES ('NaN', NULL, NULL, NULL);`);
    expect(sql.join("\n")).not.toMatch(/TO_DATE|TO_TIMESTAMP|TO_CLOB/);
    expect([sqlName("id"), sqlName("Id"), sqlName("user"), sqlName('a"b'), sqlName("x$1")]).toEqual(["id", '"Id"', '"user"', '"a""b"', "x$1"]);
    expect(tableNameOf(hostile.sql)).toBe("public.things");
  });
  it("Markdown and fixed width", () => {
    const t = exportTableOf(makeTab(["n:int", "s:text"], [["5", "a|b\nc"], ["100", null]]), [0, 1], [0, 1], DEFAULT_DISPLAY);
    expect(writeText(t, { ...DEFAULT_SETTINGS, format: "markdown", header: false, lineTerminator: "\n", nullText: "-" })).toBe(
      "| n | s |\n| ---: | --- |\n| 5 | a\\|b c |\n| 100 | - |\n");
    expect(writeText(t, { ...DEFAULT_SETTINGS, format: "fixed", lineTerminator: "\n" })).toBe("  n s    \n--- -----\n  5 a|b c\n100\n");
  });
});

describe("copy as", () => {
  it("copies TSV without the final line break and tells the size", async () => {
    const statuses: string[] = [];
    let clip = "";
    const text = await copyAs(table, { format: "tsv", header: true }, {
      writeClipboard: async (t) => void (clip = t), status: (s) => statuses.push(s), error: () => undefined,
    });
    expect(text).toBe(clip);
    expect(clip.endsWith("\n")).toBe(false);
    expect(statuses.at(-1)).toBe("Copied 2 rows × 5 columns");
  });
  it("builds big copies in chunks and can be cancelled", async () => {
    const rows = Array.from({ length: 25000 }, (_, i) => [String(i)]);
    const big = exportTableOf(makeTab(["n:int"], rows), rows.map((_, i) => i), [0], DEFAULT_DISPLAY);
    const statuses: string[] = [];
    const text = await buildCopyText(big, { format: "csv" }, { status: (s) => statuses.push(s), yieldNow: async () => undefined });
    expect(text!.split("\r\n")).toHaveLength(25001);
    expect(statuses).toEqual(["Copying… 20% (Esc cancels)", "Copying… 40% (Esc cancels)", "Copying… 60% (Esc cancels)", "Copying… 80% (Esc cancels)", "Copying… 100% (Esc cancels)"]);
    const cancel = { cancelled: false };
    const stopped = await buildCopyText(big, { format: "csv", cancel }, { status: (s) => statuses.push(s), yieldNow: async () => void (cancel.cancelled = true) });
    expect(stopped).toBeNull();
    expect(statuses.at(-1)).toBe("Copy cancelled");
  });
  it("reports a clipboard failure", async () => {
    const errors: string[] = [];
    const r = await copyAs(table, {}, { writeClipboard: async () => { throw new Error("denied"); }, status: () => undefined, error: (e) => errors.push(e) });
    expect(r).toBe(false);
    expect(errors).toEqual(["The clipboard could not be written: denied"]);
  });
});
