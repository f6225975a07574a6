import { describe, expect, it } from "vitest";
import type { ColumnRecord } from "../catalogReaders";
import { relationships } from "../boxes";
import type { KeyRecord } from "../catalogReaders";
import { fit, picture, pictureSvg, MARGIN, type PictureBox } from "./picture";

const measure = (text: string) => text.length * 7;
const col = (name: string, type = "integer", extra: Partial<ColumnRecord> = {}): ColumnRecord =>
  ({ name, type, nullable: true, pk: false, fk: false, unique: false, ...extra });
const fk = (name: string, table: string, column: string, refTable: string): KeyRecord =>
  ({ name, type: "R", table, columns: [column], refOwner: "s", refTable, refColumns: ["id"] } as KeyRecord);

const customers: PictureBox = { name: "customers", x: 100, y: 50, width: 240, height: 100, columns: [col("id", "integer", { pk: true }), col("name", "text")] };
const orders: PictureBox = { name: "orders", x: 500, y: 300, width: 240, height: 100,
  columns: [col("id", "integer", { pk: true }), col("customer_id", "integer", { fk: true })] };
const tree: PictureBox = { name: "tree", x: 900, y: 40, width: 240, height: 80, columns: [col("id"), col("parent_id")] };
const keys = [fk("orders_customer_id_fkey", "orders", "customer_id", "customers"), fk("tree_parent_id_fkey", "tree", "parent_id", "tree"),
  fk("orders_gone_fkey", "orders", "x", "not_on_diagram")];

function svgDoc(text: string) {
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  expect(doc.querySelector("parsererror")).toBeNull();
  return doc;
}

describe("ER diagram picture", () => {
  const boxes = [customers, orders, tree];
  const rels = relationships(keys, "s", new Set(boxes.map((b) => b.name)));
  const p = picture(boxes, [{ x: 60, y: 420, width: 180, height: 90, text: "read me" }], rels, "all", measure)!;

  it("frames every box and note with the margin around them", () => {
    expect([p.width, p.height]).toEqual([1140 - 60 + 2 * MARGIN, 510 - 40 + 2 * MARGIN]);
    expect(Math.min(...p.boxes.map((b) => b.x), ...p.notes.map((n) => n.x))).toBe(MARGIN);
  });

  it("is plain SVG with one line, arrow and label per relationship between boxes on it", () => {
    const doc = svgDoc(pictureSvg(p, "#ffffff"));
    expect(doc.querySelectorAll("foreignObject")).toHaveLength(0);
    expect(doc.querySelectorAll("g.lines path")).toHaveLength(2);
    expect(doc.querySelectorAll("g.arrows polygon")).toHaveLength(2);
    expect([...doc.querySelectorAll("g.labels text")].map((t) => t.textContent)).toEqual(["orders_customer_id_fkey", "tree_parent_id_fkey"]);
    expect([...doc.querySelectorAll("g.table")].map((g) => g.querySelector("text")!.textContent)).toEqual(["customers", "orders", "tree"]);
    expect(doc.querySelector("g.note tspan")!.textContent).toBe("read me");
  });

  it("joins a line at its column's row on the facing sides", () => {
    const line = p.lines[0];
    // orders (right) references customers (left): from orders' left edge at customer_id to customers' right edge at id
    const start = /^M\s*([\d.]+)[ ,]([\d.]+)/.exec(line.d)!.slice(1).map(Number);
    expect(start).toEqual([orders.x - 60 + MARGIN, orders.y - 40 + MARGIN + 30 + 21 + 10.5]);
    expect([line.tipX, line.tipY]).toEqual([customers.x + 240 - 60 + MARGIN, customers.y - 40 + MARGIN + 30 + 10.5]);
    // a self reference leaves and returns on the right
    expect(p.lines[1].tipX).toBe(tree.x + 240 - 60 + MARGIN);
  });

  it("draws only the rows the box has room for, and text the SVG cannot hold is escaped", () => {
    const many: PictureBox = { name: `a<b>&"c"\u0000`, x: 0, y: 0, width: 240, height: 280, columns: Array.from({ length: 300 }, (_, i) => col(`c${i}`)) };
    const q = picture([many], [], [], "all", measure)!;
    expect(q.boxes[0].rows).toHaveLength(Math.floor((280 - 32) / 21));
    const doc = svgDoc(pictureSvg(q, "#fff"));
    expect(doc.querySelector("g.table text")!.textContent).toBe(`a<b>&"c"`);
  });

  it.each([
    ["both fit", "id", "integer", "id", "integer"],
    ["a long type gives way to the name", "customer_reference", "character varying(200) NN", "customer_reference", "charact…"],
    ["a name longer than the box is cut, and its type goes", "x".repeat(40), "text", "x".repeat(26) + "…", ""],
  ])("row text: %s", (_n, name, type, wantName, wantType) => {
    const box: PictureBox = { name: "t", x: 0, y: 0, width: 240, height: 80, columns: [col(name, type.replace(" NN", ""), { nullable: !type.endsWith(" NN") })] };
    const row = picture([box], [], [], "all", measure)!.boxes[0].rows[0];
    expect([row.name, row.type]).toEqual([wantName, wantType]);
  });

  it("a column of both keys moves its name past the marks", () => {
    const box: PictureBox = { name: "t", x: 0, y: 0, width: 240, height: 100, columns: [col("a", "int", { pk: true, fk: true }), col("b", "int", { pk: true })] };
    const [both, one] = picture([box], [], [], "all", measure)!.boxes[0].rows;
    expect([both.marks, both.nameX - MARGIN, one.marks, one.nameX - MARGIN]).toEqual(["PK FK", 8 + 5 * 7 + 6, "PK", 8 + 30]);
  });

  it("fit keeps text that fits and cuts with an ellipsis", () => {
    expect(fit("abc", 21, "", measure)).toBe("abc");
    expect(fit("abcdef", 28, "", measure)).toBe("abc…");
    expect(fit("abcdef", 5, "", measure)).toBe("");
  });
});
