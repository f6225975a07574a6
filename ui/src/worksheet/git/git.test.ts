import { describe, expect, it } from "vitest";
import { GitView, commitPaths, relativePath, statusLetter, withExecutable } from "./gitView";

describe("git in the interface", () => {
  it.each([
    [{ path: "a", index: "?", worktree: "?" }, "U"],
    [{ path: "a", index: " ", worktree: "M" }, "M"],
    [{ path: "a", index: "A", worktree: " " }, "A"],
    [{ path: "a", index: "R", worktree: " " }, "R"],
    [{ path: "a", index: "M", worktree: "D" }, "D"],
    [undefined, ""],
  ])("the letter of %j is %j", (f, l) => expect(statusLetter(f)).toBe(l));

  it("relates paths to the root with case", () => {
    expect(relativePath("/r/repo/", "/r/repo/sql/a.sql")).toBe("sql/a.sql");
    expect(relativePath("/r/repo", "/r/Repo/a.sql")).toBe("/r/Repo/a.sql");
    expect(relativePath("/r/repo", "/r/repository/a.sql")).toBe("/r/repository/a.sql");
  });

  it("commits the source of a staged rename with its target, so the deletion is committed too", () => {
    const files = [
      { path: "new.sql", index: "R", worktree: " ", from: "old.sql" },
      { path: "x.sql", index: " ", worktree: "M", from: "" },
      { path: "c2.sql", index: "C", worktree: " ", from: "c1.sql" },
    ];
    expect(commitPaths(files, new Set(["new.sql", "c2.sql"]))).toEqual(["new.sql", "old.sql", "c2.sql"]);
    expect(commitPaths(files, new Set(["x.sql"]))).toEqual(["x.sql"]);
  });

  it("asks each folder once, passes the configured program and shows letters only when on", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const prefs: Record<string, unknown> = { "git.executable": " /opt/git/bin/git " };
    const v = new GitView({
      pref: (k) => prefs[k],
      call: async <T,>(c: string, a: Record<string, unknown>) => {
        calls.push([c, a]);
        if (c === "git_repository") return "/r" as T;
        return { root: "/r", branch: "main", ahead: 0, behind: 0, files: [{ path: "q.sql", index: " ", worktree: "M" }] } as T;
      },
    });
    expect(v.letter("/r/q.sql")).toBe("");
    await v.lookup("/r/other.sql");
    await new Promise((r) => setTimeout(r, 0));
    expect(v.letter("/r/q.sql")).toBe("M");
    prefs["git.statusInTabs"] = false;
    expect(v.letter("/r/q.sql")).toBe("");
    expect(calls.filter(([c]) => c === "git_repository")).toHaveLength(1);
    expect(calls[0][1]).toEqual({ path: "/r/q.sql", executable: "/opt/git/bin/git" });
    expect(withExecutable({ pref: () => "  " }, { root: "/r" })).toEqual({ root: "/r" });
  });
});
