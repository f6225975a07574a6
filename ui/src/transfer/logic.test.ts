import { describe, expect, it } from "vitest";
import {
  addFiles, applyEvent, countText, fileName, formatCheck, guessTable, importPlan, initialState, logText, requestFormat,
  sizeText, startJob, stopQuestion, tablesSql, whereCheck, windowTitle, defaultFormat, type CopyFormat, type TableRef,
} from "./logic";
import { exportTablesStart } from "./install";

const IMPORTABLE: TableRef[] = [
  { schema: "public", name: "orders" },
  { schema: "public", name: "Mixed" },
  { schema: "sales", name: "orders" },
  { schema: "sales", name: "a.b" },
];

describe("guessing a file's table", () => {
  it.each([
    ["/tmp/public.orders.csv", "public", "public.orders"],
    ["/tmp/ORDERS.CSV", "public", "public.orders"],
    ["/tmp/orders.csv", "sales", "sales.orders"],
    ["/tmp/sales.orders.txt", "public", "sales.orders"],
    ["/tmp/mixed.tsv", "public", "public.Mixed"],
    ["/tmp/data.csv", "public", ""],
    // a dotted rest whose schema is unknown falls back to the target schema with the whole rest
    ["/tmp/a.b.csv", "sales", "sales.a.b"],
    ["/tmp/nosuch.orders.copy", "public", ""],
    [".orders.csv", "public", ""],
  ])("%s in %s goes to %j", (path, target, table) => {
    expect(guessTable(path, target, IMPORTABLE)).toBe(table);
  });

  it("sets the format from the first file only, and skips listed paths", () => {
    const s = { ...initialState({ operation: "import" }), targetSchema: "public", importable: IMPORTABLE };
    const first = addFiles(s, ["/x/orders.bin", "/x/orders.bin"]);
    expect(first.files).toEqual([{ path: "/x/orders.bin", table: "public.orders" }]);
    expect(first.importFormat?.format).toBe("binary");
    expect(first.importFormat?.header).toBe(false);
    const s2 = { ...s, ...first };
    const second = addFiles(s2, ["/x/orders.bin", "/x/sales.orders.txt"]);
    expect(second.files?.map((f) => f.table)).toEqual(["public.orders", "sales.orders"]);
    expect(second.importFormat).toBeUndefined();
    expect(addFiles({ ...s, ...first }, ["/x/orders.bin"])).toEqual({});
  });
});

describe("format and where checks", () => {
  const f = (p: Partial<CopyFormat>): CopyFormat => ({ ...defaultFormat(), ...p });
  it.each<[Partial<CopyFormat>, string | null]>([
    [{ format: "binary", header: true, delimiter: "ab" }, null],
    [{ format: "text", header: true }, "A header line is for CSV files."],
    [{ delimiter: ";;" }, "The delimiter must be one character (\\t for a tab)."],
    [{ delimiter: "\\t" }, null],
    [{ delimiter: "é" }, null],
    [{ quote: "''" }, "The quote must be one character."],
    [{ format: "text", header: false, quote: "''" }, null],
  ])("%j gives %j", (p, message) => {
    expect(formatCheck(f(p))).toBe(message);
  });

  it.each([
    ["a = 1", null],
    ["a = 1; ", null],
    ["a = 1; drop table t", "The WHERE clause must be a single condition."],
    ["a = ';x'", "The WHERE clause must be a single condition."],
  ])("where %j", (where, message) => {
    expect(whereCheck(where)).toBe(message);
  });

  it("sends a written \\t as a tab", () => {
    expect(requestFormat(f({ delimiter: "\\t" })).delimiter).toBe("\t");
  });
});

describe("texts", () => {
  it.each([
    [0, "bytes", "0 bytes"],
    [1023, "", "1023 bytes"],
    [1536, "", "1.5 kB"],
    [1048576, "", "1.0 MB"],
    [5 * 1024 ** 5, "", "5120.0 TB"],
  ])("size of %d", (n, _w, text) => expect(sizeText(n)).toBe(text));

  it("counts in en-US grouping with a plural", () => {
    expect([countText(1, "file"), countText(1200, "row"), countText(0, "table")]).toEqual(["1 file", "1,200 rows", "0 tables"]);
  });

  it.each([
    [{ operation: "export" as const, tables: ["orders"] }, "Export Tables: orders"],
    [{ operation: "export" as const, tables: ["a", "b"] }, "Export Tables: 2 tables"],
    [{ operation: "export" as const, mode: "schemas" as const, owner: "sales" }, "Export Tables: sales"],
    [{ operation: "import" as const }, "Import Tables"],
  ])("title of %j", (start, title) => expect(windowTitle(start)).toBe(title));

  it("writes the log with CRLF and one at the end", () => {
    expect(logText(["a", "b"])).toBe("a\r\nb\r\n");
  });

  it("names files as the core does", () => {
    expect(fileName("public", "orders", "csv")).toBe("public.orders.csv");
    expect(fileName("s", "a/b", "text")).toBe("s.a_b.txt");
  });

  it("asks the stop question of each method", () => {
    expect(stopQuestion(startJob("t", "j", "export", "copy"))).toBe("Stop the export? The file being written is not kept; files written already stay.");
    expect(stopQuestion(startJob("t", "j", "import", "copy"))).toBe("Stop the import? Nothing is imported: the transaction is rolled back.");
    expect(stopQuestion(startJob("t", "j", "import", "script"))).toBe("Stop the import? What was not committed yet is rolled back.");
  });
});

