import { describe, expect, it } from "vitest";
import { addSampleTemplates, completedName, deleteQuestion, nameProblem, proposedTemplateName, retargetWindows } from "./treeRules";
import { fileRoots } from "./FilePanels";

describe("names in the file trees", () => {
  it.each([
    ["  ", "Enter a name."],
    ["a/b", 'A name cannot contain < > : " / \\ | ? *'],
    ["tab\there", 'A name cannot contain < > : " / \\ | ? *'],
    ["draft.", "A name cannot end with a dot or a space."],
    ["con.sql", "con.sql is reserved by Windows."],
    ["LPT1", "LPT1 is reserved by Windows."],
    ["console.sql", null],
  ])("%j gives %j", (name, message) => expect(nameProblem(name)).toBe(message));

  it.each([
    ["b", "a.sql", false, undefined, "b.sql"],
    ["b.txt", "a.sql", false, undefined, "b.txt"],
    ["x.txt", "a.sql", false, ".sql", "x.txt.sql"],
    ["x.", "a.sql", false, ".sql", "x.sql"],
    ["Y.SQL", "a.sql", false, ".sql", "Y.SQL"],
    ["folder.v2", "old", true, ".sql", "folder.v2"],
  ])("renaming to %s (was %s) gives the file name %s", (typed, old, dir, forced, want) =>
    expect(completedName(typed, old, dir, forced)).toBe(want));

  it("makes a template name of a window title", () => expect(proposedTemplateName(' report: "q1".sql')).toBe('report_ _q1_'));
});

describe("windows follow a renamed folder, by exact path", () => {
  it("retargets a.sql and files inside the folder, never A.sql", () => {
    const windows = [
      { id: "1", filePath: "/w/old/a.sql" },
      { id: "2", filePath: "/w/old/sub/x.sql" },
      { id: "3", filePath: "/w/Old/a.sql" },
      { id: "4", filePath: "/w/older/a.sql" },
      { id: "5", filePath: null },
    ];
    expect(retargetWindows(windows, "/w/old/", "/w/new")).toEqual([
      { id: "1", path: "/w/new/a.sql", title: "a.sql" },
      { id: "2", path: "/w/new/sub/x.sql", title: "x.sql" },
    ]);
    expect(retargetWindows([{ id: "1", filePath: "/w/a.sql" }, { id: "2", filePath: "/w/A.sql" }], "/w/a.sql", "/w/b.sql").map((r) => r.id)).toEqual(["1"]);
  });

  it("asks before deleting with the number of windows that show the files", () => {
    expect(deleteQuestion("q", true, 2)).toBe('Delete the folder "q" and everything in it? This cannot be undone.\n\n2 SQL Windows show files of this folder; they keep the text.');
    expect(deleteQuestion("a.sql", false, 1)).toBe('Delete "a.sql"? This cannot be undone.\n\nA SQL Window shows this file; it keeps the text.');
  });
});

describe("templates and roots", () => {
  it("writes each sample once, in CR LF with a final line break", async () => {
    const disk = new Map<string, { content: string; lineEnding: string }>();
    const exists = async (p: string) => disk.has(p);
    const write = async (p: string, content: string, _e: string, lineEnding: string) => void disk.set(p, { content, lineEnding });
    expect(await addSampleTemplates("/t/", exists, write)).toBe(4);
    expect(await addSampleTemplates("/t", exists, write)).toBe(0);
    expect(disk.get("/t/Select statement.sql")).toEqual({ content: "SELECT *\nFROM table_name\nWHERE 1 = 1;\n", lineEnding: "crlf" });
  });

  it("lists the SQL folders and the added locations once each", () => {
    const prefs: Record<string, unknown> = { "files.directory.sql": " /w/sql/ ", "files.directory.plsql": "", "files.browser.locations": ["/w/sql", "/w/more//", "", "/w/More"] };
    expect(fileRoots((k) => prefs[k])).toEqual([
      { path: "/w/sql", label: "SQL files", removable: false },
      { path: "/w/more", label: "/w/more", removable: true },
      { path: "/w/More", label: "/w/More", removable: true },
    ]);
  });
});
