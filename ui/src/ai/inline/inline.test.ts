import { describe, expect, it } from "vitest";
import { beforeWord, cutContext, trimSuggestion } from "./context";
import { indexOf, type DataDictionary } from "./dictionary";
import { guardColumns } from "./guard";
import { buildRequest, requestSuggestion, type SuggestionDeps, type SuggestionInput } from "./request";
import { schemaText } from "./schema";

const dict = (over: Partial<DataDictionary> = {}): DataDictionary => ({
  schema: "public",
  status: "ready",
  ownObjects: { emp: { type: "TABLE" }, dept: { type: "TABLE" }, Order: { type: "TABLE" }, staff: { type: "VIEW", target: { owner: "public", name: "emp_v" } }, emp_v: { type: "VIEW", target: { owner: "public", name: "emp" } } },
  columnInfo: {
    "emp.id": "integer", "emp.name": "text", "emp.dept_id": "integer",
    "dept.id": "integer", "dept.title": "",
    "Order.Id": "bigint",
  },
  foreignKeys: [{ childTable: "emp", parentTable: "dept", pairs: [["dept_id", "id"]] }],
  otherSchemaColumns: { "hr.grade": [["level", "int"]] },
  otherSchemaForeignKeys: [],
  ...over,
});

describe("trimming the answer", () => {
  it.each([
    ["a closing part already there is not repeated", "x.id) as t", ") as t", true, "x.id"],
    ["the rest already starts with the answer", "as t", "as t)", true, ""],
    ["the line already holds it", ") as t", ") as t", true, ""],
    ["single line keeps the first of three", "a,\nb,\nc", "", false, "a,"],
    ["several lines kept, CR LF made LF, end trimmed", "a,\r\nb  \n", "", true, "a,\nb"],
    ["white space only is nothing", "  \n ", "", true, ""],
    ["a rest of white space counts as empty", "id FROM emp", "   ", true, "id FROM emp"],
  ])("%s", (_name, answer, rest, multiline, expected) => {
    expect(trimSuggestion(answer, rest, multiline)).toBe(expected);
  });

  it.each([["name", true], ["_x", true], ["$1", true], ["9", true], [" x", false], [")", false], ["", false], ["ä", true]])("before a word: %j → %s", (rest, yes) => {
    expect(beforeWord(rest)).toBe(yes);
  });
});

describe("the context cut", () => {
  it("keeps whole lines within 3,000 characters of the 10,000 above the caret", () => {
    const lines = Array.from({ length: 200 }, (_, i) => `-- line ${String(i).padStart(3, "0")} ${"x".repeat(38)}`);
    const above = lines.join("\n") + "\n";
    expect(above.length).toBeGreaterThan(10000);
    const text = above + "SELECT * FROM emp WHERE ";
    const c = cutContext(text, text.length);
    expect(c.middle).toBe("SELECT * FROM emp WHERE ");
    expect(c.prefix.length).toBeLessThanOrEqual(3000);
    expect(c.prefix.length).toBeGreaterThan(2900);
    expect(c.prefix.startsWith("-- line ")).toBe(true);
    expect(above.endsWith(c.prefix)).toBe(true);
    expect(c.suffix).toBe("");
  });

  it("cuts the rest at its last line feed within 1,000 characters, not before the caret", () => {
    const after = ("y".repeat(99) + "\n").repeat(20);
    const c = cutContext("SELECT " + after, 7);
    expect(c.suffix.length).toBeLessThanOrEqual(1000);
    expect(c.suffix.endsWith("y")).toBe(true);
    const long = cutContext("SELECT " + "z".repeat(2000) + "\nq", 7);
    expect(long.suffix.length).toBe(1000); // no line feed after the caret within reach
  });

  it("a short text goes whole", () => {
    expect(cutContext("a\nb\nSELECT x", 12)).toEqual({ prefix: "a\nb\n", middle: "SELECT x", suffix: "" });
  });
});

