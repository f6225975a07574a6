import { describe, expect, it } from "vitest";
import { migrate } from "./layers";
import { PreferencesStore } from "./store";
import { fakeCore, flush, quietLog } from "./testCore";

async function loaded(content?: unknown, options: { loadFails?: boolean; backupFails?: boolean } = {}) {
  const core = fakeCore({ ...options, content: content === undefined || content === null ? null : typeof content === "string" ? content : JSON.stringify(content) });
  const log = quietLog();
  const store = new PreferencesStore({ call: core.call, log });
  await store.initialize();
  await flush();
  return { store, core, log };
}

const saved = (core: ReturnType<typeof fakeCore>) => JSON.parse(core.state.saves.at(-1)!);

describe("precedence", () => {
  const file = {
    schemaVersion: 2,
    user: { "sql.fetch.pageSize": 200, "general.startup.workspace": "team" },
    workspaces: { team: { "sql.fetch.pageSize": 300, "workspace.layout.leftPanelWidth": 400 }, other: { "sql.fetch.pageSize": 999 } },
    connections: { abc: { "sql.fetch.pageSize": 500 }, "x#y": { "sql.fetch.pageSize": 600 } },
  };
  it.each([
    ["connection layer first", "sql.fetch.pageSize", "abc", 500],
    ["database suffix is cut", "sql.fetch.pageSize", "abc#db:sales", 500],
    ["only the suffix from #db: is cut", "sql.fetch.pageSize", "x#y#db:z", 600],
    ["workspace without a connection layer", "sql.fetch.pageSize", "zzz", 300],
    ["no connection reads the workspace", "sql.fetch.pageSize", null, 300],
    ["workspace of the user's workspace name", "workspace.layout.leftPanelWidth", null, 400],
    ["default when no layer holds it", "sql.fetch.batchSize", "abc", 100],
  ])("%s", async (_name, id, connectionId, want) => {
    const { store } = await loaded(file);
    expect(store.get(id, connectionId)).toBe(want);
  });

  it("reads the active connection by default, the user layer alone, and names the source", async () => {
    const { store } = await loaded(file);
    expect(store.getWorkspaceId()).toBe("team");
    expect(store.get("sql.fetch.pageSize")).toBe(300);
    store.setActiveConnection("abc#db:other");
    expect(store.get("sql.fetch.pageSize")).toBe(500);
    expect(store.getter("zzz")("sql.fetch.pageSize")).toBe(300);
    expect(store.get("sql.fetch.pageSize", { scope: "user" })).toBe(200);
    expect(store.getValueSource("sql.fetch.pageSize")).toBe("connection");
    expect(store.getValueSource("sql.fetch.pageSize", null)).toBe("workspace");
    expect(store.getValueSource("sql.fetch.batchSize")).toBe("default");
  });

  it("still looks up an unknown id and logs it", async () => {
    const { store, log } = await loaded({ schemaVersion: 2, user: {}, workspaces: {}, connections: {} });
    expect(store.get("no.such.preference")).toBeUndefined();
    expect(log.lines).toContain("[Tazlo IDE] Unknown preference requested: no.such.preference");
  });
});

