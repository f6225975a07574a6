import { describe, expect, it } from "vitest";
import { allShownLabel, filterEntries } from "./TablePicker";
import { nextTitleNumber } from "./install";

describe("picker", () => {
  const entries = [{ name: "orders", comment: "Customer Orders" }, { name: "order_lines", comment: "" }, { name: "customers", comment: "people" }];
  it.each([
    ["", [], false, ["orders", "order_lines", "customers"]],
    ["ORDER customer", [], false, ["orders"]],
    ["order", ["orders"], false, ["order_lines"]],
    ["order", ["orders"], true, ["orders", "order_lines"]],
  ])("filter %j", (f, present, again, want) => expect(filterEntries(entries, f, new Set(present), again).map((e) => e.name)).toEqual(want));

  it("labels the shown ones", () => {
    expect(allShownLabel(500, 2000)).toBe("All shown (500 of 2000; filter to see the others)");
    expect(allShownLabel(3, 3)).toBe("All shown (3)");
  });

  it.each([
    [[], 1], [["ER Diagram 1", "ER Diagram 4: t", "ER Diagram x"], 5],
  ])("window number after %j", (titles, n) => expect(nextTitleNumber("erDiagram", "ER Diagram", titles)).toBe(n));
});
