import { describe, expect, it } from "vitest";
import { findMenuEntry, MENU_TREE, MENU_NAMES, toneOf } from "./menuTree";
import { disabledEntries, entryTooltip } from "./ribbonState";

describe("disabled entries", () => {
  const EDIT = ["edit.undo", "edit.redo", "edit.copy", "edit.cut", "edit.paste", "edit.clear", "edit.findReplace", "editor.formatDocument", "editor.toggleComment", "editor.toggleBookmark"];
  it.each<[string, Parameters<typeof disabledEntries>[0], string[]]>([
    ["no window", null, ["editor.commit", "editor.rollback", ...EDIT]],
    ["sql with a transaction", { kind: "sql", transactionOpen: true, running: false }, []],
    ["sql running with a transaction", { kind: "sql", transactionOpen: true, running: true }, ["editor.commit", "editor.rollback"]],
    ["sql without a transaction", { kind: "sql" }, ["editor.commit", "editor.rollback"]],
    ["program unit", { kind: "programUnit", transactionOpen: true }, ["edit.clear", "editor.toggleBookmark"]],
    ["report", { kind: "report", transactionOpen: true }, ["editor.toggleBookmark"]],
    ["session manager", { kind: "sessions", transactionOpen: true }, EDIT],
  ])("%s", (_name, active, expected) => {
    expect([...disabledEntries(active)].sort()).toEqual([...expected].sort());
  });
});

describe("tool-tips", () => {
  const get = (values: Record<string, unknown>) => (k: string) => values[k];
  it.each<[string, Record<string, unknown>, string]>([
    ["edit.undo", {}, "Undo\nUndo the last edit\nShortcut: Ctrl+Z"],
    ["edit.findReplace", {}, "Find/Replace\nFind and replace text in the editor\nShortcut: Ctrl+H"],
    ["file.save", { "keyboard.shortcut.file.save": "ctrl+alt+w" }, "Save\nSave the active window to its file\nShortcut: Ctrl+Alt+W"],
    ["file.duplicate", {}, "Duplicate SQL Window\nOpen a copy of the active SQL Window"],
    ["session.run", { "keyboard.shortcut.session.run": "" }, ""],
    ["file.new", {}, "New\nCreate a SQL Worksheet, test window, report or dashboard"],
  ])("%s", (id, values, expected) => {
    const e = findMenuEntry(id);
    if (!e) {
      expect(expected).toBe("");
      return;
    }
    expect(entryTooltip(e, get(values))).toBe(expected);
  });
});

describe("menu tree", () => {
  it("has the six menus with entries that carry captions and descriptions", () => {
    expect(Object.keys(MENU_TREE)).toEqual([...MENU_NAMES]);
    for (const name of MENU_NAMES) {
      for (const e of MENU_TREE[name]) {
        expect(e.caption).not.toBe(e.id);
        expect(e.description).not.toBe("");
      }
    }
    expect(MENU_TREE.File.find((e) => e.id === "app.exit")?.danger).toBe(true);
    expect(MENU_TREE.Session.find((e) => e.id === "session.cancel")?.warning).toBe(true);
  });

  it.each<[string, string]>([
    ["app.exit", "danger"],
    ["session.cancel", "warning"],
    ["session.kill", "danger"],
    ["editor.rollback", "rollback"],
    ["editor.rollbackToSavepoint", "rollback"],
    ["connection.logOff", "danger"],
    ["editor.detachSession", "danger"],
    ["editor.commit", "commit"],
    ["git.commit", "commit"],
    ["git.pull", "commit"],
    ["session.execute", "success"],
    ["editor.runStatement", "success"],
    ["tests.run", "success"],
    ["editor.explainPlan", "success-alt"],
    ["tools.queryBuilder", "success-alt"],
    ["tools.unitTests", "success-alt"],
    ["editor.formatDocument", "format"],
    ["edit.showSpecialCharacters", "format"],
    ["git.fileHistory", "format-alt"],
    ["tools.git", "format-alt"],
    ["tools.compareFiles", "format-alt"],
    ["edit.undo", "clear"],
    ["edit.clear", "clear"],
    ["tools.exportImport", "warning"],
    ["file.open", "warning"],
    ["file.recent", "warning"],
    ["file.preferences", "comment"],
    ["view.resetLayout", "comment"],
    ["view.fullScreen", "comment"],
    ["view.tileCascade", "comment"],
    ["file.save", "edit"],
  ])("%s has the tone %s", (id, tone) => {
    const e = findMenuEntry(id) ?? { id };
    expect(toneOf(e)).toBe(tone);
  });
});
