// Box sizes and the automatic layout of the design tools' canvases.
import dagre from "@dagrejs/dagre";
import type { ColumnRecord, KeyRecord } from "./catalogReaders";

export type DisplayMode = "all" | "keys" | "names";

export const BOX = { width: 240, maxWidth: 420, maxHeight: 280, title: 30, row: 21, minWidth: 160, minHeight: 80 } as const;

export function shownColumns(columns: ColumnRecord[], mode: DisplayMode): ColumnRecord[] {
  if (mode === "names") return [];
  if (mode === "keys") return columns.filter((c) => c.pk || c.fk || c.unique);
  return columns;
}

export function boxSize(title: string, columns: ColumnRecord[], mode: DisplayMode): { width: number; height: number } {
  const shown = shownColumns(columns, mode);
  let text = title.length * 7.2 + 24;
  for (const c of shown) text = Math.max(text, (c.name.length + c.type.length + (c.nullable ? 0 : 3)) * 7.2 + 84);
  const width = Math.min(BOX.maxWidth, Math.max(BOX.width, Math.ceil(text)));
  const height = mode === "names" ? 32 : Math.min(BOX.maxHeight, BOX.title + Math.max(shown.length, 1) * BOX.row + 12);
  return { width, height };
}

export interface Relationship {
  id: string;
  from: string;
  fromColumns: string[];
  to: string;
  toColumns: string[];
}

/** The foreign keys within the schema between tables that are both on the diagram. */
export function relationships(keys: KeyRecord[], owner: string, tables: Set<string>): Relationship[] {
  return keys
    .filter((k) => k.type === "R" && k.refOwner === owner && tables.has(k.table) && tables.has(k.refTable))
    .map((k) => ({ id: k.name, from: k.table, fromColumns: k.columns, to: k.refTable, toColumns: k.refColumns }));
}

/** Top-left corners from a left-to-right layered layout: referenced tables left. */
export function layout(boxes: { name: string; width: number; height: number }[], rels: Relationship[]): Map<string, { x: number; y: number }> {
  const g = new dagre.graphlib.Graph({ multigraph: true });
  g.setGraph({ rankdir: "LR", nodesep: 40, ranksep: 90, marginx: 20, marginy: 20 });
  g.setDefaultEdgeLabel(() => ({}));
  for (const b of boxes) g.setNode(b.name, { width: b.width, height: b.height });
  for (const r of rels) {
    if (r.from === r.to || !g.hasNode(r.from) || !g.hasNode(r.to)) continue;
    g.setEdge(r.to, r.from, { label: "" }, r.id);
  }
  dagre.layout(g);
  const out = new Map<string, { x: number; y: number }>();
  for (const b of boxes) {
    const n = g.node(b.name);
    out.set(b.name, { x: Math.round(n.x - b.width / 2), y: Math.round(n.y - b.height / 2) });
  }
  return out;
}
