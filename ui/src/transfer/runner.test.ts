import { describe, expect, it } from "vitest";
import { parseCsv, headingsOf } from "./csv";
import { batchStatement, failureText, preview, resultText, rowStatement, type ImportOptions, type Prepared } from "./runner";

const OPTIONS: ImportOptions = { header: true, nullText: "", dateFormat: "", batchSize: 500, commitInterval: 0, stopOnError: true };

describe("statements", () => {
  it("quotes the preview's cells safely under either string setting and converts dates", () => {
    const { data } = headingsOf(parseCsv("a,d\n\"a\\'b\",2026-01-31\n\\\\,\nx'); drop table t; --,\n"), true);
    const p: Prepared = { path: "/tmp/t.csv", table: '"t"', targets: [{ index: 0, name: "A" }, { index: 1, name: "d" }], types: ["text", "date"], rows: data, lines: [2, 3, 4], options: { ...OPTIONS, dateFormat: "YYYY-MM-DD" } };
    expect(rowStatement(p, data[0]!)).toBe(`INSERT INTO "t" ("A", d) VALUES (E'a\\\\''b', to_date('2026-01-31', 'YYYY-MM-DD'))`);
    expect(rowStatement(p, data[1]!)).toBe(`INSERT INTO "t" ("A", d) VALUES (E'\\\\\\\\', NULL)`);
    expect(rowStatement(p, data[2]!)).toBe(`INSERT INTO "t" ("A", d) VALUES ('x''); drop table t; --', NULL)`);
    expect(preview(p)).toBe(`${rowStatement(p, data[0]!)};\nCOMMIT;`);
  });

  it("pads shorter rows with DEFAULT when inserting by position", () => {
    const p: Prepared = { path: "/tmp/t.csv", table: "t", targets: [], types: ["bigint", "timestamp"], rows: [["1", "2026-01-01"], ["2"]], lines: [1, 2], options: { ...OPTIONS, header: false, dateFormat: "YYYY-MM-DD" } };
    expect(batchStatement(p, p.rows)).toBe(
      "INSERT INTO t VALUES ('1', to_timestamp('2026-01-01', 'YYYY-MM-DD')::timestamp),\n('2', DEFAULT)",
    );
  });
});

describe("result texts", () => {
  const base = { imported: 0, total: 1234, failed: [] as { row: number; error: string }[], rolledBack: 0, tableRows: null };
  it.each([
    [{ ...base, imported: 1234 }, "Imported 1,234 of 1,234 rows into t."],
    [{ ...base, rolledBack: 776, stoppedAt: 781 }, "Import stopped at line 781 because that row failed (Preferences › Data › CSV import › Stop on error). Nothing was saved: 776 rows were rolled back."],
    [{ ...base, imported: 300, rolledBack: 1, stoppedAt: 9 }, "Import stopped at line 9 because that row failed (Preferences › Data › CSV import › Stop on error). 300 rows committed before stay in the table; 1 row was rolled back."],
    [{ ...base, imported: 1233, failed: [{ row: 778, error: "x" }] }, "Imported 1,233 of 1,234 rows into t; 1 row failed and was skipped."],
    [{ ...base, imported: 1000, cancelled: true }, "Import cancelled. 1,000 rows were committed before; 0 rows were rolled back."],
  ])("%#", (result, text) => {
    expect(resultText(result, "t")).toBe(text);
  });
  it("names the failure", () => {
    expect(failureText("t", "could not write")).toBe("The import into t failed: could not write. Rows after the last commit were not saved.");
  });
});
