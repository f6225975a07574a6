// A `.catch` that drops the failure says on its line why nothing is shown.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

// a handler that takes no argument, or one named to be ignored
const DROPPING = /\.catch\(\s*(?:\(\s*\)|\(\s*_\w*\s*\)|_\w*)\s*=>/;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

function unexplained(text: string): number[] {
  const lines = text.split("\n");
  return lines.flatMap((line, i) => {
    if (!DROPPING.test(line)) return [];
    const after = line.slice(line.search(DROPPING));
    const explained = after.includes("//") || /^\s*\/\//.test(lines[i - 1] ?? "");
    return explained ? [] : [i + 1];
  });
}

describe("dropped failures", () => {
  it("every handler that drops a failure says why", () => {
    const found = sourceFiles(__dirname).flatMap((f) =>
      unexplained(readFileSync(f, "utf8")).map((n) => `${relative(__dirname, f)}:${n}`));
    expect(found).toEqual([]);
  });

  it.each([
    ["p.catch(() => {});", [1]],
    ["p.catch((_e) => null);", [1]],
    ["p.catch(_ => 0);", [1]],
    ["p.catch(() => {}); // the session is gone already", []],
    ["// the session is gone already\np.catch(() => {});", []],
    ["p.catch(showError);", []],
    ["p.catch((e) => log(e));", []],
    ['s = "// not a comment".length; p.catch(() => {});', [1]],
  ])("%s", (text, lines) => {
    expect(unexplained(text)).toEqual(lines);
  });
});