describe("load", () => {
  it("migrates an old flat file and rewrites it at once with version 2", async () => {
    const { store, core } = await loaded({ "editor.tab.size": 2 });
    expect(store.get("editor.tab.size")).toBe(2);
    expect(core.state.saves).toHaveLength(1);
    expect(saved(core)).toEqual({ schemaVersion: 2, user: { "editor.tab.size": 2 }, workspaces: {}, connections: {} });
  });

  it.each([
    ["false becomes colored", { "appearance.ui.monochromeButtons": false }, { "appearance.ui.darkIcons": "colored" }],
    ["anything else becomes white", { "appearance.ui.monochromeButtons": true }, { "appearance.ui.darkIcons": "white" }],
    ["an existing new key wins", { "appearance.ui.monochromeButtons": false, "appearance.ui.darkIcons": "white" }, { "appearance.ui.darkIcons": "white" }],
  ])("renames the old icon key: %s", (_n, layer, want) => {
    const doc = migrate({ schemaVersion: 1, user: layer, workspaces: { w: layer }, connections: { c: layer } }, () => {});
    expect(doc).toEqual({ schemaVersion: 2, user: want, workspaces: { w: want }, connections: { c: want } });
  });

  it("goes on with the unmigrated value when a step throws", () => {
    const lines: string[] = [];
    const doc = migrate({ a: 1 }, (m) => lines.push(m), [
      { target: 1, run: () => { throw new Error("x"); } },
      { target: 2, run: (d) => ({ ...d, b: 2 }) },
    ]);
    expect(doc).toEqual({ a: 1, b: 2, schemaVersion: 2 });
    expect(lines).toEqual(["[Tazlo IDE] Preference migration to version 1 failed; continuing with unmigrated values."]);
  });

  it("opens a newer file read-only and never saves it", async () => {
    const { store, core } = await loaded({ schemaVersion: 3, user: { "editor.tab.size": 8 }, workspaces: {}, connections: {} });
    expect(store.isReadOnly).toBe(true);
    expect(store.get("editor.tab.size")).toBe(8);
    expect(store.getLoadIssues()).toEqual([
      { id: "preferences.json", scope: "user", message: "The preferences file was written by a newer version of Tazlo IDE. Changes are applied for this session only." },
    ]);
    await store.set({ "editor.tab.size": 3 });
    expect(store.get("editor.tab.size")).toBe(3);
    expect(core.commands("save_preferences")).toHaveLength(0);
  });

  it("drops secret-looking unknown ids and keeps other unknown ids for the next save", async () => {
    const { store, core } = await loaded({
      schemaVersion: 2,
      user: { "editor.tab.size": 2, dbPassword: "x", "plugin.PASSWORD.hint": "y", "future.option": 1 },
      workspaces: { w: { "future.ws": true, githubToken: "t" } },
      connections: { c: { "ssh.privateKey": "k" } },
    });
    expect(core.state.saves).toHaveLength(0); // nothing invalid, already version 2
    await store.set({ "editor.tab.size": 3 });
    expect(saved(core)).toEqual({
      schemaVersion: 2,
      user: { "editor.tab.size": 3 },
      workspaces: {},
      connections: {},
      unknown: { user: { "future.option": 1 }, workspaces: { w: { "future.ws": true } }, connections: {} },
    });
  });

  it("drops invalid values to their defaults, lists them and rewrites the file", async () => {
    const { store, core, log } = await loaded({
      schemaVersion: 2,
      user: { "editor.tab.size": 99, "editor.autoIndent": false },
      workspaces: { default: { "editor.tab.size": 2 } },
      connections: { c: { "workspace.layout.leftPanelWidth": 300 }, d: "not an object" },
    });
    expect(store.get("editor.tab.size")).toBe(4);
    expect(store.get("editor.autoIndent")).toBe(false);
    expect(store.getLoadIssues()).toEqual([
      { id: "editor.tab.size", scope: "user", message: "Enter a value of at most 16." },
      { id: "editor.tab.size", scope: "workspace", scopeKey: "default", message: "Cannot be set for a workspace." },
      { id: "workspace.layout.leftPanelWidth", scope: "connection", scopeKey: "c", message: "Cannot be set for a connection." },
    ]);
    expect(log.lines).toContain("[Tazlo IDE] Invalid preferences were reset to their defaults:");
    expect(saved(core)).toEqual({ schemaVersion: 2, user: { "editor.autoIndent": false }, workspaces: {}, connections: {} });
  });

  it.each([
    ["no file", null],
    ["a blank file", "  \n"],
  ])("starts from defaults with %s and writes nothing", async (_n, content) => {
    const { store, core } = await loaded(content as string | null);
    expect(store.getLoadIssues()).toEqual([]);
    expect(store.isReadOnly).toBe(false);
    expect(store.preferencesPath).toMatch(/preferences\.json$/);
    expect(core.state.saves).toHaveLength(0);
    expect(store.getVersion()).toBe(1);
  });

  it.each(["{broken", "[1,2]"])("keeps a copy of the unusable file %j and replaces it with the next change", async (text) => {
    const { store, core, log } = await loaded(text);
    expect(core.commands("backup_preferences")[0].args).toEqual({ content: text });
    expect(store.getLoadIssues()).toEqual([
      {
        id: "preferences.json",
        scope: "user",
        message: "The preferences file is not valid JSON and was reset to defaults. A copy was kept at /home/u/.local/share/app/tazlo/config/preferences.corrupt-20260101-120000.json.",
      },
    ]);
    expect(log.lines).toContain("[Tazlo IDE] preferences.json is not valid JSON.");
    expect(core.state.saves).toHaveLength(0);
    await store.set({ "editor.tab.size": 2 });
    expect(saved(core).user).toEqual({ "editor.tab.size": 2 });
    expect(store.getLoadIssues()).toEqual([]);
  });

  it("never overwrites an unparsable file that could not be copied", async () => {
    const { store, core } = await loaded("{broken", { backupFails: true });
    expect(store.isReadOnly).toBe(true);
    expect(store.getLoadIssues()[0].message).toMatch(/^The preferences file is not valid JSON and was reset to defaults\. No copy could be kept/);
    await store.set({ "editor.tab.size": 2 });
    expect(store.get("editor.tab.size")).toBe(2); // for the session
    expect(core.commands("save_preferences")).toHaveLength(0);
    expect(core.state.content).toBe("{broken");
  });

  it("uses defaults read-only when the file cannot be read", async () => {
    const { store, log } = await loaded(undefined, { loadFails: true });
    expect(store.isReadOnly).toBe(true);
    expect(log.lines).toContain("[Tazlo IDE] Could not read preferences; using defaults.");
  });

  it("loads once however often it is asked", async () => {
    const core = fakeCore();
    const store = new PreferencesStore({ call: core.call, log: quietLog() });
    expect(store.initialize()).toBe(store.initialize());
    await store.initialize();
    expect(core.commands("load_preferences")).toHaveLength(1);
  });
});

