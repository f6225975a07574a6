// Text from the database goes into hover and documentation Markdown only
// escaped: no links, no HTML, no emphasis it did not ask for.

const SPECIAL = /[\\`*_{}[\]()#+\-.!|<>&~]/g;

export function escapeMarkdown(text: string): string {
  return text.replace(SPECIAL, (c) => (c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === "&" ? "&amp;" : `\\${c}`));
}

/** Inline code that the text itself cannot close. */
export function inlineCode(text: string): string {
  const t = text.replace(/[\r\n]+/g, " ");
  let fence = "`";
  while (t.includes(fence)) fence += "`";
  const pad = t.startsWith("`") || t.endsWith("`") ? " " : "";
  return `${fence}${pad}${t}${pad}${fence}`;
}

/** A fenced code block that the text itself cannot close. */
export function codeBlock(text: string, language = "sql"): string {
  let fence = "```";
  while (text.includes(fence)) fence += "`";
  return `${fence}${language}\n${text}\n${fence}`;
}
