import { describe, expect, it } from "vitest";
import { arrivalText, filterEntries, listenerIdOf, MAX_NOTIFICATIONS, NotificationListener, parseChannels, sendSql, type NotifyEvent } from "./listener";

function rig() {
  const calls: [string, Record<string, unknown>][] = [];
  const errors: unknown[] = [];
  const queued: (() => void)[] = [];
  let sink: ((e: NotifyEvent) => void) | null = null;
  let fail: string | null = null;
  const l = new NotificationListener({
    call: async (c, a) => {
      calls.push([c, a]);
      if (fail && c === "notify_listen") throw fail;
      return null;
    },
    channel: (fn) => {
      sink = fn;
      return { close: () => undefined };
    },
    showError: (e) => errors.push(e),
    schedule: (fn) => queued.push(fn),
  });
  const frame = () => queued.splice(0).forEach((f) => f());
  const note = (channel: string, payload = "", pid = 7, atMs = 1_000): NotifyEvent => ({ kind: "notification", channel, payload, pid, atMs });
  return { l, calls, errors, frame, note, emit: (e: NotifyEvent) => sink!(e), setFail: (t: string | null) => (fail = t) };
}

describe("channels and texts", () => {
  it.each<[string, string[]]>([
    ["orders, Stock", ["orders", "Stock"]],
    ["  a,,b  a\tc\n", ["a", "b", "c"]],
    [" , ", []],
    ['"odd name"', ['"odd', 'name"']],
  ])("%j → %j", (text, want) => expect(parseChannels(text)).toEqual(want));

  it("builds the listener id and the sending SQL with doubled quotes", () => {
    expect(listenerIdOf("notifications", "c1")).toBe("notifications:c1");
    expect(listenerIdOf("notifications", null)).toBe("notifications:none");
    expect(sendSql(" it's ", "o'clock")).toBe("select pg_notify('it''s', 'o''clock')");
    expect(sendSql("c", "")).toBe("select pg_notify('c', '')");
    // a trailing backslash cannot end the literal, whatever standard_conforming_strings says
    expect(sendSql("c", "a\\', 'x")).toBe("select pg_notify('c', E'a\\\\'', ''x')");
    // the same text as the locale gives, whatever second came before
    const base = new Date(2026, 0, 2, 3, 4, 5, 7).getTime();
    for (const ms of [base, base + 1, base + 993, base + 999_993, base + 1, base - 8, base + 3_600_000]) {
      expect(arrivalText(ms)).toBe(`${new Date(ms).toLocaleTimeString()}.${String(ms % 1000).padStart(3, "0")}`);
    }
    expect(arrivalText(base)).toMatch(/\.007$/);
  });

  it("filters on channel or payload, ignoring case", () => {
    const e = (key: number, channel: string, payload: string) => ({ key, channel, payload, pid: 1, at: 0, time: "" });
    const list = [e(1, "orders", "new"), e(2, "Stock", "LOW on ORDERS"), e(3, "misc", "x")];
    expect(filterEntries(list, " ORDERS ").map((x) => x.key)).toEqual([1, 2]);
    expect(filterEntries(list, "stock").map((x) => x.key)).toEqual([2]);
    expect(filterEntries(list, "  ")).toBe(list);
  });
});

