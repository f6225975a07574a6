// The areas of the interface import each other only downward, as the table
// in architecture/ui-layers.txt draws them.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = __dirname;
const TABLE = join(SRC, "..", "..", "architecture", "ui-layers.txt");

interface Table {
  floors: Map<string, number>;
  allowed: Map<string, Set<string>>;
  upward: Set<string>;
}

type Edges = Map<string, string[]>; // "from to" -> the file imports behind it

const key = (from: string, to: string) => `${from} ${to}`;

function parseTable(text: string): Table {
  const t: Table = { floors: new Map(), allowed: new Map(), upward: new Set() };
  for (const raw of text.split("\n")) {
    const line = raw.replace(/#.*/, "").trim();
    if (!line) continue;
    const [name, second, ...rest] = line.split(/\s+/);
    if (name === "upward") t.upward.add(key(second, rest[0]));
    else {
      t.floors.set(name, Number(second));
      t.allowed.set(name, new Set(rest));
    }
  }
  return t;
}

// Static imports, re-exports, side-effect imports and dynamic import() of
// the project's own files.
const IMPORT = /(?:^|[\s;}])(?:import|export)\s[^'"`;]*?from\s*["']([^"']+)["']|(?:^|[\s;}])import\s*["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/gm;

function importsOf(text: string): string[] {
  return [...text.matchAll(IMPORT)].map((m) => m[1] ?? m[2] ?? m[3]).filter((s) => s.startsWith("."));
}

function areaOf(path: string): string {
  const first = path.split("/")[0];
  if (path.includes("/")) return first;
  try {
    if (statSync(join(SRC, path)).isDirectory()) return first;
  } catch { /* a module path without its extension: a file of the root */ }
  return "main";
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

function scan(): { edges: Edges; areas: Set<string> } {
  const edges: Edges = new Map();
  const areas = new Set<string>();
  for (const file of sourceFiles(SRC)) {
    const rel = relative(SRC, file);
    const from = areaOf(rel);
    areas.add(from);
    for (const spec of importsOf(readFileSync(file, "utf8"))) {
      const target = relative(SRC, normalize(join(dirname(file), spec)));
      const to = areaOf(target);
      if (to === from) continue;
      const k = key(from, to);
      edges.set(k, [...(edges.get(k) ?? []), `${rel} -> ${target}`]);
    }
  }
  return { edges, areas };
}

/** Every way the code and the table disagree, in words. */
function problems(edges: Edges, areas: Set<string>, t: Table): string[] {
  const out: string[] = [];
  for (const a of [...areas].sort()) if (!t.floors.has(a)) out.push(`area ${a} has no line in the table`);
  for (const [a, targets] of t.allowed)
    for (const b of targets) {
      if (!t.floors.has(b)) out.push(`${a} may import ${b}, which has no line in the table`);
      else if (t.floors.get(b)! >= t.floors.get(a)!) out.push(`the table lets ${a} (floor ${t.floors.get(a)}) import ${b} (floor ${t.floors.get(b)})`);
    }
  for (const [k, files] of [...edges].sort()) {
    const [a, b] = k.split(" ");
    if (t.allowed.get(a)?.has(b)) continue;
    if (t.upward.has(k)) continue;
    out.push(`${a} imports ${b}, which the table does not allow: ${files.slice(0, 3).join(", ")}`);
  }
  for (const k of [...t.upward].sort()) {
    const [a, b] = k.split(" ");
    if (!edges.has(k)) out.push(`${a} no longer imports ${b}: take the upward line out of the table`);
    else if ((t.floors.get(b) ?? Infinity) < (t.floors.get(a) ?? -Infinity)) out.push(`${a} -> ${b} points down: list it as allowed, not upward`);
  }
  return out;
}

/** The cycles among areas when the listed upward imports are left out. */
function cycles(edges: Edges, upward: Set<string>): string[][] {
  const next = new Map<string, string[]>();
  for (const k of edges.keys()) {
    if (upward.has(k)) continue;
    const [a, b] = k.split(" ");
    next.set(a, [...(next.get(a) ?? []), b]);
  }
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (a: string) => {
    state.set(a, "open");
    path.push(a);
    for (const b of next.get(a) ?? []) {
      if (state.get(b) === "open") found.push([...path.slice(path.indexOf(b)), b]);
      else if (!state.has(b)) visit(b);
    }
    path.pop();
    state.set(a, "done");
  };
  for (const a of [...next.keys()].sort()) if (!state.has(a)) visit(a);
  return found;
}

describe("interface layering", () => {
  const table = parseTable(readFileSync(TABLE, "utf8"));
  const { edges, areas } = scan();

  it("every import between areas goes down the table's floors", () => {
    expect(problems(edges, areas, table)).toEqual([]);
  });

  it("the areas have no cycle once the listed upward imports are left out", () => {
    expect(cycles(edges, table.upward).map((c) => c.join(" -> "))).toEqual([]);
  });

  it("the scanner sees imports of every form", () => {
    const text = [
      'import { a } from "../a/x";',
      'import type { B } from "../b/y";',
      'import {\n  c,\n  d,\n} from "../c/z";',
      'export { e } from "../e/w";',
      'export * from "../f/v";',
      'import "../g/style";',
      'const h = await import("../h/lazy");',
      'import { react } from "react";',
      '// "../not/an/import"',
    ].join("\n");
    expect(importsOf(text)).toEqual(["../a/x", "../b/y", "../c/z", "../e/w", "../f/v", "../g/style", "../h/lazy"]);
    expect(edges.get(key("main", "worksheet"))).toContain("main.tsx -> worksheet/install");
  });

  it("fails when an allowed edge in use is taken out of the table", () => {
    const [k] = [...edges.keys()].filter((e) => !table.upward.has(e));
    const [a, b] = k.split(" ");
    const cut: Table = { ...table, allowed: new Map(table.allowed) };
    cut.allowed.set(a, new Set([...table.allowed.get(a)!].filter((x) => x !== b)));
    expect(problems(edges, areas, cut)).toEqual([expect.stringContaining(`${a} imports ${b}, which the table does not allow`)]);
  });

  it.each([
    ["an upward edge in the table", "lo 0  hi\nhi 1  lo\n", "the table lets lo (floor 0) import hi (floor 1)"],
    ["an area without a line", "hi 1  \n", "area lo has no line in the table"],
    ["an upward line no longer needed", "lo 0\nhi 1  lo\nupward lo hi\nupward hi x\n", "hi no longer imports x: take the upward line out of the table"],
  ])("reports %s", (_what, text, expected) => {
    const fixture: Edges = new Map([[key("hi", "lo"), ["hi/a.ts -> lo/b"]], [key("lo", "hi"), ["lo/b.ts -> hi/a"]]]);
    expect(problems(fixture, new Set(["hi", "lo"]), parseTable(text))).toContain(expected);
  });

  it("finds a cycle the table would let through", () => {
    const fixture: Edges = new Map([[key("a", "b"), []], [key("b", "c"), []], [key("c", "a"), []]]);
    expect(cycles(fixture, new Set()).map((c) => c.join(" -> "))).toEqual(["a -> b -> c -> a"]);
    expect(cycles(fixture, new Set([key("c", "a")]))).toEqual([]);
  });
});
