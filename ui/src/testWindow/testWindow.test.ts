import { describe, expect, it } from "vitest";
import { difference, inUsersTransaction } from "./profile";
import { extraBinds, familyOf, freeTitle, generate, guardedText, pushResult, record, targetsOf, toRun, withValues, type Target, type Values } from "./script";
import { NOT_A_TEST, NOT_JSON, readTestFile, writeTestFile } from "./testFile";
import { caseId, fitCase, parseCases, remap, remapQuestion, upsertCase } from "./testCases";

type Arg = [string, string, string, string];
const target = (head: (string | null)[], args: Arg[]): Target => targetsOf(head, args)[0];
const fn = (defaults: number, result: string, ret: string, set = "N", kind = "F") => ["0", String(defaults), result, ret, set, kind];
const v = (value: string | null): { value: string; isNull: boolean } => ({ value: value ?? "", isNull: value === null });
const ref = { owner: "app", name: "f" };

describe("test script generation", () => {
  const cases: { name: string; t: Target; values: Values; body: string; binds: Record<string, string>; shape: string; outs?: string[] }[] = [
    {
      name: "named, a NULL defaulted input left out",
      t: target(fn(1, "integer", "integer"), [["1", "a", "i", "integer"], ["2", "b", "i", "text"]]),
      values: { a: v("5"), b: v(null) },
      body: "SELECT app.f(\n  a => :B1::integer\n) AS result;", binds: { B1: "5" }, shape: "row", outs: ["@result"],
    },
    {
      name: "positional (unnamed): only trailing NULL defaults dropped",
      t: target(fn(2, "integer", "integer"), [["1", "", "i", "integer"], ["2", "", "i", "integer"], ["3", "", "i", "integer"]]),
      values: { $1: v("1"), $2: v(null), $3: v(null) },
      body: "SELECT app.f(\n  :B1::integer\n) AS result;", binds: { B1: "1" }, shape: "row",
    },
    {
      name: "positional keeps an inner NULL default before a value",
      t: target(fn(2, "integer", "integer"), [["1", "", "i", "integer"], ["2", "", "i", "integer"], ["3", "", "i", "integer"]]),
      values: { $1: v("1"), $2: v(null), $3: v("3") },
      body: "SELECT app.f(\n  :B1::integer,\n  NULL::integer,\n  :B3::integer\n) AS result;", binds: { B1: "1", B3: "3" }, shape: "row",
    },
    {
      name: "procedure with INOUT: CALL, output carried by its column",
      t: target(fn(0, "", "void", "N", "P"), [["1", "x", "b", "integer"]]),
      values: { x: v("2") },
      body: "CALL app.f(\n  x => :B1::integer\n);", binds: { B1: "2" }, shape: "row", outs: ["x"],
    },
    {
      name: "procedure without outputs has shape none",
      t: target(fn(0, "", "void", "N", "P"), [["1", "x", "i", "integer"]]),
      values: { x: v(null) },
      body: "CALL app.f(\n  x => NULL::integer\n);", binds: {}, shape: "none",
    },
    {
      name: "SETOF: SELECT * FROM, shape set",
      t: target(fn(0, "SETOF integer", "integer", "Y"), [["1", "n", "i", "integer"]]),
      values: { n: v("3") },
      body: "SELECT * FROM app.f(\n  n => :B1::integer\n);", binds: { B1: "3" }, shape: "set",
    },
    {
      name: "void function: shape none",
      t: target(fn(0, "void", "void"), []), values: {}, body: "SELECT app.f();", binds: {}, shape: "none",
    },
    {
      name: "function with OUT parameters: not written, read from the row",
      t: target(fn(0, "record", "record"), [["1", "a", "i", "integer"], ["2", "b", "o", "text"]]),
      values: { a: v("1"), b: v(null) },
      body: "SELECT * FROM app.f(\n  a => :B1::integer\n);", binds: { B1: "1" }, shape: "row", outs: ["b"],
    },
    {
      name: "VARIADIC prefix",
      t: target(fn(0, "integer", "integer"), [["1", "xs", "v", "integer[]"]]),
      values: { xs: v("{1,2}") },
      body: "SELECT app.f(\n  xs => VARIADIC :B1::integer[]\n) AS result;", binds: { B1: "{1,2}" }, shape: "row",
    },
    {
      name: "bytea as hexadecimal",
      t: target(fn(0, "integer", "integer"), [["1", "b", "i", "bytea"]]),
      values: { b: v("00ff") },
      body: "SELECT app.f(\n  b => decode(:B1, 'hex')\n) AS result;", binds: { B1: "00ff" }, shape: "row",
    },
    {
      name: "an empty, non-NULL value is an empty literal, never a NULL bind",
      t: target(fn(0, "integer", "integer"), [["1", "s", "i", "text"], ["2", "b", "i", "bytea"]]),
      values: { s: v(""), b: v("") },
      body: "SELECT app.f(\n  s => ''::text,\n  b => decode('', 'hex')\n) AS result;", binds: {}, shape: "row",
    },
  ];
  it.each(cases)("$name", (c) => {
    const g = generate(ref, c.t, c.values);
    expect(g.block.split("\n").slice(1).join("\n")).toBe(c.body);
    expect(g.binds).toEqual(c.binds);
    expect(g.shape).toBe(c.shape);
    if (c.outs) expect(Object.keys(g.outBinds)).toEqual(c.outs);
  });

  it("writes the comment lines: header, a complex input, a refcursor result", () => {
    const t = target(fn(0, "refcursor", "refcursor"), [["1", "r", "i", "record"]]);
    const lines = generate({ owner: "App", name: "select" }, t, { r: v("x") }).block.split("\n");
    expect(lines[0]).toBe('-- Tazlo IDE test script: App.select (r IN record RETURNS refcursor)');
    expect(lines[1]).toBe("-- r (record) cannot be typed in: it is passed as NULL; write its value into the script.");
    expect(lines[2]).toMatch(/^-- A refcursor comes back as its name/);
    expect(lines[3]).toBe('SELECT "App"."select"(');
  });

  it.each([
    ["integer", "number"], ["double precision", "number"], ["numeric(10,2)", "number"], ["text[]", "text"], ["boolean", "boolean"],
    ["timestamp with time zone", "timestampTz"], ["timestamp without time zone", "timestamp"], ["bytea", "raw"], ["anyelement", "complex"],
    ["anycompatiblearray", "complex"], ["refcursor", "complex"], ["date", "date"], ["interval", "interval"], ["uuid", "text"],
  ])("%s is of the family %s", (type, family) => expect(familyOf(type)).toBe(family));
});

