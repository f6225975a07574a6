import { describe, expect, it } from "vitest";
import { panelRoots } from "./panelRoots";

describe("Reports panel roots", () => {
  it.each<[Record<string, unknown>, string[]]>([
    [{ "files.directory.reports": "/home/u/Reports/", "files.directory.dashboards": "/home/u/dash" }, ["Reports:/home/u/Reports", "Dashboards:/home/u/dash"]],
    [{ "files.directory.reports": "/home/u/R", "files.directory.dashboards": "/HOME//u/r/" }, ["Reports:/home/u/R"]],
    [{ "files.directory.dashboards": " /d " }, ["Dashboards:/d"]],
    [{ "files.directory.reports": "  ", "files.directory.dashboards": 3 }, []],
  ])("%j", (prefs, want) => expect(panelRoots((k) => prefs[k]).map((r) => `${r.label}:${r.path}`)).toEqual(want));
});
