// Dagre alone on schemas of N tables with about 1.5 foreign keys each (the
// same graphs the window benchmark draws); prints JSON and writes DOT files
// for Graphviz beside it.  Run through bench/design_bench.sh.
import { writeFileSync } from "node:fs";
import { boxSize, layout, type Relationship } from "../ui/src/design/boxes";
import type { ColumnRecord } from "../ui/src/design/catalogReaders";

/** Table i references about 1.5 earlier tables, chosen by a fixed rule. */
export function benchGraph(n: number): { names: string[]; rels: Relationship[] } {
  const names = Array.from({ length: n }, (_, i) => `t${String(i).padStart(4, "0")}`);
  const rels: Relationship[] = [];
  for (let i = 1; i < n; i++) {
    rels.push({ id: `f${i}a`, from: names[i], fromColumns: ["a_id"], to: names[Math.floor(i / 2)], toColumns: ["id"] });
    if (i % 2 === 0) rels.push({ id: `f${i}b`, from: names[i], fromColumns: ["b_id"], to: names[(i * 7) % i], toColumns: ["id"] });
  }
  return { names, rels };
}

const cols: ColumnRecord[] = ["id", "a_id", "b_id", "name", "created"].map((name) => ({ name, type: "integer", nullable: true, pk: name === "id", fk: name.endsWith("_id"), unique: false }));
const out: Record<string, unknown> = {};
const folder = process.argv[2] ?? "/tmp";
for (const n of [100, 500, 1000]) {
  const g = benchGraph(n);
  const boxes = g.names.map((name) => ({ name, ...boxSize(name, cols, "all") }));
  layout(boxes, g.rels); // warm
  const runs: number[] = [];
  for (let r = 0; r < 3; r++) {
    const t = performance.now();
    layout(boxes, g.rels);
    runs.push(performance.now() - t);
  }
  out[`dagre${n}Ms`] = +Math.min(...runs).toFixed(1);
  out[`fks${n}`] = g.rels.length;
  const dot = ["digraph g {", "  rankdir=LR; nodesep=0.55; ranksep=1.25;",
    ...boxes.map((b) => `  ${b.name} [shape=box, fixedsize=true, width=${(b.width / 72).toFixed(2)}, height=${(b.height / 72).toFixed(2)}];`),
    ...g.rels.filter((r) => r.from !== r.to).map((r) => `  ${r.to} -> ${r.from};`), "}"].join("\n");
  writeFileSync(`${folder}/erd-${n}.dot`, dot);
}
console.log(JSON.stringify(out));
