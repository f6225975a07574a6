import { describe, expect, it } from "vitest";
import { preferencesRegistry } from "../../preferences/registry";
import { formatterOptions, profileIds, type Getter, type UserProfile } from "./options";
import {
  deleteProfile, duplicateProfile, editProfileValues, importProfile, linkedFormatterValues, newProfileId, profileFileName, profileFileText,
  profileSwitchValues, saveProfile, updateProfile,
} from "./profiles";

const getter = (values: Record<string, unknown> = {}): Getter => (key) => (key in values ? values[key] : preferencesRegistry.defaultOf(key));
const rule = (value: unknown) => preferencesRegistry.validate(preferencesRegistry.definition("formatter.userProfiles")!, value, getter());
const mine: UserProfile = { id: "mine", name: "Mine", values: { "formatter.indent.size": 3 } };

describe("formatter profiles", () => {
  it("resolves options by profile id", () => {
    const get = getter({ "formatter.indent.size": 8, "formatter.userProfiles": [mine] });
    expect(formatterOptions("compact", get).indentSize).toBe(2);
    expect(formatterOptions("compact", get).keywordCase).toBe("upper");
    expect(formatterOptions("mine", get).indentSize).toBe(3);
    expect(formatterOptions("nowhere", get).indentSize).toBe(8);
    expect(formatterOptions(null, get).indentSize).toBe(8);
    expect(profileIds(get)).toEqual(["tazlo", "oracle", "compact", "expanded", "mine"]);
  });

  it("a stored invalid value takes the default", () => {
    const bad: UserProfile = { id: "bad", name: "Bad", values: { "formatter.indent.size": 1e9, "formatter.keywordCase": "shout" } };
    const o = formatterOptions("bad", getter({ "formatter.userProfiles": [bad] }));
    expect([o.indentSize, o.keywordCase]).toEqual([4, "upper"]);
    expect(formatterOptions(null, getter({ "formatter.indent.size": -5 })).indentSize).toBe(4);
  });

  it("makes ids from names", () => {
    const first = saveProfile("My Style!", [], getter());
    expect(first.profiles[0].id).toBe("my-style");
    expect(first.status).toBe('Profile "My Style!" saved from the current formatter options. Click Apply to keep it.');
    expect(saveProfile("My Style!", first.profiles, getter()).profiles[1].id).toBe("my-style-2");
    expect(newProfileId("?!", [])).toBe("profile");
    expect(newProfileId("Compact", [])).toBe("compact-2");
  });

  it("edit, update, duplicate and delete", () => {
    const edit = editProfileValues(mine, getter());
    expect(edit.values["formatter.profile"]).toBe("custom");
    expect(edit.values["formatter.indent.size"]).toBe(3);
    expect(edit.values["formatter.maxLineWidth"]).toBe(100);
    expect(edit.status).toBe('Loaded "Mine". Change options, then click Update to store them in the profile.');
    expect(updateProfile("mine", [mine], getter({ "formatter.indent.size": 6 }))[0].values["formatter.indent.size"]).toBe(6);
    const dup = duplicateProfile("mine", [mine]);
    expect(dup[1]).toMatchObject({ id: "mine-copy", name: "Mine (copy)" });
    expect(deleteProfile("mine", dup).map((p) => p.id)).toEqual(["mine-copy"]);
  });

  it("exports and imports the profile file; unknown keys and invalid values are not imported", () => {
    expect(profileFileName("mine")).toBe("mine.tazlo-format.json");
    const file = profileFileText(mine);
    expect(JSON.parse(file)).toEqual({ tazloFormatterProfile: 1, id: "mine", name: "Mine", values: { "formatter.indent.size": 3 } });
    const back = importProfile(file, [mine], getter());
    expect(back).toMatchObject({ status: 'Imported profile "Mine" (1 options). Click Apply to keep it.' });
    if ("profiles" in back) expect(back.profiles[1].id).toBe("mine-2");
    const odd = JSON.stringify({ name: "Odd", values: { "formatter.indent.size": 1e9, "formatter.keywordCase": "lower", "editor.fontSize": 20, "formatter.enabled": false } });
    const r = importProfile(odd, [], getter());
    expect(r).toMatchObject({ status: 'Imported profile "Odd" (1 options). Click Apply to keep it.' });
    if ("profiles" in r) expect(r.profiles[0].values).toEqual({ "formatter.keywordCase": "lower" });
    for (const text of ["not json", "[]", '{"name":"x"}', '{"values":{}}', '{"name":"x","values":[]}'])
      expect(importProfile(text, [], getter())).toEqual({ error: "The file is not a Tazlo IDE formatter profile." });
  });

  it("validates the stored profile list", () => {
    expect(rule([mine])).toBeUndefined();
    expect(rule({})).toBe("Profiles must be a list.");
    expect(rule([{ ...mine, id: "Bad Id" }])).toBe("Profile ids use lowercase letters, digits and hyphens.");
    expect(rule([{ ...mine, name: " " }])).toBe("Every profile needs a name.");
    expect(rule([mine, mine])).toBe('Profile id "mine" is already used.');
    expect(rule([{ ...mine, id: "compact" }])).toBe('Profile id "compact" is already used.');
    expect(rule([{ id: "x", name: "X" }])).toBe('Profile "X" has no options.');
  });

  it("a built-in choice loads its values; a later change makes it custom", () => {
    const v = linkedFormatterValues({ "formatter.profile": "compact" }, getter());
    expect(v["formatter.indent.size"]).toBe(2);
    expect(v["formatter.maxLineWidth"]).toBe(100);
    expect(profileSwitchValues("custom")).toEqual({ "formatter.profile": "custom" });
    expect(linkedFormatterValues({ "formatter.indent.size": 5 }, getter())).toEqual({ "formatter.indent.size": 5, "formatter.profile": "custom" });
    expect(linkedFormatterValues({ "formatter.enabled": false }, getter())).toEqual({ "formatter.enabled": false });
  });
});
