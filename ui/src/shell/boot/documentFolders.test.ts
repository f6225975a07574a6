import { describe, expect, it } from "vitest";
import { preferenceAccess } from "../../preferences/access";
import { buildDefinitions } from "../../preferences/catalogue/definitions";
import { PreferencesRegistry } from "../../preferences/registry";
import { PreferencesStore } from "../../preferences/store";
import { fakeCore, quietLog } from "../../preferences/testCore";
import { PREFERENCE_CATEGORIES } from "../../preferences/tree";
import { createDefaultFolders, defaultDocumentFolders } from "./documentFolders";

describe("default document folders", () => {
  it("become text defaults and are created while still in use", async () => {
    const registry = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
    const core = fakeCore({ content: JSON.stringify({ schemaVersion: 2, user: { "files.directory.reports": "/data/reports" }, workspaces: {}, connections: {} }) });
    const store = new PreferencesStore({ call: core.call, log: quietLog(), registry });
    const access = preferenceAccess(store, quietLog());
    const folders = await defaultDocumentFolders(async () => "/home/u/Documents/");
    access.setDefaults!(folders);
    expect(folders["files.directory.sql"]).toBe("/home/u/Documents/Tazlo IDE for PostgreSQL/SQL");
    expect(registry.defaultOf("files.directory.templates")).toBe("/home/u/Documents/Tazlo IDE for PostgreSQL/Templates");
    await store.initialize();
    await createDefaultFolders(folders, (k) => access.getGlobal(k), core.call);
    expect(core.commands("create_folder").map((c) => c.args.path)).toEqual([
      "/home/u/Documents/Tazlo IDE for PostgreSQL/SQL",
      "/home/u/Documents/Tazlo IDE for PostgreSQL/Templates",
      "/home/u/Documents/Tazlo IDE for PostgreSQL/Dashboards",
    ]);
  });

  it.each([
    ["a failure", async () => { throw new Error("no documents"); }],
    ["no folder", async () => null],
    ["a blank folder", async () => "  "],
  ])("stay empty after %s", async (_n, documentDir) => {
    const registry = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
    const access = preferenceAccess(new PreferencesStore({ call: fakeCore().call, log: quietLog(), registry }));
    const folders = await defaultDocumentFolders(documentDir);
    expect(folders).toEqual({});
    access.setDefaults!(folders);
    expect(registry.defaultOf("files.directory.sql")).toBe("");
  });

  it("goes on to the next folder when one cannot be created", async () => {
    const made: string[] = [];
    const call = async (_cmd: string, args: Record<string, unknown>) => {
      if (String(args.path).endsWith("/SQL")) throw "/d/Tazlo IDE for PostgreSQL/SQL already exists.";
      made.push(String(args.path));
    };
    const folders = await defaultDocumentFolders(async () => "/d");
    await createDefaultFolders(folders, (k) => folders[k], call);
    expect(made).toEqual([
      "/d/Tazlo IDE for PostgreSQL/Templates",
      "/d/Tazlo IDE for PostgreSQL/Reports",
      "/d/Tazlo IDE for PostgreSQL/Dashboards",
    ]);
  });
});
