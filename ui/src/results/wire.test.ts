// The result shapes the interface declares against the core's golden JSON
// forms: a field renamed, dropped or added on either side fails here.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { departures, type Shape } from "./shape";
import { COLUMN_META, CURSOR, QUERY_BATCH, QUERY_RESULT, ROW_BATCH, STATEMENT_ERROR, STATEMENT_OUTCOME } from "./wire";

// Forms by name, as text: not every form of the file is JSON.
function goldenForms(): Map<string, string> {
  const text = readFileSync(resolve(__dirname, "../../../tests/golden/json_forms.txt"), "utf8");
  const forms = new Map<string, string>();
  for (const block of text.split(/^== /m).slice(1)) {
    const nl = block.indexOf("\n");
    forms.set(block.slice(0, nl).trim(), block.slice(nl + 1));
  }
  return forms;
}

const CASES: [string, Shape][] = [
  ["column meta", COLUMN_META],
  ["column meta unknown", COLUMN_META],
  ["query result", QUERY_RESULT],
  ["query result empty", QUERY_RESULT],
  ["query batch", QUERY_BATCH],
  ["query batch empty", QUERY_BATCH],
  ["row batch", ROW_BATCH],
  ["row batch empty", ROW_BATCH],
  ["statement error", STATEMENT_ERROR],
  ["cursor empty", CURSOR],
  ["statement outcome", STATEMENT_OUTCOME],
  ["statement outcome empty", STATEMENT_OUTCOME],
];

describe("result wire shapes", () => {
  const texts = goldenForms();
  const form = (name: string) => JSON.parse(texts.get(name) ?? "null") as Record<string, unknown>;

  it.each(CASES)("the golden form '%s' is what the shape declares", (name, shape) => {
    expect(texts.has(name)).toBe(true);
    expect(departures(shape, form(name))).toEqual([]);
  });

  it.each([
    ["a renamed field", (r: Record<string, unknown>) => ({ ...without(r, "hasNextPage"), hasMore: r.hasNextPage }), ["$.hasNextPage: missing", "$.hasMore: not declared"]],
    ["a field of the wrong type", (r: Record<string, unknown>) => ({ ...r, page: "1" }), ["$.page: number expected"]],
    ["an unknown kind", (r: Record<string, unknown>) => ({ ...r, kind: "rows" }), ["$.kind: one of statement, query expected"]],
    ["a nested column field renamed", (r: Record<string, unknown>) => ({ ...r, columnMeta: [{ ...without((r.columnMeta as Record<string, unknown>[])[0], "baseType"), base: "NUMBER" }] }), ["$.columnMeta[0].baseType: missing", "$.columnMeta[0].base: not declared"]],
    ["a NULL in place of a text cell", (r: Record<string, unknown>) => ({ ...r, rows: [["1", null]] }), ["$.rows[0][1]: string expected"]],
  ])("%s departs from the page shape", (_, change, want) => {
    const page = form("query result");
    expect(departures(QUERY_RESULT, change(page))).toEqual(want);
  });

  it("a field the sender may leave out may be missing, but not mistyped", () => {
    const cursor = form("cursor empty");
    expect("iso" in cursor).toBe(false);
    expect(departures(CURSOR, { ...cursor, iso: "x" })).toEqual(["$.iso: array expected"]);
  });
});

function without(r: Record<string, unknown>, key: string): Record<string, unknown> {
  const { [key]: _, ...rest } = r;
  return rest;
}
