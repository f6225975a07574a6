import { describe, expect, it } from "vitest";
import type { GridEnv } from "../env";
import { makeTab } from "../testResult";
import { applyEdits } from "./apply";
import type { EditHost } from "./host";

// A session that answers each statement with a changed-row count.
function session(counts: number[], opts: { autoCommit?: boolean; open?: boolean } = {}) {
  const sent: string[] = [];
  let open = !!opts.open;
  let committed = false;
  const env = {
    pref: () => undefined,
    call: async (_: string, args: Record<string, unknown>) => {
      const sql = String(args.sql);
      sent.push(sql);
      if (sql === "begin" || sql.startsWith("savepoint")) open = true;
      if (sql === "rollback") open = false;
      const dml = /^(UPDATE|DELETE|INSERT)/.test(sql);
      return { result: dml ? { affectedRows: counts.shift() ?? 1 } : null, error: null, transactionOpen: open };
    },
  } as unknown as GridEnv;
  const host: EditHost = {
    guard: async () => true, transactionOpen: () => open, setTransactionOpen: (o) => { open = o; },
    commit: async () => { committed = true; open = false; }, autoCommit: () => !!opts.autoCommit,
  };
  return { env, host, sent, committed: () => committed };
}

const tab = () => {
  const t = makeTab(["id:int", "name:text"], [["1", "a"], ["2", "b"]]);
  t.edit = { owner: "s", table: "t", keyColumns: [0], writable: { 0: "id", 1: "name" }, required: [] };
  t.pending = [{ kind: "update", row: 0, values: { 1: "A" } }, { kind: "delete", row: 1, values: {} }];
  return t;
};
const target = { connection: {}, sessionId: "c:s" };

describe("posting edits", () => {
  it("posts inside the session's transaction and keeps it open without auto-commit", async () => {
    const s = session([1, 1], { open: true });
    const out = await applyEdits(tab(), s.env, s.host, target);
    expect(s.sent).toEqual(["savepoint tazlo_edits", expect.stringMatching(/^DELETE/), expect.stringMatching(/^UPDATE/), "release savepoint tazlo_edits"]);
    expect(out.status).toBe("2 changes posted to s.t — not committed yet (Commit or Rollback)");
    expect(out.patch?.pending).toEqual([]);
  });

  it("undoes only its own batch when a change would touch more than one row", async () => {
    const s = session([1, 2], { open: true });
    const out = await applyEdits(tab(), s.env, s.host, target);
    expect(s.sent.slice(-1)).toEqual(["rollback to savepoint tazlo_edits"]);
    expect(out.message).toBe("Row 1 (update): 2 rows would be affected; the change was refused.");
    expect(out.patch?.pending).toHaveLength(2);
  });

  it("opens and commits a transaction of its own under auto-commit, and rolls it back on refusal", async () => {
    const ok = session([1, 1], { autoCommit: true });
    expect((await applyEdits(tab(), ok.env, ok.host, target)).status).toBe("2 changes posted to s.t");
    expect(ok.sent[0]).toBe("begin");
    expect(ok.committed()).toBe(true);
    const refused = session([3], { autoCommit: true });
    await applyEdits(tab(), refused.env, refused.host, target);
    expect(refused.sent.slice(-2)).toEqual(["rollback to savepoint tazlo_edits", "rollback"]);
    expect(refused.committed()).toBe(false);
  });

  it("stops at a row changed by someone else, keeping what was posted", async () => {
    const s = session([1, 0], { open: true });
    const out = await applyEdits(tab(), s.env, s.host, target);
    expect(out.message).toBe("1 change was posted (not committed). Row 1 (update): the row was changed or deleted by someone else since it was fetched. Refresh to see the current values.");
    expect(out.patch?.rows).toHaveLength(1);
    expect(out.patch?.pending).toEqual([{ kind: "update", row: 0, values: { 1: "A" } }]);
  });
});
