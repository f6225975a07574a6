import { describe, expect, it } from "vitest";
import { diagramText, graphml, parseDiagram } from "./erFile";

const good = { format: "tazlo-er-diagram", version: 1, schema: "s", mode: "keys", tables: [{ name: "a", x: 1, y: 2, width: 240, height: 63 }], notes: [], changes: [] };

describe("diagram files", () => {
  it.each([
    ["not JSON", "{", "This is not a diagram of Tazlo IDE (it is not JSON)."],
    ["another format", JSON.stringify({ ...good, format: "x" }), "This is not a diagram of Tazlo IDE."],
    ["tables not a list", JSON.stringify({ ...good, tables: {} }), "This is not a diagram of Tazlo IDE."],
    ["schema not text", JSON.stringify({ ...good, schema: 3 }), "This is not a diagram of Tazlo IDE."],
    ["newer", JSON.stringify({ ...good, version: 2 }), "This diagram was saved by a newer Tazlo IDE (version 2)."],
    ["schema elsewhere", JSON.stringify({ ...good, schema: "gone" }), "The schema gone of this diagram is not in this database."],
  ])("refuses %s", (_n, text, want) => expect(parseDiagram(text, ["s"])).toBe(want));

  it("writes the keys in order, reads back the same, defaults what is missing", () => {
    const text = diagramText({ schema: "s", mode: "keys", tables: good.tables, notes: [], changes: [{ kind: "dropTable", table: "a" }] });
    expect(Object.keys(JSON.parse(text))).toEqual(["format", "version", "schema", "mode", "tables", "notes", "changes"]);
    expect(text.endsWith("\n")).toBe(false);
    expect(text).toContain('\n  "format"');
    expect(parseDiagram(text, ["s"])).toMatchObject({ schema: "s", mode: "keys", tables: good.tables, changes: [{ kind: "dropTable", table: "a" }] });
    expect(parseDiagram(JSON.stringify({ ...good, mode: "odd", notes: 1, changes: null }), ["s"])).toMatchObject({ mode: "all", notes: [], changes: [] });
  });
});

describe("GraphML", () => {
  it("escapes text and writes no edge to a table off the diagram", () => {
    const text = graphml('s&"x"', [
      { name: "a<b>", x: 0.4, y: 1.6, width: 240, height: 63, columns: [{ name: "id", type: "int", nullable: false, pk: true, fk: false, unique: false }] },
      { name: "c", x: 300, y: 0, width: 240, height: 63, columns: [{ name: "a_id", type: "int", nullable: true, pk: false, fk: true, unique: false }] },
    ], [{ id: "c_a", from: "c", fromColumns: ["a_id"], to: "a<b>", toColumns: ["id"] }, { id: "c_far", from: "c", fromColumns: ["x"], to: "far", toColumns: ["id"] }]);
    expect(text).toContain('<graph id="s&amp;&quot;x&quot;" edgedefault="directed">');
    expect(text).toContain('<data key="name">a&lt;b&gt;</data><data key="columns">PK id int NOT NULL</data>');
    expect(text).toContain('<y:Geometry x="0" y="2" width="240" height="63"/>');
    expect(text).toContain('<edge id="e0" source="n1" target="n0"><data key="fk">c_a</data><data key="fkcolumns">a_id -&gt; id</data>');
    expect(text).not.toContain("c_far");
    expect(text.endsWith("</graphml>\n")).toBe(true);
  });
});
