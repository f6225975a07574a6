// The mailto fallback of the problem report: a link of at most 2,000
// characters, cut on a character boundary when the report is long.
export const MAILTO_LIMIT = 2000;
export const CUT_MARKER = "… (cut here: the whole report is on the clipboard, paste it below with Ctrl+V)";

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function encode(text: string): string {
  const normal = text.replace(LONE_SURROGATE, "\ufffd").replace(/\r\n/g, "\n").replace(/\n/g, "\r\n");
  return encodeURIComponent(normal);
}

export function mailSubject(kind: "problem" | "feedback", version: string, description: string): string {
  const collapsed = description.split(/\s+/).filter(Boolean).join(" ");
  const short = collapsed.length > 60 ? collapsed.slice(0, 57) + "…" : collapsed;
  return `Tazlo IDE for PostgreSQL ${version} ${kind}` + (short ? `: ${short}` : "");
}

/** Code units of the first `n` characters that never end inside a surrogate pair. */
function safeEnd(text: string, n: number): number {
  if (n > 0 && n < text.length) {
    const c = text.charCodeAt(n - 1);
    if (c >= 0xd800 && c <= 0xdbff) return n - 1;
  }
  return n;
}

export interface MailLink {
  url: string;
  complete: boolean;
}

export function mailtoLink(support: string, subject: string, report: string): MailLink {
  const body = report.trim();
  const head = `mailto:${support}?subject=${encode(subject)}&body=`;
  const whole = head + encode(body);
  if (whole.length <= MAILTO_LIMIT) return { url: whole, complete: true };
  const room = MAILTO_LIMIT - head.length - encode("\n" + CUT_MARKER).length;
  let lo = 0;
  let hi = body.length;
  // the longest prefix whose encoded form fits
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (encode(body.slice(0, safeEnd(body, mid))).length <= room) lo = mid;
    else hi = mid - 1;
  }
  const prefix = body.slice(0, safeEnd(body, lo)).replace(/\s+$/, "");
  return { url: head + encode(prefix + "\n" + CUT_MARKER), complete: false };
}
