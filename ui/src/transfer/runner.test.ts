import { describe, expect, it } from "vitest";
import { parseCsv, headingsOf } from "./csv";
import { ImportFailure, MAX_PARAMS, Statements, batchStatement, failureText, preview, resultText, rowStatement, runImport, type ImportOptions, type Prepared } from "./runner";

const OPTIONS: ImportOptions = { header: true, nullText: "", dateFormat: "", batchSize: 500, commitInterval: 0, stopOnError: true };

function prepared(n: number, options: Partial<ImportOptions> = {}, bad = new Set<number>()): Prepared {
  const rows = Array.from({ length: n }, (_, i) => [bad.has(i + 1) ? "x" : String(i + 1), `r${i + 1}`]);
  return { table: '"t"', targets: [{ index: 0, name: "id" }, { index: 1, name: "t" }], types: ["bigint", "text"], rows, lines: rows.map((_, i) => i + 2), options: { ...OPTIONS, ...options } };
}

/** A server stand-in: inserts fail when they hold the bad value; the log keeps every statement's head. */
function recorder(opts: { cancelAt?: number; timeoutOnce?: boolean; failSql?: string } = {}) {
  const log: string[] = [];
  let cancelled = false;
  let inserts = 0;
  let timedOut = false;
  const deps = {
    async execute(sql: string, params?: (string | null)[]) {
      const head = "SAVEPOINT tazlo_import_batch;\n";
      if (sql.startsWith(head)) {
        log.push("SAVEPOINT tazlo_import_batch");
        sql = sql.slice(head.length);
      }
      if (opts.failSql && sql === opts.failSql) throw "could not write";
      if (!sql.startsWith("INSERT")) {
        log.push(sql);
        return 0;
      }
      const rows = sql.split("\n").length;
      log.push(`INSERT ${rows}`);
      inserts++;
      if (opts.cancelAt && inserts === opts.cancelAt) {
        cancelled = true;
        throw "ERROR: canceling statement due to user request";
      }
      if (opts.timeoutOnce && !timedOut) {
        timedOut = true;
        throw "ERROR: canceling statement due to statement timeout (57014)";
      }
      // the cells come as bound values only
      expect(sql).not.toMatch(/'r\d/);
      if (params?.includes("x")) throw 'invalid input syntax for type bigint: "x"\nLINE 1: …';
      return rows;
    },
    async scalar() {
      return "1234";
    },
    async close() {
      log.push("close");
    },
    cancelled: () => cancelled,
    progress: () => undefined,
  };
  return { deps, log };
}

describe("the CSV import runner", () => {
  it("runs 1,234 rows as 500, 500 and 234 with one COMMIT", async () => {
    const r = recorder();
    const out = await runImport(prepared(1234), r.deps);
    expect(r.log).toEqual([
      "BEGIN", "SAVEPOINT tazlo_import_batch", "INSERT 500", "SAVEPOINT tazlo_import_batch", "INSERT 500",
      "SAVEPOINT tazlo_import_batch", "INSERT 234", "COMMIT", "close",
    ]);
    expect(out).toMatchObject({ imported: 1234, total: 1234, failed: [], tableRows: 1234 });
    expect(resultText(out, "t")).toBe("Imported 1,234 of 1,234 rows into t.");
  });

  it("commits every 300 rows with a commit interval of 300", async () => {
    const r = recorder();
    await runImport(prepared(700, { commitInterval: 300 }), r.deps);
    const inserts = r.log.filter((l) => l.startsWith("INSERT"));
    expect(inserts).toEqual(["INSERT 300", "INSERT 300", "INSERT 100"]);
    expect(r.log.filter((l) => l === "COMMIT").length).toBe(3);
    expect(r.log.slice(0, 6)).toEqual(["BEGIN", "SAVEPOINT tazlo_import_batch", "INSERT 300", "COMMIT", "BEGIN", "SAVEPOINT tazlo_import_batch"]);
  });

  it("stops at row 777 (its file line) after retrying the batch row by row, nothing saved", async () => {
    const r = recorder();
    const p = prepared(1234, {}, new Set([777]));
    p.lines[776] = 781; // a quoted line break and blank lines above move its record's line
    const out = await runImport(p, r.deps);
    const singles = r.log.filter((l) => l === "INSERT 1").length;
    expect(singles).toBe(777 - 500);
    expect(out).toMatchObject({ stoppedAt: 781, imported: 0, rolledBack: 776 });
    expect(out.failed).toEqual([{ row: 781, error: 'invalid input syntax for type bigint: "x"\nLINE 1: …' }]);
    expect(r.log.slice(-2)).toEqual(["ROLLBACK", "close"]);
    expect(resultText(out, "t")).toBe(
      "Import stopped at line 781 because that row failed (Preferences › Data › CSV import › Stop on error). Nothing was saved: 776 rows were rolled back.",
    );
  });

  it("skips row 777 and lists it with stop on error off", async () => {
    const r = recorder();
    const out = await runImport(prepared(1234, { stopOnError: false }, new Set([777])), r.deps);
    expect(out.imported).toBe(1233);
    expect(out.failed.map((f) => f.row)).toEqual([778]);
    expect(r.log.filter((l) => l === "ROLLBACK TO SAVEPOINT tazlo_import_batch").length).toBe(2);
    expect(resultText(out, "t")).toBe("Imported 1,233 of 1,234 rows into t; 1 row failed and was skipped.");
  });

  it("takes a statement time-out for a failing batch, retried, not a cancel", async () => {
    const r = recorder({ timeoutOnce: true });
    const out = await runImport(prepared(600), r.deps);
    expect(out.cancelled).toBeUndefined();
    expect(out.imported).toBe(600);
  });

  it("cancels by the job's flag: the rows since the last commit are rolled back", async () => {
    const r = recorder({ cancelAt: 3 });
    const out = await runImport(prepared(1400, { commitInterval: 500 }), r.deps);
    expect(out).toMatchObject({ cancelled: true, imported: 1000, rolledBack: 0 });
    expect(resultText(out, "t")).toBe("Import cancelled. 1,000 rows were committed before; 0 rows were rolled back.");
    const r2 = recorder({ cancelAt: 2 });
    const out2 = await runImport(prepared(1400), r2.deps);
    expect(out2).toMatchObject({ cancelled: true, imported: 0, rolledBack: 500 });
  });

  it("fails the job when a COMMIT fails, still counting and closing", async () => {
    const r = recorder({ failSql: "COMMIT" });
    const err = await runImport(prepared(10), r.deps).catch((e) => e);
    expect(err).toBeInstanceOf(ImportFailure);
    expect((err as ImportFailure).result.tableRows).toBe(1234);
    expect(r.log.at(-1)).toBe("close");
    expect(failureText("t", (err as Error).message)).toBe("The import into t failed: could not write. Rows after the last commit were not saved.");
  });
});

describe("bound statements", () => {
  it("sends the cells as values, NULLs and dates by the options, one text per shape", () => {
    const { data } = headingsOf(parseCsv("a,d,n\n\"a\\'b\",2026-01-31,-\n\\\\,,x\nx'); drop table t; --,,-\n"), true);
    const p: Prepared = {
      table: '"t"', targets: [{ index: 0, name: "A" }, { index: 1, name: "d" }, { index: 2, name: "n" }], types: ["text", "date", "timestamp with time zone"],
      rows: data, lines: [2, 3, 4], options: { ...OPTIONS, nullText: "-", dateFormat: "YYYY-MM-DD" },
    };
    const s = new Statements(p);
    const [all, ...more] = s.batch(data);
    expect(more).toEqual([]);
    expect(all!.sql).toBe(
      `INSERT INTO "t" ("A", d, n) VALUES ($1, to_date($2, 'YYYY-MM-DD'), to_timestamp($3, 'YYYY-MM-DD')),\n` +
        `($4, to_date($5, 'YYYY-MM-DD'), to_timestamp($6, 'YYYY-MM-DD')),\n($7, to_date($8, 'YYYY-MM-DD'), to_timestamp($9, 'YYYY-MM-DD'))`,
    );
    expect(all!.params).toEqual(["a\\'b", "2026-01-31", null, "\\\\", null, "x", "x'); drop table t; --", null, null]);
    expect(s.row(data[1]!)).toEqual({ sql: `INSERT INTO "t" ("A", d, n) VALUES ($1, to_date($2, 'YYYY-MM-DD'), to_timestamp($3, 'YYYY-MM-DD'))`, params: ["\\\\", null, "x"] });
    expect(s.batch(data)[0]!.sql).toBe(all!.sql);
  });

  it("pads shorter rows with DEFAULT by position, and splits a batch at the protocol's limit", () => {
    const p: Prepared = { table: "t", targets: [], types: ["bigint", "timestamp"], rows: [["1", "2026-01-01"], ["2"]], lines: [1, 2], options: { ...OPTIONS, header: false, dateFormat: "YYYY-MM-DD" } };
    expect(new Statements(p).batch(p.rows)).toEqual([
      { sql: "INSERT INTO t VALUES ($1, to_timestamp($2, 'YYYY-MM-DD')::timestamp),\n($3, DEFAULT)", params: ["1", "2026-01-01", "2"] },
    ]);
    const wide: Prepared = { table: "w", targets: [], types: [], rows: Array.from({ length: 500 }, (_, i) => Array.from({ length: 200 }, () => String(i))), lines: [], options: { ...OPTIONS, header: false } };
    const parts = new Statements(wide).batch(wide.rows);
    const per = Math.floor(MAX_PARAMS / 200);
    expect(parts.map((b) => b.params.length)).toEqual([per * 200, 500 * 200 - per * 200]);
    expect(parts[0]!.sql.split("\n").length).toBe(per);
    // each statement numbers its own values from $1
    expect(parts[1]!.sql.startsWith("INSERT INTO w VALUES ($1, $2,")).toBe(true);
    expect(parts[1]!.sql.endsWith(`, $${(500 - per) * 200})`)).toBe(true);
  });

  it("runs a batch wider than one statement as several in one savepoint", async () => {
    const cols = 200;
    const p: Prepared = {
      table: "w", targets: [], types: [], options: { ...OPTIONS, header: false }, lines: [],
      rows: Array.from({ length: 500 }, (_, i) => Array.from({ length: cols }, () => String(i + 1))),
    };
    const r = recorder();
    const out = await runImport(p, r.deps);
    const per = Math.floor(MAX_PARAMS / cols);
    expect(r.log).toEqual(["BEGIN", "SAVEPOINT tazlo_import_batch", `INSERT ${per}`, `INSERT ${500 - per}`, "COMMIT", "close"]);
    expect(out.imported).toBe(500);
  });
});

describe("statements", () => {
  it("quotes the preview's cells safely under either string setting and converts dates", () => {
    const { data } = headingsOf(parseCsv("a,d\n\"a\\'b\",2026-01-31\n\\\\,\nx'); drop table t; --,\n"), true);
    const p: Prepared = { table: '"t"', targets: [{ index: 0, name: "A" }, { index: 1, name: "d" }], types: ["text", "date"], rows: data, lines: [2, 3, 4], options: { ...OPTIONS, dateFormat: "YYYY-MM-DD" } };
    expect(rowStatement(p, data[0]!)).toBe(`INSERT INTO "t" ("A", d) VALUES (E'a\\\\''b', to_date('2026-01-31', 'YYYY-MM-DD'))`);
    expect(rowStatement(p, data[1]!)).toBe(`INSERT INTO "t" ("A", d) VALUES (E'\\\\\\\\', NULL)`);
    expect(rowStatement(p, data[2]!)).toBe(`INSERT INTO "t" ("A", d) VALUES ('x''); drop table t; --', NULL)`);
    expect(preview(p)).toBe(`${rowStatement(p, data[0]!)};\nCOMMIT;`);
  });

  it("pads shorter rows with DEFAULT when inserting by position", () => {
    const p: Prepared = { table: "t", targets: [], types: ["bigint", "timestamp"], rows: [["1", "2026-01-01"], ["2"]], lines: [1, 2], options: { ...OPTIONS, header: false, dateFormat: "YYYY-MM-DD" } };
    expect(batchStatement(p, p.rows)).toBe(
      "INSERT INTO t VALUES ('1', to_timestamp('2026-01-01', 'YYYY-MM-DD')::timestamp),\n('2', DEFAULT)",
    );
  });
});
