import { describe, expect, it } from "vitest";
import { ResultStore } from "./store";

const tab = (title: string) => ({ title, sql: "select 1", kind: "query", columns: ["a"], rows: [["1"]] }) as never;

describe("a held window's results", () => {
  it("are read at once and told once at release; other windows are told as ever", async () => {
    const store = new ResultStore();
    await store.open("w", tab("Result 1"), { activate: true });
    const told: string[][] = [];
    store.use.subscribe((s) => told.push(Object.keys(s.windows).map((w) => `${w}:${s.windows[w].tabs.map((t) => t.title).join(",")}`)));
    store.hold("w");
    store.retain("w", () => false);
    await store.open("w", tab("Result 2"), { activate: true });
    store.patchTab("w", store.of("w").tabs[0].resultId, { title: "Result 2b" });
    await store.open("v", tab("Other"));
    expect(store.of("w").tabs.map((t) => t.title)).toEqual(["Result 2b"]);
    expect(told).toEqual([["w:Result 1", "v:Other"]]);
    store.release("w");
    expect(told.at(-1)).toEqual(["w:Result 2b", "v:Other"]);
    expect(told).toHaveLength(2);
    // nothing changed meanwhile: nothing told
    store.hold("w");
    store.release("w");
    store.release("w");
    expect(told).toHaveLength(2);
    // a window removed while held is gone, and stays gone at release
    store.hold("w");
    store.remove("w");
    store.release("w");
    expect(store.of("w").tabs).toEqual([]);
    expect(told.at(-1)).toEqual(["v:Other"]);
  });
});