describe("changes", () => {
  it("removes user values equal to the default but keeps them in other layers", async () => {
    const { store, core } = await loaded();
    await store.set({ "sql.fetch.pageSize": 100, "editor.tab.size": 2 });
    await store.set({ "sql.fetch.pageSize": 100 }, { scope: "workspace", key: "default" });
    await store.set({ "sql.fetch.pageSize": 100 }, { scope: "connection", key: "c1#db:x" });
    expect(store.getLayers()).toEqual({
      user: { "editor.tab.size": 2 },
      workspaces: { default: { "sql.fetch.pageSize": 100 } },
      connections: { c1: { "sql.fetch.pageSize": 100 } },
    });
    await store.reset(["sql.fetch.pageSize"], { scope: "workspace", key: "default" });
    expect(store.getLayers().workspaces).toEqual({});
    expect(saved(core).workspaces).toEqual({});
  });

  it("refuses invalid values with every issue, changing nothing", async () => {
    const { store, core } = await loaded();
    expect(() => store.set({ "sql.fetch.pageSize": 0, "editor.font.size": 12.5 })).toThrow(
      "sql.fetch.pageSize: Enter a value of at least 1.\neditor.font.size: Enter a whole number.",
    );
    store.setActiveConnection("c1");
    expect(() => store.set({ "workspace.layout.leftPanelWidth": 300 }, "connection")).toThrow(
      "workspace.layout.leftPanelWidth: This preference cannot be set for a connection.",
    );
    expect(() => store.set({ "no.such": 1 })).toThrow("no.such: Unknown preference.");
    expect(store.getLayers()).toEqual({ user: {}, workspaces: {}, connections: {} });
    expect(core.commands("save_preferences")).toHaveLength(0);
    await store.set({ "workspace.layout.leftPanelWidth": 300 }, "workspace");
    expect(store.get("workspace.layout.leftPanelWidth")).toBe(300);
  });

  it("validates a value with the layers at its place", async () => {
    const { store } = await loaded();
    await store.set({ "keyboard.shortcut.file.open": "" });
    // Ctrl+O is free now, so another command may take it
    await store.set({ "keyboard.shortcut.file.save": "Ctrl+O" });
    expect(() => store.set({ "keyboard.shortcut.file.print": "Ctrl+O" })).toThrow(
      'keyboard.shortcut.file.print: Ctrl+O is also assigned to "Save".',
    );
  });

  it("saves two quick changes in order, the file ending with the second", async () => {
    const { store, core } = await loaded();
    const release = core.gate();
    const first = store.set({ "editor.tab.size": 2 });
    const second = store.set({ "editor.tab.size": 3 });
    await flush();
    expect(core.state.saves).toHaveLength(0); // the second waits for the first
    release();
    await Promise.all([first, second]);
    expect(core.state.saves.map((s) => JSON.parse(s).user["editor.tab.size"])).toEqual([2, 3]);
    expect(JSON.parse(core.state.content!).user).toEqual({ "editor.tab.size": 3 });
  });

  it("goes on after a failed save; the failure rejects that save only", async () => {
    const { store, core, log } = await loaded();
    core.state.failNextSave = true;
    const first = store.set({ "editor.tab.size": 2 });
    const second = store.set({ "editor.tab.size": 5 });
    await expect(first).rejects.toMatch(/No space left/);
    await second;
    expect(log.lines).toContain("[Tazlo IDE] Could not save preferences");
    expect(JSON.parse(core.state.content!).user).toEqual({ "editor.tab.size": 5 });
    expect(store.get("editor.tab.size")).toBe(5);
  });

  it("notifies every listener, logging one that throws", async () => {
    const { store, log } = await loaded();
    const seen: number[] = [];
    store.subscribe(() => {
      throw new Error("boom");
    });
    const off = store.subscribe(() => seen.push(store.getVersion()));
    const before = store.getVersion();
    await store.set({ "editor.tab.size": 2 });
    store.setActiveConnection("c1");
    store.setActiveConnection("c1"); // unchanged: no notification
    off();
    await store.set({ "editor.tab.size": 3 });
    expect(seen).toEqual([before + 1, before + 2]);
    expect(log.lines.filter((l) => l === "[Tazlo IDE] Preference listener failed")).toHaveLength(3);
  });
});