describe("the listener", () => {
  it("calls nothing for a blank channel field", async () => {
    const r = rig();
    r.l.setId("notifications:c1");
    expect(await r.l.listen({ id: "c1" }, " ,  ")).toBe(false);
    expect(r.calls).toEqual([]);
    expect(r.l.state.status).toBe("Name at least one channel.");
  });

  it("listens, lists newest first in batches, keeps 2000, and shows the stop", async () => {
    const r = rig();
    r.l.setId("notifications:c1");
    expect(await r.l.listen({ id: "c1" }, "orders, Stock, orders")).toBe(true);
    expect(r.calls[0][0]).toBe("notify_listen");
    expect(r.calls[0][1]).toMatchObject({ listenerId: "notifications:c1", channels: ["orders", "Stock"], keep: MAX_NOTIFICATIONS });
    expect(r.l.state.status).toBe("Listening on orders, Stock: a NOTIFY shows here when its transaction commits.");
    r.emit(r.note("orders", "first"));
    r.emit(r.note("Stock", "second"));
    expect(r.l.state.entries).toEqual([]);
    r.frame();
    expect(r.l.state.entries.map((e) => e.payload)).toEqual(["second", "first"]);
    for (let i = 0; i < MAX_NOTIFICATIONS + 500; i++) r.emit(r.note("orders", `n${i}`));
    r.frame();
    expect(r.l.state.entries).toHaveLength(MAX_NOTIFICATIONS);
    expect(r.l.state.entries[0].payload).toBe(`n${MAX_NOTIFICATIONS + 499}`);
    r.emit({ kind: "stopped", error: "terminating connection due to administrator command" });
    expect(r.l.state.listening).toBe(false);
    expect(r.l.state.status).toBe("Stopped: terminating connection due to administrator command");
    r.emit({ kind: "stopped", error: null });
    expect(r.l.state.status).toBe("Stopped.");
  });

  it("takes batches as they come, mixed with single ones, newest first and counted whole", async () => {
    const r = rig();
    r.l.setId("notifications:c1");
    await r.l.listen({ id: "c1" }, "orders");
    const payloads = (from: number, n: number) => Array.from({ length: n }, (_, i) => `b${from + i}`);
    const run = (from: number, n: number, channel = "orders", pid = 9) => ({ channel, pid, payloads: payloads(from, n) });
    r.emit({ kind: "notifications", atMs: 2_000, skipped: 0, runs: [run(0, 3)] });
    r.emit(r.note("orders", "alone"));
    r.emit({ kind: "notifications", atMs: 2_000, skipped: 0, runs: [run(3, 1, "Stock"), run(4, 1, "orders", 10)] });
    r.frame();
    expect(r.l.state.entries.map((e) => [e.payload, e.channel, e.pid, e.at])).toEqual([
      ["b4", "orders", 10, 2_000],
      ["b3", "Stock", 9, 2_000],
      ["alone", "orders", 7, 1_000],
      ["b2", "orders", 9, 2_000],
      ["b1", "orders", 9, 2_000],
      ["b0", "orders", 9, 2_000],
    ]);
    // A batch larger than the list, its runs split across the cut: the newest fill it, the keys still count every notification.
    const big = MAX_NOTIFICATIONS * 3;
    r.emit({ kind: "notifications", atMs: 2_000, skipped: 0, runs: [run(5, big - 10), run(5 + big - 10, 4, "Stock"), run(5 + big - 6, 6)] });
    r.frame();
    const entries = r.l.state.entries;
    expect(entries).toHaveLength(MAX_NOTIFICATIONS);
    expect([entries[0].payload, entries[MAX_NOTIFICATIONS - 1].payload]).toEqual([`b${4 + big}`, `b${5 + big - MAX_NOTIFICATIONS}`]);
    expect(entries.slice(6, 10).map((e) => e.channel)).toEqual(["Stock", "Stock", "Stock", "Stock"]);
    expect([entries[5].channel, entries[10].channel]).toEqual(["orders", "orders"]);
    expect(entries[0].key).toBe(6 + big);
    expect(new Set(entries.map((e) => e.key)).size).toBe(MAX_NOTIFICATIONS);
    for (let i = 1; i < entries.length; i++) expect(entries[i].key).toBe(entries[i - 1].key - 1);
    // What the core skipped of a burst is counted, its newest listed after what came before.
    r.emit({ kind: "notifications", atMs: 2_500, skipped: 40_000, runs: [run(0, 3, "Stock")] });
    r.frame();
    expect(r.l.state.entries.slice(0, 4).map((e) => [e.payload, e.key])).toEqual([
      ["b2", 40_009 + big],
      ["b1", 40_008 + big],
      ["b0", 40_007 + big],
      [`b${4 + big}`, 6 + big],
    ]);
    // Thousands of lone ones in one frame, with a small batch among them: the newest, in order.
    const n = MAX_NOTIFICATIONS * 3;
    for (let i = 0; i < n; i++) r.emit(i === n - 5 ? { kind: "notifications", atMs: 3_000, skipped: 0, runs: [run(0, 2, "Stock")] } : r.note("orders", `s${i}`));
    r.frame();
    const after = r.l.state.entries;
    expect(after).toHaveLength(MAX_NOTIFICATIONS);
    expect(after.slice(0, 7).map((e) => e.payload)).toEqual([`s${n - 1}`, `s${n - 2}`, `s${n - 3}`, `s${n - 4}`, "b1", "b0", `s${n - 6}`]);
    expect(after[MAX_NOTIFICATIONS - 1].payload).toBe(`s${n - MAX_NOTIFICATIONS + 1}`);
    expect(after[0].key - after[MAX_NOTIFICATIONS - 1].key).toBe(MAX_NOTIFICATIONS - 1);
  });

  it("ignores events of an old id, and stops the old listener when the id changes or the window closes", async () => {
    const r = rig();
    r.l.setId("notifications:c1");
    await r.l.listen({ id: "c1" }, "orders");
    const old = r.emit;
    r.l.setId("notifications:c2");
    expect(r.calls.at(-1)).toEqual(["notify_stop", { listenerId: "notifications:c1" }]);
    expect(r.l.state.listening).toBe(false);
    old(r.note("orders", "late"));
    r.frame();
    expect(r.l.state.entries).toEqual([]);
    r.l.close();
    expect(r.calls.at(-1)).toEqual(["notify_stop", { listenerId: "notifications:c2" }]);
  });

  it("shows a failing listen in the error dialog and clears the status", async () => {
    const r = rig();
    r.l.setId("notifications:c1");
    r.setFail("connection refused");
    expect(await r.l.listen({ id: "c1" }, "orders")).toBe(false);
    expect(r.errors).toEqual(["connection refused"]);
    expect(r.l.state).toMatchObject({ listening: false, status: "" });
  });
});
