import { describe, expect, it } from "vitest";
import {
  COMMAND_LIST,
  KEYMAP_PRESETS,
  checkShortcut,
  currentShortcut,
  defaultShortcuts,
  focusContext,
  isTypingKey,
  keyOfEvent,
  mayRun,
  normalizeShortcut,
  presetShortcut,
  presetShortcutValues,
  resolveCommand,
  shortcutConflict,
  shortcutGetter,
  shortcutWrite,
  validateShortcut,
  type KeyEventLike,
  type ShortcutGetter,
} from "./registry";

const withBindings = (bindings: Record<string, string>, base: ShortcutGetter = defaultShortcuts): ShortcutGetter =>
  (id) => (id in bindings ? bindings[id] : base(id));

const presetGetter = (presetId: string): ShortcutGetter => {
  const values = presetShortcutValues(presetId);
  return shortcutGetter((key) => values[key]);
};

describe("normalizeShortcut", () => {
  it.each([
    ["ctrl+shift+p", "Ctrl+Shift+P"],
    ["shift + ctrl + p", "Ctrl+Shift+P"],
    [" P+SHIFT+control ", "Ctrl+Shift+P"],
    ["cmd+shift+k", "Shift+Meta+K"],
    ["win+alt+x", "Alt+Meta+X"],
    ["option+left", "Alt+Left"],
    ["Ctrl++", "Ctrl++"],
    ["ctrl+alt++", "Ctrl+Alt++"],
    ["Ctrl+", "Ctrl"],
    ["", ""],
    ["   ", ""],
    ["ctrl+ctrl+a", "Ctrl+A"],
    ["ctrl+a+b", "Ctrl+B"],
    ["pageDown", "PageDown"],
    ["f7", "F7"],
    ["ctrl+`", "Ctrl+`"],
    ["Ctrl+Shift+\\", "Ctrl+Shift+\\"],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeShortcut(input)).toBe(expected);
    expect(normalizeShortcut(expected)).toBe(expected);
  });
});

