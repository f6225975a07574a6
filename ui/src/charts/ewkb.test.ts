import { describe, expect, it } from "vitest";
import { looksLikeHexEwkb, parseHexEwkb, wkt } from "./ewkb";
import { geometryColumns, mapModel, mapStatus, projection } from "./mapData";

// Values made by hand with Python's struct module, byte by byte.
const HEX = {
  bePointSrid: "0020000001000010e6402acccccccccccd404a400000000000",
  ewkbZPoint: "0101000080000000000000f03f00000000000000400000000000000840",
  isoZPoint: "01e9030000000000000000144000000000000018400000000000001c40",
  isoZmPoint: "01b90b0000000000000000144000000000000018400000000000001c400000000000002040",
  multipolygonHole: "0106000020110f000002000000010300000002000000050000000000000000000000000000000000000000000000000024400000000000000000000000000000244000000000000024400000000000000000000000000000244000000000000000000000000000000000040000000000000000000040000000000000004000000000000010400000000000000040000000000000104000000000000010400000000000000040000000000000004001030000000100000004000000000000000000344000000000000034400000000000003e4000000000000034400000000000003e400000000000003e4000000000000034400000000000003440",
  collection: "0107000000020000000101000000000000000000f03f000000000000f03f01020000000200000000000000000000000000000000000000000000000000f03f000000000000f03f",
  circularString: "01080000000300000000000000000000000000000000000000000000000000f03f000000000000f03f00000000000000400000000000000000",
  hugeCount: "0102000000ffffffff00000000000000000000000000000000",
  cut: "01020000000300000000000000000000000000000000000000000000000000f03f000000000000f03f0000000000000040000000",
  deep: "010700000001000000".repeat(40) + "010100000000000000000000000000000000000000",
  emptyPoint: "0101000000000000000000f87f000000000000f87f",
  multipoint: "0104000000020000000101000000000000000000f03f0000000000000040010100000000000000000008400000000000001040",
  mls: "0105000000010000000102000000020000009a9999999999b93f9a9999999999c93f343333333333d33f50efe2d6e41a4b44",
};

describe("hex EWKB", () => {
  it.each([
    ["big-endian point with SRID", HEX.bePointSrid, "POINT(13.4 52.5)", 4326],
    ["EWKB point with Z", HEX.ewkbZPoint, "POINT(1 2)", null],
    ["ISO point with Z", HEX.isoZPoint, "POINT(5 6)", null],
    ["ISO point with Z and M", HEX.isoZmPoint, "POINT(5 6)", null],
    ["multipolygon with a hole", HEX.multipolygonHole, "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2)), ((20 20, 30 20, 30 30, 20 20)))", 3857],
    ["collection", HEX.collection, "GEOMETRYCOLLECTION(POINT(1 1), LINESTRING(0 0, 1 1))", null],
    ["empty point", HEX.emptyPoint, "POINT EMPTY", null],
    ["multipoint", HEX.multipoint, "MULTIPOINT((1 2), (3 4))", null],
    ["15 significant digits, shortest form", HEX.mls, "MULTILINESTRING((0.1 0.2, 0.3 1e+21))", null],
  ])("%s", (_, hex, text, srid) => {
    const r = parseHexEwkb(hex);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(wkt(r.geometry.shape)).toBe(text);
    expect(r.geometry.srid).toBe(srid);
  });

  it.each([
    ["a circular string", HEX.circularString, "Geometry type 8 is not drawn (curves, surfaces, TINs)."],
    ["a count larger than the value", HEX.hugeCount, "a count is larger than the value"],
    ["a cut value", HEX.cut, "a count is larger than the value"],
    ["deep nesting", HEX.deep, "the value is nested too deeply"],
  ])("%s is not drawn", (_, hex, error) => {
    const r = parseHexEwkb(hex);
    expect(r).toEqual({ ok: false, error });
  });

  it("recognises hex EWKB by its form", () => {
    for (const [text, ok] of [
      [HEX.ewkbZPoint, true], [HEX.ewkbZPoint.toUpperCase(), true], ["0101", false], ["02" + HEX.ewkbZPoint.slice(2), false],
      [HEX.ewkbZPoint + "0", false], ["hello world, this is text", false],
    ] as const) expect(looksLikeHexEwkb(text)).toBe(ok);
  });
});

describe("the map", () => {
  const rows = [
    ["a", HEX.bePointSrid], ["b", null], ["c", HEX.circularString], ["d", HEX.isoZPoint], ["e", "not a geometry"],
  ] as Array<Array<string | null>>;

  it("finds geometry columns by type or by their first value", () => {
    expect(geometryColumns(["name", "geom"], undefined, rows)).toEqual([1]);
    const meta = [{ name: "name", dataType: "text", baseType: "TEXT" }, { name: "g", dataType: "geography", baseType: "" }] as never;
    expect(geometryColumns(["name", "g"], meta, [["x", null]])).toEqual([1]);
    expect(geometryColumns(["name"], undefined, [["0101000000ffff"]])).toEqual([]);
  });

  it("draws what parses and counts the rest", () => {
    const m = mapModel(rows, 1);
    expect(m.shapes.map((s) => s.row)).toEqual([0, 3]);
    expect(m.notDrawn).toBe(2);
    expect(m.srid).toBe(4326);
    expect(m.errors).toEqual(["Geometry type 8 is not drawn (curves, surfaces, TINs)."]);
    expect(mapStatus(m)).toBe("2 shapes · SRID 4326 · 2 values not drawn · drawn on their coordinates, no map underneath");
  });

  it("counts empty geometries apart from the shapes", () => {
    const empty = "0101000000000000000000F87F000000000000F87F";
    const m = mapModel([[empty], [HEX.isoZPoint], [empty]], 0);
    expect(m.shapes.map((s) => s.row)).toEqual([1]);
    expect(mapStatus(m)).toBe("1 shape · 2 empty · drawn on their coordinates, no map underneath");
  });

  it("keeps at most 5,000 shapes", () => {
    const many = Array.from({ length: 5003 }, () => [HEX.isoZPoint]);
    const m = mapModel(many, 0);
    expect(m.shapes.length).toBe(5000);
    expect(mapStatus(m)).toBe("5,000 shapes · the first 5,000 · drawn on their coordinates, no map underneath");
  });

  it("fits the shapes with equal scales, longitude scaled by the middle latitude", () => {
    const p = projection(mapModel([[HEX.bePointSrid]], 0));
    expect(p.geographic).toBe(true);
    const [x, y] = p.at([13.4, 52.5]);
    expect(x).toBeCloseTo(450, 5);
    expect(y).toBeCloseTo(280, 5);
    const square = projection(mapModel([[HEX.multipolygonHole]], 0));
    expect(square.geographic).toBe(false);
    const [x0, y0] = square.at([0, 0]);
    const [x1, y1] = square.at([30, 30]);
    expect(x1 - x0).toBeCloseTo(y0 - y1, 6);
    expect(y0 - y1).toBeCloseTo(560 - 72, 6);
  });
});
