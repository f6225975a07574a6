import { describe, expect, it } from "vitest";
import { cellText } from "./ReplicationPage";
import { largeInactiveSlots, lastOf, marksOf, resultHead, tablesOf, vacuumSql, type TableRecord } from "./vacuum";

const table = (over: Partial<TableRecord> = {}): TableRecord => ({
  schema: "s", table: "t", liveRows: 0, deadRows: 0, deadPercent: null, totalBytes: 0, autovacuumAt: 50, autovacuumEnabled: true,
  changedSinceAnalyze: 0, lastVacuum: "", lastVacuumBy: "", lastAnalyze: "", lastAnalyzeBy: "", vacuumCount: 0, xidAge: 0, ...over,
});

describe("marks", () => {
  it.each<[string, Partial<TableRecord>, number | undefined, string[]]>([
    ["an empty table", {}, undefined, []],
    ["dead rows at the autovacuum point", { deadRows: 50 }, undefined, []],
    ["dead rows past it", { deadRows: 51 }, undefined, ["vacuum due"]],
    ["autovacuum off", { autovacuumEnabled: false }, undefined, ["autovacuum off"]],
    ["freeze due from the default age", { xidAge: 200_000_000 }, undefined, ["freeze due"]],
    ["below the server's freeze age", { xidAge: 200_000_000 }, 300_000_000, []],
    ["wraparound near, not freeze due", { xidAge: 1_600_000_000 }, undefined, ["wraparound near"]],
    ["exactly at 1.5 billion", { xidAge: 1_500_000_000 }, undefined, ["wraparound near"]],
  ])("%s", (_, over, freeze, labels) => {
    expect(marksOf(table(over), freeze).map((m) => m.label)).toEqual(labels);
  });
  it("groups numbers the English way in its texts", () => {
    expect(marksOf(table({ deadRows: 1234567, autovacuumAt: 1000 }))[0].tooltip).toContain("1,234,567 dead rows, more than the 1,000");
  });
});

describe("table records", () => {
  const r = {
    columns: ["SCHEMA_NAME", "table_name", "live_rows", "dead_rows", "autovacuum_enabled", "last_vacuum", "last_autovacuum", "last_analyze", "last_autoanalyze"],
    rows: [
      ["s", "a", "0", "0", "on", "2026-01-02 10:00:00", "2026-01-01 10:00:00", "", "2026-01-01 09:00:00"],
      ["s", "b", "3", "1", " FALSE ", "", "", "", ""],
    ],
  };
  it("reads by name without case, with dead percentages and the later of both times", () => {
    const [a, b] = tablesOf(r);
    expect([a.deadPercent, a.lastVacuum, a.lastVacuumBy, a.lastAnalyzeBy, a.autovacuumEnabled]).toEqual([null, "2026-01-02 10:00:00", "manual", "auto", true]);
    expect([b.deadPercent, b.lastVacuum, b.autovacuumEnabled, b.xidAge]).toEqual([25, "", false, 0]);
  });
  it.each([["", "", ["", ""]], ["2026-01-01 10:00:00", "2026-01-01 10:00:00", ["2026-01-01 10:00:00", "auto"]], ["", "x", ["x", "auto"]]])(
    "last of %j and %j", (m, a, want) => expect(lastOf(m, a)).toEqual(want));
});

describe("statements and replication", () => {
  it("quotes the table always", () => {
    expect(vacuumSql("vacuumFull", "My Schema", 'odd"name')).toBe('VACUUM (FULL, ANALYZE) "My Schema"."odd""name"');
    expect(vacuumSql("vacuumAnalyze", "s", "t")).toBe('VACUUM (ANALYZE) "s"."t"');
  });
  it("flags inactive slots above 1 GiB only", () => {
    const r = { columns: ["active", "retained_bytes"], rows: [["", String(1024 ** 3)], ["", String(1024 ** 3 + 1)], ["Y", String(2 * 1024 ** 3)]] };
    expect(largeInactiveSlots(r)).toEqual([1]);
  });
  it.each([["write_lag_seconds", "0.25", "250 ms"], ["replay_lag_seconds", "90", "1 min"], ["send_lag_bytes", "1536", "1.5 kB"], ["state", "streaming", "streaming"], ["replay_lag_seconds", "", ""]])(
    "%s %j reads %j", (c, v, want) => expect(cellText(c, v)).toBe(want));
  it("heads drop the unit", () => {
    expect([resultHead("send_lag_bytes"), resultHead("replay_delay_seconds"), resultHead("slot_name")]).toEqual(["Send lag", "Replay delay", "Slot name"]);
  });
});
