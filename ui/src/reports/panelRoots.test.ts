import { describe, expect, it } from "vitest";
import { keptExtension, panelRoots } from "./panelRoots";
import { completedName } from "../worksheet/filing/treeRules";

describe("Reports panel roots", () => {
  it.each<[Record<string, unknown>, string[]]>([
    [{ "files.directory.reports": "/home/u/Reports/", "files.directory.dashboards": "/home/u/dash" }, ["Reports:/home/u/Reports", "Dashboards:/home/u/dash"]],
    [{ "files.directory.reports": "/home/u/R", "files.directory.dashboards": "/HOME//u/r/" }, ["Reports:/home/u/R"]],
    [{ "files.directory.dashboards": " /d " }, ["Dashboards:/d"]],
    [{ "files.directory.reports": "  ", "files.directory.dashboards": 3 }, []],
  ])("%j", (prefs, want) => expect(panelRoots((k) => prefs[k]).map((r) => `${r.label}:${r.path}`)).toEqual(want));
});

describe("renaming in the Reports panel", () => {
  it.each<[string, string, string]>([
    ["sales.tazloreport", "Sales 2025", "Sales 2025.tazloreport"],
    ["ops.TAZLODASHBOARD", "ops old", "ops old.TAZLODASHBOARD"],
    ["sales.tazloreport", "sales.txt", "sales.txt.tazloreport"],
    ["sales.tazloreport", "q1.tazloreport", "q1.tazloreport"],
    ["Archive", "Archive 2024", "Archive 2024"],
  ])("%s renamed to %s is %s", (old, typed, want) => expect(completedName(typed, old, !old.includes("."), keptExtension(old))).toBe(want));
});
