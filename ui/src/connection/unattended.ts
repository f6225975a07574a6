// Whether a run that nobody watches (the MCP server, a scheduled task) can
// log in: one rule over where the core says the password comes from.

/** keyring: saved; source: a command or cloud service gives it at each login; file: PostgreSQL's password file has it. */
export type PasswordFrom = "keyring" | "source" | "file" | "none";

export interface UnattendedLogin {
  id: string;
  passwordFrom: PasswordFrom;
}

/** id -> where its password comes from, from the core's list. */
export function loginsById(list: UnattendedLogin[] | unknown): Record<string, PasswordFrom> {
  const out: Record<string, PasswordFrom> = {};
  if (Array.isArray(list)) for (const l of list) if (l && typeof l.id === "string") out[l.id] = l.passwordFrom;
  return out;
}

/** Whether the password is found without anyone typing it; unknown (not read yet) counts as found. */
export function canLogInUnattended(from: PasswordFrom | undefined): boolean {
  return from !== "none";
}

/** The warning to show for `who` ("the server", "a scheduled run"), or null when it can log in. */
export function unattendedPasswordWarning(from: PasswordFrom | undefined, who: string): string | null {
  if (canLogInUnattended(from)) return null;
  return `This connection's password is not saved, and neither a password command nor PostgreSQL's password file gives it: ${who} cannot log in. Save it in the Connection Manager, or choose a password command there.`;
}
