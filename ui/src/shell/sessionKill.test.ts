import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { killSession, TERMINATE_SQL, type KillDeps } from "./sessionKill";

const conn: Connection = { id: "c", name: "C", type: "Basic" };
const rows = [
  ["412", "ann", "active", "sales", "psql", "127.0.0.1"],
  ["77", "", "idle", "stock", "", ""],
];

function harness(o: { list?: unknown; listFails?: string; pick?: string | null; confirm?: boolean; terminated?: string; guard?: boolean }) {
  const log: string[] = [];
  const sent: Record<string, unknown>[] = [];
  let picked: unknown[] = [];
  const deps: KillDeps = {
    call: async (_cmd, args) => {
      sent.push(args);
      if (args.sql === TERMINATE_SQL) return { results: [{ rows: [[o.terminated ?? "t"]] }] };
      if (o.listFails) throw o.listFails;
      return { results: [{ rows: o.list ?? rows }] };
    },
    pick: async (p) => {
      picked = p.items;
      return o.pick === undefined ? "412" : o.pick;
    },
    confirm: async (c) => (log.push(`confirm: ${c.message}`), o.confirm ?? true),
    setStatus: (t) => log.push(`status: ${t}`),
    notify: (t) => log.push(`notice: ${t}`),
    showError: (e) => log.push(`error: ${e}`),
    ext: o.guard === undefined ? {} : { guard: async (_c, sql) => (log.push(`guard: ${sql}`), o.guard!) },
  };
  return { deps, log, sent, picked: () => picked };
}

describe("terminating a session", () => {
  it("lists the other sessions and terminates the chosen one with a bound id", async () => {
    const h = harness({});
    await killSession(h.deps, conn);
    expect(h.picked()).toEqual([
      { id: "412", label: "ann · PID 412", description: "active · sales", detail: "psql · 127.0.0.1" },
      { id: "77", label: "(no user) · PID 77", description: "idle · stock", detail: "" },
    ]);
    expect(h.sent.at(-1)).toEqual({ connection: conn, sql: TERMINATE_SQL, binds: { pid: "412" } });
    expect(h.log).toEqual([
      "status: Loading sessions…",
      "status: Ready",
      "confirm: Terminate process 412? Its session is closed and its open transaction rolled back.",
      "notice: Process 412 terminated.",
      "status: Process 412 terminated.",
    ]);
  });

  it("shows the guard the process number, and still binds it", async () => {
    const h = harness({ guard: true });
    await killSession(h.deps, conn);
    expect(h.log).toContain("guard: select pg_terminate_backend(cast(412 as integer))");
    expect(h.sent.at(-1)).toEqual({ connection: conn, sql: TERMINATE_SQL, binds: { pid: "412" } });
  });

  it.each([
    { name: "the list fails", o: { listFails: "permission denied" }, tail: ["status: Sessions could not be listed", "error: permission denied"] },
    { name: "no other sessions", o: { list: [] }, tail: ["status: No other client sessions"] },
    { name: "the process ended meanwhile", o: { terminated: "f" }, tail: ["status: Process 412 is no longer running."] },
  ])("$name", async ({ o, tail }) => {
    const h = harness(o);
    await killSession(h.deps, conn);
    expect(h.log.slice(-tail.length)).toEqual(tail);
  });

  it.each([
    { name: "nothing picked", o: { pick: null } },
    { name: "the warning is declined", o: { confirm: false } },
    { name: "the protection guard refuses", o: { guard: false } },
    { name: "a picked id that is not a number", o: { pick: "1; drop table x" } },
  ])("runs nothing when $name", async ({ o }) => {
    const h = harness(o);
    await killSession(h.deps, conn);
    expect(h.sent.some((a) => a.sql === TERMINATE_SQL)).toBe(false);
  });
});
