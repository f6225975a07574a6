// Statements that must not be kept: the history's exclude patterns, and the
// password literals masked out of the recovery snapshot.

/** Whether one of the patterns (case-insensitive; invalid ones match nothing) matches. */
export function excluded(sql: string, patterns: unknown): boolean {
  if (!Array.isArray(patterns)) return false;
  for (const p of patterns) {
    if (typeof p !== "string" || !p) continue;
    let re: RegExp;
    try {
      re = new RegExp(p, "i");
    } catch {
      continue;
    }
    if (re.test(sql)) return true;
  }
  return false;
}

export const PASSWORD_MASK = "'********'";

// PASSWORD followed by a quoted literal: plain, E'' (backslash escapes) or dollar quoted.
const PASSWORD_LITERAL = /\bPASSWORD(\s+)(?:(E)'((?:[^'\\]|\\.|'')*)'|'((?:[^']|'')*)'|(\$[A-Za-z_0-9]*\$)[\s\S]*?\5)/gi;

/** The text with every literal after PASSWORD replaced by a mask, and whether any was. */
export function maskPasswords(text: string): { text: string; masked: boolean } {
  let masked = false;
  const out = text.replace(PASSWORD_LITERAL, (m: string, space: string) => {
    masked = true;
    return `${m.slice(0, 8)}${space}${PASSWORD_MASK}`;
  });
  return { text: out, masked };
}
