import { describe, expect, it, vi } from "vitest";
import { DAY_MS, LAST_CHECK_KEY, checkForUpdates, failureText, isDue, latestText, readLastCheck, runUpdateFlow, type FlowDeps } from "./updates";

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;

function memory(initial: Record<string, string> = {}) {
  const data = { ...initial };
  return { data, getItem: (k: string) => data[k] ?? null, setItem: (k: string, v: string) => void (data[k] = v) };
}

describe("due test", () => {
  it.each([
    ["startup", NOW - 1, true],
    ["daily", NOW - 23 * HOUR, false],
    ["daily", NOW - 24 * HOUR, true],
    ["weekly", NOW - 6 * DAY_MS, false],
    ["weekly", NOW - 7 * DAY_MS, true],
    ["monthly", NOW - 29 * DAY_MS, false],
    ["monthly", NOW - 30 * DAY_MS, true],
    ["fortnightly", NOW - 6 * DAY_MS, false],
    ["fortnightly", NOW - 7 * DAY_MS, true],
    ["daily", null, true],
  ] as const)("%s with last check %s", (frequency, last, due) => {
    expect(isDue(frequency, last, NOW)).toBe(due);
  });

  it.each([["abc"], ["0"], ["-5"], ["Infinity"], [""]])("stored %j counts as never", (raw) => {
    expect(readLastCheck(memory({ [LAST_CHECK_KEY]: raw }))).toBeNull();
  });

  it("unreadable storage counts as never; a stored time is read", () => {
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => {} };
    expect(readLastCheck(broken)).toBeNull();
    expect(readLastCheck(memory({ [LAST_CHECK_KEY]: String(NOW) }))).toBe(NOW);
  });

  it("an answer stores the time, a failed check keeps the old one", async () => {
    const storage = memory({ [LAST_CHECK_KEY]: "1000" });
    await expect(checkForUpdates({ check: () => Promise.reject(new Error("dns error")), storage, now: () => NOW })).rejects.toThrow();
    expect(storage.data[LAST_CHECK_KEY]).toBe("1000");
    await checkForUpdates({ check: () => Promise.resolve(null), storage, now: () => NOW });
    expect(storage.data[LAST_CHECK_KEY]).toBe(String(NOW));
  });
});

function flowDeps(over: Partial<FlowDeps> = {}): FlowDeps & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    check: () => Promise.resolve(null),
    storage: memory(),
    now: () => NOW,
    setStatus: (t) => void log.push(`status:${t}`),
    message: (t) => void log.push(`message:${t}`),
    ask: (t) => (log.push(`ask:${t}`), Promise.resolve(true)),
    download: () => (log.push("download"), Promise.resolve()),
    exitForUpdate: () => (log.push("exit"), Promise.resolve(true)),
    install: () => Promise.resolve(),
    restart: () => Promise.resolve(),
    warn: (t) => void log.push(`warn:${t}`),
    site: "www.example.org",
    ...over,
  };
}

describe("update flow", () => {
  const info = { available: true as const, version: "27.0.0", currentVersion: "26.1.2", date: null, body: "  Faster grids.\n" };

  it("up to date: texts when asked, nothing when silent", async () => {
    const d = flowDeps();
    await runUpdateFlow(d, { silent: false, version: "26.1.2" });
    expect(d.log).toEqual(["status:Checking for updates…", "status:Tazlo IDE is up to date", "message:Tazlo IDE 26.1.2 is the latest release of Tazlo IDE 26."]);
    const quiet = flowDeps();
    await runUpdateFlow(quiet, { silent: true, version: "26.1.2" });
    expect(quiet.log).toEqual([]);
    expect(latestText("0.9.1")).toBe("Tazlo IDE 0.9.1 is the latest release.");
    expect(latestText("dev")).toBe("Tazlo IDE dev is the latest release.");
  });

  it("an update is offered, downloaded and installed through the exit routine", async () => {
    const d = flowDeps({ check: () => Promise.resolve(info) });
    await runUpdateFlow(d, { silent: true, version: "26.1.2" });
    expect(d.log).toEqual([
      "ask:Tazlo IDE 27.0.0 is available (you have 26.1.2).\n\nFaster grids.\n\nInstall it now? Tazlo IDE asks about unsaved work first, then restarts on the new version.",
      "status:Downloading Tazlo IDE 27.0.0…",
      "download",
      "status:Tazlo IDE 27.0.0 is ready to install",
      "exit",
    ]);
    const later = flowDeps({ check: () => Promise.resolve(info), ask: () => Promise.resolve(false) });
    await runUpdateFlow(later, { silent: false, version: "26.1.2" });
    expect(later.log).not.toContain("download");
  });

  it("a refused download is shown even in a silent flow", async () => {
    const d = flowDeps({
      check: () => Promise.resolve(info),
      download: () => Promise.reject("The update was signed with another key: the update is not installed."),
    });
    await runUpdateFlow(d, { silent: true, version: "26.1.2" });
    expect(d.log).toContain("message:The update could not be installed: The update was signed with another key: the update is not installed.");
    expect(d.log).not.toContain("exit");
  });

  it("errors: a warning when silent, the reach or plain text otherwise", async () => {
    const warn = vi.fn();
    await runUpdateFlow(flowDeps({ check: () => Promise.reject(new Error("dns error")), warn }), { silent: true, version: "1" });
    expect(warn).toHaveBeenCalledWith("[Tazlo IDE] The update check failed", expect.anything());
    for (const e of ["error sending request for url", "dns error", "Connection reset", "operation timed out", "Timeout", "time out"])
      expect(failureText(e, "s.example")).toMatch(/^Tazlo IDE could not reach the update site \(s\.example\)\. This computer may/);
    expect(failureText("The update feed is not valid.", "s")).toBe("Tazlo IDE could not check for updates: The update feed is not valid.");
  });
});
