// Unknown SSH host keys: the core refuses them with a marked message and
// keeps the key pending; the user may trust it, after which the call is
// made once more.
import type { Connection } from "./model";
import { sshPortOf } from "./model";

export const UNKNOWN_HOST_KEY = "[ssh-unknown-host-key]";

export interface TrustDeps {
  call<T>(command: string, args: Record<string, unknown>): Promise<T>;
  confirm(options: { message: string; confirmText: string; cancelText: string; messageType: "warning" }): Promise<boolean>;
}

/** The error of a refused trust, with the first failure kept as its cause. */
export class NotTrustedError extends Error {
  constructor(readonly cause: string) {
    super("Not connected: the SSH server's key was not trusted.");
  }
  toString() {
    return this.message;
  }
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

/**
 * Makes `command` with `{connection}`; on an unknown SSH host key asks the
 * user, trusts the key and repeats the call once. Every other failure is
 * passed on unchanged (as text).
 */
export async function callWithHostKeyTrust<T>(
  deps: TrustDeps,
  command: "test_connection" | "connect_to_database",
  connection: Connection,
): Promise<T> {
  try {
    return await deps.call<T>(command, { connection });
  } catch (e) {
    const text = errorText(e);
    if (!text.startsWith(UNKNOWN_HOST_KEY) || !connection.ssh) throw text;
    const message =
      text.slice(UNKNOWN_HOST_KEY.length).trim() + "\n\nTrust this key and connect? Tazlo then remembers it for this server.";
    const ok = await deps.confirm({ message, confirmText: "Trust and connect", cancelText: "Cancel", messageType: "warning" });
    if (!ok) throw new NotTrustedError(text);
    await deps.call("trust_ssh_host_key", { host: (connection.ssh.host ?? "").trim(), port: sshPortOf(connection) }).catch((err) => {
      throw errorText(err);
    });
    // a second unknown key is not asked about again in this attempt
    return await deps.call<T>(command, { connection }).catch((err) => {
      throw errorText(err);
    });
  }
}