describe("extra binds and the script to run", () => {
  const t = target(fn(0, "integer", "integer"), [["1", "n", "i", "integer"]]);
  const g = generate(ref, t, { n: v("4") });
  it("lists new binds upper-cased, once, not the generated ones or casts", () => {
    expect(extraBinds("select :total, :B1::int, :Total, :B7 from t where a::text = :p_id", g)).toEqual(["TOTAL", "B7", "P_ID"]);
  });
  it("sends generated binds still in the script and extra binds (NULL as empty)", () => {
    const r = toRun("select :B1::integer + :total as total", g, ["TOTAL"], { TOTAL: v(null) });
    expect(r.binds).toEqual({ B1: "4", TOTAL: "" });
    expect(toRun("select 1", g, [], {}).binds).toEqual({});
  });
  it("copies with values written in as literals that read the same either way", () => {
    expect(withValues("select :B1::text, ::B1, :B10", { B1: "a'b\\c" })).toBe("select E'a''b\\\\c'::text, ::B1, :B10\n");
  });
});

describe("recording a result", () => {
  const scalar = target(fn(0, "integer", "integer"), [["1", "n", "i", "integer"]]);
  const base = { durationMs: 5, dbmsOutput: ["NOTICE: x"], transactionOpen: false };
  it("takes the return value and extra binds by column in any letter case", () => {
    const g = generate(ref, scalar, { n: v("1") });
    const r = record({ ...base, result: { columns: ["RESULT", "total"], rows: [["3", null]] }, error: null }, g, scalar, ["TOTAL"], "run", 1);
    expect(r).toMatchObject({ status: "success", returnValue: "3", scriptValues: { TOTAL: null }, dbmsOutput: ["NOTICE: x"] });
  });
  it("keeps a set as the result's cursor, with its truncation", () => {
    const set = target(fn(0, "SETOF integer", "integer", "Y"), []);
    const g = generate(ref, set, {});
    const r = record({ ...base, result: { columns: ["f"], rows: [["1"], ["2"]], hasNextPage: true }, error: null }, g, set, [], "run", 1);
    expect(r.cursors["@result"]).toEqual({ columns: ["f"], rows: [["1"], ["2"]], truncated: true });
  });
  it.each([
    ["ERROR: canceling statement due to user request", "cancelled"],
    ["57014: query_canceled", "cancelled"],
    ["division by zero", "failed"],
  ])("%s is %s", (message, status) => {
    const g = generate(ref, scalar, {});
    expect(record({ ...base, result: null, error: { message } }, g, scalar, [], "run", 1).status).toBe(status);
  });
  it("keeps the 20 newest", () => {
    let list: ReturnType<typeof record>[] = [];
    const g = generate(ref, scalar, {});
    for (let i = 0; i < 25; i++) list = pushResult(list, record({ ...base, result: null, error: null }, g, scalar, [], "run", i));
    expect(list.map((r) => r.at)).toEqual(Array.from({ length: 20 }, (_, i) => 24 - i));
  });
  it("names a blank window with the smallest free number", () => {
    expect(freeTitle(["Test Script 1", "Test Script 3"])).toBe("Test Script 2");
  });
});

