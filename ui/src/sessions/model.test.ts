import { describe, expect, it } from "vitest";
import { blamed, bytes, clientText, duration, filterSessions, lockTree, percent, sortSessions, waitChainHeads, waitText, withHint, type SessionRecord } from "./model";
import { signalSql, splitStatements, PROGRESS_SQL } from "./sql";
import { signalProcess, type SignalDeps } from "./signals";

const rec = (pid: number, over: Partial<SessionRecord> = {}): SessionRecord => ({
  pid, username: "u", database: "db", state: "active", backendType: "client backend", applicationName: "", clientAddr: "", clientHostname: "",
  clientPort: "", backendStart: "2026-01-01 10:00:00", xactSeconds: null, querySeconds: null, stateSeconds: null, waitEventType: "", waitEvent: "",
  query: "", backendXmin: "", blockedBy: [], isCurrent: false, ...over,
});

describe("formats", () => {
  it.each([[null, ""], [-1, ""], [NaN, ""], [0, "0 s"], [59, "59 s"], [59.9, "59 s"], [60, "1 min"], [3599, "59 min"], [3600, "1 h 00 min"], [86399, "23 h 59 min"], [90000, "1 d 1 h"]])(
    "duration(%s) = %j", (s, want) => expect(duration(s as number | null)).toBe(want));
  it.each([[0, "0 bytes"], [1023, "1023 bytes"], [1024, "1 kB"], [1536, "1.5 kB"], [150 * 1024 * 1024, "150 MB"], [99.94 * 1024 ** 3, "99.9 GB"], [2048 * 1024 ** 5, "2048 PB"]])(
    "bytes(%s) = %j", (n, want) => expect(bytes(n)).toBe(want));
  it.each([["50", "100", "50 %"], ["1", "3", "33.3 %"], ["7", "0", ""], ["5", "", ""], ["200", "100", "100 %"]])("percent(%s, %s) = %j", (d, t, want) => expect(percent(d, t)).toBe(want));
  it("client and wait texts", () => {
    expect(clientText(rec(1, { clientHostname: "h", clientAddr: "10.0.0.1", clientPort: "5000" }))).toBe("h:5000");
    expect(clientText(rec(1, { clientAddr: "10.0.0.1", clientPort: "-1" }))).toBe("10.0.0.1");
    expect(clientText(rec(1))).toBe("local socket");
    expect(clientText(rec(1, { backendType: "checkpointer" }))).toBe("");
    expect(waitText(rec(1, { state: "idle", waitEventType: "Client", waitEvent: "ClientRead" }))).toBe("");
    expect(waitText(rec(1, { waitEventType: "Lock", waitEvent: "transactionid" }))).toBe("Lock: transactionid");
  });
});

describe("filter and sort", () => {
  const list = [
    rec(1, { state: "idle" }),
    rec(2, { state: "idle in transaction" }),
    rec(3, { backendType: "autovacuum worker", username: "", state: "active" }),
    rec(4, { backendType: "checkpointer", username: "", state: "" }),
    rec(5, { state: "active", query: "select * from Orders", xactSeconds: 5 }),
  ];
  it.each([
    [{ text: "", activeOnly: false, background: false }, [1, 2, 5]],
    [{ text: "", activeOnly: true, background: false }, [2, 5]],
    [{ text: "", activeOnly: true, background: true }, [2, 3, 5]],
    [{ text: "ORDERS active", activeOnly: false, background: false }, [5]],
    [{ text: "4", activeOnly: false, background: true }, [4]],
  ])("%j", (f, pids) => expect(filterSessions(list, f).map((s) => s.pid)).toEqual(pids));
  it("puts sessions without a transaction last in both directions", () => {
    const l = [rec(1), rec(2, { xactSeconds: 10 }), rec(3, { xactSeconds: 2 })];
    expect(sortSessions(l, "xactSeconds", false).map((s) => s.pid)).toEqual([3, 2, 1]);
    expect(sortSessions(l, "xactSeconds", true).map((s) => s.pid)).toEqual([2, 3, 1]);
  });
});

