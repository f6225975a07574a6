// A minimal archive writer: stored entries, UTF-8 names, the time of writing.
import { crc32 } from "./crc32";

export interface ZipEntry {
  name: string;
  data: Uint8Array;
}

export class ZipLimitError extends Error {}

const MAX32 = 0xffffffff;

/** An archive's time and date fields (local time, two-second steps, from 1980). */
export function dosTime(at: Date): { time: number; date: number } {
  if (at.getFullYear() < 1980) return { time: 0, date: (1 << 5) | 1 };
  return {
    time: (at.getHours() << 11) | (at.getMinutes() << 5) | Math.floor(at.getSeconds() / 2),
    date: ((Math.min(at.getFullYear(), 2107) - 1980) << 9) | ((at.getMonth() + 1) << 5) | at.getDate(),
  };
}

/** The archive bytes of the entries, in order. Fails past 32-bit sizes or 65,535 entries. */
export function zip(entries: ZipEntry[], at: Date = new Date()): Uint8Array {
  const { time, date } = dosTime(at);
  if (entries.length > 0xffff) throw new ZipLimitError(`An archive holds at most 65,535 entries (${entries.length.toLocaleString("en-US")} asked).`);
  const enc = new TextEncoder();
  const names = entries.map((e) => enc.encode(e.name));
  const crcs = entries.map((e) => crc32(e.data));
  const offsets: number[] = [];
  let size = 0;
  entries.forEach((e, i) => {
    offsets.push(size);
    if (e.data.length > MAX32) throw new ZipLimitError(`An archive entry holds at most 4 GB (${e.name}).`);
    size += 30 + names[i].length + e.data.length;
  });
  const dirOffset = size;
  const dirSize = names.reduce((s, n) => s + 46 + n.length, 0);
  if (dirOffset > MAX32 || dirOffset + dirSize + 22 > MAX32) throw new ZipLimitError("An archive is at most 4 GB.");
  const out = new Uint8Array(dirOffset + dirSize + 22);
  const v = new DataView(out.buffer);
  let p = 0;
  const u16 = (x: number) => { v.setUint16(p, x, true); p += 2; };
  const u32 = (x: number) => { v.setUint32(p, x >>> 0, true); p += 4; };
  entries.forEach((e, i) => {
    u32(0x04034b50); u16(20); u16(0x0800); u16(0); u16(time); u16(date);
    u32(crcs[i]); u32(e.data.length); u32(e.data.length); u16(names[i].length); u16(0);
    out.set(names[i], p); p += names[i].length;
    out.set(e.data, p); p += e.data.length;
  });
  entries.forEach((e, i) => {
    u32(0x02014b50); u16(20); u16(20); u16(0x0800); u16(0); u16(time); u16(date);
    u32(crcs[i]); u32(e.data.length); u32(e.data.length); u16(names[i].length);
    u16(0); u16(0); u16(0); u16(0); u32(0); u32(offsets[i]);
    out.set(names[i], p); p += names[i].length;
  });
  u32(0x06054b50); u16(0); u16(0); u16(entries.length); u16(entries.length); u32(dirSize); u32(dirOffset); u16(0);
  return out;
}