describe("opening", () => {
  it("an export of the one selected table ticks it in its schema", () => {
    const { start, status } = exportTablesStart(["orders"], "sales");
    expect(status).toBe("Export orders");
    expect(windowTitle(start)).toBe("Export Tables: orders");
    const s = initialState(start);
    expect([s.mode, s.schema, s.tables]).toEqual(["tables", "sales", ["orders"]]);
  });

  it("an export with no table selected takes the schema's tables", () => {
    expect(exportTablesStart([], null).status).toBe("Export the tables of your schema");
    const { start } = exportTablesStart([], "sales");
    expect(initialState(start)).toMatchObject({ mode: "schemas", schemas: ["sales"] });
  });
});

describe("catalogue statements", () => {
  it("quotes schema names as literals safe under either string setting", () => {
    const sql = tablesSql(["o'k", "back\\slash"], "import");
    expect(sql).toContain("in ('o''k', E'back\\\\slash')");
    expect(sql).toContain("c.relkind in ('r', 'p', 'f')");
    expect(tablesSql(["public"], "export", { limit: 10, offset: 20 })).toMatch(/'m', 'f'\) and not c\.relispartition order by 1, 2 limit 10 offset 20$/);
  });
});

describe("COPY import plan", () => {
  const base = { ...initialState({ operation: "import" }), targetSchema: "public", importable: IMPORTABLE };

  it.each([
    [[], "Choose the files to import."],
    [[{ path: "/x/data.csv", table: "" }], "Choose the table data.csv goes into."],
  ])("refuses %j", (files, error) => {
    expect(importPlan({ ...base, files }, null, "Shop (alice)")).toEqual({ error });
  });

  it("names a table emptied twice once", () => {
    const files = [
      { path: "/x/a.csv", table: "public.orders" },
      { path: "/x/b.csv", table: "public.orders" },
    ];
    const plan = importPlan({ ...base, files, truncate: true }, { label: "Production", protected: true }, "Shop (alice)");
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.question).toBe(
      "You are connected to Production.\n\nImport 2 files into public.orders.\n\npublic.orders is emptied (TRUNCATE) first.\n\nTarget: Shop (alice)\n\nRun the import?",
    );
    expect(plan.items[0]).toEqual({ path: "/x/a.csv", table: { schema: "public", name: "orders" }, columns: [] });
    expect(plan.title).toBe("Import 2 files with COPY");
  });

  it("asks nothing on an unprotected connection without TRUNCATE, and splits at the first dot", () => {
    const plan = importPlan({ ...base, files: [{ path: "/x/f.csv", table: "sales.a.b" }] }, { label: "Dev", protected: false }, "x");
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.question).toBeNull();
    expect(plan.items[0]!.table).toEqual({ schema: "sales", name: "a.b" });
  });
});

describe("progress events", () => {
  it("moves an import within a file by its bytes and an export at table boundaries", () => {
    let j = startJob("t", "j", "import", "copy");
    j = applyEvent(j, { kind: "table", index: 2, count: 4, schema: "public", name: "orders" });
    expect([j.state, j.percent, j.current]).toEqual(["Table 2 of 4", 25, "public.orders"]);
    j = applyEvent(j, { kind: "bytes", done: 50, total: 100 });
    expect(j.percent).toBeCloseTo(37.5);
    const e = applyEvent(applyEvent(startJob("t", "j", "export", "copy"), { kind: "table", index: 3, count: 4, schema: "s", name: "n" }), { kind: "bytes", done: 5000, total: 0 });
    expect([e.percent, e.bytes]).toEqual([50, 5000]);
  });

  it("keeps the last 5000 log lines", () => {
    let j = startJob("title", "j", "export", "copy");
    j = applyEvent(j, { kind: "log", lines: Array.from({ length: 6000 }, (_, i) => `l${i}`) });
    expect(j.log.length).toBe(5000);
    expect(j.log[4999]).toBe("l5999");
  });
});
