// The profile as a PDF of text: A4 pages laid out here with the standard
// fonts (no embedding), so readers can search and copy every value; long
// values wrap inside their cells instead of being cut.
import type { ColumnProfile } from "./profileColumn";
import type { DataProfile } from "./jobs";
import { COLOURS, reportTime, scopeLine } from "./report";
import { axisLabels, PARTIAL_NOTE, sections, shareWidth, tiles, type CountTable, type HistogramView, type Section } from "./sections";
import { countText, percent } from "./texts";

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

// The standard fonts read bytes as WinAnsi: Latin-1 plus these.
const WIN_ANSI: Record<string, number> = {
  "€": 0x80, "‚": 0x82, "ƒ": 0x83, "„": 0x84, "…": 0x85, "†": 0x86, "‡": 0x87, "ˆ": 0x88, "‰": 0x89, "Š": 0x8a, "‹": 0x8b, "Œ": 0x8c, "Ž": 0x8e,
  "‘": 0x91, "’": 0x92, "“": 0x93, "”": 0x94, "•": 0x95, "–": 0x96, "—": 0x97, "˜": 0x98, "™": 0x99, "š": 0x9a, "›": 0x9b, "œ": 0x9c, "ž": 0x9e, "Ÿ": 0x9f,
  "−": 0x2d, "\u00a0": 0x20,
};

/** A text's WinAnsi bytes; characters the standard fonts lack become "?", controls a space. */
export function winAnsi(text: string): number[] {
  const out: number[] = [];
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (WIN_ANSI[ch] !== undefined) out.push(WIN_ANSI[ch]);
    else if (c < 0x20 || c === 0x7f || (c >= 0x80 && c < 0xa0)) out.push(0x20);
    else if (c <= 0xff) out.push(c);
    else out.push(0x3f);
  }
  return out;
}

// Advance widths (1/1000 em) of Helvetica for 32..126; other bytes take 556.
const HELVETICA = [
  278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
  1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
  333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
];

type Face = "F1" | "F2" | "F3";
const FACES: Record<Face, string> = { F1: "Helvetica", F2: "Helvetica-Bold", F3: "Courier" };

function byteWidth(b: number, face: Face): number {
  if (face === "F3") return 600;
  const w = b >= 32 && b <= 126 ? HELVETICA[b - 32] : 556;
  // Bold is a little wider; measuring it so keeps wrapped lines inside.
  return face === "F2" ? w * 1.08 : w;
}

export function textWidth(text: string, size: number, face: Face = "F1"): number {
  let w = 0;
  for (const b of winAnsi(text)) w += byteWidth(b, face);
  return (w * size) / 1000;
}

/** Lines of at most `width` points: at spaces where it can, else inside a word. */
export function wrapText(text: string, width: number, size: number, face: Face = "F1"): string[] {
  const out: string[] = [];
  for (const para of text.split(/\r\n|[\r\n]/)) {
    let line = "";
    for (const word of para.split(/(?<= )/)) {
      if (textWidth(line + word, size, face) <= width || (line === "" && textWidth(word, size, face) <= width)) {
        line += word;
        continue;
      }
      if (line !== "") out.push(line.trimEnd());
      line = "";
      let rest = word;
      while (textWidth(rest, size, face) > width) {
        const chars = [...rest];
        let n = 1;
        while (n < chars.length && textWidth(chars.slice(0, n + 1).join(""), size, face) <= width) n++;
        out.push(chars.slice(0, n).join(""));
        rest = chars.slice(n).join("");
      }
      line = rest;
    }
    out.push(line.trimEnd());
  }
  return out;
}

const PAGE_W = 595.28;
const PAGE_H = 841.89;
const MARGIN = 40;
const USABLE = PAGE_W - 2 * MARGIN;
const LEAD = 1.25;
const PAD = 3;

const rgb = (hex: string) => [1, 3, 5].map((i) => (parseInt(hex.slice(i, i + 2), 16) / 255).toFixed(3)).join(" ");
const pdfString = (text: string) => "(" + winAnsi(text).map((b) => (b === 0x5c || b === 0x28 || b === 0x29 ? "\\" + String.fromCharCode(b) : String.fromCharCode(b))).join("") + ")";
const n2 = (v: number) => v.toFixed(2);

interface Cell {
  text: string;
  width: number;
  face?: Face;
  size?: number;
  colour?: string;
  fill?: string;
  right?: boolean;
  /** A share bar of this percentage instead of text. */
  bar?: number;
}

/** Pages of drawing operators, laid out top-down with a cursor. */
class Layout {
  pages: string[] = [];
  private ops = "";
  private y = 0;

  newPage(): void {
    if (this.ops || this.pages.length === 0) this.flush();
    this.y = PAGE_H - MARGIN;
  }
  private flush(): void {
    if (this.ops) this.pages.push(this.ops);
    this.ops = "";
  }
  finish(): string[] {
    this.flush();
    return this.pages;
  }
  /** Room for `h` points, else a new page; true when a page was started. */
  room(h: number): boolean {
    if (this.y - h >= MARGIN) return false;
    this.newPage();
    return true;
  }
  gap(h: number): void { this.y -= h; }

