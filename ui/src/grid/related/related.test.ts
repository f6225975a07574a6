import { describe, expect, it } from "vitest";
import { linkLabel, linkStatement, linkedTitle, linksOfRows, offeredLinks, openingStatus, type ForeignKeyLink } from "./links";
import { chosenValue, labelColumnOf, labelTooltip, rankSuggestions, referenceOf, referenceSql } from "./references";

const parent: ForeignKeyLink = {
  direction: "parent", constraint: "orders_person_fkey", localColumns: ["person"], remoteSchema: "shop", remoteTable: "people", remoteColumns: ["id"],
  remoteTableColumns: [["id", "integer"], ["code", "character varying(10)"], ["full_name", "text"]],
};
const child: ForeignKeyLink = { direction: "child", constraint: "lines_order_fkey", localColumns: ["id", "shop"], remoteSchema: "shop", remoteTable: "Order Lines", remoteColumns: ["order_id", "shop"] };

describe("related records links", () => {
  it("reads the catalogue rows, offering only links whose columns are all in the result", () => {
    const rows = [
      ["parent", "orders_person_fkey", '["person"]', "shop", "people", '["id"]', '[["id","integer"],["full_name","text"]]'],
      ["child", "lines_order_fkey", '["id","shop"]', "shop", "Order Lines", '["order_id","shop"]', null],
    ];
    const links = linksOfRows(rows);
    expect(links[1]).toEqual({ direction: "child", constraint: "lines_order_fkey", localColumns: ["id", "shop"], remoteSchema: "shop", remoteTable: "Order Lines", remoteColumns: ["order_id", "shop"] });
    expect(links[0].remoteTableColumns).toEqual([["id", "integer"], ["full_name", "text"]]);
    expect(offeredLinks(links, ["id", "person"]).map((l) => l.constraint)).toEqual(["orders_person_fkey"]);
    expect(offeredLinks(links, ["id", "person", "shop"])).toHaveLength(2);
  });

  it.each([
    ["menu label of a parent", linkLabel(parent), "Parent: people (person)"],
    ["menu label of children over two columns", linkLabel(child), "Children: Order Lines (id, shop)"],
    ["title of a parent result", linkedTitle(parent, "Query 1"), "people (parent of Query 1)"],
    ["title of a children result", linkedTitle(child, "orders"), "Order Lines (children of orders)"],
    ["status while opening children", openingStatus(child), "Opening child records in Order Lines…"],
  ])("%s", (_, got, want) => expect(got).toBe(want));

  it("writes one bound condition a line, IS NULL for a NULL cell, names quoted", () => {
    expect(linkStatement(child, ["7", null])).toEqual({
      sql: 'SELECT *\n  FROM "shop"."Order Lines"\n WHERE "order_id" = :P1\n   AND "shop" IS NULL',
      binds: { P1: "7" },
    });
    // a value is never written into the text
    expect(linkStatement(parent, ["1' or true --"]).sql).not.toContain("or true");
  });
});

describe("foreign-key values", () => {
  it.each<[string, Array<[string, string]>, string | null]>([
    ["a name part wins over an earlier character column", [["id", "integer"], ["code", "varchar(10)"], ["full_name", "text"]], "full_name"],
    ["a part must stand between underscores", [["id", "int"], ["code", "text"], ["renamed", "text"]], "code"],
    ["the value column is never its own label", [["id", "text"], ["n", "integer"]], null],
    ["any character type counts", [["id", "int"], ["title", "character(20)"]], "title"],
  ])("label column: %s", (_, cols, want) => expect(labelColumnOf(cols, "id")).toBe(want));

  it("reads the values in order, quoting names that need it", () => {
    expect(referenceSql("shop", "people", "id", "full_name")).toBe("select id, full_name from shop.people where id is not null order by id");
    expect(referenceSql("Shop", "order", "Id", null)).toBe('select "Id" from "Shop"."order" where "Id" is not null order by "Id"');
  });

  it("takes exactly one single-column parent link of a column", () => {
    expect(referenceOf([parent, child], "person")).toBe(parent);
    expect(referenceOf([parent, { ...parent, constraint: "other" }], "person")).toBeNull();
    expect(referenceOf([child], "id")).toBeNull();
  });

  const values = [
    { value: "1", label: "Ann" }, { value: "10", label: "Bea" }, { value: "2", label: "Annika" }, { value: "3", label: "Joanna" }, { value: "4", label: null },
  ];
  it.each<[string, string, string[]]>([
    ["exact value first, then starts, then contains (labels too)", "1", ["1", "10"]],
    ["labels ignore case", "ann", ["1", "2", "3"]],
    ["nothing typed lists all", "", ["1", "10", "2", "3", "4"]],
  ])("ranking: %s", (_, typed, want) => expect(rankSuggestions(values, typed).map((v) => v.value)).toEqual(want));

  it.each<[string, string]>([
    ["", ""], ["10", "10"], [" bea ", "10"], ["ANN", "1"], ["Anni", "Anni"], ["nobody", "nobody"],
  ])("typed %j stores %j", (typed, want) => expect(chosenValue(values, typed)).toBe(want));

  it("a label with two values stores the typed text", () => {
    expect(chosenValue([{ value: "1", label: "X" }, { value: "2", label: "x" }], "x")).toBe("x");
  });

  it("labels a cell with its table and label column", () => {
    const r = { owner: "shop", table: "people", column: "id", labelColumn: "full_name", values, truncated: false };
    expect(labelTooltip(r, "2")).toBe("Annika\n(people.full_name of 2)");
    expect(labelTooltip(r, "4")).toBeNull();
    expect(labelTooltip(r, "99")).toBeNull();
  });
});
