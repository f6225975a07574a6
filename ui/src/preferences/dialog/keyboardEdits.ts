// What the keyboard page of the Preferences dialog writes: a preset choice
// writes the preset and every shortcut it gives; captured shortcuts are
// checked together against the shortcuts they would leave, and those that
// conflict are refused with the registry's text instead of stored.
import { presetShortcutValues, shortcutGetter, SHORTCUT_PREFIX, validateShortcut, type PreferenceGetter } from "../../commands/registry";

export type Values = Record<string, string | null>;

/** The values a preset switch stores in the user layer (the store drops those equal to a default). */
export function presetSwitchValues(presetId: string): Values {
  return { "keyboard.preset": presetId, ...presetShortcutValues(presetId) };
}

export interface ShortcutBatch {
  /** The values to store. */
  accepted: Values;
  /** Command id → the reason its value was not stored. */
  refused: Record<string, string>;
}

/**
 * Checks a batch of shortcut writes (key → value, null: back to the default)
 * against the current values overlaid with the batch itself, so that a
 * whole-keymap reset is judged as a whole.
 */
export function checkShortcutBatch(batch: Values, get: PreferenceGetter): ShortcutBatch {
  const overlaid: PreferenceGetter = (key) => (key in batch ? (batch[key] ?? undefined) : get(key));
  let current = shortcutGetter(overlaid);
  const accepted: Values = { ...batch };
  const refused: Record<string, string> = {};
  // A refused value is taken out and the rest checked again, until nothing changes.
  for (let changed = true; changed; ) {
    changed = false;
    for (const [key, value] of Object.entries(accepted)) {
      if (!key.startsWith(SHORTCUT_PREFIX) || value === null) continue;
      const id = key.slice(SHORTCUT_PREFIX.length);
      const message = validateShortcut(id, value, current);
      if (!message) continue;
      refused[id] = message;
      delete accepted[key];
      const rest = accepted;
      current = shortcutGetter((k) => (k in rest ? (rest[k] ?? undefined) : get(k)));
      changed = true;
    }
  }
  return { accepted, refused };
}
