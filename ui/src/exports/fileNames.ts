// File names made from result titles and the multi-file pattern.
const RESERVED = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;

export function safeFileName(title: string): string {
  let n = title.replace(/[<>:"/\\|?*\u0000-\u001F\u007F]/g, "_").replace(/[. ]+$/, "").trim();
  if (RESERVED.test(n)) n += "_";
  if (!n) n = "result";
  return [...n].slice(0, 120).join("");
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** {title}, {n}, {date} and {time} (any case), made safe, with the extension. */
export function patternFileName(pattern: string, title: string, n: number, extension: string, now = new Date()): string {
  const date = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  const time = `${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`;
  const name = pattern
    .replace(/\{title\}/gi, () => safeFileName(title))
    .replace(/\{n\}/gi, String(n))
    .replace(/\{date\}/gi, date)
    .replace(/\{time\}/gi, time);
  return `${safeFileName(name)}.${extension}`;
}

/** A name already used (ignoring case) gets " (2)", " (3)", ... before its extension. */
export function uniqueFileName(name: string, used: Set<string>): string {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : "";
  let chosen = name;
  for (let k = 2; used.has(chosen.toLowerCase()); k++) chosen = `${stem} (${k})${ext}`;
  used.add(chosen.toLowerCase());
  return chosen;
}
