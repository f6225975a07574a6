import { describe, expect, it } from "vitest";
import { commandForKey, type KeyScope } from "./keyResolver";
import { defaultShortcuts, presetShortcut, type ShortcutGetter } from "./registry";

// Ctrl+N is shared: a new SQL window, and Step Into in this preset.
const shared: ShortcutGetter = (id) => presetShortcut("plsqldev", id);
// Step Into moved to a key of its own, so nothing is shared.
const apart: ShortcutGetter = (id) => (id === "programUnit.stepInto" ? "Ctrl+Alt+F7" : presetShortcut("plsqldev", id));

describe("key resolver", () => {
  it.each<[KeyScope, boolean, string, ShortcutGetter, string | null]>([
    // a shared key: the debugger's command while debugging, in every window kind
    ["main", false, "Ctrl+N", shared, "file.newSql"],
    ["main", true, "Ctrl+N", shared, "programUnit.stepInto"],
    ["sql", false, "Ctrl+N", shared, "file.newSql"],
    ["sql", true, "Ctrl+N", shared, "programUnit.stepInto"],
    ["programUnit", true, "Ctrl+N", shared, "programUnit.stepInto"],
    ["plsqlTest", false, "Ctrl+N", shared, "file.newSql"],
    ["plsqlTest", true, "Ctrl+N", shared, "programUnit.stepInto"],
    // a key only the debugger has, and one only an ordinary command has, whatever the state
    ["sql", false, "F7", defaultShortcuts, "programUnit.stepInto"],
    ["sql", true, "Ctrl+N", apart, "file.newSql"],
    ["sql", true, "Ctrl+Enter", defaultShortcuts, "editor.runStatement"],
    ["sql", false, "Ctrl+Alt+Shift+F12", defaultShortcuts, null],
  ])("%s window, debugging %s: %s", (scope, debugging, key, shortcuts, want) => {
    expect(commandForKey(scope, key, { debugging, shortcuts })).toBe(want);
  });

  it("the detached debugger window answers only its stepping commands, by the stored shortcuts", () => {
    const stored = (k: string) => ({ "keyboard.shortcut.programUnit.stepOver": "Ctrl+Alt+O" })[k];
    const state = { debugging: false, shortcuts: defaultShortcuts, stored };
    expect(commandForKey("debuggerWindow", "Ctrl+Alt+O", state)).toBe("programUnit.stepOver");
    expect(commandForKey("debuggerWindow", "F6", state)).toBeNull();
    expect(commandForKey("debuggerWindow", "F7", state)).toBe("programUnit.stepInto");
    expect(commandForKey("debuggerWindow", "Ctrl+N", state)).toBeNull();
  });
});
