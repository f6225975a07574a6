// The exported picture of an ER diagram, drawn from the layout (boxes, shown
// rows, lines) rather than copied from the page: the same model becomes plain
// SVG elements or canvas strokes, so size and selection do not matter.
import { getSmoothStepPath, Position } from "@xyflow/react";
import { BOX, shownColumns, type DisplayMode, type Relationship } from "../boxes";
import type { ColumnRecord } from "../catalogReaders";
import { handleTop } from "../rowHandles";

export const MARGIN = 40;

export interface PictureBox {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  columns: ColumnRecord[];
  isNew?: boolean;
}

export interface PictureNote { x: number; y: number; width: number; height: number; text: string }

interface Row { y: number; marks: string; nameX: number; name: string; type: string; state?: string }
interface DrawnBox { x: number; y: number; width: number; height: number; title: string; rows: Row[]; empty: string }
interface Line { id: string; d: string; labelX: number; labelY: number; tipX: number; tipY: number; dir: 1 | -1 }

export interface Picture {
  width: number;
  height: number;
  boxes: DrawnBox[];
  notes: PictureNote[];
  lines: Line[];
}

/** Text width in pixels for a CSS font; the page measures with a canvas. */
export type Measure = (text: string, font: string) => number;

export const FONT = { title: "600 12px sans-serif", row: "12px sans-serif", type: "11px monospace", mark: "10px sans-serif", label: "11px sans-serif" };
const COLOURS = { box: "#ffffff", border: "#257de0", title: "#e8f0fc", rowLine: "#f0f2f5", text: "#1f2328", muted: "#656d76",
  mark: "#9a6700", line: "#8c959f", new: "#dafbe1", changed: "#fff8c5", note: "#fff8c5", noteBorder: "#d4a72c" };

/** The longest start of `text` that fits `room` pixels, with an ellipsis when cut. */
export function fit(text: string, room: number, font: string, measure: Measure): string {
  if (measure(text, font) <= room) return text;
  let lo = 0, hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (measure(text.slice(0, mid) + "…", font) <= room) lo = mid;
    else hi = mid - 1;
  }
  return lo ? text.slice(0, lo) + "…" : "";
}

function wrap(text: string, room: number, font: string, measure: Measure): string[] {
  const out: string[] = [];
  for (const para of text.split("\n")) {
    let line = "";
    for (const word of para.split(/(\s+)/)) {
      if (line && measure(line + word, font) > room) {
        out.push(line.trimEnd());
        line = word.trimStart();
      } else line += word;
    }
    out.push(line);
  }
  return out;
}

/** The picture of boxes, notes and the relationships between boxes, moved so the drawing starts `MARGIN` pixels in. */
export function picture(boxes: PictureBox[], notes: PictureNote[], rels: Relationship[], mode: DisplayMode, measure: Measure): Picture | null {
  if (!boxes.length) return null;
  const all = [...boxes, ...notes];
  const left = Math.min(...all.map((b) => b.x)), top = Math.min(...all.map((b) => b.y));
  const right = Math.max(...all.map((b) => b.x + b.width)), bottom = Math.max(...all.map((b) => b.y + b.height));
  const dx = MARGIN - left, dy = MARGIN - top;
  const byName = new Map(boxes.map((b) => [b.name, b]));
  // a column's row as the box shows it unscrolled; a column not shown joins at the title
  const handleY = (b: PictureBox, column: string | undefined) => {
    const shown = shownColumns(b.columns, mode);
    const i = column ? shown.findIndex((c) => c.name === column) : -1;
    return b.y + dy + (i < 0 ? BOX.title / 2 : handleTop(i, 0, b.height - BOX.title - 2));
  };
  const lines: Line[] = [];
  for (const r of rels) {
    const from = byName.get(r.from), to = byName.get(r.to);
    if (!from || !to) continue;
    const self = r.from === r.to;
    const leftward = !self && from.x > to.x;
    const sourceRight = self || !leftward, targetRight = self || leftward;
    const sx = from.x + dx + (sourceRight ? from.width : 0), sy = handleY(from, r.fromColumns[0]);
    const tx = to.x + dx + (targetRight ? to.width : 0), ty = handleY(to, r.toColumns[0]);
    const [d, labelX, labelY] = getSmoothStepPath({
      sourceX: sx, sourceY: sy, targetX: tx, targetY: ty,
      sourcePosition: sourceRight ? Position.Right : Position.Left, targetPosition: targetRight ? Position.Right : Position.Left,
    });
    lines.push({ id: r.id, d, labelX, labelY, tipX: tx, tipY: ty, dir: targetRight ? -1 : 1 });
  }
  const drawn: DrawnBox[] = boxes.map((b) => {
    const x = b.x + dx, y = b.y + dy;
    const inner = b.width - 16;
    const rows: Row[] = [];
    const shown = mode === "names" ? [] : shownColumns(b.columns, mode);
    const fits = Math.max(0, Math.floor((b.height - BOX.title - 2) / BOX.row));
    shown.slice(0, fits).forEach((c, i) => {
      const marks = [c.pk ? "PK" : "", c.fk ? "FK" : "", c.unique && !c.pk ? "U" : ""].filter(Boolean).join(" ");
      // the marks keep their column unless both keys need more; the name gets the room first, the type what is left
      const marksWidth = Math.max(30, measure(marks, FONT.mark) + 6);
      const nameRoom = inner - marksWidth;
      const name = fit(c.name, nameRoom, FONT.row, measure);
      const typeRoom = nameRoom - measure(name, FONT.row) - 8;
      rows.push({ y: y + BOX.title + i * BOX.row, marks, nameX: x + 8 + marksWidth, name,
        type: fit(`${c.type}${c.nullable ? "" : " NN"}`, typeRoom, FONT.type, measure), state: c.state });
    });
    return { x, y, width: b.width, height: b.height, title: fit(b.name, inner - (b.isNew ? 34 : 0), FONT.title, measure), rows,
      empty: mode !== "names" && !shown.length ? (mode === "keys" ? "No key columns" : "No columns") : "" };
  });
  return {
    width: Math.ceil(right - left + 2 * MARGIN), height: Math.ceil(bottom - top + 2 * MARGIN), boxes: drawn,
    notes: notes.map((n) => ({ ...n, x: n.x + dx, y: n.y + dy, text: wrap(n.text, n.width - 12, FONT.row, measure).join("\n") })),
    lines,
  };
}

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
  // characters XML 1.0 cannot hold
  .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g, "");

