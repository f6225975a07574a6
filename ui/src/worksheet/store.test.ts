import { describe, expect, it } from "vitest";
import { SqlWindowStore } from "./store";

describe("SqlWindowStore", () => {
  it("keeps the newest 2000 messages: the 2001st pushes out the oldest", () => {
    const s = new SqlWindowStore();
    s.create("w", "");
    for (let i = 1; i <= 2001; i++) s.addMessage("w", { kind: "info", text: `m${i}`, source: "Tazlo IDE" });
    const m = s.get("w")!.messages;
    expect(m).toHaveLength(2000);
    expect(m[0].text).toBe("m2");
    expect(m[1999].text).toBe("m2001");
  });

  it("hands out ids from one counter starting at 2, and ignores patches of unknown windows", () => {
    const s = new SqlWindowStore();
    expect(s.nextId()).toBe(2);
    expect(s.nextId()).toBe(3);
    s.patch("nope", { modified: true });
    expect(s.get("nope")).toBeUndefined();
  });

  it("writes session fields to every window of the session key, and nothing else", () => {
    const s = new SqlWindowStore();
    s.create("a", "");
    s.create("b", "", { sessionKey: "a" });
    s.create("c", "");
    s.patch("b", { transactionOpen: true, sid: "77", outputTab: "results" });
    expect(s.get("a")!.transactionOpen).toBe(true);
    expect(s.get("a")!.sid).toBe("77");
    expect(s.get("a")!.outputTab).toBe("messages"); // not a session field
    expect(s.get("c")!.transactionOpen).toBe(false);
    // busy: any window of the session runs
    s.patch("a", { executionState: "executing" });
    expect(s.isBusy("b")).toBe(true);
    expect(s.isBusy("c")).toBe(false);
  });

  it("leaves the old session's windows alone when a window takes a new key", () => {
    const s = new SqlWindowStore();
    s.create("a", "", { transactionOpen: true });
    s.create("b", "", { sessionKey: "a", transactionOpen: true });
    s.patch("b", { sessionKey: "b~x", transactionOpen: false, sessionStatus: "disconnected" });
    expect(s.get("a")!.transactionOpen).toBe(true);
    expect(s.get("b")!.transactionOpen).toBe(false);
  });

  it("tells listeners of unheard patches with the next change, from what they last heard", () => {
    const s = new SqlWindowStore();
    s.create("a", "");
    s.create("b", "", { sessionKey: "a" });
    const heard: string[] = [];
    s.subscribeFields("a", ["executionState"], () => heard.push(`a:${s.get("a")!.executionState}`));
    s.subscribeFields("b", ["transactionOpen"], () => heard.push(`b:${s.get("b")!.transactionOpen}`));
    s.subscribeFields("a", ["outputTab"], () => heard.push(`tab:${s.get("a")!.outputTab}`));
    s.patchUnheard("a", { executionState: "executing", transactionOpen: true });
    expect(s.isBusy("b")).toBe(true); // written at once, only not told
    expect(heard).toEqual([]);
    s.patch("a", { outputTab: "results" });
    expect(heard).toEqual(["a:executing", "b:true", "tab:results"]);
    // a field back to what was last heard is no change
    heard.length = 0;
    s.patchUnheard("a", { executionState: "completed" });
    s.patchUnheard("a", { executionState: "executing" });
    s.patch("a", { outputTab: "messages" });
    expect(heard).toEqual(["tab:messages"]);
    heard.length = 0;
    s.patchUnheard("a", { executionState: "failed" });
    s.announce();
    s.announce();
    expect(heard).toEqual(["a:failed"]);
  });

  it("replaces the last executed entry when the same text runs again", () => {
    const s = new SqlWindowStore();
    let t = 10;
    s.now = () => t++;
    s.create("w", "");
    s.recordExecuted("w", "select 1", "failed");
    s.recordExecuted("w", "  select 1 \n", "success");
    s.recordExecuted("w", "select 2", "success");
    s.recordExecuted("w", "select 2", "cancelled");
    expect(s.get("w")!.executedSql).toEqual([
      { sql: "select 1", at: 11, status: "success" },
      { sql: "select 2", at: 13, status: "cancelled" },
    ]);
  });

  it("tells field subscribers only of their fields of their window", () => {
    const s = new SqlWindowStore();
    s.create("a", "");
    s.create("b", "", { sessionKey: "a" });
    let heard = 0;
    s.subscribeFields("b", ["transactionOpen"], () => heard++);
    s.patch("a", { cursorLine: 4 });
    s.patch("b", { cursorLine: 4 });
    expect(heard).toBe(0);
    s.patch("a", { transactionOpen: true }); // reaches b through the shared session
    expect(heard).toBe(1);
  });
});
