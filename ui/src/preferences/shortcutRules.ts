// The key-string rules the shortcut preferences validate with.
const MODIFIERS = ["Ctrl", "Alt", "Shift", "Meta"] as const;
type Modifier = (typeof MODIFIERS)[number];

function modifierOf(part: string): Modifier | undefined {
  switch (part.toLowerCase()) {
    case "ctrl":
    case "control":
      return "Ctrl";
    case "alt":
    case "option":
      return "Alt";
    case "shift":
      return "Shift";
    case "meta":
    case "win":
    case "cmd":
      return "Meta";
  }
  return undefined;
}

export interface ParsedShortcut {
  modifiers: Set<Modifier>;
  key: string;
}

export function parseShortcut(text: string): ParsedShortcut {
  const trimmed = text.trim();
  const modifiers = new Set<Modifier>();
  let key = "";
  if (trimmed === "") return { modifiers, key };
  let rest = trimmed;
  let plusKey = false;
  if (rest.endsWith("++")) {
    plusKey = true;
    rest = rest.slice(0, -2);
  }
  for (const raw of rest.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const m = modifierOf(part);
    if (m) modifiers.add(m);
    else key = part.length === 1 ? part.toUpperCase() : part[0].toUpperCase() + part.slice(1);
  }
  if (plusKey) key = "+";
  return { modifiers, key };
}

/** Modifiers in the fixed order Ctrl, Alt, Shift, Meta, then the key. */
export function normalizeShortcut(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  const { modifiers, key } = parseShortcut(trimmed);
  const parts: string[] = MODIFIERS.filter((m) => modifiers.has(m));
  if (key) parts.push(key);
  return parts.join("+");
}

export function checkShortcut(text: string): string | undefined {
  if (text.trim() === "") return undefined;
  const { modifiers, key } = parseShortcut(text);
  if (key === "") return "The shortcut has no key.";
  const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/.test(key);
  if (!modifiers.has("Ctrl") && !modifiers.has("Alt") && !modifiers.has("Meta") && !functionKey)
    return "Use Ctrl or Alt with this key, or a function key (F1-F24).";
  return undefined;
}
