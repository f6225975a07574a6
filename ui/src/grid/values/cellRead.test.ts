import { describe, expect, it } from "vitest";
import type { GridEnv } from "../env";
import { makeTab } from "../testResult";
import { SHIFTED_WARNING, cellSource, readCell } from "./cellRead";

const tabOf = (edit?: object) => {
  const t = makeTab(["id:int", "name:text", "doc:text"], [["1", "a", "x"], ["2", "b", "y"]]);
  t.sql = "select * from t";
  t.binds = { p: "1" };
  if (edit) t.edit = { owner: "s", table: "t", writable: {}, required: [], keyColumns: [0], ...edit };
  return t;
};

function fakeEnv(answers: Record<number, { isNull: boolean; text: string | null }>) {
  const calls: Array<Record<string, unknown>> = [];
  const env = {
    call: async (_: string, args: Record<string, unknown>) => {
      calls.push(args);
      const a = answers[args.column as number];
      return { isNull: a.isNull, isBinary: false, text: a.text, size: a.text?.length ?? 0 };
    },
  } as unknown as GridEnv;
  return { env, calls };
}

describe("whole cells", () => {
  it("reads by key when the result has key columns", () => {
    const s = cellSource(tabOf(), 1, 2);
    expect(s).toEqual({ sql: "select * from t", rowIndex: 1, column: 2, binds: { p: "1" } });
    const k = cellSource(tabOf({ keyColumns: [0] }), 1, 2);
    expect(k.sql).toBe('select * from (\nselect * from t\n) tazlo_cell\n where tazlo_cell."id"::text = :tazlo_key1');
    expect(k).toMatchObject({ rowIndex: 0, column: 2, binds: { p: "1", tazlo_key1: "2" } });
    const c = cellSource(tabOf({ keyColumns: [0], locators: [0] }), 0, 1);
    expect(c.sql).toMatch(/tazlo_cell\."id" = :tazlo_key1::tid$/);
  });

  it("warns when a read by position finds a row whose other cells differ", async () => {
    const same = fakeEnv({ 0: { isNull: false, text: "2" }, 1: { isNull: false, text: "b" }, 2: { isNull: false, text: "y" } });
    expect(await readCell(same.env, { connection: {}, sessionId: "s" }, tabOf(), 1, 2)).toEqual({ value: expect.objectContaining({ text: "y" }) });
    const moved = fakeEnv({ 0: { isNull: false, text: "3" }, 1: { isNull: false, text: "b" }, 2: { isNull: false, text: "z" } });
    expect((await readCell(moved.env, { connection: {}, sessionId: "s" }, tabOf(), 1, 2)).warning).toBe(SHIFTED_WARNING);
    const keyed = fakeEnv({ 2: { isNull: false, text: "y" } });
    await readCell(keyed.env, { connection: {}, sessionId: "s" }, tabOf({ keyColumns: [0] }), 1, 2);
    expect(keyed.calls).toHaveLength(1);
  });
});
