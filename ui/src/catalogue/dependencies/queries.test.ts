import { describe, expect, it } from "vitest";
import { dependencyBinds, dependencyKindOf, openOfRow, usedByQuery, usesQuery, type DependencyRow } from "./queries";

describe("dependency rows", () => {
  const cases: [DependencyRow, ReturnType<typeof openOfRow>][] = [
    [["app", "total(q integer)", "FUNCTION", "VALID", "q integer"], { kind: "routine", owner: "app", name: "total", type: "FUNCTION", signature: "q integer" }],
    [["app", "load()", "PROCEDURE", "VALID", ""], { kind: "routine", owner: "app", name: "load", type: "PROCEDURE", signature: "" }],
    [["app", "orders_stamp", "TRIGGER", "VALID", "orders"], { kind: "properties", type: "TRIGGER", name: "orders_stamp", schema: "app", signature: "orders" }],
    [["app", "Odd (x)", "VIEW", "VALID", ""], { kind: "properties", type: "VIEW", name: "Odd (x)", schema: "app", signature: null }],
    [["", "plpgsql", "LANGUAGE", "VALID", ""], { kind: "properties", type: "LANGUAGE", name: "plpgsql", schema: null, signature: null }],
  ];
  it.each(cases)("%j opens %j", (row, open) => expect(openOfRow(row)).toEqual(open));
});

describe("dependency queries", () => {
  it("knows the kinds the lists are read for", () => {
    expect(["TABLE", "partitioned table", "VIEW", "FUNCTION", "DOMAIN", "TRIGGER", "CONSTRAINT", "SCHEMA", null].map(dependencyKindOf))
      .toEqual(["relation", "relation", "relation", "routine", "type", "trigger", "constraint", null, null]);
  });

  it("puts no name into the text: every name is a bind", () => {
    const t = { owner: "o'; drop table x; --", name: "n\"'", type: "PROCEDURE", signature: "a int" };
    for (const sql of [usesQuery("routine"), usedByQuery("routine"), usesQuery("relation"), usedByQuery("trigger")]) {
      expect(sql).not.toContain("drop table");
      expect(sql).toContain(":name");
    }
    expect(dependencyBinds(t)).toEqual({ owner: t.owner, name: t.name, signature: "a int", routine: "p" });
  });
});
