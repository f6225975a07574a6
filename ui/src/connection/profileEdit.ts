// Pure helpers of the Connection Manager's form: tidy a draft before it is
// saved or used, check it, and merge it into the saved list.
import type { Connection } from "./model";

const trimmedEmpty = (v: unknown) => v == null || (typeof v === "string" && v.trim() === "");

/** Drops unused tunnel, proxy and password-source parts; trims names and ports. */
export function tidyDraft(c: Connection): Connection {
  const out: Connection = JSON.parse(JSON.stringify(c));
  out.name = out.name.trim();
  for (const k of ["hostname", "port", "database", "username", "uri"] as const) {
    if (typeof out[k] === "string") out[k] = (out[k] as string).trim();
  }
  if (out.ssh && !out.ssh.enabled && trimmedEmpty(out.ssh.host) && trimmedEmpty(out.ssh.user)) delete out.ssh;
  if (out.proxy && !out.proxy.enabled && trimmedEmpty(out.proxy.host)) delete out.proxy;
  if (out.passwordSource) {
    const { kind, ...rest } = out.passwordSource;
    const used = Object.values(rest).some((v) => !trimmedEmpty(v));
    if ((kind === "" || kind === "saved") && !used) delete out.passwordSource;
  }
  return out;
}

/** The first problem that keeps the draft from being saved or used, or null. */
export function checkDraft(c: Connection): string | null {
  if (!c.name.trim()) return "Enter a name for the connection (General).";
  if (c.type === "URI" && trimmedEmpty(c.uri)) return "Enter the connection URI (General).";
  const port = (c.port ?? "").trim();
  if (c.type !== "URI" && port && !/^\d+$/.test(port)) return "The port must be a number (General).";
  if (c.ssh?.enabled) {
    if (trimmedEmpty(c.ssh.host)) return "Enter the SSH host (SSH).";
    if (trimmedEmpty(c.ssh.user)) return "Enter the SSH user (SSH).";
    if (c.ssh.auth === "key" && trimmedEmpty(c.ssh.keyFile)) return "Choose the private key file (SSH).";
  }
  if (c.proxy?.enabled && trimmedEmpty(c.proxy.host)) return "Enter the proxy host (Proxy).";
  return null;
}

/** The saved list with the draft in place of its old version, or appended. */
export function mergeDraft(saved: Connection[], draft: Connection): Connection[] {
  const at = saved.findIndex((c) => c.id === draft.id);
  if (at < 0) return [...saved, draft];
  return saved.map((c, i) => (i === at ? draft : c));
}

/** The profile without the secrets that saving would not keep (savePassword off). */
function keptPart(c: Connection): Connection {
  const out = tidyDraft(c);
  if (out.savePassword) return out;
  delete out.password;
  if (out.ssh) delete out.ssh.secret;
  if (out.proxy) delete out.proxy.secret;
  return out;
}

/**
 * Whether the draft differs from its saved version (or is new). A password
 * typed for a profile that does not keep passwords is no edit: saving would
 * not keep it.
 */
export function isDirty(saved: Connection[], draft: Connection | null): boolean {
  if (!draft) return false;
  const old = saved.find((c) => c.id === draft.id);
  if (!old) return true;
  return JSON.stringify(keptPart(old)) !== JSON.stringify(keptPart(draft));
}
