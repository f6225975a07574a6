// The profile as a PDF: pages cut from the captured report at unbreakable
// blocks, each page one JPEG image in a PDF 1.4 file.

export const PAGE_PX = 1123;
export const MARGIN_PX = 45;
export const CONTENT_PX = PAGE_PX - 2 * MARGIN_PX;

/**
 * Where a capture of `height` CSS pixels is cut into pages: while more than
 * a page remains, at the top of the last block that starts after a quarter
 * of the page and within it, else at the page's full height.
 */
export function pageCuts(height: number, blockTops: number[], content = CONTENT_PX): Array<[number, number]> {
  const tops = [...blockTops].sort((a, b) => a - b);
  const out: Array<[number, number]> = [];
  let pos = 0;
  while (height - pos > content) {
    const limit = pos + content;
    let cut = limit;
    for (let i = tops.length - 1; i >= 0; i--) {
      if (tops[i] <= limit && tops[i] > pos + content / 4) { cut = tops[i]; break; }
    }
    out.push([pos, cut]);
    pos = cut;
  }
  out.push([pos, height]);
  return out;
}

export interface PdfImage {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

/** A PDF string of the title: Latin-1 only, escaped, one line. */
export function pdfTitle(text: string): string {
  let out = "";
  for (const ch of text.replace(/\r\n|[\r\n]/g, " ")) {
    const c = ch.codePointAt(0)!;
    const l = c > 0xff ? "?" : ch;
    out += l === "\\" || l === "(" || l === ")" ? "\\" + l : l;
  }
  return out;
}

const W = 595.28;
const H = 841.89;

export function buildPdf(title: string, pages: PdfImage[]): Uint8Array {
  const chunks: Uint8Array[] = [];
  let length = 0;
  const offsets: number[] = [];
  const latin1 = (s: string) => {
    const b = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i) & 0xff;
    return b;
  };
  const put = (b: Uint8Array | string) => {
    const bytes = typeof b === "string" ? latin1(b) : b;
    chunks.push(bytes);
    length += bytes.length;
  };
  const obj = (n: number, body: () => void) => {
    offsets[n] = length;
    put(`${n} 0 obj\n`);
    body();
    put("\nendobj\n");
  };
  put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  const count = pages.length;
  const pageObj = (i: number) => 3 + i * 3;
  const infoObj = 3 + count * 3;
  obj(1, () => put("<< /Type /Catalog /Pages 2 0 R >>"));
  obj(2, () => put(`<< /Type /Pages /Kids [${pages.map((_, i) => `${pageObj(i)} 0 R`).join(" ")}] /Count ${count} >>`));
  pages.forEach((p, i) => {
    const n = pageObj(i);
    obj(n, () => put(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${W} ${H}] /Resources << /XObject << /Im${i + 1} ${n + 1} 0 R >> >> /Contents ${n + 2} 0 R >>`));
    obj(n + 1, () => {
      put(`<< /Type /XObject /Subtype /Image /Width ${p.width} /Height ${p.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${p.jpeg.length} >>\nstream\n`);
      put(p.jpeg);
      put("\nendstream");
    });
    // Scaled to the page's width, at its top (kept within the page).
    let w = W;
    let h = (W * p.height) / p.width;
    if (h > H) { h = H; w = (H * p.width) / p.height; }
    const content = `q ${w.toFixed(2)} 0 0 ${h.toFixed(2)} 0 ${(H - h).toFixed(2)} cm /Im${i + 1} Do Q`;
    obj(n + 2, () => put(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`));
  });
  obj(infoObj, () => put(`<< /Title (${pdfTitle(title)}) /Producer (Tazlo IDE) >>`));
  const xref = length;
  const total = infoObj + 1;
  let table = `xref\n0 ${total}\n0000000000 65535 f \n`;
  for (let n = 1; n < total; n++) table += `${String(offsets[n]).padStart(10, "0")} 00000 n \n`;
  put(table);
  put(`trailer\n<< /Size ${total} /Root 1 0 R /Info ${infoObj} 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  const out = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) { out.set(c, at); at += c.length; }
  return out;
}
