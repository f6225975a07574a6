// Files of exports through the core: exact bytes, temporary paths, the
// desktop's default program.
import { call } from "../commands/client";
import { writeSourceFile } from "../files/sourceFiles";

export function base64Of(bytes: Uint8Array): string {
  const CHUNK = 0x8000;
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += CHUNK) parts.push(String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + CHUNK))));
  return btoa(parts.join(""));
}

export async function writeBinaryFile(path: string, bytes: Uint8Array): Promise<void> {
  await call("write_binary_file", { path, base64: base64Of(bytes) });
}

/**
 * A text file in the chosen encoding. UTF-8 texts are written byte for byte,
 * so line breaks inside values stay as they are; Windows-1252 goes through
 * the source-file write, which encodes it.
 */
export async function writeExportText(path: string, text: string, encoding: string, lineEnding: "crlf" | "lf"): Promise<void> {
  if (encoding === "ansi") {
    await writeSourceFile(path, text, "ansi", lineEnding);
    return;
  }
  const body = new TextEncoder().encode(text);
  if (encoding !== "utf8bom") return writeBinaryFile(path, body);
  const withBom = new Uint8Array(body.length + 3);
  withBom.set([0xef, 0xbb, 0xbf]);
  withBom.set(body, 3);
  return writeBinaryFile(path, withBom);
}

export const tempFilePath = (name: string) => call<string>("temp_file_path", { name });
export const openFileDefault = (path: string) => call("open_file_default", { path });
