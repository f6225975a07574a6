import { describe, expect, it } from "vitest";
import { buildDefinitions } from "./catalogue/definitions";
import { preferenceAccess } from "./access";
import { PreferencesRegistry } from "./registry";
import { PreferencesStore } from "./store";
import { fakeCore, quietLog } from "./testCore";
import { PREFERENCE_CATEGORIES } from "./tree";

describe("the shell's preference access over the store", () => {
  it("reads, writes by scope, resets and reports refusals", async () => {
    const core = fakeCore();
    const log = quietLog();
    const registry = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
    const store = new PreferencesStore({ call: core.call, log, registry });
    const access = preferenceAccess(store, log);
    access.setDefaults!({ "files.directory.sql": "/home/u/Documents/Tazlo IDE for PostgreSQL/SQL", "editor.tab.size": 9 });
    await access.initialize();
    expect(access.get("files.directory.sql")).toBe("/home/u/Documents/Tazlo IDE for PostgreSQL/SQL");
    expect(access.get("editor.tab.size")).toBe(4);

    await access.set({ "sql.fetch.pageSize": 10 }, "connection", "c1#db:x");
    await access.set({ "workspace.layout.leftPanelWidth": 300 }, "workspace");
    await access.set({ "sql.fetch.pageSize": 20 });
    expect(access.get("sql.fetch.pageSize", "c1")).toBe(10);
    expect(access.getGlobal("sql.fetch.pageSize")).toBe(20);
    expect(access.connectionLayerIds()).toEqual(["c1"]);
    expect(store.getLayers().workspaces).toEqual({ default: { "workspace.layout.leftPanelWidth": 300 } });

    await access.reset(["sql.fetch.pageSize"], "connection", "c1");
    expect(access.get("sql.fetch.pageSize", "c1")).toBe(20);
    await expect(access.set({ "sql.fetch.pageSize": 0 })).rejects.toThrow("sql.fetch.pageSize: Enter a value of at least 1.");
    expect(log.lines).toContain("[Tazlo IDE] Preferences were not stored");
  });
});
