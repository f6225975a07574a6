import { describe, expect, it } from "vitest";
import { frameTheme, preferenceCss, styleAttribute, themeAttribute } from "./look";

describe("look and theme", () => {
  it.each<[string, string | null, string | null]>([
    ["light", "light", null],
    ["custom", "light", null],
    ["windows", "windows", null],
    ["dark", "dark", null],
    ["highContrast", "high-contrast", null],
    ["dracula", "dark", "dracula"],
    ["githubLight", "light", "githubLight"],
    ["system", null, null],
    ["nonsense", null, null],
  ])("theme %s", (theme, attr, palette) => {
    expect(themeAttribute(theme)).toEqual({ theme: attr, palette });
  });

  it.each<[unknown, string]>([["classic", "classic"], ["fluent", "fluent"], ["other", "fluent"], [undefined, "fluent"]])("look %j is %s", (look, style) => {
    expect(styleAttribute(look)).toBe(style);
  });

  it.each<[Parameters<typeof frameTheme>[0], boolean, string]>([
    ["dark", false, "dark"],
    ["high-contrast", false, "dark"],
    ["light", true, "light"],
    ["windows", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
  ])("frame of %s (desktop dark %s) is %s", (attr, dark, frame) => {
    expect(frameTheme(attr, dark)).toBe(frame);
  });

  it("builds colour variables and leaves out values that are not colours", () => {
    const css = preferenceCss((k) => ({ "appearance.color.accent": "#0a84ff", "appearance.color.statusBar": "red; } body { display:none", "editor.font.size": 13 } as Record<string, unknown>)[k]);
    expect(css).toContain("--tazlo-color-accent: #0a84ff;");
    expect(css).not.toContain("display");
    expect(css).toContain("--tazlo-font-editor-size: 13px;");
  });
});
