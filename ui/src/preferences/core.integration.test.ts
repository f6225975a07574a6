// The store against the real core: every command runs through tazlo-call
// (the application's dispatcher) with a settings folder of its own.
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { PreferencesStore, type CallFn } from "./store";
import { quietLog } from "./testCore";

const candidates = [process.env.TAZLO_BUILD, resolve(__dirname, "../../../build"), resolve(__dirname, "../../../build-dev")];
const tool = candidates.map((d) => (d ? join(d, "tazlo-call") : "")).find((p) => p && existsSync(p));

function realCore(home: string): CallFn {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
  return <T,>(command: string, args: Record<string, unknown> = {}) =>
    new Promise<T>((done, fail) => {
      execFile(tool!, [command, JSON.stringify(args)], { env }, (error, stdout) => {
        if (error) fail(stdout.trim());
        else done(JSON.parse(stdout) as T);
      });
    });
}

const homes: string[] = [];
afterEach(() => {
  for (const h of homes.splice(0)) rmSync(h, { recursive: true, force: true });
});

describe.skipIf(!tool)("store with the real core", () => {
  const setup = () => {
    const home = mkdtempSync(join(tmpdir(), "tazlo-prefs-"));
    homes.push(home);
    const config = join(home, "data", "com.halvane.tazlocommunity", "tazlo", "config");
    return { home, config, file: join(config, "preferences.json"), call: realCore(home) };
  };

  it("saves, reloads and migrates preferences.json", async () => {
    const { config, file, call } = setup();
    mkdirSync(config, { recursive: true });
    writeFileSync(file, JSON.stringify({ "editor.tab.size": 2, "appearance.ui.monochromeButtons": false, legacyApiKey: "k" }));
    const first = new PreferencesStore({ call, log: quietLog() });
    await first.initialize();
    expect(first.preferencesPath).toBe(file);
    await first.set({ "sql.fetch.pageSize": 50 }, { scope: "connection", key: "c1#db:sales" });
    const text = readFileSync(file, "utf8");
    expect(JSON.parse(text)).toEqual({
      schemaVersion: 2,
      user: { "editor.tab.size": 2, "appearance.ui.darkIcons": "colored" },
      workspaces: {},
      connections: { c1: { "sql.fetch.pageSize": 50 } },
    });
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));

    const second = new PreferencesStore({ call, log: quietLog() });
    await second.initialize();
    expect(second.getLayers()).toEqual(first.getLayers());
    expect(second.get("sql.fetch.pageSize", "c1#db:other")).toBe(50);
    expect(second.getLoadIssues()).toEqual([]);
  });

  it("keeps a copy of a broken file and replaces it with the next change", async () => {
    const { config, file, call } = setup();
    mkdirSync(config, { recursive: true });
    writeFileSync(file, "{ broken");
    const store = new PreferencesStore({ call, log: quietLog() });
    await store.initialize();
    const copies = readdirSync(config).filter((n) => n.startsWith("preferences.corrupt-"));
    expect(copies).toHaveLength(1);
    expect(readFileSync(join(config, copies[0]), "utf8")).toBe("{ broken");
    expect(store.getLoadIssues()[0].message).toContain(`A copy was kept at ${join(config, copies[0])}.`);
    expect(readFileSync(file, "utf8")).toBe("{ broken");
    await store.set({ "editor.tab.size": 3 });
    expect(JSON.parse(readFileSync(file, "utf8")).user).toEqual({ "editor.tab.size": 3 });
  });
});
