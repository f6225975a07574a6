import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
let failNext: string | null = null;
vi.mock("../commands/client", () => ({
  call: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    if (failNext) {
      const f = failNext;
      failNext = null;
      throw f;
    }
    return command === "write_source_file" ? 1234 : null;
  },
}));

const prefValues: Record<string, unknown> = {};
vi.mock("../shell/services/prefs", () => ({ prefs: () => ({ get: (key: string) => prefValues[key] }) }));

import { loadAppDocument, saveAppDocument } from "./documents";
import { listFolder } from "./folders";
import { onSourceFileWritten, readSourceFile, writeSourceFile } from "./sourceFiles";

beforeEach(() => {
  calls.length = 0;
  for (const k of Object.keys(prefValues)) delete prefValues[k];
});

describe("source file wrappers", () => {
  it("passes no encoding for system and auto, and the chosen one otherwise", async () => {
    await readSourceFile("/a.sql");
    await readSourceFile("/a.sql", "system");
    await readSourceFile("/a.sql", "auto");
    await readSourceFile("/a.sql", "ansi");
    expect(calls.map((c) => c.args)).toEqual([{ path: "/a.sql" }, { path: "/a.sql" }, { path: "/a.sql" }, { path: "/a.sql", encoding: "ansi" }]);
  });

  it("tells write listeners after a successful write only", async () => {
    const seen: string[] = [];
    const off = onSourceFileWritten((p) => seen.push(p));
    onSourceFileWritten(() => {
      throw new Error("a broken listener");
    });
    expect(await writeSourceFile("/r/q.sql", "x", "utf8", "lf", { count: 2 })).toBe(1234);
    failNext = "Could not save /r/q.sql: denied";
    await expect(writeSourceFile("/r/q.sql", "x", "utf8", "lf")).rejects.toBe("Could not save /r/q.sql: denied");
    off();
    await writeSourceFile("/r/other.sql", "x", "utf8", "lf");
    expect(seen).toEqual(["/r/q.sql"]);
    expect(calls[0].args).toEqual({ path: "/r/q.sql", content: "x", encoding: "utf8", lineEnding: "lf", backup: { count: 2 } });
  });
});

describe("document wrappers", () => {
  it("fill the recovery folder from the preference for recovery.json only", async () => {
    prefValues["files.directory.recovery"] = "  /home/u/rec//\\ ";
    await loadAppDocument("recovery.json");
    await saveAppDocument("recovery.json", "{}");
    await loadAppDocument("sql-history.json");
    await loadAppDocument("recovery.json", "/explicit");
    prefValues["files.directory.recovery"] = "   ";
    await loadAppDocument("recovery.json");
    expect(calls.map((c) => c.args)).toEqual([
      { name: "recovery.json", directory: "/home/u/rec" },
      { name: "recovery.json", directory: "/home/u/rec", content: "{}" },
      { name: "sql-history.json" },
      { name: "recovery.json", directory: "/explicit" },
      { name: "recovery.json" },
    ]);
  });

  it("list a folder with its extension filter", async () => {
    await listFolder("/r", [".sql"]);
    expect(calls[0]).toEqual({ command: "list_folder", args: { directory: "/r", extensions: [".sql"] } });
  });
});
