// Files through the shell, within the folders the window permissions allow:
// text files anywhere below the home folder, other files below the
// application's data folder. A path outside them fails and nothing is touched.
import { invoke } from "./core";

export interface WriteOptions {
  append?: boolean;
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>("plugin:fs|read_text_file", { path });
}

export function writeTextFile(path: string, data: string, options: WriteOptions = {}): Promise<void> {
  return invoke("plugin:fs|write_text_file", { path, data, options });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>("plugin:fs|read", { path }));
}

export function writeFile(path: string, data: Uint8Array, options: WriteOptions = {}): Promise<void> {
  return invoke("plugin:fs|write", { path, data: Array.from(data), options });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", { path });
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke("plugin:fs|mkdir", { path, options });
}
