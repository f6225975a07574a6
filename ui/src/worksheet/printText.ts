// A source text as a printable page: the text escaped into <pre>, a
// policy that forbids scripts and outside loads, and a line-numbered gutter.
export function escapeForHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

/** The page printed for a SQL or program unit window. */
export function printableSource(title: string, text: string, subtitle = ""): string {
  // NUL and other control characters print as nothing useful; tabs and line breaks stay
  const clean = text.replace(/\r\n?/g, "\n").replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, "\ufffd");
  const lines = clean.split("\n");
  const width = String(lines.length).length;
  const body = lines.map((l, i) => `<span class="n">${String(i + 1).padStart(width, " ")}</span>  ${escapeForHtml(l)}`).join("\n");
  return [
    "<!doctype html><html><head><meta charset=\"utf-8\">",
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">",
    `<title>${escapeForHtml(title)}</title>`,
    "<style>body{font-family:sans-serif;margin:12mm}h1{font-size:13pt;margin:0 0 2pt}p{font-size:9pt;color:#555;margin:0 0 8pt}",
    "pre{font-family:'DejaVu Sans Mono',monospace;font-size:9pt;white-space:pre-wrap;word-break:break-all;margin:0}.n{color:#888}</style>",
    "</head><body>",
    `<h1>${escapeForHtml(title)}</h1>`,
    subtitle ? `<p>${escapeForHtml(subtitle)}</p>` : "",
    `<pre>${body}</pre>`,
    "</body></html>",
  ].join("");
}
