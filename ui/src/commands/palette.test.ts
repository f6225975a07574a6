import { describe, expect, it } from "vitest";
import { filterPalette, paletteItems, type ActiveEditor } from "./palette";
import { defaultShortcuts } from "./registry";

const editor: ActiveEditor = {
  actions: () => [
    { id: "editor.action.gotoLine", label: "Go to Line" },
    { id: "editor.action.addCommentLine", label: "Add Line Comment" },
    { id: "tazlo.internal", label: "Internal" },
  ],
  runAction: () => {},
  focus: () => {},
};

describe("command palette", () => {
  it("leaves out itself, and editor commands and actions without an editor", () => {
    const items = paletteItems(defaultShortcuts, null);
    const ids = items.map((i) => i.id);
    expect(ids).not.toContain("app.commandPalette");
    expect(ids).not.toContain("editor.runStatement");
    expect(ids).toContain("file.newSql");
    expect(items.some((i) => i.kind === "editorAction")).toBe(false);
  });

  it("offers editor commands and the editor's own actions that no command runs", () => {
    const items = paletteItems(defaultShortcuts, editor);
    expect(items.find((i) => i.id === "editor.runStatement")?.shortcut).toBe("Ctrl+Enter");
    const actions = items.filter((i) => i.kind === "editorAction").map((i) => [i.id, i.description]);
    expect(actions).toEqual([["editor.action.addCommentLine", "Editor"]]);
  });

  it("leaves out commands the shell reports unavailable", () => {
    const ids = paletteItems(defaultShortcuts, editor, (id) => id !== "editor.optimizeAi").map((i) => i.id);
    expect(ids).not.toContain("editor.optimizeAi");
  });

  it.each<[string, string]>([
    ["entity relationship", "session.erDiagram"],
    ["tazlotest", "test.openFile"],
    ["git.push", "git.push"],
    ["new sql", "file.newSql"],
    ["LISTEN", "tools.notifications"],
  ])("%j finds %s", (query, id) => {
    expect(filterPalette(paletteItems(defaultShortcuts, null), query).map((i) => i.id)).toContain(id);
  });
});
