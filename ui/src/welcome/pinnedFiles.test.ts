import { describe, expect, it } from "vitest";
import { PinnedFiles } from "./pinnedFiles";

function store(initial: string | null, failSave = false) {
  const disk = { text: initial, saves: 0 };
  const logs: string[] = [];
  const pins = new PinnedFiles({
    load: async () => disk.text,
    save: async (c) => {
      if (failSave) throw new Error("disk full");
      disk.saves += 1;
      disk.text = c;
    },
    log: (t) => logs.push(t),
  });
  return { pins, disk, logs };
}

describe("pinned files", () => {
  it("a toggle pins a path first, a second one unpins it; each change is stored at once", async () => {
    const { pins, disk } = store(JSON.stringify({ files: ["/w/a.sql"] }));
    let told = 0;
    pins.subscribe(() => (told += 1));
    // the toggle loads the stored pins first and keeps them
    expect(await pins.toggle("/w/b.sql")).toBe(true);
    expect(pins.list()).toEqual(["/w/b.sql", "/w/a.sql"]);
    expect(JSON.parse(disk.text!)).toEqual({ files: ["/w/b.sql", "/w/a.sql"] });
    expect(await pins.toggle("/w//a.sql")).toBe(false);
    expect(pins.list()).toEqual(["/w/b.sql"]);
    expect(disk.saves).toBe(2);
    expect(told).toBeGreaterThanOrEqual(2);
  });

  it("paths that differ only in case are two files", async () => {
    const { pins } = store(null);
    await pins.toggle("/w/a.sql");
    await pins.toggle("/w/A.sql");
    expect(pins.list()).toEqual(["/w/A.sql", "/w/a.sql"]);
    expect(pins.has("/w/./a.sql")).toBe(true);
  });

  it.each([
    ["not JSON", "{oops", []],
    ["no list", JSON.stringify({ files: "x" }), []],
    ["other entries", JSON.stringify({ files: ["/w/a.sql", 7, null, "/w/a.sql"] }), ["/w/a.sql"]],
  ])("a stored document with %s", async (_, text, expected) => {
    const { pins, logs } = store(text);
    await pins.load();
    expect(pins.list()).toEqual(expected);
    expect(logs).toEqual(text === "{oops" ? ["[Tazlo IDE] Pinned files could not be read"] : []);
  });

  it("a failed store is logged and reported to the caller", async () => {
    const { pins, logs } = store(null, true);
    await expect(pins.toggle("/w/a.sql")).rejects.toThrow("disk full");
    expect(logs).toEqual(["[Tazlo IDE] Pinned files could not be saved"]);
  });
});
