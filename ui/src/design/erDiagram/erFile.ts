// The saved diagram file and the GraphML export.
import type { DisplayMode, Relationship } from "../boxes";
import type { ColumnRecord } from "../catalogReaders";
import type { Change, Note } from "./changes";

export interface DiagramFile {
  format: "tazlo-er-diagram";
  version: 1;
  schema: string;
  mode: DisplayMode;
  tables: { name: string; x: number; y: number; width: number; height: number }[];
  notes: Note[];
  changes: Change[];
}

export function diagramText(file: Omit<DiagramFile, "format" | "version">): string {
  const ordered: DiagramFile = { format: "tazlo-er-diagram", version: 1, schema: file.schema, mode: file.mode, tables: file.tables, notes: file.notes, changes: file.changes };
  return JSON.stringify(ordered, null, 2);
}

/** The file's diagram, or the reason it is refused. */
export function parseDiagram(text: string, schemas: string[]): DiagramFile | string {
  // a file from disk: every field is checked before use
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  let v: any;
  try {
    v = JSON.parse(text);
  } catch {
    return "This is not a diagram of Tazlo IDE (it is not JSON).";
  }
  if (!v || typeof v !== "object" || v.format !== "tazlo-er-diagram" || !Array.isArray(v.tables) || typeof v.schema !== "string")
    return "This is not a diagram of Tazlo IDE.";
  if (v.version !== 1) return `This diagram was saved by a newer Tazlo IDE (version ${v.version}).`;
  const mode: DisplayMode = v.mode === "keys" || v.mode === "names" ? v.mode : "all";
  if (!schemas.includes(v.schema)) return `The schema ${v.schema} of this diagram is not in this database.`;
  const tables = (v.tables as Array<Record<string, unknown> | null>)
    .filter((t): t is Record<string, unknown> & { name: string } => !!t && typeof t.name === "string")
    .map((t) => ({ name: t.name, x: Number(t.x) || 0, y: Number(t.y) || 0, width: Number(t.width) || 0, height: Number(t.height) || 0 }));
  return {
    format: "tazlo-er-diagram", version: 1, schema: v.schema, mode, tables,
    notes: Array.isArray(v.notes) ? v.notes : [], changes: Array.isArray(v.changes) ? v.changes : [],
  };
}

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export interface GraphBox { name: string; x: number; y: number; width: number; height: number; columns: ColumnRecord[] }

export function graphml(schema: string, boxes: GraphBox[], rels: Relationship[]): string {
  const index = new Map(boxes.map((b, i) => [b.name, i]));
  const L: string[] = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<graphml xmlns="http://graphml.graphdrawing.org/xmlns" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:y="http://www.yworks.com/xml/graphml"',
    '  xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns http://www.yworks.com/xml/schema/graphml/1.1/ygraphml.xsd">',
    '  <key id="name" for="node" attr.name="table" attr.type="string"/>',
    '  <key id="columns" for="node" attr.name="columns" attr.type="string"/>',
    '  <key id="graphics" for="node" yfiles.type="nodegraphics"/>',
    '  <key id="fk" for="edge" attr.name="foreign_key" attr.type="string"/>',
    '  <key id="fkcolumns" for="edge" attr.name="columns" attr.type="string"/>',
    '  <key id="edgegraphics" for="edge" yfiles.type="edgegraphics"/>',
    `  <graph id="${esc(schema)}" edgedefault="directed">`,
  ];
  boxes.forEach((b, i) => {
    const lines = b.columns.map((c) => `${c.pk ? "PK " : c.fk ? "FK " : ""}${c.name} ${c.type}${c.nullable ? "" : " NOT NULL"}`);
    const label = esc([b.name, ...lines].join("\n"));
    L.push(
      `    <node id="n${i}"><data key="name">${esc(b.name)}</data><data key="columns">${esc(lines.join("\n"))}</data>` +
      `<data key="graphics"><y:ShapeNode><y:Geometry x="${Math.round(b.x)}" y="${Math.round(b.y)}" width="${Math.round(b.width)}" height="${Math.round(b.height)}"/>` +
      `<y:Fill color="#FFFFFF" transparent="false"/><y:BorderStyle color="#257DE0" type="line" width="1.0"/>` +
      `<y:NodeLabel alignment="left" autoSizePolicy="content" modelName="internal" modelPosition="tl">${label}</y:NodeLabel>` +
      `<y:Shape type="rectangle"/></y:ShapeNode></data></node>`,
    );
  });
  let e = 0;
  for (const r of rels) {
    const s = index.get(r.from);
    const t = index.get(r.to);
    if (s === undefined || t === undefined) continue;
    L.push(
      `    <edge id="e${e++}" source="n${s}" target="n${t}"><data key="fk">${esc(r.id)}</data>` +
      `<data key="fkcolumns">${esc(`${r.fromColumns.join(", ")} -> ${r.toColumns.join(", ")}`)}</data>` +
      `<data key="edgegraphics"><y:PolyLineEdge><y:LineStyle color="#5D6670" type="line" width="1.0"/><y:Arrows source="none" target="standard"/></y:PolyLineEdge></data></edge>`,
    );
  }
  L.push("  </graph>", "</graphml>");
  return L.join("\n") + "\n";
}