const ev = (code: string, key: string, mods: Partial<Pick<KeyEventLike, "ctrlKey" | "altKey" | "shiftKey" | "metaKey">> = {}): KeyEventLike => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("keyOfEvent", () => {
  it.each<[string, KeyEventLike, string | null]>([
    ["letter by physical code", ev("KeyP", "p", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+P"],
    ["letter on another layout keeps the physical key", ev("KeyZ", "y", { ctrlKey: true }), "Ctrl+Z"],
    ["Cyrillic layout still gives the letter", ev("KeyN", "т", { ctrlKey: true }), "Ctrl+N"],
    ["digit row", ev("Digit1", "1", { altKey: true }), "Alt+1"],
    ["keypad digit with Ctrl", ev("Numpad0", "0", { ctrlKey: true }), "Ctrl+0"],
    ["Alt with keypad digit types a character", ev("Numpad6", "6", { altKey: true }), null],
    ["AltGr punctuation is typed", ev("KeyQ", "@", { ctrlKey: true, altKey: true }), null],
    ["AltGr bracket is typed", ev("Digit8", "[", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+Alt with a letter is a shortcut", ev("KeyA", "a", { ctrlKey: true, altKey: true }), "Ctrl+Alt+A"],
    ["Ctrl+Alt+Meta with punctuation is a shortcut", ev("Comma", ",", { ctrlKey: true, altKey: true, metaKey: true }), "Ctrl+Alt+Meta+,"],
    ["function key", ev("F5", "F5"), "F5"],
    ["F24", ev("F24", "F24", { shiftKey: true }), "Shift+F24"],
    ["F25 has no name", ev("F25", "F25"), null],
    ["backquote", ev("Backquote", "`", { ctrlKey: true }), "Ctrl+`"],
    ["numpad enter", ev("NumpadEnter", "Enter", { ctrlKey: true }), "Ctrl+Enter"],
    ["cancel is pause", ev("Cancel", "Cancel", { ctrlKey: true }), "Ctrl+Pause"],
    ["arrows", ev("ArrowDown", "ArrowDown", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+Down"],
    ["comma", ev("Comma", ",", { ctrlKey: true }), "Ctrl+,"],
    ["a lone modifier has no key", ev("ShiftLeft", "Shift", { shiftKey: true }), null],
    ["unknown code", ev("IntlBackslash", "<", { ctrlKey: true }), null],
  ])("%s", (_name, e, expected) => {
    expect(keyOfEvent(e)).toBe(expected);
  });
});

describe("checkShortcut", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["Shift+A", "Use Ctrl or Alt with this key, or a function key (F1-F24)."],
    ["A", "Use Ctrl or Alt with this key, or a function key (F1-F24)."],
    ["Shift+Enter", "Use Ctrl or Alt with this key, or a function key (F1-F24)."],
    ["F7", null],
    ["Shift+F7", null],
    ["Ctrl+", "The shortcut has no key."],
    ["Ctrl+Shift", "The shortcut has no key."],
    ["Meta+K", null],
    ["Alt+1", null],
    ["Ctrl++", null],
  ])("%j gives %j", (text, message) => {
    expect(checkShortcut(text)).toBe(message);
  });
});

describe("isTypingKey", () => {
  it.each<[string, boolean]>([
    ["A", true],
    ["Shift+A", true],
    ["Ctrl+A", true],
    ["Ctrl+C", true],
    ["Ctrl+Y", true],
    ["Ctrl+Alt+C", false],
    ["Ctrl+B", false],
    ["Meta+C", false],
    ["Enter", true],
    ["Ctrl+Enter", true],
    ["Ctrl+Shift+Enter", true],
    ["Alt+Enter", false],
    ["Ctrl+Shift+Left", true],
    ["Alt+Up", true],
    ["Alt+Shift+Up", false],
    ["Alt+Left", false],
    ["F2", true],
    ["F4", true],
    ["Shift+F2", false],
    ["F5", false],
    ["Ctrl+Space", true],
    ["Space", true],
    ["Ctrl+Shift+P", false],
  ])("%j is %s", (key, typing) => {
    expect(isTypingKey(key)).toBe(typing);
  });
});

describe("focusContext and mayRun", () => {
  const build = (html: string) => {
    document.body.innerHTML = html;
    return (id: string) => document.getElementById(id)!;
  };

  it("tells the contexts apart", () => {
    const $ = build(`
      <div role="dialog"><input id="dialogInput"><button id="dialogButton">x</button></div>
      <div role="dialog" class="tazlo-notes"><textarea id="notesText"></textarea></div>
      <div class="tazlo-properties-window"><span id="props">p</span></div>
      <input id="field"><select id="select"></select><div contenteditable="true" id="editable">e</div>
      <div class="monaco-editor"><textarea class="inputarea" id="editorInput"></textarea><div id="editorLine">x</div><input id="findInput"></div>
      <div id="plain">p</div>`);
    const cases: [string, string][] = [
      ["dialogInput", "floatingWindow"],
      ["dialogButton", "floatingWindow"],
      ["notesText", "field"],
      ["props", "floatingWindow"],
      ["field", "field"],
      ["select", "field"],
      ["editable", "field"],
      ["editorInput", "editor"],
      ["editorLine", "editor"],
      ["findInput", "field"],
      ["plain", "other"],
    ];
    for (const [id, ctx] of cases) expect([id, focusContext($(id))]).toEqual([id, ctx]);
    expect(focusContext(null)).toBe("other");
  });

  it.each<[string, string, "floatingWindow" | "field" | "editor" | "other", boolean]>([
    ["app.commandPalette", "Ctrl+Shift+P", "floatingWindow", true],
    ["session.run", "F8", "floatingWindow", false],
    ["file.newSql", "Ctrl+N", "floatingWindow", true],
    ["monaco.moveUp", "Alt+Up", "floatingWindow", false],
    ["edit.copy", "Ctrl+C", "field", false],
    ["editor.runStatement", "Ctrl+Enter", "field", false],
    ["editor.runAll", "Ctrl+Shift+Enter", "field", false],
    ["monaco.moveUp", "Alt+Up", "field", false],
    ["connection.manager", "Ctrl+Alt+C", "field", true],
    ["editor.runStatement", "Ctrl+Enter", "editor", true],
    ["editor.nextBookmark", "F2", "other", true],
  ])("%s on %s in %s: %s", (id, key, ctx, expected) => {
    expect(mayRun(id, key, ctx)).toBe(expected);
  });
});

describe("resolveCommand", () => {
  it.each<[string, string, boolean, Record<string, string>, string | null]>([
    ["default F7 while debugging", "F7", true, {}, "programUnit.stepInto"],
    ["default F7 without a debug session", "F7", false, {}, "programUnit.stepInto"],
    ["F7 bound by the user, not debugging", "F7", false, { "file.open": "F7" }, "file.open"],
    ["F7 bound by the user, debugging", "F7", true, { "file.open": "F7" }, "programUnit.stepInto"],
    ["a later ordinary command beats an earlier debugger one when not debugging", "F7", false, { "programUnit.rename": "F7" }, "programUnit.rename"],
    ["un-normalised key", "shift+ctrl+p", false, {}, "app.commandPalette"],
    ["ties go to the earlier command", "F9", false, { "editor.runStatement": "F9" }, "editor.runStatement"],
    ["stored text is normalised", "Ctrl+Shift+P", false, { "app.commandPalette": "shift+ctrl+p" }, "app.commandPalette"],
    ["removed shortcut finds nothing", "F8", false, { "session.run": "" }, null],
    ["empty key", "", false, {}, null],
    ["unbound key", "Ctrl+Alt+Shift+F24", false, {}, null],
  ])("%s", (_name, key, debugging, bindings, expected) => {
    expect(resolveCommand(key, debugging, withBindings(bindings))?.id ?? null).toBe(expected);
  });

  it("plsqldev gives Ctrl+N to step into while debugging and to a new worksheet otherwise", () => {
    const current = presetGetter("plsqldev");
    expect(resolveCommand("Ctrl+N", true, current)?.id).toBe("programUnit.stepInto");
    expect(resolveCommand("Ctrl+N", false, current)?.id).toBe("file.newSql");
    expect(validateShortcut("programUnit.stepInto", "Ctrl+N", current)).toBeNull();
    expect(validateShortcut("file.newSql", "Ctrl+N", current)).toBeNull();
  });
});

describe("presets", () => {
  it.each<[string, string, string]>([
    ["tazlo", "session.run", "F8"],
    ["toad", "session.run", ""],
    ["toad", "editor.runStatement", "F9"],
    ["toad", "programUnit.debug", ""],
    ["toad", "file.newSql", "Ctrl+N"],
    ["plsqldev", "programUnit.continue", "Ctrl+R"],
    ["sqldeveloper", "view.fullScreen", ""],
    ["sqldeveloper", "editor.formatDocument", "Ctrl+F7"],
    ["vscode", "view.objectBrowser", "Ctrl+Shift+E"],
    ["no-such-preset", "session.run", "F8"],
  ])("%s gives %s %j", (preset, id, keys) => {
    expect(presetShortcut(preset, id)).toBe(keys);
  });

  it.each(KEYMAP_PRESETS.map((p) => [p.id]))("%s applies without any invalid or conflicting shortcut", (presetId) => {
    const current = presetGetter(presetId);
    const problems = COMMAND_LIST.map((c) => [c.id, validateShortcut(c.id, current(c.id), current)]).filter(([, m]) => m);
    expect(problems).toEqual([]);
  });

  it("the user layer drops values equal to the registry default", () => {
    expect(shortcutWrite("session.run", "f8", "user")).toEqual({ key: "keyboard.shortcut.session.run", value: null });
    expect(shortcutWrite("session.run", "f8", "workspace")).toEqual({ key: "keyboard.shortcut.session.run", value: "F8" });
    expect(shortcutWrite("session.run", "", "user")).toEqual({ key: "keyboard.shortcut.session.run", value: "" });
  });
});

describe("conflict texts", () => {
  it.each<[string, string, string, Record<string, string>, string | null]>([
    ["same class on a default key", "editor.runStatement", "F9", {}, 'F9 is also assigned to "Program Unit: Debug / Resume".'],
    ["normalised in the text", "file.newSqlOnConnection", "ctrl+o", {}, 'Ctrl+O is also assigned to "Open SQL File…".'],
    ["debugger and ordinary commands may share", "programUnit.stepInto", "Ctrl+N", {}, null],
    ["two debugger commands conflict", "programUnit.stepOut", "F6", {}, 'F6 is also assigned to "Debugger: Step Over".'],
    ["own key is no conflict", "file.newSql", "Ctrl+N", {}, null],
    ["empty value", "file.newSql", "", {}, null],
    ["first other command in registry order", "help.about", "F5", { "file.open": "F5" }, 'F5 is also assigned to "Run as Script".'],
    ["a moved key frees the old one", "editor.runStatement", "F9", { "programUnit.debug": "Ctrl+Alt+F9" }, null],
  ])("%s", (_name, id, value, bindings, expected) => {
    expect(shortcutConflict(id, value, withBindings(bindings))).toBe(expected);
  });

  it("the key check comes before the conflict rule", () => {
    expect(validateShortcut("file.newSql", "Shift+A", defaultShortcuts)).toBe("Use Ctrl or Alt with this key, or a function key (F1-F24).");
    expect(validateShortcut("file.newSql", "Ctrl+", defaultShortcuts)).toBe("The shortcut has no key.");
  });
});

describe("currentShortcut", () => {
  it.each<[string, string, Record<string, unknown>, string]>([
    ["the stored text, normalised", "app.commandPalette", { "keyboard.shortcut.app.commandPalette": "shift+ctrl+k" }, "Ctrl+Shift+K"],
    ["the default when nothing is stored", "app.commandPalette", {}, "Ctrl+Shift+P"],
    ["the default when the stored value is no text", "view.fullScreen", { "keyboard.shortcut.view.fullScreen": 5 }, normalizeShortcut(defaultShortcuts("view.fullScreen"))],
    ["none when the key was cleared", "app.commandPalette", { "keyboard.shortcut.app.commandPalette": "" }, ""],
    ["none for an unknown command", "no.such.command", {}, ""],
  ])("%s", (_name, id, stored, expected) => {
    expect(currentShortcut(id, (key) => stored[key])).toBe(expected);
  });
});
