import { describe, expect, it } from "vitest";
import { boxSize, layout, relationships } from "./boxes";
import { chunkNames, readColumns, readKeys, relatedTables, type ColumnRecord, type KeyRecord } from "./catalogReaders";

const col = (name: string, type = "integer", extra: Partial<ColumnRecord> = {}): ColumnRecord =>
  ({ name, type, nullable: true, pk: false, fk: false, unique: false, ...extra });

describe("box size", () => {
  const many = Array.from({ length: 300 }, (_, i) => col(`c${i}`));
  it.each([
    ["300 columns scroll in a 280 high box", "t", many, "all", { width: 240, height: 280 }],
    ["no key columns in mode keys", "t", [col("a")], "keys", { width: 240, height: 63 }],
    ["names only", "t", many, "names", { width: 240, height: 32 }],
    ["60 character name", "x".repeat(60), [], "all", { width: 420, height: 63 }],
    ["NOT NULL adds three characters", "t", [col("abcdefghijklmnop", "character varying(30)", { nullable: false })], "all",
      { width: Math.ceil((16 + 21 + 3) * 7.2 + 84), height: 63 }],
    ["key columns counted", "t", [col("id", "bigint", { pk: true }), col("x"), col("y", "int", { unique: true })], "keys", { width: 240, height: 30 + 2 * 21 + 12 }],
  ] as const)("%s", (_n, title, columns, mode, want) => {
    expect(boxSize(title, columns as ColumnRecord[], mode)).toEqual(want);
  });
});

const fk = (name: string, table: string, refTable: string, refOwner = "s", columns = ["x"], refColumns = ["id"]): KeyRecord =>
  ({ name, type: "R", table, columns, refOwner, refTable, refColumns });

describe("related tables and layout", () => {
  const keys = [
    fk("b_a", "b", "a"), fk("c_b", "c", "b"), fk("b_self", "b", "b"), fk("b_other", "b", "far", "other"),
    { name: "a_pkey", type: "P", table: "a", columns: ["id"], refOwner: "", refTable: "", refColumns: [] } as KeyRecord,
  ];
  it.each([
    ["b", ["a", "c"]],
    ["a", ["b"]],
    ["far", []],
  ])("related of %s", (t, want) => expect(relatedTables(t, keys, "s")).toEqual(want));

  it("lays referenced tables left; self references and other schemas draw no line", () => {
    const rels = relationships(keys, "s", new Set(["a", "b", "c"]));
    expect(rels.map((r) => r.id)).toEqual(["b_a", "c_b", "b_self"]);
    const boxes = ["c", "b", "a"].map((name) => ({ name, width: 240, height: 100 }));
    const at = layout(boxes, rels);
    expect(at.get("a")!.x).toBeLessThan(at.get("b")!.x);
    expect(at.get("b")!.x).toBeLessThan(at.get("c")!.x);
    expect(at.get("a")!.x).toBe(20);
    for (const p of at.values()) expect(Number.isInteger(p.x) && Number.isInteger(p.y)).toBe(true);
  });
});

describe("reading", () => {
  it("packs 1,000 names into chunks of at most 3000 characters", () => {
    const names = Array.from({ length: 1000 }, (_, i) => `table_number_${i}`);
    const chunks = chunkNames(names);
    expect(chunks.length).toBeGreaterThan(1);
    for (const c of chunks) expect(c.length).toBeLessThanOrEqual(3000);
    expect(chunks.flatMap((c) => c.split("\u001f"))).toEqual(names);
    expect(chunkNames(["y".repeat(3500), "a"])).toEqual(["y".repeat(3500), "a"]);
  });

  it("keeps a key column with a comma whole and marks columns from keys", async () => {
    const calls: any[] = [];
    const call = async (_c: string, args: any) => {
      calls.push(args);
      if (args.sql.includes("pg_constraint"))
        return { results: [{ columns: ["TABLE_NAME", "constraint_name", "constraint_type", "columns", "r_owner", "r_table_name", "r_columns"],
          rows: [["t", "t_pkey", "P", "a,b\u001fc", null, null, null], ["t", "t_f", "R", "c", "s", "u", "id"]] }] };
      return { results: [{ columns: ["table_name", "column_name", "data_type", "nullable"],
        rows: [["t", "a,b", "integer", "N"], ["t", "c", "text", "Y"]] }] };
    };
    const keys = await readKeys(call as any, {} as any, "s");
    expect(keys[0].columns).toEqual(["a,b", "c"]);
    expect(keys[0].refColumns).toEqual([]);
    const cols = await readColumns(call as any, {} as any, "s", ["t", "x,y"], keys);
    expect(calls[1].binds).toEqual({ OWNER: "s", TABLES: "t\u001fx,y" });
    expect(cols.get("t")).toEqual([col("a,b", "integer", { nullable: false, pk: true }), col("c", "text", { pk: true, fk: true })]);
  });

  it("refuses an answer with more than 100,000 rows", async () => {
    const call = async () => ({ results: [{ columns: ["table_name"], rows: [], hasNextPage: true }] });
    await expect(readKeys(call as any, {} as any, "big")).rejects.toMatch(/more than 100,000 rows/);
  });
});
