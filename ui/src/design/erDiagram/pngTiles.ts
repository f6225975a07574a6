// A PNG of any size from a painter that draws one tile at a time: a single
// canvas has a size limit the whole drawing can pass, so tiles go through a
// small canvas and their rows are compressed as they come.

export type PaintTile = (ctx: CanvasRenderingContext2D, left: number, top: number) => void;

const TILE = 2048;
const BAND_BYTES = 64 << 20;

let table: Uint32Array | null = null;
function crc32(parts: Uint8Array[]): number {
  if (!table) {
    table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (const p of parts) for (let i = 0; i < p.length; i++) c = table[(c ^ p[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array[] {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) head[4 + i] = type.charCodeAt(i);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([head.subarray(4), data]));
  return [head, data, tail];
}

/** PNG bytes (RGBA, no interlace) of a `width` × `height` picture painted tile by tile. */
export async function tiledPng(width: number, height: number, paint: PaintTile, tile = TILE,
  canvasOf: () => HTMLCanvasElement = () => document.createElement("canvas")): Promise<Uint8Array> {
  if (width < 1 || height < 1) throw new Error("empty picture");
  const canvas = canvasOf();
  canvas.width = Math.min(tile, width);
  // a band of rows is held whole before it is compressed: wide pictures take fewer rows at a time
  canvas.height = Math.min(tile, height, Math.max(16, Math.floor(BAND_BYTES / (width * 4))));
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no canvas");
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const read = new Response(stream.readable).arrayBuffer();
  const stride = width * 4 + 1;
  for (let top = 0; top < height; top += canvas.height) {
    const rows = Math.min(canvas.height, height - top);
    const band = new Uint8Array(rows * stride);
    for (let left = 0; left < width; left += canvas.width) {
      const cols = Math.min(canvas.width, width - left);
      paint(ctx, left, top);
      const px = ctx.getImageData(0, 0, cols, rows).data;
      for (let r = 0; r < rows; r++) band.set(px.subarray(r * cols * 4, (r + 1) * cols * 4), r * stride + 1 + left * 4);
    }
    await writer.write(band);
  }
  await writer.close();
  const idat = new Uint8Array(await read);
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunk("IHDR", ihdr), ...chunk("IDAT", idat), ...chunk("IEND", new Uint8Array())];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