const fontAttrs = (font: string) => {
  const [, weight, size, family] = /^(?:(\d+) )?(\d+)px (.+)$/.exec(font)!;
  return `font-family="${family}" font-size="${size}"${weight ? ` font-weight="${weight}"` : ""}`;
};

const arrowPoints = (l: Line): [number, number][] =>
  [[l.tipX, l.tipY], [l.tipX - 9 * l.dir, l.tipY - 5], [l.tipX - 9 * l.dir, l.tipY + 5]];

/** The picture as an SVG document: one path per relationship line, no embedded HTML. */
export function pictureSvg(p: Picture, background: string): string {
  const c = COLOURS;
  const out: string[] = [
    `<?xml version="1.0" encoding="UTF-8"?>`,
    `<svg xmlns="http://www.w3.org/2000/svg" width="${p.width}" height="${p.height}" viewBox="0 0 ${p.width} ${p.height}">`,
    `<rect width="100%" height="100%" fill="${esc(background)}"/>`,
    `<g class="lines" fill="none" stroke="${c.line}" stroke-width="1">`,
    ...p.lines.map((l) => `<path d="${l.d}"><title>${esc(l.id)}</title></path>`),
    `</g>`,
    `<g class="arrows" fill="${c.line}" stroke="none">`,
    ...p.lines.map((l) => `<polygon points="${arrowPoints(l).map((q) => q.join(",")).join(" ")}"/>`),
    `</g>`,
    `<g class="labels" ${fontAttrs(FONT.label)} fill="${c.muted}" text-anchor="middle">`,
    ...p.lines.map((l) => `<text x="${l.labelX}" y="${l.labelY - 4}">${esc(l.id)}</text>`),
    `</g>`,
  ];
  for (const b of p.boxes) {
    out.push(`<g class="table">`,
      `<rect x="${b.x + 0.5}" y="${b.y + 0.5}" width="${b.width - 1}" height="${b.height - 1}" rx="4" fill="${c.box}" stroke="${c.border}"/>`,
      `<rect x="${b.x + 1}" y="${b.y + 1}" width="${b.width - 2}" height="${BOX.title - 2}" fill="${c.title}"/>`,
      `<line x1="${b.x + 1}" y1="${b.y + BOX.title - 0.5}" x2="${b.x + b.width - 1}" y2="${b.y + BOX.title - 0.5}" stroke="${c.border}"/>`,
      `<text x="${b.x + 8}" y="${b.y + BOX.title / 2 + 4}" ${fontAttrs(FONT.title)} fill="${c.text}">${esc(b.title)}</text>`);
    for (const r of b.rows) {
      if (r.state === "new" || r.state === "changed")
        out.push(`<rect x="${b.x + 1}" y="${r.y}" width="${b.width - 2}" height="${BOX.row - 1}" fill="${c[r.state]}"/>`);
      const mid = r.y + BOX.row / 2 + 4;
      out.push(`<line x1="${b.x + 1}" y1="${r.y + BOX.row - 0.5}" x2="${b.x + b.width - 1}" y2="${r.y + BOX.row - 0.5}" stroke="${c.rowLine}"/>`,
        r.marks ? `<text x="${b.x + 8}" y="${mid}" ${fontAttrs(FONT.mark)} fill="${c.mark}">${esc(r.marks)}</text>` : "",
        `<text x="${r.nameX}" y="${mid}" ${fontAttrs(FONT.row)} fill="${c.text}">${esc(r.name)}</text>`,
        r.type ? `<text x="${b.x + b.width - 8}" y="${mid}" ${fontAttrs(FONT.type)} fill="${c.muted}" text-anchor="end">${esc(r.type)}</text>` : "");
    }
    if (b.empty) out.push(`<text x="${b.x + 8}" y="${b.y + BOX.title + 15}" ${fontAttrs(FONT.row)} fill="${c.muted}">${esc(b.empty)}</text>`);
    out.push(`</g>`);
  }
  for (const n of p.notes) {
    out.push(`<g class="note"><rect x="${n.x + 0.5}" y="${n.y + 0.5}" width="${n.width - 1}" height="${n.height - 1}" rx="3" fill="${c.note}" stroke="${c.noteBorder}"/>`,
      `<text ${fontAttrs(FONT.row)} fill="${c.text}">`,
      ...n.text.split("\n").map((t, i) => `<tspan x="${n.x + 6}" y="${n.y + 18 + i * 16}">${esc(t)}</tspan>`), `</text></g>`);
  }
  out.push(`</svg>`, "");
  return out.filter(Boolean).join("\n");
}

