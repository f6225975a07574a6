import { describe, expect, it } from "vitest";
import { columnSuggestions, tableSuggestions } from "./suggestions";

describe("table source suggestions", () => {
  const d = {
    ownObjects: new Map([["orders", { type: "TABLE" }], ["active_orders", { type: "VIEW" }], ["next_id", { type: "SEQUENCE" }], ["f", { type: "FUNCTION" }]]),
    columnInfo: new Map([["orders.id", { type: "integer", nullable: false }], ["orders.customer", { type: "text", nullable: true }], ["active_orders.id", { type: "integer", nullable: true }]]),
  };
  it("offers own tables and views, and the columns of the table typed", () => {
    expect(tableSuggestions(d)).toEqual(["active_orders", "orders"]);
    expect(columnSuggestions(d, "sales.ORDERS")).toEqual(["id", "customer"]);
    expect(columnSuggestions(d, '"orders"')).toEqual(["id", "customer"]);
    expect(columnSuggestions(d, "")).toEqual([]);
  });
});
