// Handing addresses and files to the desktop's programs. Only mailto:, tel:,
// http: and https: addresses are opened.
import { invoke } from "./core";

export function openUrl(url: string, withProgram?: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url, with: withProgram ?? null });
}

export function revealItemInDir(paths: string | string[]): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(paths) ? paths : [paths] });
}
