import { describe, expect, it } from "vitest";
import { exactPattern, runSql, schemaChoices, skeleton } from "./sql";
import { parseTap, placesIn, tapLines } from "./tap";

describe("TAP parsing", () => {
  it("reads subtests: passing, failing with diagnostics, skipped, and a function that died", () => {
    const run = parseTap([
      "    # Subtest: app.test_a()",
      "    ok 1 - one",
      "    not ok 2 - two",
      "    # Failed test 2: \"two\"",
      "    #         have: 1",
      "    ok 3 # SKIP no data",
      "    1..3",
      "    # Looks like you failed 1 test of 3",
      "not ok 1 - app.test_a",
      "    # Subtest: app.test_b()",
      "    ok 1 - fine",
      "    ok 2 - also",
      "    # Test died: P0001: boom",
      "    #         CONTEXT:",
      "    #             PL/pgSQL function other.check(integer) line 3 at RAISE",
      "not ok 2 - app.test_b",
      "1..2",
    ], "app");
    expect(run.counts).toEqual({ passed: 3, failed: 1, error: 1, skipped: 1 });
    const [a, b] = run.suites;
    expect(a.tests.map((t) => [t.name, t.status])).toEqual([["one", "passed"], ["two", "failed"], ["Test 3", "skipped"]]);
    expect(a.tests[1].message).toBe('Failed test 2: "two"\n        have: 1');
    expect(b.tests.map((t) => t.status)).toEqual(["passed", "passed", "error"]);
    expect(b.tests[2].name).toBe("The test function did not finish");
    expect(b.tests[2].message).toContain("PL/pgSQL function other.check(integer) line 3");
  });
  it("reads the runner's rows split at their line feeds, as pgTAP 1.2 prints them", () => {
    const rows = [
      "    # Subtest: app.test_b_fail()",
      '    not ok 1 - one is two\n    # Failed test 1: "one is two"\n    #         have: 1\n    #         want: 2',
      "    1..1",
      "    # Looks like you failed 1 test of 1",
      'not ok 1 - app.test_b_fail\n# Failed test 1: "app.test_b_fail"',
      "    # Subtest: app.test_d_die()",
      "    # Test died: P0001: boom\n    #         CONTEXT:\n    #             PL/pgSQL function other.boom() line 3 at RAISE",
      'not ok 2 - app.test_d_die\n# Failed test 2: "app.test_d_die"',
      "1..2",
    ];
    const run = parseTap(tapLines(rows.map((r) => [r])), "app");
    expect(run.counts).toEqual({ passed: 0, failed: 1, error: 1, skipped: 0 });
    expect(run.suites[0].tests[0].message).toBe('Failed test 1: "one is two"\n        have: 1\n        want: 2');
    const died = run.suites[1].tests[0];
    expect(died.message.split("\n")[0]).toBe("Test died: P0001: boom");
    expect(placesIn(died.message)).toEqual([{ text: "other.boom()", line: 3 }]);
  });
  it("puts tests outside any subtest into a suite named by the path", () => {
    const run = parseTap(["ok 1 - x", "not ok 2", "# TODO later", "1..2"], "app.test_x");
    expect(run.suites.map((s) => s.name)).toEqual(["app.test_x"]);
    expect(run.suites[0].tests.map((t) => [t.name, t.status, t.message])).toEqual([["x", "passed", ""], ["Test 2", "failed", "TODO later"]]);
  });
  it("finds no suites in empty output", () => expect(parseTap(["1..0"], "app").suites).toEqual([]));
  it.each([
    ["PL/pgSQL function app.check(integer) line 12 at RAISE", [{ text: "app.check(integer)", line: 12 }]],
    ['PL/pgSQL function "My S"."f"() line 2', [{ text: '"My S"."f"()', line: 2 }]],
    ["PL/pgSQL function check(integer,text) line 4 at SQL statement", [{ text: "check(integer,text)", line: 4 }]],
    ["SQL function f line 1", []],
  ])("finds the places of %s", (text, places) => expect(placesIn(text)).toEqual(places));
});

describe("runtests SQL and the skeleton", () => {
  it("escapes the function name so that only it matches", () => {
    expect(exactPattern("test_a.b")).toBe("^test_a\\.b$");
    expect(new RegExp(exactPattern("test_a.b")).test("test_aXb")).toBe(false);
  });
  it("writes literals that read the same under either quoting setting", () => {
    expect(runSql("tap", "app", null)).toBe("select * from tap.runtests('app'::name)");
    expect(runSql("Tap S", "o'k", "test_a.b")).toBe(`select * from "Tap S".runtests('o''k'::name, E'^test_a\\\\.b$')`);
  });
  it("has nine lines naming the routine", () => {
    const lines = skeleton("app", "it's").split("\n");
    expect(lines).toHaveLength(9);
    expect(lines[1]).toBe('CREATE OR REPLACE FUNCTION app."test_it\'s"() RETURNS SETOF text LANGUAGE plpgsql AS $$');
    expect(lines[5]).toBe("  RETURN NEXT has_function('app', 'it''s', 'it''s exists');");
  });
});

describe("the schemas holding tests", () => {
  it.each<[string, (string | null)[][], string[] | null]>([
    ["no schema holds tests", [], null],
    ["the current schema alone", [["app", "3"]], null],
    ["another schema as well: the current one first", [["app", "3"], ["Billing Tests", "1"], ["zeta", "2"]], ["app (current schema): 3 test functions", "Billing Tests: 1 test function", "zeta: 2 test functions"]],
    ["tests in another schema only: the current one is still offered", [["tests", "4"]], ["app (current schema): 0 test functions", "tests: 4 test functions"]],
  ])("%s", (_, rows, want) => {
    const got = schemaChoices("app", rows);
    expect(got && got.map((c) => `${c.label}: ${c.description}`)).toEqual(want);
    if (got) expect(got.map((c) => c.id)).toEqual(["app", ...rows.map((r) => r[0]).filter((n) => n !== "app")]);
  });
});
