import { describe, expect, it } from "vitest";
import { preferenceAccess } from "../../preferences/access";
import { buildDefinitions } from "../../preferences/catalogue/definitions";
import { PreferencesRegistry } from "../../preferences/registry";
import { PreferencesStore } from "../../preferences/store";
import { fakeCore, flush, quietLog } from "../../preferences/testCore";
import { PREFERENCE_CATEGORIES } from "../../preferences/tree";
import { startPreferences } from "./preferencesStart";

const STARTUP_COMMANDS = new Set(["load_preferences", "set_session_preferences", "create_folder"]);

describe("preferences at start-up", () => {
  it.each([
    {
      window: "the main window",
      isMainWindow: true,
      want: ["load_preferences", "set_session_preferences", "create_folder", "create_folder", "create_folder", "create_folder"],
    },
    { window: "the debugger window", isMainWindow: false, want: ["load_preferences"] },
  ])("$window loads once, then pushes the loaded session settings", async ({ isMainWindow, want }) => {
    const core = fakeCore({
      content: JSON.stringify({ schemaVersion: 2, user: { "session.parameter.timeZone": "UTC" }, workspaces: {}, connections: {} }),
    });
    const registry = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
    const store = new PreferencesStore({ call: core.call, log: quietLog(), registry });
    const access = preferenceAccess(store, quietLog());
    const started = await startPreferences(access, {
      isMainWindow,
      documentDir: async () => "/home/u/Documents",
      call: core.call,
      folderCall: core.call,
      log: quietLog(),
    });
    await access.initialize();
    await flush();
    expect(core.state.calls.map((c) => c.command).filter((c) => STARTUP_COMMANDS.has(c))).toEqual(want);
    expect(registry.defaultOf("files.directory.sql")).toBe("/home/u/Documents/Tazlo IDE for PostgreSQL/SQL");
    if (!isMainWindow) return;
    expect(core.commands("set_session_preferences")[0].args.preferences).toMatchObject({ defaults: { parameters: { TimeZone: "UTC" } } });
    await access.set({ "session.parameter.workMem": "64MB" });
    expect(core.commands("set_session_preferences")).toHaveLength(2);
    started.stopSessionPush!();
    await access.set({ "session.parameter.workMem": "128MB" });
    expect(core.commands("set_session_preferences")).toHaveLength(2);
  });

  it("pushes the session settings and makes the folders only when the start screen is drawn, and not after a stop", async () => {
    for (const stopFirst of [false, true]) {
      const core = fakeCore({ content: "" });
      const store = new PreferencesStore({ call: core.call, log: quietLog() });
      let drawn: (() => void) | undefined;
      const started = await startPreferences(preferenceAccess(store, quietLog()), {
        isMainWindow: true,
        documentDir: async () => "/home/u/Documents",
        call: core.call,
        folderCall: core.call,
        log: quietLog(),
        later: (work) => (drawn = work),
      });
      await flush();
      expect(core.commands("load_preferences")).toHaveLength(1);
      expect(core.commands("set_session_preferences")).toHaveLength(0);
      expect(core.commands("create_folder")).toHaveLength(0);
      if (stopFirst) started.stopSessionPush!();
      drawn!();
      await flush();
      expect(core.commands("set_session_preferences")).toHaveLength(stopFirst ? 0 : 1);
      expect(core.commands("create_folder")).toHaveLength(stopFirst ? 0 : 4);
    }
  });

  it("uses the defaults and still pushes when the load fails", async () => {
    const core = fakeCore({ loadFails: true });
    const store = new PreferencesStore({ call: core.call, log: quietLog() });
    await startPreferences(preferenceAccess(store, quietLog()), {
      isMainWindow: true,
      documentDir: async () => null,
      call: core.call,
      folderCall: core.call,
      log: quietLog(),
    });
    await flush();
    expect(core.commands("load_preferences")).toHaveLength(1);
    expect(core.commands("set_session_preferences")).toHaveLength(1);
    expect(core.commands("create_folder")).toHaveLength(0);
  });
});
