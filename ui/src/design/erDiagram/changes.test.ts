import { describe, expect, it } from "vitest";
import { applyChanges, databaseTables, describeChange, foreignKeyName, generateScript, type Change, type DesignColumn } from "./changes";
import { tableChanges, tableProblem } from "./TableDialog";
import type { ColumnRecord } from "../catalogReaders";

const dc = (name: string, type = "integer", extra: Partial<DesignColumn> = {}): DesignColumn => ({ name, type, nullable: true, pk: false, defaultValue: "", ...extra });
const col = (name: string, type = "integer", extra: Partial<ColumnRecord> = {}): ColumnRecord => ({ name, type, nullable: true, pk: false, fk: false, unique: false, ...extra });

describe("script", () => {
  const cases: [string, Change[], string][] = [
    ["a created table holds its added column; the foreign key comes last", [
      { kind: "createTable", table: "t", columns: [dc("id", "bigint", { pk: true, nullable: false })] },
      { kind: "addColumn", table: "t", column: dc("c_id") },
      { kind: "addForeignKey", table: "t", name: "t_c_id_fkey", columns: ["c_id"], refTable: "c", refColumns: ["id"] },
    ], 'CREATE TABLE "s"."t" (\n  "id" bigint NOT NULL,\n  "c_id" integer,\n  PRIMARY KEY ("id")\n);\n\n' +
       'ALTER TABLE "s"."t" ADD CONSTRAINT "t_c_id_fkey" FOREIGN KEY ("c_id") REFERENCES "s"."c" ("id");'],
    ["dropping the created table leaves neither", [
      { kind: "createTable", table: "t", columns: [dc("id")] },
      { kind: "addForeignKey", table: "t", name: "f", columns: ["id"], refTable: "c", refColumns: ["id"] },
      { kind: "dropTable", table: "t" },
    ], ""],
    ["rename table before rename column, on the new name", [
      { kind: "renameTable", table: "a", to: "b" }, { kind: "renameColumn", table: "b", column: "x", to: "y" },
    ], 'ALTER TABLE "s"."a" RENAME TO "b";\n\nALTER TABLE "s"."b" RENAME COLUMN "x" TO "y";'],
    ["defaults, types, nullability and quotes", [
      { kind: "setDefault", table: "t", column: "a", defaultValue: "  " },
      { kind: "setDefault", table: "t", column: "a", defaultValue: " now() " },
      { kind: "alterType", table: "t", column: 'say "hi"', type: "text" },
      { kind: "setNullable", table: "t", column: "a", nullable: false },
      { kind: "setNullable", table: "t", column: "a", nullable: true },
      { kind: "addColumn", table: "t", column: dc("n", "int", { defaultValue: " 1 ", nullable: false }) },
      { kind: "dropColumn", table: "t", column: "old" },
      { kind: "dropForeignKey", table: "t", name: "t_fk" },
      { kind: "dropTable", table: "gone" },
    ], ['ALTER TABLE "s"."t" ALTER COLUMN "a" DROP DEFAULT;', 'ALTER TABLE "s"."t" ALTER COLUMN "a" SET DEFAULT now();',
       'ALTER TABLE "s"."t" ALTER COLUMN "say ""hi""" TYPE text USING "say ""hi"""::text;',
       'ALTER TABLE "s"."t" ALTER COLUMN "a" SET NOT NULL;', 'ALTER TABLE "s"."t" ALTER COLUMN "a" DROP NOT NULL;',
       'ALTER TABLE "s"."t" ADD COLUMN "n" int DEFAULT 1 NOT NULL;', 'ALTER TABLE "s"."t" DROP COLUMN "old";',
       'ALTER TABLE "s"."t" DROP CONSTRAINT "t_fk";', 'DROP TABLE "s"."gone";'].join("\n\n")],
    ["pending keys follow renames and go with dropped columns", [
      { kind: "addForeignKey", table: "a", name: "k1", columns: ["x"], refTable: "b", refColumns: ["id"] },
      { kind: "addForeignKey", table: "a", name: "k2", columns: ["z"], refTable: "b", refColumns: ["id"] },
      { kind: "renameTable", table: "b", to: "bb" }, { kind: "renameColumn", table: "a", column: "x", to: "xx" },
      { kind: "dropColumn", table: "a", column: "z" }, { kind: "dropForeignKey", table: "a", name: "none" },
    ], 'ALTER TABLE "s"."b" RENAME TO "bb";\n\nALTER TABLE "s"."a" RENAME COLUMN "x" TO "xx";\n\nALTER TABLE "s"."a" DROP COLUMN "z";\n\n' +
       'ALTER TABLE "s"."a" DROP CONSTRAINT "none";\n\nALTER TABLE "s"."a" ADD CONSTRAINT "k1" FOREIGN KEY ("xx") REFERENCES "s"."bb" ("id");'],
  ];
  it.each(cases)("%s", (_n, changes, want) => expect(generateScript("s", changes)).toBe(want));
});

