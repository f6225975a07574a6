// Key strings: "Ctrl+Alt+Shift+Meta+Key", modifiers in that fixed order, each
// at most once. Shared by the listener, the keyboard page and the checks.

export interface KeyChord {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

const MODIFIER_NAMES: Record<string, keyof Omit<KeyChord, "key">> = {
  ctrl: "ctrl",
  control: "ctrl",
  alt: "alt",
  option: "alt",
  shift: "shift",
  meta: "meta",
  win: "meta",
  cmd: "meta",
};

/** Splits a key string into its modifiers and key (without normalising the key's case). */
export function parseKeyString(text: string): KeyChord {
  const chord: KeyChord = { ctrl: false, alt: false, shift: false, meta: false, key: "" };
  let rest = text.trim();
  if (rest === "") return chord;
  let parts: string[];
  if (rest.endsWith("++")) {
    rest = rest.slice(0, -2);
    parts = rest === "" ? [] : rest.split("+");
    parts.push("+");
  } else {
    parts = rest.split("+");
  }
  for (const raw of parts) {
    const part = raw === "+" ? raw : raw.trim();
    if (part === "") continue;
    const modifier = MODIFIER_NAMES[part.toLowerCase()];
    if (modifier) {
      chord[modifier] = true;
      continue;
    }
    chord.key = part.length === 1 ? part.toUpperCase() : part[0].toUpperCase() + part.slice(1);
  }
  return chord;
}

export function formatChord(chord: KeyChord): string {
  const parts: string[] = [];
  if (chord.ctrl) parts.push("Ctrl");
  if (chord.alt) parts.push("Alt");
  if (chord.shift) parts.push("Shift");
  if (chord.meta) parts.push("Meta");
  if (chord.key === "") return parts.join("+");
  if (chord.key === "+") return parts.join("+") + "++";
  parts.push(chord.key);
  return parts.join("+");
}

/** The normal form of a key string; an empty text stays empty. */
export function normalizeShortcut(text: string | null | undefined): string {
  if (text == null) return "";
  const trimmed = String(text).trim();
  if (trimmed === "") return "";
  return formatChord(parseKeyString(trimmed));
}

const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

export function isFunctionKey(key: string): boolean {
  return FUNCTION_KEY.test(key);
}

const CODE_NAMES: Record<string, string> = {
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  BracketLeft: "[",
  BracketRight: "]",
  Minus: "-",
  Equal: "=",
  Backquote: "`",
  Space: "Space",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Tab: "Tab",
  Escape: "Escape",
  Pause: "Pause",
  Cancel: "Pause",
  Backspace: "Backspace",
  Delete: "Delete",
  Insert: "Insert",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

/** The key named by a physical key code, or null when the code has none. */
export function keyOfCode(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (m) return m[1];
  if (isFunctionKey(code)) return code;
  return CODE_NAMES[code] ?? null;
}

export interface KeyEventLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/**
 * The key string of a key press, or null when the press types a character
 * (Alt with a keypad digit, AltGr characters) or its key has no name here.
 * The key comes from the physical code so that layouts do not move shortcuts.
 */
export function keyOfEvent(e: KeyEventLike): string | null {
  if (e.altKey && !e.ctrlKey && !e.metaKey && /^Numpad[0-9]$/.test(e.code)) return null;
  if (e.ctrlKey && e.altKey && !e.metaKey && typeof e.key === "string" && [...e.key].length === 1 && !/^[\p{L}\p{N}]$/u.test(e.key)) {
    return null;
  }
  const key = keyOfCode(e.code);
  if (key == null) return null;
  return formatChord({ ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey, key });
}

export const NO_KEY_MESSAGE = "The shortcut has no key.";
export const NEEDS_MODIFIER_MESSAGE = "Use Ctrl or Alt with this key, or a function key (F1-F24).";

/** The message of a shortcut that cannot be used, or null when it can (empty is allowed). */
export function checkShortcut(text: string | null | undefined): string | null {
  if (text == null || String(text).trim() === "") return null;
  const chord = parseKeyString(normalizeShortcut(text));
  if (chord.key === "") return NO_KEY_MESSAGE;
  if (!chord.ctrl && !chord.alt && !chord.meta && !isFunctionKey(chord.key)) return NEEDS_MODIFIER_MESSAGE;
  return null;
}

const EDITING_KEYS = new Set([
  "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
  "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Space",
]);
const CLIPBOARD_LETTERS = new Set(["A", "C", "V", "X", "Z", "Y"]);

/** Keys that a text field keeps for itself. */
export function isTypingKey(text: string): boolean {
  const c = parseKeyString(normalizeShortcut(text));
  if (c.key === "" || c.meta) return false;
  if ([...c.key].length === 1 && !c.ctrl && !c.alt) return true;
  if (EDITING_KEYS.has(c.key) && !c.alt) return true;
  if (c.ctrl && !c.alt && CLIPBOARD_LETTERS.has(c.key)) return true;
  if (c.alt && !c.ctrl && !c.shift && (c.key === "Up" || c.key === "Down")) return true;
  if ((c.key === "F2" || c.key === "F4") && !c.ctrl && !c.alt && !c.shift) return true;
  return false;
}
