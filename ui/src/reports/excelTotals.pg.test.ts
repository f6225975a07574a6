// The report's Excel totals against the fixture PostgreSQL: cents that a
// float sum gets wrong in the last digit are written as numbers equal to
// the database's own sum, and read back so by LibreOffice. Runs when the
// fixture servers are up and LibreOffice is installed.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { workbook } from "../exports/workbook";
import { reportSheets } from "./excel";
import { layoutGrid, type ReportData } from "./layout";
import { newReport } from "./model";

const pg = process.env.TAZLO_TEST_PG_SOCKET;
const soffice = ["/usr/bin/soffice", "/usr/bin/libreoffice"].find((p) => existsSync(p));

function psql(sql: string): string {
  return execFileSync("psql", ["-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h", pg!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres"], {
    input: sql, env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD }, encoding: "utf8",
  }).trim();
}

// the same number: a stored value has no trailing fraction zeros, the database's text keeps its scale
const same = (text: string) => (text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text);

const ROWS = "select region, amount::numeric(12, 2) from (values ('North', 4375000.01), ('North', 548.10), ('South', 0.10), ('South', 0.20), ('South', 0.40)) v (region, amount)";

describe.skipIf(!pg || !soffice)("report workbook totals", () => {
  it("the grand total and the group totals read back as numbers equal to the database's sums", () => {
    const rows = psql(`${ROWS} order by region, amount`).split("\n").map((l) => l.split("\t"));
    const sums = new Map(psql(`select region, sum(amount) from (${ROWS}) r group by region`).split("\n").map((l) => l.split("\t") as [string, string]));
    const total = psql(`select sum(amount) from (${ROWS}) r`);
    // the groups are sums a float gets wrong in the last digit
    for (const [region, sum] of sums) expect(String(rows.filter((r) => r[0] === region).reduce((s, r) => s + Number(r[1]), 0))).not.toBe(sum);

    const data: ReportData = { columns: ["REGION", "AMOUNT"], kinds: ["text", "number"], rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
    const def = { ...newReport("q"), groups: ["REGION"], subtotals: true, grandTotals: true,
      columns: [{ field: "REGION", label: "", total: "" as const }, { field: "AMOUNT", label: "", total: "sum" as const }], formats: { AMOUNT: { decimals: 2, thousands: true } } };
    const sheets = reportSheets(def, [{ grid: layoutGrid(def, data) }], { ranAt: new Date(0), user: "", database: "", rows: rows.length, params: [], title: "" });

    const dir = mkdtempSync(join(tmpdir(), "report-totals-"));
    try {
      const file = join(dir, "totals.xlsx");
      writeFileSync(file, workbook(sheets));
      // the values as stored, not as shown: a number comes back as its digits, a text as written
      execFileSync(soffice!, ["--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false", "--outdir", dir, file], {
        env: { ...process.env, HOME: dir }, stdio: "ignore", timeout: 120_000,
      });
      const lines = readFileSync(join(dir, "totals.csv"), "utf8").trim().split("\n").map((l) => l.split(","));
      const cell = (label: string) => lines.find((l) => l[0].replace(/"/g, "") === label)?.[1];
      expect(cell("Grand total")).toBe(same(total));
      for (const [region, sum] of sums) expect(cell(`Total ${region}`)).toBe(same(sum));
      // and they are numbers in the sheet, shown with the column's two decimals
      const xml = execFileSync("unzip", ["-p", file, "xl/worksheets/sheet1.xml"], { encoding: "utf8" });
      expect(xml).toContain(`<v>${same(total)}</v>`);
      expect(execFileSync("unzip", ["-p", file, "xl/styles.xml"], { encoding: "utf8" })).toContain('formatCode="#,##0.00"');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 180_000);
});
