import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { parseBuiltinLine, parseBuiltinTable } from "./parse";
import { BUILTIN_TABLE } from "./table";
import { builtinCompletionItems, builtinDescription, builtinNames, builtinSignatures } from "./signatures";

describe("built-in function table", () => {
  it("holds 309 lines, 302 names, and seven names with two overloads", () => {
    expect(BUILTIN_TABLE.split("\n").filter((l) => l.trim() !== "")).toHaveLength(309);
    expect(builtinNames()).toHaveLength(302);
    const twice = builtinNames().filter((n) => builtinSignatures(null, n).length === 2);
    expect(twice).toEqual(["LOG", "RANDOM", "ROUND", "TRUNC", "TO_CHAR", "TO_TIMESTAMP", "GENERATE_SERIES"]);
    for (const n of builtinNames()) for (const s of builtinSignatures(null, n)) expect(s.kind).toBe("FUNCTION");
  });

  it("parses the telling rows", () => {
    expect(builtinSignatures(null, "log")[1]).toEqual({
      kind: "FUNCTION", name: "LOG", returnType: "numeric",
      parameters: [
        { name: "b", mode: "", type: "numeric", defaulted: false },
        { name: "x", mode: "", type: "numeric", defaulted: false },
      ],
    });
    const mi = builtinSignatures(null, "MAKE_INTERVAL")[0];
    expect(mi.parameters.every((p) => p.defaulted)).toBe(true);
    expect(mi.parameters[6]).toEqual({ name: "secs", mode: "", type: "double precision", defaulted: true });
    expect(builtinSignatures(null, "TO_TSVECTOR")[0].parameters.map((p) => p.defaulted)).toEqual([true, false]);
    expect(builtinSignatures(null, "EXTRACT")[0].parameters).toEqual([
      { name: "field", mode: "", type: "FROM source timestamp", defaulted: false },
    ]);
    expect(builtinSignatures(null, "CURRENT_DATE")[0]).toEqual({ kind: "FUNCTION", name: "CURRENT_DATE", parameters: [], returnType: "date" });
    expect(builtinSignatures(null, "GENERATE_SERIES")[1].returnType).toBe("setof timestamp");
    expect(builtinDescription(null, "abs")).toBe("Absolute value");
    expect(builtinDescription(null, "SQLSTATE")).toBe("Code of the error being handled (PL/pgSQL, in an EXCEPTION block)");
  });

  it("answers only for no qualifier or pg_catalog", () => {
    expect(builtinSignatures("Pg_Catalog", "abs")).toHaveLength(1);
    expect(builtinSignatures("public", "abs")).toEqual([]);
    expect(builtinDescription("public", "abs")).toBeUndefined();
    expect(builtinSignatures(null, "no_such_function")).toEqual([]);
  });

  it("parses lines leniently", () => {
    expect(parseBuiltinLine("")).toBeNull();
    expect(parseBuiltinLine("lower(x text)")).toBeNull();
    expect(parseBuiltinLine("F(a text, [b f(x, y)], ) RETURN int")!.signature.parameters).toEqual([
      { name: "a", mode: "", type: "text", defaulted: false },
      { name: "b", mode: "", type: "f(x, y)", defaulted: true },
    ]);
    expect(parseBuiltinLine("P(a int)")!.signature).toEqual({ kind: "PROCEDURE", name: "P", parameters: [{ name: "a", mode: "", type: "int", defaulted: false }] });
    expect(parseBuiltinTable("A() RETURN int | x\n\nA(b int) RETURN int | y").get("A")).toHaveLength(2);
  });

  it("gives one completion item per name", () => {
    const items = builtinCompletionItems();
    expect(items).toHaveLength(302);
    expect(items[0]).toEqual({ label: "abs", insertText: "abs", detail: "FUNCTION", routine: { name: "ABS" }, documentation: "Absolute value" });
  });
});

// The table against PostgreSQL 15's own catalogue, on the fixture cluster.
const pg = process.env.TAZLO_TEST_PG_SOCKET && process.env.TAZLO_TEST_PG_PORT;

// SQL syntax forms that are no catalogue functions, or take arguments as keywords.
const SYNTAX_FORMS = new Set([
  "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME", "LOCALTIMESTAMP", "CURRENT_USER", "SESSION_USER",
  "COALESCE", "NULLIF", "GREATEST", "LEAST", "CAST", "TRIM", "EXTRACT", "POSITION", "OVERLAY", "SUBSTRING",
  "SQLERRM", "SQLSTATE",
  // ordered-set aggregates: the catalogue also counts the WITHIN GROUP argument
  "MODE", "PERCENTILE_CONT", "PERCENTILE_DISC",
]);
// Functions that arrived after PostgreSQL 15, or overloads that did.
const AFTER_15 = new Set(["UUIDV4", "UUIDV7", "ANY_VALUE", "JSON_SCALAR", "JSON_VALUE", "JSON_QUERY", "JSON_EXISTS", "DATE_ADD", "DATE_SUBTRACT"]);
const AFTER_15_OVERLOADS = new Set(["RANDOM/2"]);

describe.skipIf(!pg)("built-in table against the server's catalogue", () => {
  it("every name is a function of pg_catalog, and every overload's argument count fits one of the server's", () => {
    const out = execFileSync(
      `${process.env.TAZLO_TEST_PG_BIN ?? "/usr/lib/postgresql/15/bin"}/psql`,
      ["-X", "-A", "-t", "-h", process.env.TAZLO_TEST_PG_SOCKET!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres",
        "-c", "select upper(proname), pronargs, pronargdefaults, provariadic <> 0 from pg_proc where pronamespace = 'pg_catalog'::regnamespace"],
      { encoding: "utf8", env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD ?? "" } },
    );
    const server = new Map<string, { min: number; max: number; variadic: boolean }[]>();
    for (const line of out.split("\n").filter(Boolean)) {
      const [name, nargs, ndefaults, variadic] = line.split("|");
      const list = server.get(name) ?? [];
      list.push({ min: Number(nargs) - Number(ndefaults), max: Number(nargs), variadic: variadic === "t" });
      server.set(name, list);
    }
    const missing: string[] = [];
    const misfits: string[] = [];
    for (const name of builtinNames()) {
      if (AFTER_15.has(name)) continue;
      const overloads = server.get(name);
      if (!overloads) {
        if (!SYNTAX_FORMS.has(name)) missing.push(name);
        continue;
      }
      if (SYNTAX_FORMS.has(name) || overloads.some((o) => o.variadic)) continue;
      builtinSignatures(null, name).forEach((sig, i) => {
        if (AFTER_15_OVERLOADS.has(`${name}/${sig.parameters.length}`)) return;
        const all = sig.parameters.length;
        const required = sig.parameters.filter((p) => !p.defaulted).length;
        for (const count of new Set([required, all]))
          if (!overloads.some((o) => count >= o.min && count <= o.max)) misfits.push(`${name}#${i + 1} with ${count}`);
      });
    }
    expect(missing).toEqual([]);
    expect(misfits).toEqual([]);
  });
});
