import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  autoMapping, columnNames, createTableSql, datePattern, designOf, designProblems, guessType, headingsOf, nameProblem, parseCsv,
  tableNameOf, type ColumnDesign,
} from "./csv";

describe("parsing delimited text", () => {
  it.each<[string, string, string, string[][], number[]]>([
    ["plain LF", "a,b\n1,2\n", ",", [["a", "b"], ["1", "2"]], [1, 2]],
    ["CRLF row ends", "a,b\r\n1,2\r\n", ",", [["a", "b"], ["1", "2"]], [1, 2]],
    ["no final line end", "a,b\n1,2", ",", [["a", "b"], ["1", "2"]], [1, 2]],
    ["quoting and doubled quotes", 'x\n"say ""hi""",2\n', ",", [["x"], ['say "hi"', "2"]], [1, 2]],
    ["delimiter, CRLF and LF kept inside quotes", 'a,b\n"1,\r\n2\n3",z\n4,5\n', ",", [["a", "b"], ["1,\r\n2\n3", "z"], ["4", "5"]], [1, 2, 5]],
    ["blank lines dropped, lines kept", "a\n\n1\n\r\n2\n", ",", [["a"], ["1"], ["2"]], [1, 3, 5]],
    ["byte order mark", "\ufeffid,name\n1,x\n", ",", [["id", "name"], ["1", "x"]], [1, 2]],
    ["quoted headers", '"Order Date","a b"\n1,2\n', ",", [["Order Date", "a b"], ["1", "2"]], [1, 2]],
    ["tab delimiter", "a\tb,c\n1\t2\n", "\t", [["a", "b,c"], ["1", "2"]], [1, 2]],
    ["empty fields", ",\n,,x\n", ",", [["", ""], ["", "", "x"]], [1, 2]],
  ])("%s", (_name, text, delimiter, rows, lines) => {
    expect(parseCsv(text, delimiter)).toEqual({ rows, lines });
  });

  it("reads back what a quoting writer wrote", () => {
    const cell = fc.string({ unit: fc.constantFrom("a", "1", ",", '"', "\n", "\r\n", " ", "é", ";") });
    const table = fc.array(fc.array(cell, { minLength: 1, maxLength: 5 }), { minLength: 1, maxLength: 8 });
    fc.assert(
      fc.property(table, fc.boolean(), (rows, crlf) => {
        const q = (v: string) => `"${v.replace(/"/g, '""')}"`;
        const text = rows.map((r) => r.map(q).join(",")).join(crlf ? "\r\n" : "\n");
        // a row of one empty field reads as a blank line, which the reader drops
        const kept = rows.filter((r) => !(r.length === 1 && r[0] === ""));
        expect(parseCsv(text, ",").rows).toEqual(kept);
      }),
    );
  });
});

describe("headings and mapping", () => {
  it("takes trimmed headings, naming the empty ones by position", () => {
    const h = headingsOf(parseCsv(" id ,,x\n1,2,3\n"), true);
    expect(h.headings).toEqual(["id", "Column 2", "x"]);
    expect(h.data).toEqual([["1", "2", "3"]]);
    expect(h.lines).toEqual([2]);
    expect(headingsOf(parseCsv("1,2\n"), false).headings).toEqual(["Column 1", "Column 2"]);
  });

  it("maps Order Date, order-date and ORDER.DATE to order_date; without a header by position", () => {
    expect(autoMapping(["Order Date", "order-date", "ORDER.DATE", "other"], ["id", "order_date"], true)).toEqual([
      "order_date", "order_date", "order_date", null,
    ]);
    expect(autoMapping(["Column 1", "Column 2", "Column 3"], ["a", "b"], false)).toEqual(["a", "b", null]);
  });
});