describe("lock tree and wait chain", () => {
  it("draws a chain A › B › C, a hidden blocker's waiter as a root, and a cycle once each", () => {
    const list = [rec(10), rec(20, { blockedBy: [10] }), rec(30, { blockedBy: [20] }), rec(40, { blockedBy: [99] }), rec(50, { blockedBy: [60] }), rec(60, { blockedBy: [50] }), rec(70)];
    expect(lockTree(list).map((e) => [e.session.pid, e.depth])).toEqual([[10, 0], [20, 1], [30, 2], [40, 0], [50, 0], [60, 1]]);
  });
  it("names the head of the chain and the one process to blame", () => {
    const list = [rec(10), rec(20, { blockedBy: [10] }), rec(30, { blockedBy: [20] })];
    expect(waitChainHeads(list[2], list)).toEqual([10]);
    expect(blamed(list[2], list)).toBe(10);
    expect(blamed(list[1], list)).toBe(10);
    expect(blamed(list[0], list)).toBeNull();
    const cycle = [rec(50, { blockedBy: [60] }), rec(60, { blockedBy: [50] })];
    expect(waitChainHeads(cycle[0], cycle)).toEqual([]);
    expect(waitChainHeads(rec(5, { blockedBy: [7, 6] }), [])).toEqual([6, 7]);
  });
});

describe("statements", () => {
  it("splits the progress text into six statements without comments", () => {
    const list = splitStatements(PROGRESS_SQL);
    expect(list).toHaveLength(6);
    expect(list.every((s) => s.startsWith("select ") && !s.includes(";") && !s.includes("--"))).toBe(true);
    expect(splitStatements("a;  \n-- x\nb; c;d")).toEqual(["a", "b; c;d"]);
  });
  it.each([0, -3, 1.5, "12", NaN, "1; drop table x"])("refuses the process id %j", (pid) => {
    expect(() => signalSql("cancel", pid)).toThrow(`Invalid process id: ${String(pid)}`);
  });
  it("adds the privilege hints", () => {
    expect(withHint("ERROR: permission denied to terminate process")).toContain("member of pg_signal_backend");
    expect(withHint("permission denied for table x")).toContain("pg_monitor");
    expect(withHint("syntax error")).toBe("syntax error");
  });
});

describe("signals", () => {
  const deps = (answers: { confirm?: boolean; guard?: boolean; cell?: string | null }) => {
    const log: string[] = [];
    const d: SignalDeps = {
      confirm: async (o) => (log.push(`confirm ${o.confirmText}`), answers.confirm ?? true),
      guard: async (_c, sql) => (log.push(`guard ${sql}`), answers.guard ?? true),
      query: async (_c, _sql, binds) => (log.push(`query ${JSON.stringify(binds)}`), { rows: answers.cell === null ? [] : [[answers.cell ?? "t"]] }),
      info: (t) => log.push(`info ${t}`),
      warn: (t) => log.push(`warn ${t}`),
      error: (t) => log.push(`error ${t}`),
      log: () => undefined,
      refresh: () => log.push("refresh"),
    };
    return { d, log };
  };
  const c = { id: "c1" } as never;
  it("refuses the listing's own process before any question", async () => {
    const { d, log } = deps({});
    await signalProcess(d, c, rec(5, { isCurrent: true }), "cancel");
    expect(log).toEqual(["warn This is the session Tazlo IDE used to list the sessions."]);
  });
  it("sends nothing when the guard declines", async () => {
    const { d, log } = deps({ guard: false });
    await signalProcess(d, c, rec(5), "terminate");
    expect(log[0]).toBe("confirm Terminate");
    expect(log[1]).toMatch(/^guard select pg_terminate_backend\(a\.pid\) from pg_stat_activity a where a\.pid = 5 and/);
    expect(log).toHaveLength(2);
  });
  it.each([["t", "info Process 5 terminated."], [null, "warn Process 5 is no longer running."], ["f", "warn Process 5 is no longer running."]])(
    "answer %j", async (cell, want) => {
      const { d, log } = deps({ cell });
      await signalProcess(d, c, rec(5), "terminate");
      expect(log.slice(2)).toEqual([`query {"STARTED":"2026-01-01 10:00:00"}`, want, "refresh"]);
    });
});