describe("foreign key names", () => {
  const long = "t".repeat(40);
  it.each([
    ["short and free", "a", ["b"], [], "a_b_fkey"],
    ["cut to 63", long, ["c".repeat(30)], [], `${long}_${"c".repeat(30)}_fkey`.slice(0, 63)],
    ["taken: first 60 and a number", long, ["c".repeat(30)], [`${long}_${"c".repeat(30)}_fkey`.slice(0, 63), `${long}_${"c".repeat(30)}`.slice(0, 60) + "1"],
      `${long}_${"c".repeat(30)}`.slice(0, 60) + "2"],
  ])("%s", (_n, t, cols, taken, want) => {
    const name = foreignKeyName(t, cols, new Set(taken));
    expect(name).toBe(want);
    expect(name.length).toBeLessThanOrEqual(63);
  });
});

describe("the diagram follows the changes", () => {
  const model = {
    owner: "s", mode: "all" as const, design: true, changes: [],
    columns: { a: [col("id", "integer", { pk: true, nullable: false }), col("b_id")], b: [col("id", "integer", { pk: true })] },
    keys: { owner: "s", list: [{ name: "a_b", type: "R" as const, table: "a", columns: ["b_id"], refOwner: "s", refTable: "b", refColumns: ["id"] }] },
    nodes: [{ id: "a", type: "erTable" as const, position: { x: 0, y: 0 }, data: { name: "a", columns: [], mode: "all" as const, design: true, isNew: false } }],
  };
  it("renames follow into keys and boxes; new columns are marked", () => {
    const out = applyChanges(model, [{ kind: "renameTable", table: "b", to: "c" }, { kind: "renameColumn", table: "a", column: "b_id", to: "c_id" },
      { kind: "addColumn", table: "a", column: dc("n") }, { kind: "renameTable", table: "a", to: "aa" }], { x: 0, y: 0 });
    expect(out.keys!.list[0]).toMatchObject({ table: "aa", refTable: "c", columns: ["c_id"] });
    expect(out.columns!.aa.map((c) => [c.name, c.state])).toEqual([["id", undefined], ["c_id", "changed"], ["n", "new"]]);
    expect(out.nodes![0]).toMatchObject({ id: "aa", data: { name: "aa" } });
    expect(out.changes).toHaveLength(4);
  });
  it("a created table gets a selected box at the centre; dropping a column drops its keys", () => {
    const out = applyChanges(model, [{ kind: "createTable", table: "n", columns: [dc("id", "bigint", { pk: true })] }, { kind: "dropColumn", table: "b", column: "id" }], { x: 500, y: 300 });
    const box = out.nodes!.find((n) => n.id === "n")!;
    expect(box).toMatchObject({ selected: true, position: { x: 380, y: 269 }, data: { isNew: true } });
    expect(out.columns!.n[0]).toMatchObject({ nullable: false, pk: true, state: "new" });
    expect(out.keys!.list).toEqual([]);
  });
  it("database names are worked back through the changes", () => {
    expect(databaseTables(["x", "new", "b"], [{ kind: "renameTable", table: "a", to: "x" }, { kind: "createTable", table: "new", columns: [] }, { kind: "dropTable", table: "gone" }]))
      .toEqual(["a", "b", "gone"]);
  });
});

describe("table dialog", () => {
  it.each([
    [" ", [dc("id")], [], "Name the table."],
    ["a", [dc("id")], ["a"], "A table a is on the diagram already."],
    ["a", [], [], "A table needs a column."],
    ["a", [dc(" ")], [], "Name every column."],
    ["a", [dc("x"), dc("y"), dc(" x ")], [], "The column x is there twice."],
    ["a", [dc("x", " ")], [], "Give every column a type."],
    ["a", [dc("x")], ["b"], null],
  ])("%j %j", (name, cols, others, want) => expect(tableProblem(name, cols, others)).toBe(want));

  it("records renames, drops, adds and column changes in order", () => {
    const original = [col("a", "integer"), col("b", "text"), col("c", "text", { nullable: false })];
    const rows = [dc(" a2 ", "integer", { original: "a" }), dc("c", "varchar(9)", { original: "c", nullable: true, defaultValue: " 'x' " }), dc("d", " text ")];
    expect(tableChanges("t", original, " u ", rows).map(describeChange)).toEqual([
      "Rename table t to u", "Drop column u.b", "Rename column u.a to a2", "Change type of u.c to varchar(9)", "u.c: allow NULL", "u.c: default 'x'", "Add column u.d text",
    ]);
    expect(tableChanges("t", original, "t", original.map((c) => ({ ...dc(c.name, c.type, { nullable: c.nullable }), original: c.name })))).toEqual([]);
    expect(tableChanges(null, [], " n ", [dc("id", "bigint", { pk: true, nullable: false })])).toEqual([{ kind: "createTable", table: "n", columns: [dc("id", "bigint", { pk: true, nullable: false })] }]);
  });
});
