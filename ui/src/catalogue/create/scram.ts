// A password as the server stores it for SCRAM-SHA-256 logins, computed on
// this computer so that the statement never carries the password itself.
const ITERATIONS = 4096;

// Characters that the password preparation maps to a blank or to nothing.
const TO_SPACE = /[\u00A0\u1680\u2000-\u200B\u202F\u205F\u3000]/g;
const TO_NOTHING = /[\u00AD\u034F\u1806\u180B-\u180D\u200C\u200D\u2060\uFE00-\uFE0F\uFEFF]/g;
// Control characters, private use, surrogates and other prohibited code points.
const PROHIBITED = /[\u0000-\u001F\u007F-\u009F\u0340\u0341\u200E\u200F\u202A-\u202E\u206A-\u206F\uE000-\uF8FF\uFFF9-\uFFFD]/;

/**
 * The prepared password: ASCII stays as it is; other text is normalised
 * (NFKC after the mappings). Text the preparation refuses is used unchanged,
 * as the server does when it checks a login.
 */
export function preparedPassword(password: string): string {
  if (/^[\x00-\x7F]*$/.test(password)) return password;
  const mapped = password.replace(TO_NOTHING, "").replace(TO_SPACE, " ").normalize("NFKC");
  if (!mapped || PROHIBITED.test(mapped) || /[\uD800-\uDFFF]/.test(mapped.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, ""))) return password;
  return mapped;
}

const utf8 = (s: string) => new TextEncoder().encode(s);

function base64(bytes: ArrayBuffer | Uint8Array): string {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let s = "";
  for (const x of b) s += String.fromCharCode(x);
  return btoa(s);
}

async function hmac(key: ArrayBuffer, text: string): Promise<ArrayBuffer> {
  const k = await crypto.subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  return crypto.subtle.sign("HMAC", k, utf8(text));
}

/** "SCRAM-SHA-256$4096:{salt}${StoredKey}:{ServerKey}", with a random 16-byte salt unless one is given. */
export async function scramVerifier(password: string, salt?: Uint8Array<ArrayBuffer>, iterations = ITERATIONS): Promise<string> {
  const s = salt ?? crypto.getRandomValues(new Uint8Array(16));
  const key = await crypto.subtle.importKey("raw", utf8(preparedPassword(password)), "PBKDF2", false, ["deriveBits"]);
  const salted = await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: s, iterations }, key, 256);
  const clientKey = await hmac(salted, "Client Key");
  const storedKey = await crypto.subtle.digest("SHA-256", clientKey);
  const serverKey = await hmac(salted, "Server Key");
  return `SCRAM-SHA-256$${iterations}:${base64(s)}$${base64(storedKey)}:${base64(serverKey)}`;
}
