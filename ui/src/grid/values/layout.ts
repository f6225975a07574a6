// Display forms of the Large Value Viewer: the hex dump, indented XML and
// the guess of a value's first mode.

export const HEX_LIMIT = 65536;

export function hexDump(bytes: Uint8Array): string {
  const n = Math.min(bytes.length, HEX_LIMIT);
  const lines: string[] = [];
  for (let off = 0; off < n; off += 16) {
    const chunk = bytes.subarray(off, Math.min(off + 16, n));
    const hex = [...chunk].map((b) => b.toString(16).padStart(2, "0")).join(" ").padEnd(47, " ");
    const chars = [...chunk].map((b) => (b >= 32 && b <= 126 ? String.fromCharCode(b) : ".")).join("");
    lines.push(`${off.toString(16).padStart(8, "0")}  ${hex}  ${chars}`);
  }
  if (bytes.length > n) lines.push(`… ${bytes.length - n} more bytes`);
  return lines.join("\n");
}

export function utf8(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}

export function base64Bytes(b64: string): Uint8Array {
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

const esc = (t: string) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escAttr = (t: string) => esc(t).replace(/"/g, "&quot;");

/** The XML re-indented by two spaces a level; null when it is not well-formed. */
export function indentXml(text: string): string | null {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.getElementsByTagName("parsererror").length) return null;
  const out: string[] = [];
  const walk = (node: Node, depth: number) => {
    const pad = "  ".repeat(depth);
    if (node.nodeType === Node.ELEMENT_NODE) {
      const el = node as Element;
      const attrs = [...el.attributes].map((a) => ` ${a.name}="${escAttr(a.value)}"`).join("");
      const kids = [...el.childNodes].filter((k) => !(k.nodeType === Node.TEXT_NODE && !(k.nodeValue ?? "").trim()));
      if (!kids.length) out.push(`${pad}<${el.tagName}${attrs}/>`);
      else if (kids.length === 1 && kids[0].nodeType === Node.TEXT_NODE) out.push(`${pad}<${el.tagName}${attrs}>${esc((kids[0].nodeValue ?? "").trim())}</${el.tagName}>`);
      else {
        out.push(`${pad}<${el.tagName}${attrs}>`);
        for (const k of kids) walk(k, depth + 1);
        out.push(`${pad}</${el.tagName}>`);
      }
    } else if (node.nodeType === Node.TEXT_NODE) out.push(pad + esc((node.nodeValue ?? "").trim()));
    else if (node.nodeType === Node.COMMENT_NODE) out.push(`${pad}<!--${node.nodeValue}-->`);
    else if (node.nodeType === Node.CDATA_SECTION_NODE) out.push(`${pad}<![CDATA[${node.nodeValue}]]>`);
    else if (node.nodeType === Node.PROCESSING_INSTRUCTION_NODE) out.push(`${pad}<?${(node as ProcessingInstruction).target} ${node.nodeValue}?>`);
  };
  for (const k of [...doc.childNodes]) walk(k, 0);
  return out.join("\n");
}

export type ValueMode = "text" | "json" | "tree" | "list" | "xml" | "html" | "hex";

const HTML_TAGS = "body|head|div|span|p|br|hr|table|thead|tbody|tfoot|tr|td|th|ul|ol|li|dl|dt|dd|h[1-6]|a|img|b|i|u|strong|em|font|style|center|section|article|header|footer|nav|form|label|input|button";
const HTML_RE = new RegExp(`<\\/?(?:${HTML_TAGS})(?:\\s[^>]*)?\\/?>`, "i");

export function isJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** The first mode for a value that is not binary. */
export function firstMode(text: string, editable: boolean): ValueMode {
  if (editable) return "text";
  if (isJson(text)) return "json";
  const t = text.trimStart();
  if (/^<!doctype\s+html/i.test(t) || /^<html[\s>]/i.test(t) || HTML_RE.test(text)) return "html";
  if (t.startsWith("<")) return "xml";
  return "text";
}
