// The notes block a SQL file may end with: split off at open, appended at save.
import DOMPurify from "dompurify";

const OPEN = "/* @tazlo:notes";
const TRAILER = /(?:\r?\n)?\/\* @tazlo:notes\r?\n((?:(?!\*\/)[\s\S])*?)\r?\n\*\/[ \t]*(?:\r?\n)?$/;

function sanitize(html: string): string {
  try {
    return DOMPurify.sanitize(html);
  } catch {
    return html.replace(/<[^>]*>/g, "");
  }
}

export function splitNotes(text: string): { sql: string; notes: string } {
  const m = TRAILER.exec(text);
  if (!m) return { sql: text, notes: "" };
  return { sql: text.slice(0, m.index), notes: sanitize(m[1]) };
}

export function notesBlank(notes: string): boolean {
  return notes.replace(/<[^>]*>/g, "").replace(/&nbsp;/g, "").replace(/[\s\u00a0]/g, "") === "";
}

export function appendNotes(sql: string, notes: string): string {
  if (notesBlank(notes)) return sql;
  let body = "";
  for (const ch of notes.replace(/\*\//g, "*&#47;")) {
    const cp = ch.codePointAt(0)!;
    body += ch === "\t" || ch === "\n" || ch === "\r" || (cp >= 0x20 && cp <= 0x7e) ? ch : `&#${cp};`;
  }
  return `${sql}${sql ? "\n" : ""}${OPEN}\n${body}\n*/\n`;
}
