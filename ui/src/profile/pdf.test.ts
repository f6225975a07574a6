import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { profileColumn, type ColumnInput } from "./profileColumn";
import { buildProfilePdf, wrapText, textWidth } from "./pdf";

const col = (name: string, cells: Array<string | null>, kind: ColumnInput["kind"] = "text"): ColumnInput => ({ column: 0, name, dataType: kind === "number" ? "numeric" : "text", kind, cells });

// Text as a reader gets it back, with line breaks and runs of spaces folded away.
const flat = (s: string) => s.replace(/\s+/g, "");

function readBack(bytes: Uint8Array): { text: string; fonts: string; images: string; pages: number } {
  const dir = mkdtempSync(join(tmpdir(), "tazlo-profile-pdf-"));
  const file = join(dir, "profile.pdf");
  writeFileSync(file, bytes);
  const run = (cmd: string, args: string[]) => execFileSync(cmd, args, { encoding: "latin1" });
  return {
    text: execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }),
    fonts: run("pdffonts", [file]),
    images: run("pdfimages", ["-list", file]),
    pages: Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [file]))![1]),
  };
}

describe("the profile's PDF", () => {
  const long = Array.from({ length: 160 }, (_, i) => `word${i}`).join(" ") + " " + "x".repeat(4800);
  const odd = "a (b) \\c é – “q” 50%";
  const names = profileColumn(col("customer_name", [long, long, odd, odd, odd, "plain", null]));
  const amounts = profileColumn(col("amount", ["1234.5", "1234.5", "7", "-3", "12", null], "number"));
  const profile = { title: "public.orders", scope: "All 7 rows of public.orders.", incomplete: false, columns: [names, amounts] };
  const back = readBack(buildProfilePdf(profile, [names, amounts], new Date(2026, 0, 2, 3, 4)));

  it("is text in the standard fonts, with no page images", () => {
    expect(back.fonts).toMatch(/Helvetica\s/);
    expect(back.images.trim().split("\n").length).toBe(2); // the header lines only
    expect(back.text).toContain("Data profile: public.orders · 2026-01-02 03:04");
  });

  it("holds long values whole, wrapped, and escaped characters as they are", () => {
    // The value runs over a page break: its words are whole and every one of its 4,800 x's is there.
    expect(flat(back.text)).toContain(flat(long.replace(/ x+$/, "")));
    expect(flat(back.text).match(/x{20,}/g)!.join("").length).toBe(4800);
    expect(back.text).toContain(odd);
    expect(back.text).toContain("Frequency distribution (most frequent values)");
  });

  it("holds every column's figures, each column from a new page", () => {
    expect(back.pages).toBeGreaterThanOrEqual(2);
    const second = back.text.split("\f")[back.text.split("\f").findIndex((p) => /amount\s+numeric/.test(p))];
    expect(second).toBeDefined();
    for (const v of ["Minimum", "-3", "Maximum", "1,234.5", "Mode", "1234.5 (2×)"]) expect(second).toContain(v);
  });
});

describe("wrapping", () => {
  it.each([
    ["short text stays on one line", "a b c", 100, 1],
    ["breaks at spaces", "alpha beta gamma delta", 40, 4],
    ["a word longer than the line is cut inside", "y".repeat(200), 50, 0],
    ["line breaks are kept", "one\ntwo", 200, 2],
  ])("%s", (_, text, width, count) => {
    const lines = wrapText(text, width, 9);
    if (count) expect(lines.length).toBe(count);
    else expect(lines.length).toBeGreaterThan(1);
    for (const l of lines) expect(textWidth(l, 9)).toBeLessThanOrEqual(width);
    expect(lines.join("").replace(/\s/g, "")).toBe(text.replace(/\s/g, ""));
  });
});