describe("table definitions", () => {
  const ix = indexOf(dict());
  it("writes the referenced tables, follows pointers, quotes names", () => {
    const s = schemaText('SELECT * FROM staff s JOIN hr.grade g ON true, "Order" o', ix, "public");
    expect(s).toBe(
      [
        "CREATE TABLE emp (\n  id integer,\n  name text,\n  dept_id integer,\n  FOREIGN KEY (dept_id) REFERENCES dept (id)\n);",
        "CREATE TABLE hr.grade (\n  level int\n);",
        'CREATE TABLE "Order" (\n  "Id" bigint\n);',
      ].join("\n\n"),
    );
  });

  it("adds tables the text names elsewhere, types default to text", () => {
    expect(schemaText("-- see dept\nSELECT 1", ix, "public")).toBe("CREATE TABLE dept (\n  id integer,\n  title text\n);");
  });

  it("stops after 8 scanned names, 80 columns and 4,000 characters, keeping the first table", () => {
    const columnInfo: Record<string, string> = {};
    for (let t = 0; t < 12; t++) for (let c = 0; c < 100; c++) columnInfo[`t${t}.c${c}`] = "integer";
    const big = indexOf(dict({ columnInfo, foreignKeys: [] }));
    const first = schemaText("SELECT * FROM t0", big, "public");
    expect(first.split("\n").length).toBe(82); // header, 80 columns, closing line
    expect(first.length).toBeGreaterThan(1000);
    const many = schemaText(Array.from({ length: 12 }, (_, i) => `t${i}`).join(" "), big, "public");
    expect(many.length).toBeLessThanOrEqual(4000);
    const wide: Record<string, string> = {};
    for (let c = 0; c < 80; c++) wide[`w.column_with_a_rather_long_name_${c}`] = "timestamp with time zone";
    const alone = schemaText("SELECT * FROM w", indexOf(dict({ columnInfo: wide })), "public");
    expect(alone.length).toBeGreaterThan(4000); // the first table is always kept
    const scanned = schemaText(Array.from({ length: 12 }, (_, i) => `t${i}`).join(" "), indexOf(dict({ columnInfo: Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`t${i}.a`, "int"])) })), "public");
    expect(scanned.match(/CREATE TABLE/g)!.length).toBe(8);
  });

  it("gives up a pointer chain after 3 steps", () => {
    const chain = indexOf(dict({ ownObjects: { a: { type: "SYNONYM", target: { owner: "public", name: "b" } }, b: { type: "SYNONYM", target: { owner: "public", name: "c" } }, c: { type: "SYNONYM", target: { owner: "public", name: "d" } }, d: { type: "SYNONYM", target: { owner: "public", name: "emp" } } } }));
    expect(schemaText("SELECT * FROM b", chain, "public")).toContain("CREATE TABLE emp");
    expect(schemaText("SELECT * FROM a", chain, "public")).toBe("");
  });

  it("builds the column index once per snapshot", () => {
    const d = dict();
    expect(indexOf(d)).toBe(indexOf(d));
    expect(indexOf(dict())).not.toBe(indexOf(d));
  });
});

describe("the column guard", () => {
  const ix = indexOf(dict());
  const at = (before: string, after = "") => ({ prefix: "", middle: before, suffix: after });
  it.each([
    ["a qualified unknown column is cut before its qualifier", "SELECT e.id, ", "e.nmae FROM emp e", "", "SELECT e.id, ", ""],
    ["known columns pass", "SELECT ", "e.name, d.title FROM emp e JOIN dept d ON d.id = e.dept_id", "", "SELECT ", "e.name, d.title FROM emp e JOIN dept d ON d.id = e.dept_id"],
    ["an unqualified unknown column is cut", "SELECT id, ", "name, salary FROM emp", "", "SELECT id, ", "name,"],
    ["system columns pass", "SELECT e.", "ctid FROM emp e", "", "SELECT e.", "ctid FROM emp e"],
    ["aliases the suggestion introduces pass", "SELECT ", "count(*) AS total FROM emp ORDER BY total", "", "SELECT ", "count(*) AS total FROM emp ORDER BY total"],
    ["WITH: no cut at unqualified columns", "WITH x AS (SELECT 1) SELECT ", "salary FROM emp", "", "WITH x AS (SELECT 1) SELECT ", "salary FROM emp"],
    ["WITH: qualified columns of known tables still cut", "WITH x AS (SELECT 1) SELECT ", "e.salary FROM emp e", "", "WITH x AS (SELECT 1) SELECT ", ""],
    ["a table of unknown columns: no union", "SELECT ", "foo FROM nowhere", "", "SELECT ", "foo FROM nowhere"],
    ["names elsewhere in the text pass", "SELECT ", "bonus FROM emp", "\n-- bonus", "SELECT ", "bonus FROM emp"],
    ["other statements are not guarded", "CREATE VIEW v AS SELECT ", "nothing FROM emp", "", "CREATE VIEW v AS SELECT ", "nothing FROM emp"],
    ["the statement after the caret counts", "SELECT salary FROM emp;\nSELECT ", "id FROM dept", "", "SELECT salary FROM emp;\nSELECT ", "id FROM dept"],
  ])("%s", (_name, before, suggestion, after, _b, expected) => {
    expect(guardColumns(at(before, after), suggestion, ix, "public")).toBe(expected);
  });
});

