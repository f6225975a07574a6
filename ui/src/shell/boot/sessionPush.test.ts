import { describe, expect, it } from "vitest";
import { preferenceAccess } from "../../preferences/access";
import { PreferencesStore } from "../../preferences/store";
import { fakeCore, flush, quietLog } from "../../preferences/testCore";
import { memoryPreferences } from "../services/prefs";
import { buildSessionPayload, startSessionPush } from "./sessionPush";

async function loaded(content?: unknown) {
  const core = fakeCore({ content: content === undefined ? null : JSON.stringify(content) });
  const store = new PreferencesStore({ call: core.call, log: quietLog() });
  await store.initialize();
  await flush();
  return { store, core };
}

describe("session settings push", () => {
  it("builds defaults, connection entries and the global time-outs", () => {
    const p = memoryPreferences();
    p.set({ "session.parameter.searchPath": "  app, public ", "sql.execution.queryTimeout": 30, "oracle.connection.timeout": 12 });
    p.set({ "session.parameter.workMem": "64MB", "sql.transaction.autoCommit": true }, "connection", "c1");
    expect(buildSessionPayload(p)).toEqual({
      defaults: { parameters: { search_path: "app, public" }, callTimeoutSeconds: 30, autoCommit: false },
      connections: {
        c1: { parameters: { search_path: "app, public", work_mem: "64MB" }, callTimeoutSeconds: 30, autoCommit: true },
      },
      connectTimeoutSeconds: 12,
      expireTimeMinutes: 0,
    });
  });

  it("sends only when the text changed, and again after a failure", async () => {
    const p = memoryPreferences();
    const sent: string[] = [];
    let fail = true;
    const call = async (_: string, args: Record<string, unknown>) => {
      sent.push(JSON.stringify(args));
      if (fail) throw "refused";
      return null;
    };
    const off = startSessionPush(p, call, quietLog());
    await Promise.resolve();
    await Promise.resolve();
    fail = false;
    p.set({ "editor.showWhitespace": true }); // unrelated: same text, but the failure cleared the memory
    p.set({ "editor.showWhitespace": false }); // same text again: nothing sent
    p.set({ "sql.execution.queryTimeout": 5 });
    off();
    expect(sent).toHaveLength(3);
  });
});

describe("session settings push over the preferences store", () => {
  it("sends the payload once per change of what it holds", async () => {
    const { store, core } = await loaded({ schemaVersion: 2, user: {}, workspaces: {}, connections: { c1: { "session.parameter.timeZone": " UTC " } } });
    const stop = startSessionPush(preferenceAccess(store), core.call, quietLog());
    const pushes = () => core.commands("set_session_preferences").map((c) => c.args.preferences);
    expect(pushes()).toEqual([
      {
        defaults: { parameters: {}, callTimeoutSeconds: 0, autoCommit: false },
        connections: { c1: { parameters: { TimeZone: "UTC" }, callTimeoutSeconds: 0, autoCommit: false } },
        connectTimeoutSeconds: 30,
        expireTimeMinutes: 1,
      },
    ]);
    await store.set({ "editor.tab.size": 2 }); // not a session setting
    store.setActiveConnection("c1");
    expect(pushes()).toHaveLength(1);
    await store.set({ "session.parameter.workMem": "64MB", "session.parameter.searchPath": "app, public", "sql.execution.queryTimeout": 30 });
    expect(pushes()).toHaveLength(2);
    expect(pushes()[1]).toMatchObject({
      defaults: { parameters: { search_path: "app, public", work_mem: "64MB" }, callTimeoutSeconds: 30 },
      connections: { c1: { parameters: { search_path: "app, public", TimeZone: "UTC", work_mem: "64MB" } } },
    });
    expect(Object.keys((pushes()[1] as any).defaults.parameters)).toEqual(["search_path", "work_mem"]);
    stop();
    await store.set({ "sql.transaction.autoCommit": true });
    expect(pushes()).toHaveLength(2);
  });

  it("sends again after a failed push", async () => {
    const { store, core } = await loaded();
    const log = quietLog();
    core.state.failPush = true;
    startSessionPush(preferenceAccess(store), core.call, log);
    await flush();
    expect(log.lines).toContain("[Tazlo IDE] Could not apply database session preferences");
    core.state.failPush = false;
    store.setActiveConnection("c1"); // a notification without a change of the payload
    expect(core.commands("set_session_preferences")).toHaveLength(2);
    store.setActiveConnection("c2");
    expect(core.commands("set_session_preferences")).toHaveLength(2);
  });
});
