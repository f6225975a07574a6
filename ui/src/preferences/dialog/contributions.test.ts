import { describe, expect, it } from "vitest";
import { installFormatterPreferences } from "../../code/formatter/panels";
import { preferencesRegistry } from "../registry";
import { addPreferencePanel, contributedPanel } from "./contributions";
import { editValues, USER_TARGET } from "./draft";

describe("what other areas bring to the Preferences dialog", () => {
  it("a panel kind has one owner", () => {
    const A = () => null;
    const B = () => null;
    addPreferencePanel("test-contributions-kind", A);
    addPreferencePanel("test-contributions-kind", A);
    expect(() => addPreferencePanel("test-contributions-kind", B)).toThrow(/added twice/);
    expect(contributedPanel("test-contributions-kind")).toBe(A);
  });

  it("the formatter's panels and linked values reach the dialog once installed", () => {
    installFormatterPreferences();
    expect(contributedPanel("formatterProfiles")).toBeDefined();
    expect(contributedPanel("formatterPreview")).toBeDefined();
    // editing one option of a built-in profile turns the profile to custom
    const get = (key: string) => preferencesRegistry.defaultOf(key);
    expect(editValues(preferencesRegistry, { "formatter.indent.size": 5 }, get, USER_TARGET)["formatter.profile"]).toBe("custom");
  });
});
