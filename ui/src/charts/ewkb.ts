// Hex EWKB (and ISO WKB) geometries: read into shapes of x/y coordinates,
// written back as WKT. Counts come from the data, so each one is checked
// against the bytes left before anything is allocated.

export type Coord = [number, number];

export type Shape =
  | { type: "Point"; point: Coord | null }
  | { type: "LineString"; points: Coord[] }
  | { type: "Polygon"; rings: Coord[][] }
  | { type: "MultiPoint"; points: Array<Coord | null> }
  | { type: "MultiLineString"; lines: Coord[][] }
  | { type: "MultiPolygon"; polygons: Coord[][][] }
  | { type: "GeometryCollection"; shapes: Shape[] };

export interface Geometry {
  shape: Shape;
  srid: number | null;
}

export type ParseResult = { ok: true; geometry: Geometry } | { ok: false; error: string };

const HEX = /^0[01][0-9a-fA-F]*$/;
const MAX_DEPTH = 32;

export function looksLikeHexEwkb(text: string): boolean {
  return text.length >= 18 && text.length % 2 === 0 && HEX.test(text);
}

class Fail extends Error {}

class Reader {
  private pos = 0;
  private readonly view: DataView;
  constructor(private readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  left(): number {
    return this.bytes.length - this.pos;
  }
  need(n: number): void {
    if (n > this.left()) throw new Fail("the value is cut");
  }
  u8(): number {
    this.need(1);
    return this.bytes[this.pos++];
  }
  u32(le: boolean): number {
    this.need(4);
    const v = this.view.getUint32(this.pos, le);
    this.pos += 4;
    return v;
  }
  f64(le: boolean): number {
    this.need(8);
    const v = this.view.getFloat64(this.pos, le);
    this.pos += 8;
    return v;
  }
  skip(n: number): void {
    this.need(n);
    this.pos += n;
  }
}

function bytesOf(hex: string): Uint8Array {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}

interface Header {
  le: boolean;
  type: number;
  dims: number;
  srid: number | null;
}

function header(r: Reader): Header {
  const le = r.u8() === 1;
  const word = r.u32(le);
  let dims = 2 + (word & 0x80000000 ? 1 : 0) + (word & 0x40000000 ? 1 : 0);
  const srid = word & 0x20000000 ? r.u32(le) : null;
  let type = word & 0x0fffffff;
  if (type >= 1000) {
    const thousands = Math.floor(type / 1000) % 10;
    dims = thousands === 3 ? 4 : 3;
    type %= 1000;
  }
  return { le, type, dims, srid };
}

// Smallest sizes, so a count can be checked before it is trusted.
const HEADER_BYTES = 5;

function count(r: Reader, le: boolean, each: number): number {
  const n = r.u32(le);
  if (n * each > r.left()) throw new Fail("a count is larger than the value");
  return n;
}

function point(r: Reader, h: Header): Coord {
  const x = r.f64(h.le);
  const y = r.f64(h.le);
  r.skip((h.dims - 2) * 8);
  return [x, y];
}

function points(r: Reader, h: Header): Coord[] {
  const n = count(r, h.le, h.dims * 8);
  const out: Coord[] = [];
  for (let i = 0; i < n; i++) out.push(point(r, h));
  return out;
}

function rings(r: Reader, h: Header): Coord[][] {
  const n = count(r, h.le, 4);
  const out: Coord[][] = [];
  for (let i = 0; i < n; i++) out.push(points(r, h));
  return out;
}

let firstSrid: number | null = null;

function geometry(r: Reader, depth: number): Shape {
  if (depth > MAX_DEPTH) throw new Fail("the value is nested too deeply");
  const h = header(r);
  if (h.srid !== null && firstSrid === null) firstSrid = h.srid;
  const parts = (each: number) => count(r, h.le, each);
  switch (h.type) {
    case 1: {
      const p = point(r, h);
      return { type: "Point", point: Number.isNaN(p[0]) ? null : p };
    }
    case 2: return { type: "LineString", points: points(r, h) };
    case 3: return { type: "Polygon", rings: rings(r, h) };
    case 4: {
      const n = parts(HEADER_BYTES + 16);
      const out: Array<Coord | null> = [];
      for (let i = 0; i < n; i++) {
        const s = geometry(r, depth + 1);
        if (s.type !== "Point") throw new Fail("a multipoint holds another type");
        out.push(s.point);
      }
      return { type: "MultiPoint", points: out };
    }
    case 5: {
      const n = parts(HEADER_BYTES + 4);
      const out: Coord[][] = [];
      for (let i = 0; i < n; i++) {
        const s = geometry(r, depth + 1);
        if (s.type !== "LineString") throw new Fail("a multilinestring holds another type");
        out.push(s.points);
      }
      return { type: "MultiLineString", lines: out };
    }
    case 6: {
      const n = parts(HEADER_BYTES + 4);
      const out: Coord[][][] = [];
      for (let i = 0; i < n; i++) {
        const s = geometry(r, depth + 1);
        if (s.type !== "Polygon") throw new Fail("a multipolygon holds another type");
        out.push(s.rings);
      }
      return { type: "MultiPolygon", polygons: out };
    }
    case 7: {
      const n = parts(HEADER_BYTES);
      const out: Shape[] = [];
      for (let i = 0; i < n; i++) out.push(geometry(r, depth + 1));
      return { type: "GeometryCollection", shapes: out };
    }
    default:
      throw new Fail(`Geometry type ${h.type} is not drawn (curves, surfaces, TINs).`);
  }
}

export function parseHexEwkb(hex: string): ParseResult {
  if (!looksLikeHexEwkb(hex)) return { ok: false, error: "not hex EWKB" };
  firstSrid = null;
  try {
    const shape = geometry(new Reader(bytesOf(hex)), 0);
    return { ok: true, geometry: { shape, srid: firstSrid } };
  } catch (e) {
    return { ok: false, error: e instanceof Fail ? e.message : String(e) };
  }
}

// WKT: 15 significant digits in their shortest form.
function num(v: number): string {
  return String(Number(v.toPrecision(15)));
}
const xy = (c: Coord) => `${num(c[0])} ${num(c[1])}`;
const list = (cs: Coord[]) => `(${cs.map(xy).join(", ")})`;
const polygon = (rs: Coord[][]) => `(${rs.map(list).join(", ")})`;

export function wkt(s: Shape): string {
  switch (s.type) {
    case "Point": return s.point ? `POINT(${xy(s.point)})` : "POINT EMPTY";
    case "LineString": return `LINESTRING${list(s.points)}`;
    case "Polygon": return `POLYGON${polygon(s.rings)}`;
    case "MultiPoint": return `MULTIPOINT(${s.points.map((p) => (p ? `(${xy(p)})` : "EMPTY")).join(", ")})`;
    case "MultiLineString": return `MULTILINESTRING(${s.lines.map(list).join(", ")})`;
    case "MultiPolygon": return `MULTIPOLYGON(${s.polygons.map(polygon).join(", ")})`;
    case "GeometryCollection": return `GEOMETRYCOLLECTION(${s.shapes.map(wkt).join(", ")})`;
  }
}

/** Every coordinate of a shape (pushed one by one: shapes can be large). */
export function coordsOf(s: Shape, out: Coord[] = []): Coord[] {
  const add = (cs: Coord[]) => { for (const c of cs) out.push(c); };
  switch (s.type) {
    case "Point": if (s.point) out.push(s.point); break;
    case "LineString": add(s.points); break;
    case "Polygon": for (const r of s.rings) add(r); break;
    case "MultiPoint": for (const p of s.points) if (p) out.push(p); break;
    case "MultiLineString": for (const l of s.lines) add(l); break;
    case "MultiPolygon": for (const p of s.polygons) for (const r of p) add(r); break;
    case "GeometryCollection": for (const c of s.shapes) coordsOf(c, out); break;
  }
  return out;
}
