import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { allQueries, anyDdl, guardText, normalizeSql, statementKind, statementsOf } from "./sqlText";

interface KindCase {
  sql: string;
  kind: string;
  effect: string;
}

// One table with the core's statement classification (its test reads it too).
const cases: KindCase[] = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/corpus/statement_kinds.json"), "utf8"));

describe("statement kinds", () => {
  it.each(cases.map((c) => [c.sql, c] as const))("%s", (_s, c) => {
    expect(statementKind(c.sql)).toBe(c.kind);
    expect(c.kind === "query").toBe(c.effect === "ReadOnly");
  });

  it("answers for a whole text", () => {
    expect(allQueries("select 1; table t;")).toBe(true);
    expect(allQueries("select 1; insert into t values (1)")).toBe(false);
    expect(anyDdl("select 1; create table t (a int)")).toBe(true);
  });
});

describe("text forms", () => {
  it("normalises comments, white space, the last semicolon and case", () => {
    expect(normalizeSql("select  a -- x\n /* y */ from\tt ;")).toBe("SELECT A FROM T");
  });
  it("blanks comments, literals and quoted names for the guard", () => {
    expect(guardText(`drop /* table */ x 'table' "table"`)).toBe("drop   x    ");
  });
  it("gives statements their lines", () => {
    expect(statementsOf("select 1;\n\n  select\n 2").map((s) => [s.text, s.line, s.endLine])).toEqual([
      ["select 1;", 1, 1],
      ["select\n 2", 3, 4],
    ]);
  });
});
