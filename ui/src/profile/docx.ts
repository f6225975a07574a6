// The profile as a Word document: A4, the report's styles, a page per
// column, histograms as PNG pictures, packed by the ZIP writer.
import { zip } from "../exports/zip";
import type { ColumnProfile } from "./profileColumn";
import type { DataProfile } from "./jobs";
import { COLOURS, histogramSvg, reportTime, scopeLine } from "./report";
import { PARTIAL_NOTE, sections, tiles, type Section } from "./sections";
import { countText, percent } from "./texts";

export interface Picture {
  png: Uint8Array;
  width: number;
  height: number;
}

/** Turns a report SVG (640 × 190) into a PNG at twice the size. */
export type SvgToPng = (svg: string) => Promise<Picture>;

const hex = (c: string) => c.replace("#", "").toUpperCase();

// XML text: escaped, and characters XML 1.0 cannot hold dropped.
export function xmlText(text: string): string {
  return text
    .replace(/[^\u0009\u000A\u000D\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu, "")
    .replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);
}
const x = xmlText;

const USABLE = 9638;
const BORDER = `<w:tblBorders>${["top", "left", "bottom", "right", "insideH", "insideV"].map((s) => `<w:${s} w:val="single" w:sz="4" w:space="0" w:color="${hex(COLOURS.line)}"/>`).join("")}</w:tblBorders>`;
const CELL_MARGIN = `<w:tblCellMar><w:top w:w="80" w:type="dxa"/><w:left w:w="80" w:type="dxa"/><w:bottom w:w="80" w:type="dxa"/><w:right w:w="80" w:type="dxa"/></w:tblCellMar>`;

function run(text: string, props = ""): string {
  return `<w:r>${props ? `<w:rPr>${props}</w:rPr>` : ""}<w:t xml:space="preserve">${x(text)}</w:t></w:r>`;
}
function para(content: string, pPr = ""): string {
  return `<w:p>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ""}${content}</w:p>`;
}
const muted = `<w:color w:val="${hex(COLOURS.muted)}"/>`;
const size = (pt: number) => `<w:sz w:val="${pt * 2}"/><w:szCs w:val="${pt * 2}"/>`;

function cell(widthTwips: number, content: string, fill?: string): string {
  return `<w:tc><w:tcPr><w:tcW w:w="${Math.round(widthTwips)}" w:type="dxa"/>${fill ? `<w:shd w:val="clear" w:color="auto" w:fill="${hex(fill)}"/>` : ""}</w:tcPr>${content || "<w:p/>"}</w:tc>`;
}
function tableXml(widths: number[], rows: string[], headerRows = 0): string {
  const grid = `<w:tblGrid>${widths.map((w) => `<w:gridCol w:w="${Math.round(w)}"/>`).join("")}</w:tblGrid>`;
  const body = rows.map((r, i) => `<w:tr><w:trPr><w:cantSplit/>${i < headerRows ? "<w:tblHeader/>" : ""}</w:trPr>${r}</w:tr>`).join("");
  return `<w:tbl><w:tblPr><w:tblW w:w="${USABLE}" w:type="dxa"/><w:tblLayout w:type="fixed"/>${BORDER}${CELL_MARGIN}</w:tblPr>${grid}${body}</w:tbl>`;
}

function figuresXml(sec: Section): string {
  if (!sec.figures.length) return "";
  const w = USABLE / 6;
  const rows: string[] = [];
  for (let i = 0; i < sec.figures.length; i += 3) {
    const part = sec.figures.slice(i, i + 3);
    let r = "";
    for (let k = 0; k < 3; k++) {
      const f = part[k];
      r += cell(w, f ? para(run(f.label, muted)) : "", COLOURS.band) + cell(w, f ? para(run(f.value)) : "");
    }
    rows.push(r);
  }
  return tableXml(Array(6).fill(w), rows);
}

function countTableXml(sec: Section): string {
  const t = sec.table;
  if (!t) return "";
  const widths = [0.6, 0.15, 0.13, 0.12].map((f) => f * USABLE);
  const head = [t.caption, "Count", "%", "Share"].map((h, i) => cell(widths[i], para(run(h, "<w:b/>")), COLOURS.heading)).join("");
  const rows = t.rows.map((r, i) => {
    const band = i % 2 === 1 ? COLOURS.band : undefined;
    const share = t.whole && r.count ? "█".repeat(Math.max(1, Math.round((r.count / t.whole) * 10))) : "";
    return [
      cell(widths[0], para(run(r.value, t.mono ? `<w:rFonts w:ascii="DejaVu Sans Mono" w:hAnsi="DejaVu Sans Mono"/>` : "")), band),
      cell(widths[1], para(run(countText(r.count)), `<w:jc w:val="right"/>`), band),
      cell(widths[2], para(run(percent(r.count, t.whole)), `<w:jc w:val="right"/>`), band),
      cell(widths[3], para(run(share, `<w:color w:val="${hex(COLOURS.bar)}"/>`)), band),
    ].join("");
  });
  return tableXml(widths, [head, ...rows], 1);
}

