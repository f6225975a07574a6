// The geometry map's model: which columns hold geometries, the shapes of
// the rows shown, their projection onto the drawing and the status line.
import type { ColumnMeta } from "../grid/types";
import { coordsOf, looksLikeHexEwkb, parseHexEwkb, type Coord, type Shape } from "./ewkb";
import { niceTicks } from "./chartData";

export const MAX_SHAPES = 5000;
export const MAP_WIDTH = 900;
export const MAP_HEIGHT = 560;
export const MAP_MARGIN = 36;

export function geometryColumns(columns: string[], meta: ColumnMeta[] | undefined, rows: Array<Array<string | null>>): number[] {
  const out: number[] = [];
  columns.forEach((_, c) => {
    const base = meta?.[c]?.baseType?.toLowerCase() ?? "";
    const declared = meta?.[c]?.dataType?.toLowerCase() ?? "";
    if (base === "geometry" || base === "geography" || declared === "geometry" || declared === "geography") return void out.push(c);
    for (let r = 0; r < Math.min(20, rows.length); r++) {
      const v = rows[r][c];
      if (v === null || v === "") continue;
      if (looksLikeHexEwkb(v) && parseHexEwkb(v).ok) out.push(c);
      return;
    }
  });
  return out;
}

export interface MapShape {
  row: number;
  shape: Shape;
}

export interface MapModel {
  shapes: MapShape[];
  srid: number | null;
  notDrawn: number;
  /** Values that are geometries without a point (POINT EMPTY and the like). */
  empty: number;
  capped: boolean;
  errors: string[];
}

export function mapModel(rows: Array<Array<string | null>>, column: number): MapModel {
  const shapes: MapShape[] = [];
  let srid: number | null = null;
  let notDrawn = 0;
  let empty = 0;
  let capped = false;
  const errors = new Set<string>();
  for (let r = 0; r < rows.length; r++) {
    const v = rows[r][column];
    if (v === null || v === undefined) continue;
    if (shapes.length >= MAX_SHAPES) { capped = true; break; }
    const p = parseHexEwkb(v);
    if (!p.ok) {
      notDrawn++;
      if (p.error.startsWith("Geometry type")) errors.add(p.error);
      continue;
    }
    if (srid === null && p.geometry.srid !== null) srid = p.geometry.srid;
    // an empty geometry has nothing to draw: it is no shape
    if (!coordsOf(p.geometry.shape, []).length) { empty++; continue; }
    shapes.push({ row: r, shape: p.geometry.shape });
  }
  return { shapes, srid, notDrawn, empty, capped, errors: [...errors] };
}

export interface Projection {
  geographic: boolean;
  /** Model coordinates to drawing coordinates. */
  at(c: Coord): Coord;
  xTicks: number[];
  yTicks: number[];
  bounds: { minX: number; maxX: number; minY: number; maxY: number };
}

export function projection(m: MapModel): Projection {
  const all: Coord[] = [];
  for (const s of m.shapes) coordsOf(s.shape, all);
  const finite = all.filter((c) => Number.isFinite(c[0]) && Number.isFinite(c[1]));
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const [x, y] of finite) {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  if (!finite.length) { minX = 0; maxX = 1; minY = 0; maxY = 1; }
  const geographic = m.srid === 4326 || m.srid === 4269 || (m.srid === null && finite.length > 0 && minX >= -180 && maxX <= 180 && minY >= -90 && maxY <= 90);
  const kx = geographic ? Math.cos((((minY + maxY) / 2) * Math.PI) / 180) || 1 : 1;
  let x0 = minX * kx, x1 = maxX * kx, y0 = minY, y1 = maxY;
  if (x1 - x0 === 0) { x0 -= 1; x1 += 1; }
  if (y1 - y0 === 0) { y0 -= 1; y1 += 1; }
  const w = MAP_WIDTH - 2 * MAP_MARGIN;
  const h = MAP_HEIGHT - 2 * MAP_MARGIN;
  const scale = Math.min(w / (x1 - x0), h / (y1 - y0));
  const ox = MAP_MARGIN + (w - (x1 - x0) * scale) / 2;
  const oy = MAP_MARGIN + (h - (y1 - y0) * scale) / 2;
  return {
    geographic,
    at: ([x, y]) => [ox + (x * kx - x0) * scale, oy + (y1 - y) * scale],
    xTicks: niceTicks(x0 / kx, x1 / kx, 6),
    yTicks: niceTicks(y0, y1, 5),
    bounds: { minX: x0 / kx, maxX: x1 / kx, minY: y0, maxY: y1 },
  };
}

const s_ = (n: number) => (n === 1 ? "" : "s");

export function mapStatus(m: MapModel): string {
  let t = `${m.shapes.length.toLocaleString("en-US")} shape${s_(m.shapes.length)}`;
  if (m.srid !== null) t += ` · SRID ${m.srid}`;
  if (m.notDrawn) t += ` · ${m.notDrawn.toLocaleString("en-US")} value${s_(m.notDrawn)} not drawn`;
  if (m.empty) t += ` · ${m.empty.toLocaleString("en-US")} empty`;
  if (m.capped) t += " · the first 5,000";
  return t + " · drawn on their coordinates, no map underneath";
}

/** SVG path data of a shape's lines and rings (points are drawn apart). */
export function pathOf(s: Shape, at: (c: Coord) => Coord): string {
  const line = (cs: Coord[], close: boolean) => {
    if (!cs.length) return "";
    let d = "";
    cs.forEach((c, i) => {
      const [x, y] = at(c);
      d += `${i ? "L" : "M"}${x.toFixed(2)},${y.toFixed(2)}`;
    });
    return close ? d + "Z" : d;
  };
  switch (s.type) {
    case "LineString": return line(s.points, false);
    case "Polygon": return s.rings.map((r) => line(r, true)).join("");
    case "MultiLineString": return s.lines.map((l) => line(l, false)).join("");
    case "MultiPolygon": return s.polygons.map((p) => p.map((r) => line(r, true)).join("")).join("");
    case "GeometryCollection": return s.shapes.map((c) => pathOf(c, at)).join("");
    default: return "";
  }
}

export function pointsOf(s: Shape): Coord[] {
  switch (s.type) {
    case "Point": return s.point ? [s.point] : [];
    case "MultiPoint": return s.points.filter((p): p is Coord => !!p);
    case "GeometryCollection": return s.shapes.flatMap(pointsOf);
    default: return [];
  }
}

export function isAreal(s: Shape): boolean {
  return s.type === "Polygon" || s.type === "MultiPolygon" || (s.type === "GeometryCollection" && s.shapes.some(isAreal));
}