  private text(x: number, baseline: number, text: string, size: number, face: Face, colour: string): void {
    this.ops += `BT /${face} ${n2(size)} Tf ${rgb(colour)} rg ${n2(x)} ${n2(baseline)} Td ${pdfString(text)} Tj ET\n`;
  }
  rect(x: number, top: number, w: number, h: number, fill?: string, stroke?: string): void {
    if (fill) this.ops += `${rgb(fill)} rg ${n2(x)} ${n2(top - h)} ${n2(w)} ${n2(h)} re f\n`;
    if (stroke) this.ops += `0.5 w ${rgb(stroke)} RG ${n2(x)} ${n2(top - h)} ${n2(w)} ${n2(h)} re S\n`;
  }
  line(x1: number, y1: number, x2: number, y2: number, colour: string, width = 0.5): void {
    this.ops += `${n2(width)} w ${rgb(colour)} RG ${n2(x1)} ${n2(y1)} m ${n2(x2)} ${n2(y2)} l S\n`;
  }

  /** A wrapped paragraph across the usable width, breaking pages between lines. */
  para(text: string, size = 9, face: Face = "F1", colour = COLOURS.text, keepWithNext = 0): void {
    const lines = wrapText(text, USABLE, size, face);
    const h = size * LEAD;
    this.room(Math.min(lines.length, 2) * h + keepWithNext);
    for (const l of lines) {
      this.room(h);
      this.text(MARGIN, this.y - size, l, size, face, colour);
      this.y -= h;
    }
  }

  heading(text: string): void {
    this.gap(8);
    this.para(text, 10.5, "F2", COLOURS.text, 40);
    this.line(MARGIN, this.y, MARGIN + USABLE, this.y, COLOURS.bar, 1.5);
    this.gap(5);
  }

  /**
   * One table row, every cell wrapped whole. A row that fits a page is kept
   * on one; a taller one continues on the next pages, the header repeated.
   */
  row(cells: Cell[], header?: Cell[]): void {
    const lines = cells.map((c) => (c.bar !== undefined ? [] : wrapText(c.text, c.width - 2 * PAD, c.size ?? 9, c.face ?? "F1")));
    const lead = Math.max(...cells.map((c) => c.size ?? 9)) * LEAD;
    const whole = Math.max(1, ...lines.map((l) => l.length));
    const full = PAGE_H - 2 * MARGIN - 2 * PAD - 4 * lead;
    if (this.room(whole * lead + 2 * PAD) && header) this.row(header);
    let from = 0;
    while (from < whole) {
      let take = Math.floor((this.y - MARGIN - 2 * PAD) / lead);
      if (take < 1 || (take < whole - from && whole * lead <= full)) {
        this.newPage();
        if (header) this.row(header);
        take = Math.floor((this.y - MARGIN - 2 * PAD) / lead);
      }
      take = Math.min(take, whole - from);
      this.draw(cells, lines.map((l) => l.slice(from, from + take)), take * lead + 2 * PAD, lead);
      from += take;
    }
  }
  private draw(cells: Cell[], lines: string[][], h: number, lead: number): void {
    let x = MARGIN;
    cells.forEach((c, i) => {
      this.rect(x, this.y, c.width, h, c.fill, COLOURS.line);
      const size = c.size ?? 9;
      if (c.bar !== undefined && c.bar > 0) this.rect(x + PAD, this.y - h / 2 + 3, ((c.width - 2 * PAD) * c.bar) / 100, 6, COLOURS.bar);
      lines[i].forEach((l, k) => {
        const tx = c.right ? x + c.width - PAD - textWidth(l, size, c.face) : x + PAD;
        this.text(tx, this.y - PAD - lead * (k + 1) + lead * 0.25, l, size, c.face ?? "F1", c.colour ?? COLOURS.text);
      });
      x += c.width;
    });
    this.y -= h;
  }

  histogram(h: HistogramView): void {
    const height = 120;
    this.room(height + 24);
    const top = this.y - 12;
    const bottom = top - height;
    const max = Math.max(1, ...h.bins.map((b) => b.count));
    this.text(MARGIN, top + 2, countText(max), 7.5, "F1", COLOURS.muted);
    for (const q of [0.25, 0.5, 0.75, 1]) this.line(MARGIN, bottom + height * q, MARGIN + USABLE, bottom + height * q, COLOURS.line, 0.3);
    const slot = USABLE / Math.max(1, h.bins.length);
    const inset = Math.min(1.5, slot * 0.1);
    h.bins.forEach((b, i) => {
      if (!b.count) return;
      const bh = Math.max(1, (height * b.count) / max);
      this.rect(MARGIN + i * slot + inset, bottom + bh, Math.max(0.4, slot - 2 * inset), bh, COLOURS.bar);
    });
    const labels = axisLabels(h);
    labels.forEach((l, i) => {
      const w = textWidth(l, 7.5);
      const x = i === 0 ? MARGIN : i === labels.length - 1 ? MARGIN + USABLE - w : MARGIN + (USABLE - w) / 2;
      this.text(x, bottom - 10, l, 7.5, "F1", COLOURS.muted);
    });
    this.y = bottom - 16;
  }
}