describe("test files", () => {
  const file = {
    free: false, unit: { owner: "app", name: "f", type: "FUNCTION" as const }, member: "#1", signature: "n IN integer RETURNS integer",
    values: { n: v("2") }, scriptValues: {}, script: null, pre: "", post: "",
  };
  it("writes two-blank JSON with a final line feed and reads it back", () => {
    const text = writeTestFile(file);
    expect(text.endsWith("}\n")).toBe(true);
    expect(text.split("\n")[1]).toBe('  "format": "tazlo-test",');
    expect(text).not.toContain('"script"');
    expect(readTestFile(text)).toEqual(file);
  });
  it.each([
    ["not json", NOT_JSON],
    ['{"format":"tazlo-test","unit":{"owner":"a","name":"v","type":"VIEW"}}', NOT_A_TEST],
    ['{"format":"other","unit":{"owner":"a","name":"f","type":"FUNCTION"}}', NOT_A_TEST],
    ['[1]', NOT_A_TEST],
  ])("refuses %s", (text, why) => expect(readTestFile(text)).toBe(why));
  it("reads a free script and drops mistyped fields", () => {
    expect(readTestFile('{"format":"tazlo-test","free":true,"unit":{"owner":"app"},"script":"select 1","pre":7,"scriptValues":{"X":{"value":"1","isNull":false}}}')).toMatchObject({
      free: true, script: "select 1", pre: "", unit: { owner: "app", name: "" }, scriptValues: { X: v("1") },
    });
  });
});

describe("profile differences", () => {
  const row = (id: string, calls: number, total: number, self: number) => [id, "app", `f${id}`, "", "FUNCTION", String(calls), String(total), String(self)];
  it("counts the calls between the snapshots, own time first, and leaves out the idle ones", () => {
    const p = difference([row("1", 3, 1, 1), row("2", 4, 2, 2)], [row("1", 5, 4, 3), row("2", 4, 2, 2), row("3", 1, 9, 9)], 7);
    expect(p.functions.map((f) => [f.name, f.calls, f.totalMs, f.selfMs])).toEqual([["f3", 1, 9, 9], ["f1", 2, 3, 2]]);
    expect(p.totalMs).toBe(11);
  });
  it("sees the user's own transaction from begin's warning", () => {
    expect(inUsersTransaction(["WARNING:  There is already a transaction in progress"])).toBe(true);
    expect(inUsersTransaction([])).toBe(false);
  });
});

describe("test cases", () => {
  const mk = (id: string, name: string) => ({ id, name, member: "#1", signature: "", values: {}, savedAt: 0 });
  it("replaces a case of the same id or the same name and sorts by name", () => {
    const list = [mk("tc-1", "b"), mk("tc-2", "c")];
    expect(upsertCase(list, mk("tc-3", "c")).map((c) => c.id)).toEqual(["tc-1", "tc-3"]);
    expect(upsertCase(list, mk("tc-1", "a")).map((c) => `${c.id}:${c.name}`)).toEqual(["tc-1:a", "tc-2:c"]);
  });
  it("reads an unreadable document as empty", () => {
    expect(parseCases("nope")).toEqual({});
    expect(parseCases('{"k":[{"id":"tc-1","name":"x"},{"bad":1}]}')).toEqual({ k: [{ id: "tc-1", name: "x" }] });
    expect(caseId(36)).toBe("tc-10");
  });
  const now = target(fn(0, "integer", "integer"), [["1", "a", "i", "integer"], ["2", "c", "i", "text"]]);
  it.each([
    ["an equal signature", { member: "#1", signature: now.signature, values: { a: v("1"), c: v("x") } }, []],
    ["a removed and a new parameter", { member: "#1", signature: "a IN integer, b IN text RETURNS integer", values: { a: v("1"), b: v("2") } }, ["Parameter b was removed.", "Parameter c is new."]],
    ["a changed type", { member: "#1", signature: "a IN bigint, c IN text RETURNS integer", values: { a: v("1"), c: v("2") } }, ["Parameter modes, types or the return type changed."]],
    ["a member that is gone", { member: "pkg#2", signature: "x", values: {} }, ["pkg no longer exists."]],
  ])("finds the differences of %s", (_n, saved, differences) => {
    const fit = fitCase(saved, [now]);
    expect(fit.differences).toEqual(differences);
    expect(fit.target === null).toBe(saved.member === "pkg#2");
  });
  it("remaps by name and asks in the given words", () => {
    expect(remap(now, { a: v("1"), b: v("2") })).toEqual({ a: v("1"), c: v(null) });
    expect(remapQuestion("f", "t1", ["Parameter b was removed."])).toBe(
      'The signature of f changed since "t1" was saved:\n\n• Parameter b was removed.\n\nMap the saved values onto the current parameters by name? Review them before running.',
    );
  });
});

describe("the text the guard reads before a run", () => {
  it.each([
    ["delete from t;", "select f()", "", "delete from t;\nselect f()"],
    ["", "select f()", "  update t set x = 1 ; ", "select f();\nupdate t set x = 1"],
    ["  ", "begin f(); end;", "", "begin f(); end"],
  ])("setup %j, call %j, cleanup %j", (pre, sql, post, text) => {
    expect(guardedText(pre, sql, post)).toBe(text);
  });
});
