// ASCII case folding and keyword matching on character codes: the server
// folds only ASCII letters, and the lexer matches keywords without building strings.

function shiftCase(s: string, from: number, to: number, delta: number): string {
  let i = 0;
  while (i < s.length) {
    const c = s.charCodeAt(i);
    if (c >= from && c <= to) break;
    i++;
  }
  if (i === s.length) return s;
  const codes: number[] = new Array(s.length - i);
  for (let k = i; k < s.length; k++) {
    const c = s.charCodeAt(k);
    codes[k - i] = c >= from && c <= to ? c + delta : c;
  }
  let out = s.slice(0, i);
  // fromCharCode takes the codes in chunks: a long argument list overflows the stack
  for (let k = 0; k < codes.length; k += 8192) out += String.fromCharCode.apply(null, codes.slice(k, k + 8192));
  return out;
}
/** Lower case of ASCII letters only: the server folds no others. */
export function asciiLower(s: string): string {
  return shiftCase(s, 65, 90, 32);
}
export function asciiUpper(s: string): string {
  return shiftCase(s, 97, 122, -32);
}

/** Upper-case words grouped by length, for keywordIndex. */
export type Keywords = readonly (readonly [word: string, index: number][] | undefined)[];

export function keywords(words: readonly string[]): Keywords {
  const byLength: [string, number][][] = [];
  words.forEach((w, k) => (byLength[w.length] ??= []).push([w, k + 1]));
  return byLength;
}

/**
 * 1 + the index of the word of `table` that text[from, to) spells in any
 * ASCII case, else 0. Builds no string: it runs for every word of a script.
 */
export function keywordIndex(text: string, table: Keywords, from = 0, to = text.length): number {
  const n = to - from;
  const words = n < table.length ? table[n] : undefined;
  if (words === undefined) return 0;
  // c | 0x20 folds ASCII letters only; no other character of a word meets a lower-case letter
  const first = text.charCodeAt(from) | 0x20;
  for (let k = 0; k < words.length; k++) {
    const entry = words[k];
    const w = entry[0];
    if ((w.charCodeAt(0) | 0x20) !== first) continue;
    let i = 1;
    while (i < n && (text.charCodeAt(from + i) | 0x20) === (w.charCodeAt(i) | 0x20)) i++;
    if (i === n) return entry[1];
  }
  return 0;
}
