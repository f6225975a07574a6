import { describe, expect, it } from "vitest";
import { editorOptions, fontFamilyOf, followEditorPreferences } from "./options";

const from = (values: Record<string, unknown>) => (key: string) => values[key];

describe("editor options from the preferences", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["font size", { "editor.font.size": 18 }, { fontSize: 18 }],
    ["font size with the editor zoom", { "editor.font.size": 12, "editor.font.zoom": 150 }, { fontSize: 18 }],
    ["line height as a factor of the size", { "editor.font.size": 20, "editor.font.lineHeight": 1.5 }, { lineHeight: 30 }],
    ["size out of range is held to the range", { "editor.font.size": 500 }, { fontSize: 72 }],
    ["word wrap", { "editor.wordWrap": true }, { wordWrap: "on" }],
    ["line numbers off", { "editor.lineNumbers": false }, { lineNumbers: "off" }],
    ["white space shown", { "editor.showWhitespace": true }, { renderWhitespace: "all" }],
    ["right margin", { "editor.rightMargin": 80 }, { rulers: [80] }],
    ["no right margin", { "editor.rightMargin": 0 }, { rulers: [] }],
    ["minimap", { "editor.minimap": true }, { minimap: { enabled: true } }],
    ["scroll bars hidden", { "editor.scrollbars": "hidden" }, { scrollbar: { vertical: "hidden", horizontal: "hidden" } }],
    ["tab size and spaces", { "editor.tab.size": 2, "editor.indent.useSpaces": false }, { tabSize: 2, insertSpaces: false }],
    ["no auto indent", { "editor.autoIndent": false }, { autoIndent: "none" }],
    ["brackets not closed", { "editor.autoClose.brackets": false }, { autoClosingBrackets: "never" }],
    ["current line not highlighted", { "editor.highlight.currentLine": false }, { renderLineHighlight: "none" }],
    ["weight", { "editor.font.weight": "600" }, { fontWeight: "600" }],
    // the completion list waits for inline suggestions only while AI suggestions are on
    ["AI suggestions off", {}, { inlineSuggest: { enabled: false } }],
    ["AI suggestions on", { "ai.inline.enabled": true }, { inlineSuggest: { enabled: true } }],
    ["AI features off", { "ai.inline.enabled": true, "ai.features.enabled": false }, { inlineSuggest: { enabled: false } }],
  ])("%s", (_name, prefs, expected) => {
    expect(editorOptions(from(prefs))).toMatchObject(expected);
  });

  it("defaults: the registry's defaults where none is stored, and a caret that does not blink", () => {
    const o = editorOptions(from({}));
    expect(o).toMatchObject({ fontSize: 12, lineNumbers: "on", wordWrap: "off", minimap: { enabled: false }, scrollBeyondLastLine: true });
    // a blinking caret keeps an idle window repainting
    expect(o.cursorBlinking).toBe("solid");
    // no list of the document's words beside the SQL completion (it ignores "Enable code completion")
    expect(o.wordBasedSuggestions).toBe("off");
  });

  it.each([
    ["Consolas", `Consolas, "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`],
    ["'Fira Code', monospace", `'Fira Code', monospace, "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`],
    ["Mono; } body { color: red", `"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`],
    ["", `"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`],
    [42, `"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`],
  ])("font family %j falls back to the fonts of this computer", (value, expected) => {
    expect(fontFamilyOf(value)).toBe(expected);
  });

  it("a change of preference reaches the editor at once, and only a change", () => {
    const values: Record<string, unknown> = { "editor.font.size": 12 };
    const listeners = new Set<() => void>();
    const applied: Record<string, unknown>[] = [];
    const modelUpdates: Record<string, unknown>[] = [];
    const model = { isDisposed: () => false, updateOptions: (o: Record<string, unknown>) => modelUpdates.push(o) };
    const off = followEditorPreferences(
      { updateOptions: (o) => applied.push(o as Record<string, unknown>) },
      from(values),
      (l) => (listeners.add(l), () => listeners.delete(l)),
      () => [model as never],
    );
    expect(applied.at(-1)).toMatchObject({ fontSize: 12 });
    values["editor.font.size"] = 16;
    values["editor.tab.size"] = 2;
    listeners.forEach((l) => l());
    expect(applied.at(-1)).toMatchObject({ fontSize: 16, tabSize: 2 });
    expect(modelUpdates.at(-1)).toMatchObject({ tabSize: 2 });
    listeners.forEach((l) => l());
    expect(applied).toHaveLength(2);
    off();
    expect(listeners.size).toBe(0);
  });
});
