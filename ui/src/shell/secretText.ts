// Taking secrets out of free text before it is kept or shown: the same rule
// as the core's (a shared table of cases tests both). Values of secret keys
// in "key": "v", key=value and key: value pairs (conninfo password=),
// PASSWORD '…' / E'…' / $$…$$ literals, and a URI's userinfo password.
import { REDACTED, isSecretKey } from "./errorLog";

const isWord = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_.-]/.test(c);
const isBlank = (c: string | undefined) => c === " " || c === "\t";
const isScheme = (c: string | undefined) => c !== undefined && /[A-Za-z0-9+.-]/.test(c);

// End of a quoted value at `open`; a doubled single quote or a backslash
// escape stays inside; an unclosed one ends at the line's end.
function quotedEnd(s: string, open: number): number {
  const q = s[open];
  let i = open + 1;
  while (i < s.length) {
    if (s[i] === "\\" && i + 1 < s.length && s[i + 1] !== "\n") {
      i += 2;
      continue;
    }
    if (s[i] === q) {
      if (q === "'" && s[i + 1] === "'") {
        i += 2;
        continue;
      }
      return i;
    }
    if (s[i] === "\n") return i;
    i++;
  }
  return s.length;
}

// At "://": where a userinfo password begins and ends (up to "@", never past "/" or a blank).
function uriPassword(s: string, at: number): [number, number] | null {
  if (at === 0 || !isScheme(s[at - 1]) || s.slice(at, at + 3) !== "://") return null;
  let colon = -1;
  for (let j = at + 3; j < s.length; j++) {
    const c = s[j];
    if (c === "@") return colon < 0 || colon + 1 === j ? null : [colon + 1, j];
    if (c === "/" || isBlank(c) || c === "\n" || c === "\r") return null;
    if (c === ":" && colon < 0) colon = j;
  }
  return null;
}

// The length of a dollar-quote tag at `k` ("$$", "$tag$"), or 0.
function dollarTag(s: string, k: number): number {
  const re = /\$(?:[A-Za-z_][A-Za-z0-9_]*)?\$/y;
  re.lastIndex = k;
  const m = re.exec(s);
  return m ? m[0].length : 0;
}

export function redactText(s: string): string {
  let out = "";
  let i = 0;
  while (i < s.length) {
    if (s[i] === ":") {
      const pw = uriPassword(s, i);
      if (pw) {
        out += s.slice(i, pw[0]) + REDACTED;
        i = pw[1];
        continue;
      }
    }
    if (!isWord(s[i]) || (i > 0 && isWord(s[i - 1]))) {
      out += s[i++];
      continue;
    }
    let end = i;
    while (end < s.length && isWord(s[end])) end++;
    const word = s.slice(i, end);
    out += word;
    i = end;
    if (!isSecretKey(word)) continue;
    let j = i;
    if ((s[j] === '"' || s[j] === "'") && i > word.length && s[i - word.length - 1] === s[j]) j++;
    let k = j;
    while (k < s.length && isBlank(s[k])) k++;
    const pair = s[k] === "=" || s[k] === ":";
    const literal =
      !pair && k > j && k < s.length && word.toLowerCase() === "password" &&
      (s[k] === "'" || dollarTag(s, k) > 0 || ((s[k] === "E" || s[k] === "e") && s[k + 1] === "'"));
    if (!pair && !literal) continue;
    if (literal && s[k] === "$") {
      const tag = dollarTag(s, k);
      const close = s.indexOf(s.slice(k, k + tag), k + tag);
      out += s.slice(i, k + tag) + REDACTED;
      if (close < 0) return out;
      out += s.slice(close, close + tag);
      i = close + tag;
      continue;
    }
    if (literal && s[k] !== "'") {
      out += s.slice(i, k + 1);
      i = ++k;
    }
    if (pair) {
      k++;
      while (k < s.length && isBlank(s[k])) k++;
    }
    if (k >= s.length) continue;
    out += s.slice(i, k);
    if (s[k] === '"' || s[k] === "'") {
      const close = quotedEnd(s, k);
      out += s[k] + REDACTED;
      if (close < s.length && s[close] === s[k]) {
        out += s[k];
        i = close + 1;
      } else {
        i = close;
      }
    } else if (s[k] === "{" || s[k] === "[" || s[k] === "\n" || s[k] === "\r") {
      i = k;
    } else {
      let v = k;
      while (v < s.length && !isBlank(s[v]) && !"\n\r,;&}])".includes(s[v])) v++;
      out += REDACTED;
      i = v;
    }
  }
  return out;
}
