// Web-view and desktop facilities other areas use through the shell:
// native file dialogs, default folders, the clipboard and desktop
// notifications.
import { invoke } from "../../platform/core";
import { currentWindow } from "../../platform/window";
import { prefs } from "./prefs";
import { setStatus, showError } from "./messages";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** A path, a list of paths (multiple) or null when cancelled. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", { options });
  return picked ?? null;
}

export async function saveFileDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null> {
  return (await invoke<string | null>("plugin:dialog|save", { options })) ?? null;
}

/** The folder of `files.directory.{kind}`, joined with a file name; null when unset. */
export function defaultFolder(kind: string, fileName?: string): string | null {
  const raw = prefs().get<unknown>(`files.directory.${kind}`);
  const folder = typeof raw === "string" ? raw.trim().replace(/\/+$/, "") : "";
  if (!folder) return null;
  return fileName ? `${folder}/${fileName}` : folder;
}

/** Writes text to the clipboard; the status tells, a failure is shown. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    setStatus("Copied to the clipboard");
    return true;
  } catch (e) {
    showError(`The text could not be copied to the clipboard: ${e instanceof Error ? e.message : String(e)}`);
    return false;
  }
}

/**
 * A desktop notification, only when `general.notify.desktop` is on and the
 * main window does not have the focus. Failures are ignored.
 */
export async function desktopNotify(body: string, problems = false): Promise<void> {
  if (prefs().get("general.notify.desktop") !== true) return;
  try {
    if (await currentWindow().isFocused()) return;
    const title = problems ? "Tazlo IDE — finished with problems" : "Tazlo IDE";
    await invoke("plugin:notification|notify", { options: { title, body } });
  } catch {
    // notifications are a convenience
  }
}
