// The two reads every window's start waits for (the stored preferences and
// the documents folder) go out while the rest of the script is evaluated;
// the start takes each answer once, and calls afresh after that.
import { inShell, invoke } from "./core";

const started = new Map<string, Promise<unknown>>();

function readEarly(key: string, cmd: string, args: Record<string, unknown> = {}): void {
  const p = invoke(cmd, args);
  p.catch(() => {}); // answered where the start takes it
  started.set(key, p);
}

if (inShell()) {
  readEarly("preferences", "load_preferences");
  readEarly("documentDir", "plugin:path|resolve_directory", { directory: "Document" });
}

/** The read started at load for `key`, once; undefined after that or outside the shell. */
export function takeEarlyRead<T>(key: "preferences" | "documentDir"): Promise<T> | undefined {
  const p = started.get(key);
  started.delete(key);
  return p as Promise<T> | undefined;
}
