// One column's report page as HTML (Print and PDF) and the histogram
// picture of the reports. Every name and value is escaped: nothing from the
// data becomes markup.
import type { ColumnProfile } from "./profileColumn";
import type { DataProfile } from "./jobs";
import { axisLabels, binTip, PARTIAL_NOTE, sections, shareWidth, tiles, type HistogramView, type Section } from "./sections";
import { countText, percent } from "./texts";

export const COLOURS = { text: "#1f2328", muted: "#57606a", line: "#d0d7de", heading: "#eef1f5", band: "#f6f8fa", bar: "#2563eb" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}
const e = escapeHtml;

const pad = (n: number) => String(n).padStart(2, "0");
export function reportTime(d = new Date()): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function scopeLine(profile: DataProfile): string {
  return profile.scope + (profile.incomplete ? " The figures are of these rows only." : "");
}

/** The histogram of the reports: 640 × 190 on white. */
export function histogramSvg(h: HistogramView): string {
  const W = 640, top = 18, bottom = 168, left = 4, right = 636;
  const max = Math.max(1, ...h.bins.map((b) => b.count));
  const whole = h.bins.reduce((a, b) => a + b.count, 0);
  const n = h.bins.length;
  const slot = (right - left) / Math.max(1, n);
  const inset = Math.min(2, slot * 0.1);
  let s = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="190" viewBox="0 0 ${W} 190"><rect width="${W}" height="190" fill="#ffffff"/>`;
  for (const q of [0.25, 0.5, 0.75, 1]) {
    const y = bottom - (bottom - top) * q;
    s += `<line x1="${left}" x2="${right}" y1="${y}" y2="${y}" stroke="${COLOURS.line}" stroke-dasharray="3 3"/>`;
  }
  h.bins.forEach((b, i) => {
    if (!b.count) return;
    const hgt = Math.max(1.5, ((bottom - top) * b.count) / max);
    s += `<rect x="${(left + i * slot + inset).toFixed(2)}" y="${(bottom - hgt).toFixed(2)}" width="${Math.max(0.5, slot - 2 * inset).toFixed(2)}" height="${hgt.toFixed(2)}" fill="${COLOURS.bar}" fill-opacity="0.85"><title>${e(binTip(h, b, whole))}</title></rect>`;
  });
  const font = `font-family="Segoe UI, Arial, sans-serif" font-size="11pt" fill="${COLOURS.muted}"`;
  s += `<text x="${left}" y="13" ${font}>${e(countText(max))}</text>`;
  const labels = axisLabels(h);
  const anchors = labels.length === 3 ? ["start", "middle", "end"] : ["start", "end"];
  const xs = labels.length === 3 ? [left, (left + right) / 2, right] : [left, right];
  labels.forEach((l, i) => { s += `<text x="${xs[i]}" y="186" text-anchor="${anchors[i]}" ${font}>${e(l)}</text>`; });
  return s + "</svg>";
}

function figuresHtml(sec: Section): string {
  if (!sec.figures.length) return "";
  let rows = "";
  for (let i = 0; i < sec.figures.length; i += 3) {
    rows += "<tr>" + sec.figures.slice(i, i + 3).map((f) => `<th title="${e(f.tip ?? "")}">${e(f.label)}</th><td>${e(f.value)}</td>`).join("") + "</tr>";
  }
  return `<table class="figures">${rows}</table>`;
}

function tableHtml(sec: Section): string {
  const t = sec.table;
  if (!t) return "";
  const body = t.rows.map((r) =>
    `<tr class="block"><td class="${t.mono ? "mono" : ""}" title="${e(r.full)}">${e(r.value)}</td><td class="num">${e(countText(r.count))}</td><td class="num">${e(percent(r.count, t.whole))}</td><td><div class="share" style="width:${shareWidth(r.count, t.whole).toFixed(1)}%"></div></td></tr>`).join("");
  return `<table class="counts"><thead><tr><th>${e(t.caption)}</th><th>Count</th><th>%</th><th></th></tr></thead><tbody>${body}</tbody></table>`;
}

export function sectionHtml(sec: Section): string {
  return `<section class="block"><h2>${e(sec.title)}</h2>${sec.intro ? `<p class="intro">${e(sec.intro)}</p>` : ""}${figuresHtml(sec)}${sec.note ? `<p class="note">${e(sec.note)}</p>` : ""}${sec.histogram ? `<div class="hist">${histogramSvg(sec.histogram)}</div>` : ""}${tableHtml(sec)}</section>`;
}

export function pageHtml(profile: DataProfile, p: ColumnProfile, when: string): string {
  const tileHtml = tiles(p).map((t) => `<div class="tile"><div class="tile-value">${e(t.value)}</div><div class="tile-label">${e(t.label.toUpperCase())}</div><div class="tile-note">${e(t.note)}</div></div>`).join("");
  return `<div class="page"><div class="topline">${e(`Data profile: ${profile.title}`)} · ${e(when)}</div>`
    + `<h1>${e(p.name)}<span class="type">  ${e(p.dataType || p.kind)}</span></h1>`
    + `<p class="scope">${e(scopeLine(profile))}</p>`
    + (p.partial ? `<p class="scope">${e(PARTIAL_NOTE)}</p>` : "")
    + `<div class="tiles">${tileHtml}</div>`
    + sections(p).map(sectionHtml).join("")
    + "</div>";
}

const REPORT_RULES = `
* { box-sizing: border-box; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; color: ${COLOURS.text}; font: 10pt "Segoe UI", Arial, sans-serif; background: #fff; }
.page { break-after: page; page-break-after: always; }
.page:last-child { break-after: auto; page-break-after: auto; }
.topline { color: ${COLOURS.muted}; font-size: 8pt; }
h1 { font-size: 16pt; margin: 6px 0 2px; }
h1 .type { color: ${COLOURS.muted}; font-weight: normal; white-space: pre; }
.scope { font-size: 9pt; color: ${COLOURS.muted}; margin: 2px 0 8px; }
.tiles { display: flex; gap: 8px; margin-bottom: 8px; }
.tile { flex: 1; background: ${COLOURS.band}; border: 1px solid ${COLOURS.line}; padding: 6px 8px; }
.tile-value { font-weight: bold; font-size: 14pt; }
.tile-label { font-size: 8pt; color: ${COLOURS.muted}; }
.tile-note { font-size: 8pt; }
h2 { font-size: 11pt; margin: 12px 0 4px; padding-bottom: 2px; border-bottom: 2px solid ${COLOURS.bar}; break-after: avoid; }
.intro, .note { margin: 4px 0; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
td, th { border: 1px solid ${COLOURS.line}; padding: 3px 5px; text-align: left; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.figures th { background: ${COLOURS.band}; font-weight: normal; color: ${COLOURS.muted}; }
.counts thead th { background: ${COLOURS.heading}; }
.counts th:nth-child(1) { width: 60%; }
.counts th:nth-child(2) { width: 15%; }
.counts th:nth-child(3) { width: 13%; }
.counts th:nth-child(4) { width: 12%; }
.counts tbody tr:nth-child(even) td { background: ${COLOURS.band}; }
.counts tr { break-inside: avoid; }
.num { text-align: right; }
.mono { font-family: "DejaVu Sans Mono", monospace; }
.share { height: 8px; background: ${COLOURS.bar}; }
.hist svg { width: 100%; height: auto; }
`;

/** The report's style sheet; with a scope, every rule only inside it (the off-screen pages). */
export function reportCss(scope = ""): string {
  if (!scope) return "@page { size: A4; margin: 14mm 12mm; }\n" + REPORT_RULES;
  return REPORT_RULES.replace(/^([^{\n]+)\{/gm, (_, sel: string) =>
    sel.split(",").map((x) => x.trim()).map((x) => (x === "body" ? scope : `${scope} ${x}`)).join(", ") + " {");
}

/** The Print document: one page per ticked column. */
export function printDocument(profile: DataProfile, columns: ColumnProfile[], when = reportTime()): string {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${e(`Data profile: ${profile.title}`)}</title><style>${reportCss()}</style></head><body>${columns.map((c) => pageHtml(profile, c, when)).join("")}</body></html>`;
}