describe("names", () => {
  it.each([
    [["Name", "name", "1st"], ["name", "name_2", "c_1st"]],
    [["select", ""], ["select_", "column_2"]],
    [["  Total £ (net) ", "a--b", "_x_"], ["total_net", "a_b", "x"]],
    [["x".repeat(70), "x".repeat(70)], ["x".repeat(63), `${"x".repeat(61)}_2`]],
  ])("%j give %j", (headings, names) => {
    expect(columnNames(headings)).toEqual(names);
  });

  it("names the table after the file", () => {
    expect([tableNameOf("/tmp/Sales 2026.csv"), tableNameOf("/tmp/.csv"), tableNameOf("/x/order.data.tsv")]).toEqual([
      "sales_2026", "imported_data", "order_data",
    ]);
  });

  it.each([
    ["", "a name is required"],
    ["x".repeat(64), "at most 63 characters"],
    ["Orders", "lower-case letters, digits, _ and $ only, starting with a letter or _"],
    ["1x", "lower-case letters, digits, _ and $ only, starting with a letter or _"],
    ["table", "a reserved word"],
    ["_ok$1", null],
  ])("checks the name %j", (name, problem) => expect(nameProblem(name)).toBe(problem));
});

describe("type guess", () => {
  it.each<[string[], string, string]>([
    [["12", "-7"], "", "bigint"],
    [["0"], "", "bigint"],
    [["0", "0.5"], "", "numeric"],
    [["1.5", "2e3"], "", "numeric"],
    [[".5", "-0.25", "+3."], "", "numeric"],
    [["007"], "", "text"],
    [["00.5"], "", "text"],
    [["1234567890123456789"], "", "numeric"],
    [[" 12"], "", "text"],
    [["2026-01-31"], "YYYY-MM-DD", "date"],
    [["2026-01-31 13:05:09"], "YYYY-MM-DD HH24:MI:SS", "timestamp"],
    [["31.01.2026"], "DD.MM.YYYY", "date"],
    [["31 Jan 2026"], "DD MON YYYY", "date"],
    [["2026-01-31"], "YYYY-MM-DD Q", "text"],
    [["2026-01-31T10:00"], 'YYYY-MM-DD"T"HH24:MI', "timestamp"],
    [[], "YYYY-MM-DD", "text"],
  ])("%j with %j is %s", (values, format, type) => {
    expect(guessType(values, format)).toBe(type);
  });

  it("reads fractions as time", () => {
    expect(datePattern("HH24:MI:SS.FF3")?.time).toBe(true);
    expect(datePattern("YYYY-MM-DD")?.time).toBe(false);
  });

  it("designs a file of a million rows", () => {
    const data = Array.from({ length: 1_000_000 }, (_, i) => [String(i)]);
    expect(designOf(["n"], data, true, "", "").map((c) => c.type)).toEqual(["bigint"]);
  });

  it("designs a column from its non-empty values, the NULL text left out", () => {
    const d = designOf(["id", "day", "note"], [["1", "2026-01-31", "NA"], ["2", "", "x"], ["3", "NA"]], true, "NA", "YYYY-MM-DD");
    expect(d.map((c) => [c.name, c.type])).toEqual([["id", "bigint"], ["day", "date"], ["note", "text"]]);
  });
});

describe("the new table", () => {
  const col = (name: string, type: ColumnDesign["type"] = "text", include = true, size = 0): ColumnDesign => ({ index: 0, include, name, type, size });

  it("lists the problems in order", () => {
    expect(designProblems("orders", [col("a"), col("a"), col("Bad"), col("x", "text", false)], ["orders"])).toEqual([
      "A table orders already exists. Choose another name, or use Import Data… on that table.",
      "Column a is used more than once.",
      "Column Bad: lower-case letters, digits, _ and $ only, starting with a letter or _.",
    ]);
    expect(designProblems("", [col("a", "text", false)], [])).toEqual(["Table name: a name is required.", "Choose at least one column."]);
  });

  it("writes CREATE TABLE with the included columns and varchar sizes kept in range", () => {
    expect(createTableSql("t", [col("a", "bigint"), col("b", "varchar", true, 0), col("skip", "text", false), col("c", "varchar", true, 2e7)])).toBe(
      "CREATE TABLE t (\n  a bigint,\n  b varchar(1),\n  c varchar(10485760)\n)",
    );
  });
});
