import { describe, expect, it } from "vitest";
import { COMMAND_LIST } from "./commandList";

const CATEGORIES = ["File", "Connections", "SQL", "Code", "Transaction", "Edit", "Navigation", "Selection", "Panels", "Window", "Search", "Tools"];

describe("command list", () => {
  it("holds 196 commands with unique ids and known categories", () => {
    expect(COMMAND_LIST).toHaveLength(196);
    expect(new Set(COMMAND_LIST.map((c) => c.id)).size).toBe(196);
    for (const c of COMMAND_LIST) {
      expect(CATEGORIES).toContain(c.category);
      expect(c.label.trim()).not.toBe("");
    }
  });

  it("keeps the fixed order at its ends and known places", () => {
    const ids = COMMAND_LIST.map((c) => c.id);
    expect(ids[0]).toBe("file.newSql");
    expect(ids[195]).toBe("programUnit.rename");
    expect(ids.indexOf("session.run")).toBeLessThan(ids.indexOf("editor.runSelection"));
    expect(ids.indexOf("file.newSql")).toBeLessThan(ids.indexOf("programUnit.stepInto"));
  });

  it.each([
    ["file.preferences", "Ctrl+,"],
    ["editor.toggleOutput", "Ctrl+`"],
    ["monaco.jumpToBracket", "Ctrl+Shift+\\"],
    ["programUnit.debug", "F9"],
    ["file.newSqlOnConnection", ""],
    ["session.cancel", "Ctrl+Pause"],
  ])("%s defaults to %j", (id, keys) => {
    expect(COMMAND_LIST.find((c) => c.id === id)?.defaultShortcut).toBe(keys);
  });
});
