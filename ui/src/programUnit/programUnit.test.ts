import { describe, expect, it } from "vitest";
import { editorIndex, lineColumnAt, makeDefinition, problemOf, writtenName } from "./compile";
import { addSnapshot } from "./snapshots";
import { propertyRows, standsAlone } from "./panes";
import { renamePlan } from "./rename";
import { oidOf, sqlLiteral } from "./sql";

describe("literals the window writes", () => {
  it.each([
    ["app", "'app'"],
    ["o'neil", "'o''neil'"],
    ["a\\b", "E'a\\\\b'"],
    ["it's\\", "E'it''s\\\\'"],
  ])("%s", (text, want) => {
    expect(sqlLiteral(text)).toBe(want);
  });

  it("names the routine through the oid sub-select", () => {
    expect(oidOf({ owner: "", name: "f", type: "PROCEDURE", signature: "x integer" })).toBe(
      "(select p.oid from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = current_schema() and p.proname = 'f' and p.prokind in ('p') and pg_get_function_identity_arguments(p.oid) = 'x integer' order by p.oid limit 1)",
    );
  });
});

describe("compile statement and error positions", () => {
  it.each([
    ["create function f() returns int as $$ select 1 $$ language sql", "app", "create function app.f() returns int as $$ select 1 $$ language sql"],
    ["create function app.f() returns int", "app", "create function app.f() returns int"],
    ["CREATE OR REPLACE PROCEDURE p()", "My App", 'CREATE OR REPLACE PROCEDURE "My App".p()'],
    ["  function f()  \n\n", "app", "CREATE OR REPLACE function app.f()"],
    ["-- note\ncreate function f()", "", "-- note\ncreate function f()"],
  ])("%j for owner %j", (text, owner, sql) => {
    expect(makeDefinition(text, owner).sql).toBe(sql);
  });

  it("quotes owner names that are not plain", () => {
    expect(writtenName("a\"b")).toBe('"a""b"');
    expect(writtenName("app_1$")).toBe("app_1$");
  });

  // the core answers the characters of the sent statement before the error
  const positionOf = (sent: string, needle: string) => Array.from(sent.slice(0, sent.indexOf(needle))).length;
  it.each([
    ["prefix and owner", "  function f() returns int language plpgsql as $$\nbegin\n  retrun 1;\nend $$", "app"],
    ["owner only", "create function f() returns int language plpgsql as $$\nbegin\n  retrun 1;\nend $$", "app"],
    ["an astral character before", "create function f() returns text language plpgsql as $$\n-- 🐘🐘\nbegin\n  retrun 1;\nend $$", "app"],
    ["leading blank lines", "\n\n   function f() returns int language plpgsql as $$\nbegin retrun 1; end $$", "a\"pp"],
  ])("maps back through %s", (_name, text, owner) => {
    const def = makeDefinition(text, owner);
    const offset = positionOf(def.sql, "retrun");
    const p = problemOf({ message: "ERROR:  syntax error at or near \"retrun\"\nSQLSTATE: 42601", offset, line: null }, def, text);
    const lines = text.split("\n");
    const line = lines.findIndex((l) => l.includes("retrun")) + 1;
    expect(p).toMatchObject({ line, column: lines[line - 1].indexOf("retrun") + 1, code: "42601", message: 'syntax error at or near "retrun"' });
  });

  it("an error inside the inserted owner lands on the name", () => {
    const def = makeDefinition("create function f()", "app");
    expect(editorIndex(def, "create function ".length + 1)).toBe("create function ".length);
  });

  it("without an offset the error's line, else line 1", () => {
    const def = makeDefinition("create function f()", "");
    expect(problemOf({ message: "ERROR: x", offset: 0, line: 3 }, def, "a\nb\nc")).toMatchObject({ line: 3, column: 1 });
    expect(problemOf({ message: "ERROR: x", offset: 0, line: null }, def, "a")).toMatchObject({ line: 1, column: 1 });
  });

  it("columns are the editor's", () => {
    expect(lineColumnAt("🐘x\nab", 1)).toEqual({ line: 1, column: 3 });
  });
});

describe("snapshots", () => {
  function docs() {
    let text: string | null = null;
    let writes = 0;
    return {
      d: { load: async () => text, save: async (t: string) => { text = t; writes++; }, log: () => {} },
      get: () => (text ? JSON.parse(text) : null),
      writes: () => writes,
    };
  }
  it("keeping 0 writes nothing", async () => {
    const x = docs();
    await addSnapshot(x.d, "app.f.FUNCTION", "routine", "v1", 0, 1);
    expect(x.writes()).toBe(0);
  });
  it("the same text is kept once, newest first, cut to the limit", async () => {
    const x = docs();
    await addSnapshot(x.d, "k", "routine", "v1", 2, 1);
    await addSnapshot(x.d, "k", "routine", "v2", 2, 2);
    await addSnapshot(x.d, "k", "routine", "v1", 2, 3);
    expect(x.get()["k:routine"]).toEqual([{ at: 3, part: "routine", text: "v1" }, { at: 2, part: "routine", text: "v2" }]);
    await addSnapshot(x.d, "k", "routine", "v3", 2, 4);
    expect(x.get()["k:routine"].map((s: { text: string }) => s.text)).toEqual(["v3", "v1"]);
  });
});

describe("panes", () => {
  it.each([
    ["select l_count from t", "L_COUNT", true],
    ["select l_count_all from t", "L_COUNT", false],
    ["x.l_count", "L_COUNT", true],
    ["al_count l_count", "L_COUNT", true],
    ["$l_count", "L_COUNT", false],
  ])("%s holds %s alone: %s", (line, word, want) => {
    expect(standsAlone(line, word)).toBe(want);
  });

  it("properties: a procedure has no function rows, empty values are left out", () => {
    const row = ["16401", "postgres", "plpgsql", "Procedure", "", "VOLATILE", "No", "INVOKER", "No", "UNSAFE", "100", "0", "", ""];
    expect(propertyRows({ owner: "app", name: "p", type: "PROCEDURE", signature: "" }, row).map(([k]) => k)).toEqual([
      "Schema", "Name", "Kind", "Owner", "Language", "Object id", "Security",
    ]);
    expect(propertyRows({ owner: "app", name: "f", type: "FUNCTION", signature: "n integer" }, ["1", "o", "plpgsql", "Function", "integer", "IMMUTABLE", "Yes", "DEFINER", "No", "SAFE", "1", "0", "search_path=app", "note"]).map(([k]) => k)).toEqual([
      "Schema", "Name", "Arguments", "Kind", "Owner", "Language", "Object id", "Security", "Returns", "Volatility", "Strict", "Leakproof", "Parallel", "Cost", "Rows (estimated)", "Settings", "Comment",
    ]);
  });
});

describe("rename local symbol", () => {
  const text = "CREATE OR REPLACE FUNCTION app.f(n integer)\n RETURNS integer\n LANGUAGE plpgsql\nAS $function$\ndeclare\n  r integer := 0;\nbegin\n  r := n * 2 + rec.r;\n  return R;\nend;\n$function$\n";
  it("renames the declared name in its scope, not fields after a dot", () => {
    const plan = renamePlan(text, text.indexOf("r :="), "r")!;
    expect(plan.declaration.kind).toBe("variable");
    const words = plan.ranges.map((r) => text.slice(r.start, r.end));
    expect(words).toEqual(["r", "r", "R"]);
  });
  it("a name that is not declared has no plan", () => {
    expect(renamePlan(text, text.indexOf("return"), "rec")).toBeNull();
  });
});
