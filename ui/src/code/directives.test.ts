import { describe, expect, it } from "vitest";
import { statementsOf } from "./sqlText";
import { analyseDirectives, directiveEntry, directiveHelp, DIRECTIVES, parseDirectives, parseDuration } from "./directives";

const PROFILES = ["default", "compact", "oracle"];
const analyse = (text: string, enabled = true) => analyseDirectives(text, statementsOf(text).map((s) => s.line), PROFILES, enabled);
const problems = (text: string) => analyse(text).problems.map((p) => [p.severity, p.message, p.line, p.column]);

describe("directive lines and durations", () => {
  it("parses names, values and columns; directives stand alone on their line", () => {
    expect(parseDirectives("  --@Timeout   5m  \r\nselect 1; --@fetch 2\n--@\n--@ 12")).toEqual([
      { name: "Timeout", value: "5m", line: 1, nameColumn: 6, valueColumn: 16, endColumn: 20 },
      { name: "", value: "", line: 3, nameColumn: 4, valueColumn: 4, endColumn: 4 },
      { name: "", value: "12", line: 4, nameColumn: 4, valueColumn: 5, endColumn: 7 },
    ]);
  });

  it.each([
    ["30", 30], ["45s", 45], ["5m", 300], ["1H", 3600], ["500ms", 1], ["1.4", 1], ["2.5 m", 150],
    ["0", null], ["0s", null], ["abc", null], ["", null], ["-5", null],
  ])("duration %s is %s", (text, want) => expect(parseDuration(text)).toBe(want));

  it("keeps the table in order with one deprecated entry, and writes help", () => {
    expect(DIRECTIVES).toHaveLength(21);
    expect(DIRECTIVES.filter((d) => d.deprecated).map((d) => d.name)).toEqual(["maxrows"]);
    expect(directiveHelp(directiveEntry("OUTPUT")!)).toBe(
      "**--@output** · Parameters and output\n\nWhere results should go: grid, script (text output) or none.\n\n`--@output script`\n\nValues: `grid`, `script`, `none`",
    );
    expect(directiveHelp(directiveEntry("maxrows")!)).toContain("**Deprecated** — use `--@fetch`");
  });
});

describe("checks", () => {
  it.each([
    ["--@", ["error", "Directive name missing after --@.", 1, 4]],
    ["--@spool out", ["warning", "--@spool is reserved for a future Tazlo IDE version and has no effect yet.", 1, 4]],
    ["--@foo", ["error", "Unknown directive --@foo. It is treated as a plain comment.", 1, 4]],
    ["--@tazlo 2", ["warning", "This script uses directive language version 2; Tazlo IDE supports version 1. Newer directives may be ignored.", 1, 4]],
    ["--@readonly yes", ["error", "--@readonly takes no value.", 1, 13]],
    ["--@name", ["error", "--@name needs a name.", 1, 8]],
    ["--@tazlo one", ["error", "--@tazlo expects a whole number.", 1, 10]],
    ["--@timeout 0s", ["error", "Use a duration such as 30, 45s, 5m or 1h.", 1, 12]],
    ["--@fetch 0", ["error", "Use a positive number of rows or all.", 1, 10]],
    ["--@output file", ["error", "Expected one of: grid, script, none.", 1, 11]],
    ["--@param 1x number", ["error", "Use: --@param name type [default]", 1, 10]],
    ["--@param p text", ["error", 'Unknown parameter type "text". Use varchar2, number, date, timestamp, char, integer.', 1, 10]],
    ["--@format fancy", ["error", 'Unknown formatting profile "fancy". Available: default, compact, oracle.', 1, 11]],
    ["--@endregion", ["warning", "--@endregion without a matching --@region.", 1, 4]],
    ["--@region A\nselect 1;", ["warning", "--@region is not closed by --@endregion.", 1, 4]],
  ])("%s", (text, want) => expect(problems(text)).toEqual([want]));

  it("a deprecated name warns and acts as its replacement; a repeated one is overridden", () => {
    const text = "--@maxrows 100\nselect 1;\n\n--@timeout 10\n--@Timeout 5m\nselect 2;";
    expect(problems(text)).toEqual([
      ["warning", "--@maxrows is deprecated and will be removed. Use --@fetch.", 1, 4],
      ["info", "--@timeout is overridden by line 5.", 4, 4],
    ]);
    const a = analyse(text);
    expect(a.valuesFor(2)).toEqual({ params: [], fetch: 100 });
    expect(a.valuesFor(6)).toEqual({ params: [], timeoutSeconds: 300 });
  });
});

describe("scope", () => {
  it("statement blocks, document blocks, fetch-all and params", () => {
    const text = [
      "--@timeout 30", // 1: document block (blank line below)
      "",
      "--@fetch 500", // 3
      "-- an ordinary comment",
      "select 1;", // 5: governed by the block above
      "select 2;", // 6
      "--@fetch-all", // 7: document, in the middle: later statements only
      "",
      "--@param p_year number 2026", // 9
      "--@param P_YEAR date",
      "--@name Year",
      "select :p_year;", // 12
    ].join("\n");
    const a = analyse(text);
    expect(a.blocks.map((b) => [b.scope, b.statementLine ?? null, b.directives.length])).toEqual([
      ["document", null, 1], ["statement", 5, 1], ["document", null, 1], ["statement", 12, 3],
    ]);
    // fetch-all counts wherever it stands; a statement's own fetch wins
    expect(a.valuesFor(5)).toEqual({ params: [], fetch: 500, timeoutSeconds: 30 });
    expect(a.valuesFor(6)).toEqual({ params: [], fetch: "all", timeoutSeconds: 30 });
    expect(a.valuesFor(12)).toEqual({ params: [{ name: "P_YEAR", type: "date" }], fetch: "all", timeoutSeconds: 30, name: "Year" });
    expect(a.documentValues).toEqual({ params: [], fetch: "all", timeoutSeconds: 30 });
  });

  it("disabled: problems are still listed, no statement sees a value", () => {
    const a = analyse("--@fetch 0\nselect 1;", false);
    expect(a.problems).toHaveLength(1);
    expect(a.valuesFor(2)).toEqual({ params: [] });
    expect(a.blocks).toEqual([]);
  });
});