function pictureXml(rel: string, id: number, pic: Picture): string {
  const cx = Math.round((USABLE / 1440) * 914400);
  const cy = Math.round((cx * pic.height) / pic.width);
  return `<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="${cx}" cy="${cy}"/><wp:docPr id="${id}" name="Histogram ${id}"/>`
    + `<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">`
    + `<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="${id}" name="histogram${id}.png"/><pic:cNvPicPr/></pic:nvPicPr>`
    + `<pic:blipFill><a:blip r:embed="${rel}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>`
    + `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>`
    + `</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`;
}

export interface DocxParts {
  body: string;
  pictures: Picture[];
}

async function columnXml(profile: DataProfile, p: ColumnProfile, first: boolean, when: string, toPng: SvgToPng, pictures: Picture[]): Promise<string> {
  let out = para(run(`Data profile: ${profile.title} · ${when}`, muted + size(8)), first ? "" : `<w:pageBreakBefore/>`);
  out += para(run(p.name) + run(`  ${p.dataType || p.kind}`, muted), `<w:pStyle w:val="Heading1"/>`);
  out += para(run(scopeLine(profile), size(9)));
  if (p.partial) out += para(run(PARTIAL_NOTE, size(9)));
  const ts = tiles(p);
  const w = USABLE / ts.length;
  out += tableXml(ts.map(() => w), [ts.map((t) => cell(w, para(run(t.value, "<w:b/>" + size(14))) + para(run(t.label.toUpperCase(), muted + size(8))) + para(run(t.note, size(8))), COLOURS.band)).join("")]);
  for (const sec of sections(p)) {
    out += para(run(sec.title), `<w:pStyle w:val="Heading2"/>`);
    if (sec.intro) out += para(run(sec.intro));
    out += figuresXml(sec);
    if (sec.note) out += para(run(sec.note));
    if (sec.histogram) {
      const pic = await toPng(histogramSvg(sec.histogram));
      pictures.push(pic);
      out += pictureXml(`rIdImg${pictures.length}`, pictures.length, pic);
    }
    out += countTableXml(sec);
  }
  return out;
}

const NS = `xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"`;

const STYLES = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Segoe UI" w:hAnsi="Segoe UI" w:cs="Segoe UI"/><w:color w:val="${hex(COLOURS.text)}"/><w:sz w:val="20"/><w:szCs w:val="20"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="80" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>`
  + `<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>`
  + `<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:pPr><w:keepNext/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>`
  + `<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:pPr><w:keepNext/><w:pBdr><w:bottom w:val="single" w:sz="8" w:space="1" w:color="${hex(COLOURS.bar)}"/></w:pBdr><w:spacing w:before="200" w:after="80"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:style>`
  + `</w:styles>`;

export function utcStamp(d: Date): string {
  return d.toISOString().replace(/\.\d{3}Z$/, "Z");
}

export async function buildDocx(profile: DataProfile, columns: ColumnProfile[], toPng: SvgToPng, now = new Date()): Promise<Uint8Array> {
  const when = reportTime(now);
  const pictures: Picture[] = [];
  let body = "";
  for (let i = 0; i < columns.length; i++) body += await columnXml(profile, columns[i], i === 0, when, toPng, pictures);
  const sect = `<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="567" w:footer="567" w:gutter="0"/></w:sectPr>`;
  const document = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document ${NS}><w:body>${body}${sect}</w:body></w:document>`;
  const enc = new TextEncoder();
  const title = x(`Data profile: ${profile.title}`);
  const entries = [
    { name: "[Content_Types].xml", data: enc.encode(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>`) },
    { name: "_rels/.rels", data: enc.encode(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/></Relationships>`) },
    { name: "docProps/core.xml", data: enc.encode(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>${title}</dc:title><dc:creator>Tazlo IDE</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">${utcStamp(now)}</dcterms:created></cp:coreProperties>`) },
    { name: "word/document.xml", data: enc.encode(document) },
    { name: "word/styles.xml", data: enc.encode(STYLES) },
    { name: "word/_rels/document.xml.rels", data: enc.encode(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>${pictures.map((_, i) => `<Relationship Id="rIdImg${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/histogram${i + 1}.png"/>`).join("")}</Relationships>`) },
    ...pictures.map((p, i) => ({ name: `word/media/histogram${i + 1}.png`, data: p.png })),
  ];
  return zip(entries);
}
