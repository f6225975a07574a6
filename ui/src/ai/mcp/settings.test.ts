import { describe, expect, it } from "vitest";
import { initialSelection, serverKey, settingsText } from "./settings";

describe("MCP client settings", () => {
  it.each([
    ["Sales DB (EU)", "tazlo-sales-db-eu"],
    ["###", "tazlo-postgres"],
    ["", "tazlo-postgres"],
    ["--Prod__2--", "tazlo-prod-2"],
    ["Ünïcode base", "tazlo-n-code-base"],
    ["sales db eu", "tazlo-sales-db-eu"],
  ])("%j has the key %j", (name, key) => expect(serverKey(name)).toBe(key));

  it("names the program and the profile's id, indented by two", () => {
    expect(settingsText("/opt/tazlo/tazlo-community", { id: "p-1", name: "Sales DB (EU)", savePassword: false })).toBe(
      '{\n  "mcpServers": {\n    "tazlo-sales-db-eu": {\n      "command": "/opt/tazlo/tazlo-community",\n      "args": [\n        "--mcp",\n        "p-1"\n      ]\n    }\n  }\n}',
    );
  });

  it.each([
    ["", { id: "a", name: "A", savePassword: true }],
    ["/bin/x", null],
  ])("is empty without a program (%j) or a profile", (program, profile) => expect(settingsText(program, profile)).toBe(""));

  it("selects the opener's connection, else the first profile", () => {
    const list = [{ id: "a", name: "A", savePassword: true }, { id: "b", name: "B", savePassword: true }];
    expect(initialSelection("b", list)).toBe("b");
    expect(initialSelection(null, list)).toBe("a");
    expect(initialSelection(null, [])).toBe("");
  });
});
