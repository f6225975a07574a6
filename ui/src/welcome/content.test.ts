import { describe, expect, it } from "vitest";
import { orderConnections, startCards } from "./content";

describe("Home content", () => {
  it("connections: active first, then recent in order, then by name, cut to the limit", () => {
    const list = ["d", "B", "a", "c", "e"].map((n) => ({ id: n.toLowerCase(), name: n, type: "Basic" }));
    expect(orderConnections(list, "e", ["c", "a"], 10).map((s) => s.id)).toEqual(["e", "c", "a", "b", "d"]);
    expect(orderConnections(list, null, [], 4).map((s) => s.id)).toEqual(["a", "b", "c", "d"]);
  });

  it("the blank worksheet card names the connection", () => {
    expect(startCards("Sales")[0].subtitle).toBe("Blank, on Sales");
    expect(startCards(null)[0].subtitle).toBe("Blank");
    expect(startCards(null).filter((c) => c.newOnly).map((c) => c.command)).toEqual(["file.newSqlOnConnection"]);
  });
});
