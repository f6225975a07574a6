import { describe, expect, it } from "vitest";
import { fileKind, fileRows, modifiedText, nextSort, sortRows, type FileSort, type SortColumn } from "./fileList";

describe("Home file list", () => {
  it.each([
    ["/w/q.sql", "sql"],
    ["/w/PKG.PKB", "sql"],
    ["/w/notes.txt", "sql"],
    ["/w/f.pgsql", "sql"],
    ["/w/t.tazlotest", "test"],
    ["/w/r.TazloReport", "report"],
    ["/w/d.tazlodashboard", "dashboard"],
    ["/w/image.png", "file"],
    ["/w/Makefile", "file"],
    ["/w/.sql", "file"],
    ["/w.sql/readme", "file"],
  ])("%s is a %s", (path, kind) => {
    expect(fileKind(path, ["pgsql"])).toBe(kind);
  });

  const times = new Map<string, number | null>([
    ["/b/file10.sql", 300],
    ["/a/File2.sql", 100],
    ["/c/file1.sql", null],
    ["/a/gone.sql", null],
    ["/c/x.SQL", 200],
  ]);
  const stored = [...times.keys()];
  const rows = fileRows(stored, times);
  const order = (sort: FileSort | null) => sortRows(rows, sort).map((r) => r.path);

  it.each<[SortColumn, boolean, string[]]>([
    // names without case, numbers in numeric order
    ["name", false, ["/c/file1.sql", "/a/File2.sql", "/b/file10.sql", "/a/gone.sql", "/c/x.SQL"]],
    ["name", true, ["/c/x.SQL", "/a/gone.sql", "/b/file10.sql", "/a/File2.sql", "/c/file1.sql"]],
    // folders, then file names
    ["location", false, ["/a/File2.sql", "/a/gone.sql", "/b/file10.sql", "/c/file1.sql", "/c/x.SQL"]],
    // files without a time last in both directions, among themselves by name
    ["modified", true, ["/b/file10.sql", "/c/x.SQL", "/a/File2.sql", "/c/file1.sql", "/a/gone.sql"]],
    ["modified", false, ["/a/File2.sql", "/c/x.SQL", "/b/file10.sql", "/c/file1.sql", "/a/gone.sql"]],
  ])("sorted by %s (descending %s)", (column, descending, expected) => {
    expect(order({ column, descending })).toEqual(expected);
  });

  it("three clicks on a header return to the stored order; Modified starts newest first", () => {
    let sort: FileSort | null = null;
    const seen: (FileSort | null)[] = [];
    for (let i = 0; i < 3; i++) seen.push((sort = nextSort(sort, "name")));
    expect(seen).toEqual([{ column: "name", descending: false }, { column: "name", descending: true }, null]);
    expect(order(sort)).toEqual(stored);
    expect(nextSort(null, "modified")).toEqual({ column: "modified", descending: true });
    expect(nextSort({ column: "modified", descending: true }, "modified")).toEqual({ column: "modified", descending: false });
    expect(nextSort({ column: "modified", descending: false }, "modified")).toBeNull();
    // another column starts over
    expect(nextSort({ column: "name", descending: true }, "location")).toEqual({ column: "location", descending: false });
  });

  it("rows hold name, folder and the time; a missing time shows nothing", () => {
    expect(rows[0]).toMatchObject({ name: "file10.sql", folder: "/b", kind: "sql", modifiedMs: 300 });
    expect(fileRows(["/x/new.sql"], times)[0].modifiedMs).toBeUndefined();
    expect(modifiedText(null)).toBe("");
    expect(modifiedText(undefined)).toBe("");
    expect(modifiedText(Date.UTC(2026, 11, 31, 12, 0))).toMatch(/2026/);
  });
});
