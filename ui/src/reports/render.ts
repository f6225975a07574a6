// The report as one HTML document: header and footer with placeholders,
// the grids as tables, folding of groups, and the preview limit. Every text
// from a file, the database or the user is escaped where it enters.
import DOMPurify from "dompurify";
import type { Cell, GridModel } from "./layout";
import type { ReportDefinition } from "./model";

export const PREVIEW_LIMIT = 2000;

export interface RunContext {
  ranAt: Date; user: string; database: string; rows: number;
  /** Shown values by parameter name, in the parameters' order. */
  params: { name: string; title: string; value: string }[];
  title: string;
}

export const escapeHtml = (s: string) =>
  s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");

export const accentOf = (style: { accent: string }) => (/^#[0-9a-f]{6}$/i.test(style.accent) ? style.accent : "#1f4e79");

export function tint(accent: string, t: number): string {
  const ch = [1, 3, 5].map((i) => Math.round(parseInt(accent.slice(i, i + 2), 16) * t + 255 * (1 - t)));
  return `#${ch.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

const two = (n: number) => String(n).padStart(2, "0");
const dateText = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
const timeText = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;

/** Replaces {date}, {user}, {param:NAME} …; unknown names stay as written. */
export function fillPlaceholders(text: string, ctx: RunContext): string {
  return text.replace(/\{([A-Za-z]+)(?::([^{}]*))?\}/g, (all, name: string, arg: string | undefined) => {
    const n = name.toLowerCase();
    if (n === "param") {
      if (arg === undefined) return all;
      return ctx.params.find((p) => p.name === arg.trim().toUpperCase())?.value ?? "";
    }
    if (arg !== undefined) return all;
    switch (n) {
      case "date": return dateText(ctx.ranAt);
      case "time": return timeText(ctx.ranAt);
      case "datetime": return `${dateText(ctx.ranAt)} ${timeText(ctx.ranAt)}`;
      case "user": return ctx.user;
      case "database": return ctx.database;
      case "title": return ctx.title;
      case "rows": return ctx.rows.toLocaleString("en-US");
    }
    return all;
  });
}

export function runLine(def: ReportDefinition, ctx: RunContext): string {
  const parts: string[] = [];
  if (def.header.showRunInfo) parts.push(`Run ${dateText(ctx.ranAt)} ${timeText(ctx.ranAt)}`);
  if (def.header.showParameters) {
    const shown = ctx.params.filter((p) => p.value !== "").map((p) => `${p.title}: ${p.value}`);
    if (shown.length) parts.push(shown.join("; "));
  }
  return parts.join(" · ");
}

export interface Section {
  /** Heading of a dataset (none for the main grid). */
  title?: string;
  pageBreakBefore?: boolean;
  grid: GridModel | null;
  /** Shown instead of the grid when there is none. */
  placeholder: string;
}

const HEAD_ROLES = new Set(["colHeader", "corner", "valueHeader", "rowHeader", "groupHeader", "subtotalLabel", "totalLabel"]);

function cellHtml(c: Cell, o?: unknown): string {
  const tag = HEAD_ROLES.has(c.role) ? "th" : "td";
  const cls = [c.role, c.level ? `level-${Math.min(c.level, 4)}` : ""].filter(Boolean).join(" ");
  let a = ` class="${cls}"`;
  if (c.colSpan && c.colSpan > 1) a += ` colspan="${c.colSpan}"`;
  if (c.rowSpan && c.rowSpan > 1) a += ` rowspan="${c.rowSpan}"`;
  if (c.align && c.align !== "start") a += ` style="text-align:${c.align === "end" ? "end" : "center"}"`;
  if (c.group && o) a += ` data-opens="${escapeHtml(c.group)}" title="Click to collapse or expand the group"`;
  return `<${tag}${a}>${c.group && o ? '<span class="fold">−</span> ' : ""}${escapeHtml(c.text)}</${tag}>`;
}

function gridHtml(g: GridModel, def: ReportDefinition, limit: number): string {
  const rows: string[] = [];
  let dataRow = 0;
  let topGroups = 0;
  const shown = Math.min(g.body.length, limit);
  for (let i = 0; i < shown; i++) {
    const cells = g.body[i];
    const o = g.outline?.[i];
    const isData = cells.some((c) => c && (c.role === "detail" || c.role === "value")) && !o?.summary;
    const classes: string[] = [];
    if (isData && def.style.zebra && dataRow++ % 2 === 1) classes.push("zebra");
    const top = cells[0]?.role === "groupHeader" && (cells[0].level ?? 0) === 0;
    if (top && topGroups++ > 0 && def.pageBreakPerGroup) classes.push("page-break");
    let a = classes.length ? ` class="${classes.join(" ")}"` : "";
    if (o) {
      if (o.group) a += ` data-group="${escapeHtml(o.group)}"`;
      if (o.parents.length) a += ` data-in="${escapeHtml(o.parents.join(" "))}"`;
      if (o.summary) a += ` data-summary="${escapeHtml(o.summary)}"`;
    }
    rows.push(`<tr${a}>${cells.map((c) => (c ? cellHtml(c, o) : "")).join("")}</tr>`);
  }
  let note = "";
  if (g.body.length > limit || g.bodyRowCount > shown) {
    note = `<p class="preview-note">The preview shows the first ${shown.toLocaleString("en-US")} of ${g.bodyRowCount.toLocaleString("en-US")} report rows. Print and exports include every row.</p>`;
  }
  const folds = g.outline ? '<div class="folds"><button type="button" data-fold="expand">Expand all</button> <button type="button" data-fold="collapse">Collapse all</button></div>' : "";
  const headRows = g.head.map((r) => `<tr>${r.map((c) => (c ? cellHtml(c) : "")).join("")}</tr>`).join("");
  return `${folds}<table class="grid"><thead>${headRows}</thead><tbody>${rows.join("")}</tbody></table>${note}`;
}

// A fixed script: it only reads the data-* marks the document carries. A
// merged cell whose first rows are folded away moves to the first row still
// shown and spans only the rows still shown.
const FOLD_SCRIPT = `<script>(function(){
var folded={},spans=[];
var bodies=document.querySelectorAll("table.grid tbody");
for(var t=0;t<bodies.length;t++){var rows=bodies[t].rows,taken=[];for(var i=0;i<rows.length;i++){var col=0,cells=rows[i].cells;for(var j=0;j<cells.length;j++){while(taken[i]&&taken[i][col])col++;var c=cells[j],rs=c.rowSpan||1,cs=c.colSpan||1;c._col=col;for(var a=0;a<rs;a++){taken[i+a]=taken[i+a]||[];for(var b=0;b<cs;b++)taken[i+a][col+b]=1;}if(rs>1)spans.push({cell:c,rows:Array.prototype.slice.call(rows,i,i+rs)});col+=cs;}}}
function apply(){var rows=document.querySelectorAll("tr");for(var i=0;i<rows.length;i++){var r=rows[i];var ins=(r.getAttribute("data-in")||"").split(" ").filter(Boolean);var hide=false;for(var k=0;k<ins.length;k++)if(folded[ins[k]])hide=true;var s=r.getAttribute("data-summary");if(s&&!folded[s])hide=true;r.style.display=hide?"none":"";}
var open=document.querySelectorAll("[data-opens]");for(var i=0;i<open.length;i++){var f=open[i].querySelector(".fold");if(f)f.textContent=folded[open[i].getAttribute("data-opens")]?"+":"\u2212";}
for(var i=0;i<spans.length;i++){var sp=spans[i],shown=sp.rows.filter(function(r){return r.style.display!=="none";});var home=shown.length?shown[0]:sp.rows[0];sp.cell.rowSpan=shown.length||sp.rows.length;if(sp.cell.parentNode!==home){var before=null;for(var k=0;k<home.cells.length;k++)if(home.cells[k]._col>sp.cell._col){before=home.cells[k];break;}home.insertBefore(sp.cell,before);}}}
document.addEventListener("click",function(e){var t=e.target.closest("[data-opens]");if(t){var g=t.getAttribute("data-opens");folded[g]=!folded[g];apply();return;}var b=e.target.closest("[data-fold]");if(b){var all=document.querySelectorAll("[data-opens]");for(var i=0;i<all.length;i++)folded[all[i].getAttribute("data-opens")]=b.getAttribute("data-fold")==="collapse";apply();}});
apply();
})();</script>`;

function styleSheet(def: ReportDefinition): string {
  const accent = accentOf(def.style);
  const size = Math.min(20, Math.max(8, Number(def.style.fontSize) || 12));
  const rtl = def.style.direction === "rtl";
  return `@page{size:A4 ${def.style.orientation === "landscape" ? "landscape" : "portrait"};margin:14mm 12mm 16mm 12mm;${def.footer.pageNumbers ? `@bottom-${rtl ? "left" : "right"}{content:"Page " counter(page) " of " counter(pages);font-size:9px;color:#888}` : ""}}
body{font-family:"DejaVu Sans",Cantarell,sans-serif;font-size:${size}px;margin:12px;color:#1d2430}
h1{color:${accent};font-size:1.6em;margin:0 0 4px}h2.subtitle{font-size:1.15em;color:#4a5563;margin:0 0 4px;font-weight:normal}
.header-text{white-space:pre-wrap;margin:4px 0}.run-line{color:#6b7480;margin:4px 0 10px}
h2.dataset{color:${accent};font-size:1.1em;margin:18px 0 6px}
table.grid{border-collapse:collapse;margin:4px 0 10px}
table.grid th,table.grid td{white-space:nowrap;padding:3px 8px;border:1px solid #d5dbe3;text-align:start}
th.colHeader,th.valueHeader{background:${accent};color:#fff}th.corner{background:${tint(accent, 0.85)};color:#fff}
th.rowHeader{background:${tint(accent, 0.08)}}
th.groupHeader{background:${tint(accent, 0.16)}}th.groupHeader.level-1{background:${tint(accent, 0.1)};padding-inline-start:20px}
th.groupHeader.level-2{background:${tint(accent, 0.06)};padding-inline-start:32px}th.groupHeader.level-3,th.groupHeader.level-4{background:${tint(accent, 0.04)};padding-inline-start:44px}
.subtotal,.subtotalLabel{background:${tint(accent, 0.1)};font-weight:bold}.total,.totalLabel{background:${tint(accent, 0.22)};font-weight:bold;border-top:2px solid ${accent}}
thead .subtotalLabel,thead .totalLabel{background:${tint(accent, 0.7)};color:#fff}
tr.zebra td.detail,tr.zebra td.value{background:#f5f7fa}
[data-opens]{cursor:pointer}.fold{display:inline-block;width:1em}.folds{margin:4px 0}
.placeholder{color:#6b7480;font-style:italic;margin:12px 0}.preview-note{color:#6b7480;font-size:0.9em}
.footer{margin-top:12px;color:#4a5563;white-space:pre-wrap}
@media print{.folds,.fold,.preview-note{display:none}tr.page-break,h2.page-break{break-before:page}}`;
}

/** The body of the document (header, sections, footer), without the fold script. */
export function reportBody(def: ReportDefinition, sections: Section[], ctx: RunContext, limit: number): string {
  const out: string[] = [];
  const title = fillPlaceholders(def.header.title, ctx);
  if (title.trim()) out.push(`<h1>${escapeHtml(title)}</h1>`);
  const sub = fillPlaceholders(def.header.subtitle, ctx);
  if (sub.trim()) out.push(`<h2 class="subtitle">${escapeHtml(sub)}</h2>`);
  const text = fillPlaceholders(def.header.text, ctx);
  if (text.trim()) out.push(`<div class="header-text">${escapeHtml(text)}</div>`);
  const line = runLine(def, ctx);
  if (line) out.push(`<p class="run-line">${escapeHtml(line)}</p>`);
  let rows = 0;
  let anyData = false;
  sections.forEach((s, i) => {
    if (i > 0) {
      const cls = s.pageBreakBefore ? "dataset page-break" : "dataset";
      if (s.title?.trim()) out.push(`<h2 class="${cls}">${escapeHtml(s.title)}</h2>`);
      else if (s.pageBreakBefore) out.push('<h2 class="dataset page-break"></h2>');
    }
    if (s.grid && !s.grid.problem) {
      out.push(gridHtml(s.grid, def, limit));
    } else out.push(`<p class="placeholder">${escapeHtml(s.grid?.problem ?? s.placeholder)}</p>`);
    if (s.grid) { rows += s.grid.rowCount; if (i === 0) anyData = true; }
  });
  const foot: string[] = [];
  const ft = fillPlaceholders(def.footer.text, ctx);
  if (ft.trim()) foot.push(escapeHtml(ft));
  if (def.footer.showRowCount && anyData) foot.push(`${rows.toLocaleString("en-US")} rows`);
  if (foot.length) out.push(`<div class="footer">${foot.join("<br>")}</div>`);
  return out.join("\n");
}

export interface DocumentOptions { limit?: number; script?: boolean; sanitize?: boolean }

export function reportDocument(def: ReportDefinition, sections: Section[], ctx: RunContext, o: DocumentOptions = {}): string {
  let body = reportBody(def, sections, ctx, o.limit ?? Infinity);
  // the preview's body passes the sanitiser before the one fixed script is added
  if (o.sanitize) body = DOMPurify.sanitize(body, { ADD_ATTR: ["data-opens", "data-in", "data-group", "data-summary", "data-fold"] }) as string;
  const folds = o.script !== false && sections.some((s) => s.grid?.outline);
  const title = escapeHtml(fillPlaceholders(def.header.title, ctx).trim() || "Report");
  return `<!DOCTYPE html>\n<html dir="${def.style.direction === "rtl" ? "rtl" : "ltr"}"><head><meta charset="utf-8"><title>${title}</title><style>${styleSheet(def)}</style></head>\n<body>\n${body}\n${folds ? FOLD_SCRIPT : ""}</body></html>\n`;
}
