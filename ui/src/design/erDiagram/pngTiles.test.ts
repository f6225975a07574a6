import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { tiledPng } from "./pngTiles";

// A canvas whose pixels are a function of where the painter put the tile: (x, y) gives red x, green y.
function fakeCanvas() {
  let at = { left: 0, top: 0 };
  const canvas = { width: 0, height: 0 } as unknown as HTMLCanvasElement;
  const ctx = {
    canvas,
    moveTo(left: number, top: number) { at = { left, top }; },
    getImageData(_x: number, _y: number, w: number, h: number) {
      const data = new Uint8ClampedArray(w * h * 4);
      for (let r = 0; r < h; r++)
        for (let c = 0; c < w; c++) data.set([at.left + c, at.top + r, 7, 255], (r * w + c) * 4);
      return { data };
    },
  };
  (canvas as unknown as { getContext(): unknown }).getContext = () => ctx;
  return canvas;
}

function decode(png: Uint8Array) {
  const view = new DataView(png.buffer, png.byteOffset);
  expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8, width = 0, height = 0;
  const idat: Uint8Array[] = [];
  const types: string[] = [];
  while (at < png.length) {
    const len = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    types.push(type);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") [width, height] = [view.getUint32(at + 8), view.getUint32(at + 12)];
    if (type === "IDAT") idat.push(body);
    at += 12 + len;
  }
  return { width, height, types, raw: inflateSync(Buffer.concat(idat)) };
}

describe("tiled PNG", () => {
  it.each([
    ["one tile", 5, 4, 16],
    ["tiles across and down, the last ones partial", 7, 5, 3],
  ])("%s: every pixel comes from the tile that covers it", async (_n, width, height, tile) => {
    const png = await tiledPng(width, height, (ctx, left, top) => (ctx as unknown as { moveTo(l: number, t: number): void }).moveTo(left, top), tile, fakeCanvas);
    const d = decode(png);
    expect([d.width, d.height, d.types]).toEqual([width, height, ["IHDR", "IDAT", "IEND"]]);
    expect(d.raw.length).toBe(height * (width * 4 + 1));
    for (let y = 0; y < height; y++) {
      const row = d.raw.subarray(y * (width * 4 + 1));
      expect(row[0]).toBe(0);
      for (let x = 0; x < width; x++) expect([...row.subarray(1 + x * 4, 5 + x * 4)]).toEqual([x, y, 7, 255]);
    }
  });

  it("refuses an empty picture", async () => {
    await expect(tiledPng(0, 10, () => {}, 4, fakeCanvas)).rejects.toThrow("empty picture");
  });
});