function figures(out: Layout, sec: Section): void {
  const w = USABLE / 6;
  for (let i = 0; i < sec.figures.length; i += 3) {
    const part = sec.figures.slice(i, i + 3);
    const cells: Cell[] = [];
    for (let k = 0; k < 3; k++) {
      const f = part[k];
      cells.push({ text: f?.label ?? "", width: w, fill: COLOURS.band, colour: COLOURS.muted }, { text: f?.value ?? "", width: w });
    }
    out.row(cells);
  }
}

function counts(out: Layout, t: CountTable): void {
  const widths = [0.6, 0.15, 0.13, 0.12].map((f) => f * USABLE);
  const header: Cell[] = [t.caption, "Count", "%", ""].map((text, i) => ({ text, width: widths[i], face: "F2", fill: COLOURS.heading, right: i === 1 || i === 2 }));
  out.row(header);
  t.rows.forEach((r, i) => {
    const fill = i % 2 === 1 ? COLOURS.band : undefined;
    out.row([
      { text: r.whole === "" ? r.value : r.whole, width: widths[0], face: t.mono ? "F3" : "F1", fill },
      { text: countText(r.count), width: widths[1], right: true, fill },
      { text: percent(r.count, t.whole), width: widths[2], right: true, fill },
      { text: "", width: widths[3], bar: shareWidth(r.count, t.whole), fill },
    ], header);
  });
}

function column(out: Layout, profile: DataProfile, p: ColumnProfile, when: string): void {
  out.newPage();
  out.para(`Data profile: ${profile.title} · ${when}`, 7.5, "F1", COLOURS.muted);
  out.gap(3);
  out.para(`${p.name}  ${p.dataType || p.kind}`, 15, "F2");
  out.para(scopeLine(profile), 8.5, "F1", COLOURS.muted);
  if (p.partial) out.para(PARTIAL_NOTE, 8.5, "F1", COLOURS.muted);
  out.gap(4);
  const ts = tiles(p);
  const w = USABLE / ts.length;
  out.row(ts.map((t) => ({ text: `${t.value}\n${t.label.toUpperCase()}\n${t.note}`, width: w, fill: COLOURS.band })));
  for (const sec of sections(p)) {
    out.heading(sec.title);
    if (sec.intro) out.para(sec.intro);
    figures(out, sec);
    if (sec.note) { out.gap(3); out.para(sec.note); }
    if (sec.histogram) out.histogram(sec.histogram);
    if (sec.table) { out.gap(3); counts(out, sec.table); }
  }
}

function latin1(s: string): Uint8Array {
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i) & 0xff;
  return b;
}

/** A PDF 1.4 file of pages of operators over the three standard fonts. */
export function buildPdf(title: string, pages: string[]): Uint8Array {
  let body = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const offsets: number[] = [];
  const obj = (n: number, content: string) => {
    offsets[n] = body.length;
    body += `${n} 0 obj\n${content}\nendobj\n`;
  };
  const fontObj = (i: number) => 3 + i;
  const pageObj = (i: number) => 6 + i * 2;
  const infoObj = 6 + pages.length * 2;
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, `<< /Type /Pages /Kids [${pages.map((_, i) => `${pageObj(i)} 0 R`).join(" ")}] /Count ${pages.length} >>`);
  (Object.keys(FACES) as Face[]).forEach((f, i) => obj(fontObj(i), `<< /Type /Font /Subtype /Type1 /BaseFont /${FACES[f]} /Encoding /WinAnsiEncoding >>`));
  const fonts = (Object.keys(FACES) as Face[]).map((f, i) => `/${f} ${fontObj(i)} 0 R`).join(" ");
  pages.forEach((ops, i) => {
    const n = pageObj(i);
    obj(n, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PAGE_W} ${PAGE_H}] /Resources << /Font << ${fonts} >> >> /Contents ${n + 1} 0 R >>`);
    obj(n + 1, `<< /Length ${ops.length} >>\nstream\n${ops}\nendstream`);
  });
  obj(infoObj, `<< /Title (${pdfTitle(title)}) /Producer (Tazlo IDE) >>`);
  const xref = body.length;
  const total = infoObj + 1;
  body += `xref\n0 ${total}\n0000000000 65535 f \n`;
  for (let n = 1; n < total; n++) body += `${String(offsets[n]).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${total} /Root 1 0 R /Info ${infoObj} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return latin1(body);
}

/** The ticked columns, each from a new page. */
export function buildProfilePdf(profile: DataProfile, columns: ColumnProfile[], now = new Date()): Uint8Array {
  const when = reportTime(now);
  const out = new Layout();
  for (const c of columns) column(out, profile, c, when);
  return buildPdf(`Data profile: ${profile.title}`, out.finish());
}
