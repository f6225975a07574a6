// Statements that must not be kept: the history's exclude patterns, and the
// passwords masked out of the recovery snapshot.
import { redactText } from "../../shell/secretText";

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

/** The text with its secrets redacted by the one rule (PASSWORD literals, conninfo and URI passwords), and whether any was. */
export function maskPasswords(text: string): { text: string; masked: boolean } {
  const out = redactText(text);
  return { text: out, masked: out !== text };
}