/** Paints the part of the picture from (`left`, `top`) at `scale` onto a 2D context; the same drawing as the SVG. */
export function paintPicture(ctx: CanvasRenderingContext2D, p: Picture, background: string, left: number, top: number, scale: number) {
  const c = COLOURS;
  const line = (x1: number, y1: number, x2: number, y2: number, colour: string) => {
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
  };
  const text = (t: string, x: number, y: number, font: string, colour: string, align: CanvasTextAlign = "left") => {
    ctx.font = font;
    ctx.fillStyle = colour;
    ctx.textAlign = align;
    ctx.fillText(t, x, y);
  };
  const frame = (r: { x: number; y: number; width: number; height: number }, radius: number, fill: string, stroke: string) => {
    ctx.beginPath();
    ctx.roundRect(r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, radius);
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.strokeStyle = stroke;
    ctx.stroke();
  };
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(scale, 0, 0, scale, -left * scale, -top * scale);
  ctx.lineWidth = 1;
  for (const l of p.lines) {
    ctx.strokeStyle = c.line;
    ctx.stroke(new Path2D(l.d));
    const [a, b, d] = arrowPoints(l);
    ctx.fillStyle = c.line;
    ctx.beginPath();
    ctx.moveTo(...a);
    ctx.lineTo(...b);
    ctx.lineTo(...d);
    ctx.fill();
  }
  for (const l of p.lines) text(l.id, l.labelX, l.labelY - 4, FONT.label, c.muted, "center");
  for (const b of p.boxes) {
    frame(b, 4, c.box, c.border);
    ctx.fillStyle = c.title;
    ctx.fillRect(b.x + 1, b.y + 1, b.width - 2, BOX.title - 2);
    line(b.x + 1, b.y + BOX.title - 0.5, b.x + b.width - 1, b.y + BOX.title - 0.5, c.border);
    text(b.title, b.x + 8, b.y + BOX.title / 2 + 4, FONT.title, c.text);
    for (const r of b.rows) {
      if (r.state === "new" || r.state === "changed") {
        ctx.fillStyle = c[r.state];
        ctx.fillRect(b.x + 1, r.y, b.width - 2, BOX.row - 1);
      }
      line(b.x + 1, r.y + BOX.row - 0.5, b.x + b.width - 1, r.y + BOX.row - 0.5, c.rowLine);
      const mid = r.y + BOX.row / 2 + 4;
      if (r.marks) text(r.marks, b.x + 8, mid, FONT.mark, c.mark);
      text(r.name, r.nameX, mid, FONT.row, c.text);
      if (r.type) text(r.type, b.x + b.width - 8, mid, FONT.type, c.muted, "right");
    }
    if (b.empty) text(b.empty, b.x + 8, b.y + BOX.title + 15, FONT.row, c.muted);
  }
  for (const n of p.notes) {
    frame(n, 3, c.note, c.noteBorder);
    n.text.split("\n").forEach((t, i) => text(t, n.x + 6, n.y + 18 + i * 16, FONT.row, c.text));
  }
  ctx.restore();
}
