// The notes block a SQL file may carry at its end, and the one sanitiser
// every notes text passes through before it reaches the page.
import DOMPurify from "dompurify";

const KEPT = ["b", "strong", "i", "em", "u", "s", "strike", "span", "font", "div", "p", "br", "ul", "ol", "li", "h1", "h2", "h3", "blockquote", "pre", "code", "sub", "sup", "hr"];
const DROPPED = ["script", "style", "iframe", "object", "embed", "template", "svg", "math", "link", "meta"];
const STYLE_PROPS = new Set(["color", "background-color", "font-weight", "font-style", "text-decoration", "text-decoration-line", "font-size", "text-align"]);
const STYLE_VALUE = /^[A-Za-z0-9_ #%.,()-]+$/;

function cleanStyle(style: string): string {
  const kept: string[] = [];
  for (const decl of style.split(";")) {
    const at = decl.indexOf(":");
    if (at < 0) continue;
    const name = decl.slice(0, at).trim().toLowerCase();
    const value = decl.slice(at + 1).trim();
    if (!STYLE_PROPS.has(name) || !STYLE_VALUE.test(value) || /url|expression/i.test(value)) continue;
    kept.push(`${name}: ${value}`);
  }
  return kept.join("; ");
}

let configured: ReturnType<typeof DOMPurify> | null = null;

function purifier(): ReturnType<typeof DOMPurify> {
  if (configured) return configured;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const tag = node.nodeName.toLowerCase();
    const name = data.attrName.toLowerCase();
    if (name === "style") {
      const v = cleanStyle(data.attrValue);
      if (v) data.attrValue = v;
      else data.keepAttr = false;
      return;
    }
    if (tag === "font" && name === "color" && /^#?[A-Za-z0-9_]+$/.test(data.attrValue)) return;
    if (tag === "font" && name === "size" && /^[1-7]$/.test(data.attrValue.trim())) return;
    data.keepAttr = false;
  });
  configured = p;
  return p;
}

/** Notes HTML with only the kept elements and filtered attributes. */
export function sanitizeNotes(html: string): string {
  // Elements outside both lists are unwrapped: their children stay.
  return purifier().sanitize(html, {
    ALLOWED_TAGS: KEPT,
    ALLOWED_ATTR: ["style", "color", "size"],
    FORBID_TAGS: DROPPED,
    FORBID_CONTENTS: DROPPED,
    KEEP_CONTENT: true,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    RETURN_TRUSTED_TYPE: false,
  }) as string;
}

const TRAILER = /(?:\r?\n)?\/\* @tazlo:notes\r?\n([\s\S]*?)\r?\n\*\/[ \t]*(?:\r?\n)?$/;

/** The SQL of a file and its notes, sanitised. */
export function splitNotes(fileText: string): { sql: string; notes: string } {
  const at = fileText.lastIndexOf("/* @tazlo:notes");
  if (at < 0) return { sql: fileText, notes: "" };
  let from = at;
  if (fileText[at - 1] === "\n") from = fileText[at - 2] === "\r" ? at - 2 : at - 1;
  const m = TRAILER.exec(fileText.slice(from));
  if (!m || m.index !== 0 || m[1].includes("*/")) return { sql: fileText, notes: "" };
  return { sql: fileText.slice(0, from), notes: sanitizeNotes(m[1]) };
}

export function notesBlank(html: string): boolean {
  return html.replace(/<[^>]*>/g, "").replace(/&nbsp;/gi, "").replace(/[\s\u00a0]/g, "") === "";
}

/** The file text with a notes block; the notes are kept ASCII and cannot close the comment. */
export function appendNotes(sql: string, notes: string): string {
  if (notesBlank(notes)) return sql;
  let body = "";
  for (const ch of notes.replace(/\*\//g, "*&#47;")) {
    const cp = ch.codePointAt(0)!;
    body += cp === 9 || cp === 10 || cp === 13 || (cp >= 32 && cp <= 126) ? ch : `&#${cp};`;
  }
  return `${sql}${sql === "" ? "" : "\n"}/* @tazlo:notes\n${body}\n*/\n`;
}
