import { describe, expect, it } from "vitest";
import { blankFileState, extensionsOf, matchFile, namePart, runFileSearch, sortFiles, type FileCriteria, type FileHit, type FileState } from "./fileSearch";

const crit = (over: Partial<FileCriteria>): FileCriteria => ({ ...blankFileState().criteria, ...over });

describe("file names and extensions", () => {
  it.each([["orders.sql", "orders"], ["a.b.sql", "a.b"], [".hidden", ".hidden"], ["noext", "noext"]])("%s → %s", (n, want) => expect(namePart(n)).toBe(want));
  it("takes both extension lists without dots, in lower case, once each", () => {
    expect(extensionsOf(".sql, .SQL", [".fnc", "prc", ".sql"])).toEqual(["sql", "fnc", "prc"]);
  });
});

describe("matching one file", () => {
  it.each<[string, Partial<FileCriteria>, string, string[] | null, string | null]>([
    ["exact ORDERS by name finds orders.sql", { text: "ORDERS", match: "exact", searchIn: "name" }, "orders.sql", null, "Name"],
    ["but not orders_old.sql", { text: "ORDERS", match: "exact", searchIn: "name" }, "orders_old.sql", null, null],
    ["content", { text: "total" }, "a.sql", ["select 1", "select total"], "Content"],
    ["content missing", { text: "total" }, "a.sql", ["select 1"], null],
    ["name or content, both", { text: "total", searchIn: "both" }, "total.sql", ["select total"], "Name, Content"],
    ["excluded by a line", { text: "total", exclude: [{ text: "draft", match: "contains", matchCase: false, searchIn: "content" }] }, "a.sql", ["select total", "-- DRAFT"], null],
    ["excluded by the file name", { text: "total", exclude: [{ text: ".bak", match: "contains", matchCase: false, searchIn: "name" }] }, "a.bak.sql", ["select total"], null],
  ])("%s", (_, over, name, lines, want) => {
    const m = matchFile(crit(over), name, lines?.map((text, i) => ({ line: i + 1, text })) ?? null);
    expect(m?.matchType ?? null).toBe(want);
  });
});

describe("sorting", () => {
  const hit = (name: string, folder: string, modifiedMs: number): FileHit => ({ key: `${folder}/${name}`, path: "", name, folder, matchType: "Name", lines: [], modifiedMs });
  const list = [hit("b10.sql", "", 3), hit("b9.sql", "", 1), hit("Ä.sql", "x", 2), hit("a.sql", "", 2)];
  it.each<[FileState["sort"], string[]]>([
    [{ key: "name", descending: false }, ["a.sql", "Ä.sql", "b9.sql", "b10.sql"]],
    [{ key: "name", descending: true }, ["b10.sql", "b9.sql", "Ä.sql", "a.sql"]],
    [{ key: "date", descending: false }, ["b10.sql", "Ä.sql", "a.sql", "b9.sql"]],
    [{ key: "date", descending: true }, ["b9.sql", "a.sql", "Ä.sql", "b10.sql"]],
  ])("%j", (sort, want) => expect(sortFiles(list, sort).map((h) => h.name)).toEqual(want));
});

describe("a search", () => {
  function run(over: Partial<FileCriteria>, files: number, prefs: Record<string, unknown> = {}) {
    let state: FileState = { ...blankFileState(), criteria: crit(over) };
    const reads: string[] = [];
    return runFileSearch({
      pref: (k) => ({ "search.maxResults": 1000, "files.directory.sql": "/sql/", ...prefs })[k],
      listFolder: async (dir) => [
        { path: `${dir}/top.sql`, name: "top.sql", isDir: false, modifiedMs: 1 },
        { path: `${dir}/bad\ufffd.sql`, name: "bad\ufffd.sql", isDir: false, modifiedMs: 1, openable: false },
      ],
      listDirectory: async (dir) => Array.from({ length: Math.min(files, 2000) }, (_, i) => ({ path: `${dir}/d${i % 7}/f${i}.sql`, relativePath: `d${i % 7}/f${i}.sql`, modifiedMs: i })),
      read: async (p) => (reads.push(p), `select ${p.endsWith("f3.sql") ? "marker" : "x"}\n`),
      now: () => 0,
      get: () => state,
      patch: (p) => void (state = { ...state, ...p }),
      busy: () => false,
      cancelled: () => false,
      begin: () => undefined,
    }).then(() => ({ state, reads }));
  }
  it("searches the 2000 files the listing gives and flags the cut", async () => {
    const { state, reads } = await run({ text: "marker" }, 2500);
    expect(reads).toHaveLength(2000);
    expect(state.info).toMatchObject({ connectionName: "/sql", truncated: true, message: "2000 files searched" });
    expect(state.hits.map((h) => [h.folder, h.name, h.lines])).toEqual([["d3", "f3.sql", [{ line: 1, text: "select marker" }]]]);
  });
  it("reads no text for a name-only search", async () => {
    const { reads, state } = await run({ text: "f1", searchIn: "name", match: "exact" }, 10);
    expect(reads).toEqual([]);
    expect(state.hits.map((h) => h.name)).toEqual(["f1.sql"]);
  });
  it("leaves out a name that is not UTF-8: its shown path may be another file's", async () => {
    const { reads } = await run({ text: "x", subfolders: false }, 0);
    expect(reads).toEqual(["/sql/top.sql"]);
  });
  it("without a folder says where to set one", async () => {
    const { state } = await run({ text: "x" }, 1, { "files.directory.sql": "" });
    expect(state.failures).toEqual([{ key: "folder", target: "Folder", message: "Choose a folder, or set the SQL files folder in Preferences › Files › Default directories." }]);
    expect(state.info?.connectionName).toBe("no folder");
  });
});
