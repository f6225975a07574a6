// Files of exports through the core: exact bytes, temporary paths, the
// desktop's default program.
import { call } from "../commands/client";
import { writeSourceFile } from "../files/sourceFiles";

const ALPHABET = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

/** Base64 through a byte table: large files pass in a fraction of a second. */
export function base64Of(bytes: Uint8Array): string {
  const n = bytes.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = ALPHABET[v >>> 18];
    out[o++] = ALPHABET[(v >>> 12) & 63];
    out[o++] = ALPHABET[(v >>> 6) & 63];
    out[o++] = ALPHABET[v & 63];
  }
  if (i < n) {
    const v = (bytes[i] << 16) | ((i + 1 < n ? bytes[i + 1] : 0) << 8);
    out[o++] = ALPHABET[v >>> 18];
    out[o++] = ALPHABET[(v >>> 12) & 63];
    out[o++] = i + 1 < n ? ALPHABET[(v >>> 6) & 63] : 61;
    out[o++] = 61;
  }
  return new TextDecoder("latin1").decode(out);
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
