import { beforeEach, describe, expect, it } from "vitest";
import { freeSqlWindowNumber, titleIfFree } from "./windowNumbers";
import { openSqlWindow, useWorkspace } from "./windowManager";

describe("SQL window numbers", () => {
  it.each([
    [1, [], 1],
    [4, ["SQL Window 3", "SQL Window 5"], 4],
    [3, ["SQL Window 3", "SQL Window 4", "Orders"], 5],
    [1, ["SQL Window 10", "SQL Window 1x", "sql window 1", "SQL Window 1"], 2],
  ])("from %s past %j is %s", (n, titles, want) => {
    expect(freeSqlWindowNumber(n, titles)).toBe(want);
  });

  it("a default title already open is dropped; a chosen one is kept", () => {
    expect(titleIfFree("SQL Window 3", ["SQL Window 3"])).toBeUndefined();
    expect(titleIfFree("SQL Window 3", ["SQL Window 4"])).toBe("SQL Window 3");
    expect(titleIfFree("Orders", ["Orders"])).toBe("Orders");
  });
});

describe("windows brought back from the last session", () => {
  beforeEach(() => useWorkspace.setState({ windows: [], activeId: null, nextSqlWorksheetIndex: 1 }));

  it("never share a name with each other or with the windows opened after them", () => {
    // the snapshot held windows 3 and 5, and (from an older run) a second "SQL Window 3"
    for (const title of ["SQL Window 3", "SQL Window 5", "SQL Window 3"]) openSqlWindow({ title, text: "x" });
    for (let i = 0; i < 4; i++) openSqlWindow({});
    const ws = useWorkspace.getState().windows;
    const titles = ws.map((w) => w.title);
    expect(new Set(titles).size).toBe(titles.length);
    expect(new Set(ws.map((w) => w.id)).size).toBe(ws.length);
    expect(titles.slice(0, 2)).toEqual(["SQL Window 3", "SQL Window 5"]);
  });
});
