// Named formatter profiles: ids, save/edit/update/duplicate/delete, the profile file, and the
// values a profile choice links to.
import { preferencesRegistry } from "../../preferences/registry";
import { BUILTIN_PROFILES, storedProfileKeys, validOptionValue, type Getter, type UserProfile } from "./options";

export type Values = Record<string, unknown>;

export const PROFILES_INTRO =
  "Built-in: Tazlo IDE Standard, Classic Style, Compact, Expanded. Use a profile for one document or statement with --@format followed by its id.";
export const NOT_A_PROFILE = "The file is not a Tazlo IDE formatter profile.";

const BUILTIN_IDS = new Set(BUILTIN_PROFILES.map((p) => p.id));

/** An id from a name: lower case, other runs as "-", made unique with "-2", "-3", … */
export function newProfileId(name: string, profiles: readonly UserProfile[]): string {
  const base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "profile";
  const taken = new Set([...BUILTIN_IDS, ...profiles.map((p) => p.id)]);
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

/** The current values of the keys a profile stores. */
export function currentProfileValues(get: Getter): Values {
  const out: Values = {};
  for (const key of storedProfileKeys()) out[key] = get(key);
  return out;
}

export function saveProfile(name: string, profiles: readonly UserProfile[], get: Getter): { profiles: UserProfile[]; status: string } {
  const trimmed = name.trim();
  const profile = { id: newProfileId(trimmed, profiles), name: trimmed, values: currentProfileValues(get) };
  return { profiles: [...profiles, profile], status: `Profile "${trimmed}" saved from the current formatter options. Click Apply to keep it.` };
}

/** Values that load a profile into the options, the choice becoming custom. */
export function editProfileValues(profile: UserProfile, get: Getter): { values: Values; status: string } {
  const values: Values = { "formatter.profile": "custom" };
  for (const key of storedProfileKeys()) values[key] = validOptionValue(key, key in profile.values ? profile.values[key] : preferencesRegistry.defaultOf(key), get);
  return { values, status: `Loaded "${profile.name}". Change options, then click Update to store them in the profile.` };
}

export function updateProfile(id: string, profiles: readonly UserProfile[], get: Getter): UserProfile[] {
  return profiles.map((p) => (p.id === id ? { ...p, values: currentProfileValues(get) } : p));
}

export function duplicateProfile(id: string, profiles: readonly UserProfile[]): UserProfile[] {
  const p = profiles.find((x) => x.id === id);
  if (!p) return [...profiles];
  const copy = { id: newProfileId(`${p.name} copy`, profiles), name: `${p.name} (copy)`, values: { ...p.values } };
  return [...profiles, copy];
}

export function deleteProfile(id: string, profiles: readonly UserProfile[]): UserProfile[] {
  return profiles.filter((p) => p.id !== id);
}

export function renameProfile(id: string, name: string, profiles: readonly UserProfile[]): UserProfile[] {
  return profiles.map((p) => (p.id === id ? { ...p, name } : p));
}

export function profileFileName(id: string): string {
  return `${id}.tazlo-format.json`;
}

export function profileFileText(p: UserProfile): string {
  return JSON.stringify({ tazloFormatterProfile: 1, id: p.id, name: p.name, values: p.values }, null, 2) + "\n";
}

/**
 * Reads a profile file into a new profile. Only stored keys whose values pass their rule are
 * kept: an invalid value would otherwise reach the layout (an indent of 10⁹ hangs the window).
 */
export function importProfile(
  text: string,
  profiles: readonly UserProfile[],
  get: Getter,
): { profiles: UserProfile[]; status: string } | { error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { error: NOT_A_PROFILE };
  }
  const obj = parsed as Record<string, unknown> | null;
  if (!obj || typeof obj !== "object" || typeof obj.name !== "string" || obj.name.trim() === "" || !obj.values || typeof obj.values !== "object" || Array.isArray(obj.values))
    return { error: NOT_A_PROFILE };
  const raw = obj.values as Values;
  const values: Values = {};
  for (const key of storedProfileKeys()) {
    if (!(key in raw)) continue;
    const def = preferencesRegistry.definition(key)!;
    if (preferencesRegistry.validate(def, raw[key], get) === undefined) values[key] = raw[key];
  }
  const name = obj.name.trim();
  const profile = { id: newProfileId(name, profiles), name, values };
  const count = Object.keys(values).length;
  return { profiles: [...profiles, profile], status: `Imported profile "${name}" (${count} options). Click Apply to keep it.` };
}

/** A profile choice: a built-in one loads its values (else the defaults) into every stored key. */
export function profileSwitchValues(profileId: string): Values {
  const values: Values = { "formatter.profile": profileId };
  const builtin = BUILTIN_PROFILES.find((p) => p.id === profileId);
  if (!builtin || profileId === "custom") return values;
  for (const key of storedProfileKeys()) values[key] = key in builtin.values ? builtin.values[key] : preferencesRegistry.defaultOf(key);
  return values;
}

/** Writes of formatter options: a changed option turns a built-in choice into custom. */
export function linkedFormatterValues(changes: Values, get: Getter): Values {
  if ("formatter.profile" in changes && changes["formatter.profile"] !== "custom") return { ...profileSwitchValues(String(changes["formatter.profile"])), ...changes };
  const stored = new Set(storedProfileKeys());
  if (Object.keys(changes).some((k) => stored.has(k)) && get("formatter.profile") !== "custom") return { ...changes, "formatter.profile": "custom" };
  return changes;
}
