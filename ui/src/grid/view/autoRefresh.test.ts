import { describe, expect, it } from "vitest";
import { isNotified } from "./autoRefresh";

describe("refresh on a channel", () => {
  // NOTIFYs sent together reach the grid as one record of runs.
  it.each([
    [{ kind: "notification", channel: "c", payload: "", pid: 1, atMs: 0 }, true],
    [{ kind: "notifications", atMs: 0, skipped: 3, runs: [{ channel: "c", pid: 1, payloads: ["a", "b"] }] }, true],
    [{ kind: "stopped", error: null }, false],
    [{ kind: "stopped", error: "the connection was lost" }, false],
  ])("%o refreshes: %s", (record, refreshes) => {
    expect(isNotified(record)).toBe(refreshes);
  });
});
