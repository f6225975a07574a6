// The handler's questions and texts that need no database.
import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { ObjectActions, type HandlerDeps } from "./handler";

function deps(over: Partial<HandlerDeps> = {}) {
  const seen = { info: [] as string[], confirm: [] as string[], windows: [] as string[], calls: [] as string[] };
  const d: HandlerDeps = {
    connection: () => ({ id: "c", name: "C", type: "Basic" }) as unknown as Connection,
    call: async <T,>(command: string, args: Record<string, unknown>) => {
      seen.calls.push(command === "execute_query" ? String(args.sql) : command);
      return { results: [{ rows: [["public"]] }] } as T;
    },
    guard: async () => true,
    confirm: async (o) => (seen.confirm.push(o.message), false),
    prompt: async () => null,
    pref: () => undefined,
    setStatus: () => {},
    info: (t) => void seen.info.push(t),
    showError: (e) => void seen.info.push(String(e)),
    openSqlWindow: (o) => void seen.windows.push(o.text),
    saveDialog: async () => null,
    writeTextFile: async () => {},
    defaultFolder: () => null,
    setGroups: () => {},
    ...over,
  };
  return { seen, actions: new ObjectActions(d) };
}

describe("object actions without a database", () => {
  it("asks for a connection first", async () => {
    const { seen, actions } = deps({ connection: () => null });
    await actions.perform({ action: "drop", group: "tables", name: "t" });
    expect(seen.info).toEqual(["Please connect to a database first."]);
  });
  it("asks before opening more than ten windows, and opens none on Cancel", async () => {
    const { seen, actions } = deps();
    const selected = Array.from({ length: 12 }, (_, i) => ({ name: `t${i}` }));
    await actions.perform({ action: "query", group: "tables", name: "t0", selected });
    expect(seen.confirm).toEqual(["Open 12 windows, one for each of the 12 tables?"]);
    expect(seen.windows).toEqual([]);
  });
  it("lists at most ten names when dropping several, and drops nothing on Cancel", async () => {
    const { seen, actions } = deps();
    const selected = Array.from({ length: 13 }, (_, i) => ({ name: `v${i}` }));
    await actions.perform({ action: "drop", group: "views", name: "v0", selected });
    expect(seen.confirm[0]).toBe(`Drop these 13 views? This cannot be undone.\n\n${selected.slice(0, 10).map((s) => s.name).join("\n")}\n… and 3 more`);
    expect(seen.calls.filter((c) => c.startsWith("DROP"))).toEqual([]);
  });
  it("asks once before a drop on a protected connection: the guard's question alone", async () => {
    const guarded: string[] = [];
    const production = (k: string) => (k === "connection.environment" ? "production" : undefined);
    for (const request of [{ name: "t" }, { name: "t0", selected: [{ name: "t0" }, { name: "t1" }] }]) {
      guarded.length = 0;
      const { seen, actions } = deps({ pref: production, guard: async (_c, sql) => (guarded.push(sql), false) });
      await actions.perform({ action: "drop", group: "tables", ...request });
      expect(seen.confirm).toEqual([]);
      expect(guarded).toHaveLength(1);
      expect(guarded[0]).toMatch(/^DROP TABLE/);
      expect(seen.calls.filter((c) => c.startsWith("DROP"))).toEqual([]);
    }
  });
  it.each([
    ["import", "tables", "Importing data is not implemented yet."],
    ["erDiagram", "tables", "Show in ER Diagram is not available yet."],
    ["backup", "databases", "Backup… is not available yet."],
    ["viewScript", "procedures", "View is not available yet."],
    ["new", "tables", "Create New is not available yet."],
  ])("%s of %s says %s", async (action, group, text) => {
    const { seen, actions } = deps();
    await actions.perform({ action, group, name: "x" });
    expect(seen.info).toEqual([text]);
  });
  it("says once that the Data Editor is not there for several tables", async () => {
    const { seen, actions } = deps();
    await actions.perform({ action: "editData", group: "tables", name: "a", selected: [{ name: "a" }, { name: "b" }] });
    expect(seen.info).toEqual(["Edit Data is not available yet."]);
  });
});