describe("export and import", () => {
  const layers = {
    user: { "editor.tab.size": 2, "grid.rowNumbers": false, "ai.inline.enabled": true },
    workspaces: { default: { "workspace.layout.leftPanelWidth": 300 } },
    connections: { c1: { "sql.fetch.pageSize": 50, "security.production.readOnly": true } },
  };

  it("round-trips the chosen groups", async () => {
    const { store } = await loaded({ schemaVersion: 2, ...layers });
    const text = store.exportSettings(["editor", "worksheet", "workspace", "completion"], { includeWorkspace: true, includeConnections: true, now: new Date("2026-01-01T00:00:00Z") });
    const doc = JSON.parse(text);
    expect(text).toContain('\n  "format": "tazlo-preferences"');
    expect(doc).toEqual({
      format: "tazlo-preferences",
      schemaVersion: 2,
      exportedAt: "2026-01-01T00:00:00.000Z",
      groups: ["editor", "worksheet", "workspace", "completion"],
      user: { "editor.tab.size": 2 }, // the AI tools page is in no group
      workspaces: { default: { "workspace.layout.leftPanelWidth": 300 } },
      connections: { c1: { "sql.fetch.pageSize": 50 } },
    });

    const fresh = (await loaded()).store;
    const result = fresh.importSettings(text, ["editor", "worksheet", "workspace"], fresh.getLayers(), { includeWorkspace: true, includeConnections: true });
    expect(result.imported).toBe(3);
    expect(result.layers).toEqual({
      user: { "editor.tab.size": 2 },
      workspaces: { default: { "workspace.layout.leftPanelWidth": 300 } },
      connections: { c1: { "sql.fetch.pageSize": 50 } },
    });
    expect(fresh.getLayers().user).toEqual({}); // import does not commit
    expect(fresh.commit(result.layers).ok).toBe(true);
    expect(fresh.get("sql.fetch.pageSize", "c1")).toBe(50);
  });

  it("leaves workspace and connection values out unless asked", async () => {
    const { store } = await loaded({ schemaVersion: 2, ...layers });
    const doc = JSON.parse(store.exportSettings(["worksheet", "security", "workspace"]));
    expect(doc.workspaces).toEqual({});
    expect(doc.connections).toEqual({});
    const result = store.importSettings(JSON.stringify({ ...doc, connections: { c9: { "sql.fetch.pageSize": 7 } } }), ["worksheet"], store.getLayers());
    expect(result.layers.connections).toEqual(layers.connections);
  });

  it.each([
    ["not JSON", "{x", "The file is not valid JSON."],
    ["not an object", "[1]", "The file does not contain Tazlo IDE preferences."],
    ["another format", JSON.stringify({ format: "other", user: {} }), "The file does not contain Tazlo IDE preferences."],
  ])("refuses %s", async (_n, text, message) => {
    const { store } = await loaded();
    expect(() => store.importSettings(text, ["editor"], store.getLayers())).toThrow(message);
  });

  it("accepts a file without format, migrating it and skipping invalid values of the chosen groups", async () => {
    const { store } = await loaded();
    const result = store.importSettings(
      JSON.stringify({ "editor.tab.size": 3, "editor.font.size": 500, "grid.rowNumbers": false, apiToken: "x" }),
      ["editor"],
      store.getLayers(),
    );
    expect(result.layers.user).toEqual({ "editor.tab.size": 3 });
    expect(result.imported).toBe(1);
    expect(result.issues).toEqual([]); // editor.font.size lies on the appearance page, outside the chosen group
    const other = store.importSettings(JSON.stringify({ user: { "editor.font.size": 500 } }), ["appearance"], store.getLayers());
    expect(other.issues).toEqual([{ id: "editor.font.size", scope: "user", message: "Enter a value of at most 72 px." }]);
  });
});