describe("a request", () => {
  const base = (over: Partial<SuggestionInput> = {}): SuggestionInput => ({
    text: "SELECT * FROM emp WHERE ",
    caret: 24,
    restOfLine: "",
    connection: { user: "App", protected: false },
    dictionary: indexOf(dict()),
    ...over,
  });
  const run = (values: Record<string, unknown>, input: SuggestionInput, answers: { state: string; text: string }[] | Error) => {
    const sent: unknown[] = [];
    const status: string[] = [];
    const deps: SuggestionDeps = {
      get: (id) => ({ "ai.inline.enabled": true, ...values })[id],
      complete: async (args) => {
        sent.push(args);
        if (answers instanceof Error) throw answers.message;
        return answers.shift()!;
      },
      status: (t) => status.push(t),
      wait: async () => {},
      cancelled: () => false,
    };
    return requestSuggestion(input, deps).then((text) => ({ text, sent, status }));
  };

  it("sends the cut, the schema and the limits, and gives the trimmed answer", async () => {
    const r = await run({ "ai.inline.maxTokens": 20 }, base(), [{ state: "ok", text: "id = 1\n" }]);
    expect(r.text).toBe("id = 1");
    const args = r.sent[0] as { request: { extra: { filename: string }[]; maxTokens: number; maxMs: number; middle: string }; config: { context: number } };
    expect(args.request).toMatchObject({ middle: "SELECT * FROM emp WHERE ", maxTokens: 20, maxMs: 1500 });
    expect(args.request.extra[0].filename).toBe("schema.sql");
    expect(args.config).toMatchObject({ modelPath: "", threads: 0, gpu: true, context: 4096, idleMinutes: 15 });
  });

  it.each([
    ["protected connection stays silent", {}, base({ connection: { user: "a", protected: true } }), 0],
    ["until allowed", { "ai.inline.protected": true }, base({ connection: { user: "a", protected: true } }), 1],
    ["feature off", { "ai.inline.enabled": false }, base(), 0],
    ["master off", { "ai.features.enabled": false }, base(), 0],
    ["caret before a word", {}, base({ restOfLine: "name" }), 0],
  ])("%s", async (_name, values, input, count) => {
    const r = await run(values, input, [{ state: "ok", text: "x" }]);
    expect(r.sent.length).toBe(count);
  });

  it("without a dictionary or with the schema off, no schema and no guard", () => {
    expect(buildRequest(base({ dictionary: null }), () => undefined).request.extra).toEqual([]);
    expect(buildRequest(base(), (id) => (id === "ai.inline.schema" ? false : undefined)).request.extra).toEqual([]);
  });

  it("reports loading, failures and readiness once each", async () => {
    const loading = await run({}, base(), [{ state: "starting", text: "" }]);
    expect(loading).toMatchObject({ text: "", status: ["AI suggestions: loading the model…"] });
    const again = await run({}, base(), [{ state: "starting", text: "" }]);
    expect(again.status).toEqual([]);
    const ready = await run({}, base(), [{ state: "ok", text: "id > 0" }]);
    expect(ready).toMatchObject({ text: "id > 0", status: ["AI suggestions ready"] });
    const failed = await run({}, base(), new Error("the engine stopped\nmore"));
    expect(failed).toMatchObject({ text: "", status: ["AI suggestions: the engine stopped"] });
  });

  it("an overtaken request gives nothing", async () => {
    let release: (v: { state: string; text: string }) => void = () => {};
    const deps = (answer: () => Promise<{ state: string; text: string }>): SuggestionDeps => ({
      get: (id) => (id === "ai.inline.enabled" ? true : undefined),
      complete: answer,
      status: () => {},
      wait: async () => {},
      cancelled: () => false,
    });
    const first = requestSuggestion(base({ dictionary: null }), deps(() => new Promise((r) => (release = r))));
    await new Promise((r) => setTimeout(r, 0));
    const second = await requestSuggestion(base({ dictionary: null }), deps(async () => ({ state: "ok", text: "b = 2" })));
    release({ state: "ok", text: "a = 1" });
    expect(await first).toBe("");
    expect(second).toBe("b = 2");
  });
});
