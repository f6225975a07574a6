import { describe, expect, it } from "vitest";
import { fakeDeps } from "../testing/fakeDeps";
import { connectionChanged, recordPatch } from "./follow";

const info = { sid: "9", schema: "public", user: "alice", transactionOpen: false };

describe("a window's connection changes", () => {
  it("no connection (Log Off): disconnected, nothing of the session kept, no call", () => {
    const deps = fakeDeps({ connection: null });
    deps.store.create("w", "", { sessionStatus: "connected", sid: "5", schema: "s", transactionOpen: true, savepoints: ["A"], sessionKey: "other" });
    connectionChanged(deps, "w", "c1", null);
    expect(deps.store.get("w")).toMatchObject({ sessionStatus: "disconnected", sid: null, schema: undefined, transactionOpen: false, savepoints: [], sessionKey: "other" });
    expect(deps.rec.calls).toEqual([]);
  });

  it("another connection: the window's own key, and its session opened there", async () => {
    const deps = fakeDeps({ reply: () => info });
    deps.store.create("w", "", { sessionStatus: "connected", sid: "5", transactionOpen: true, sessionKey: "other~1" });
    connectionChanged(deps, "w", "old", "c1");
    await Promise.resolve();
    expect(deps.rec.calls[0]).toEqual({ command: "worksheet_session_info", args: { connection: expect.objectContaining({ id: "c1" }), sessionId: "c1:w" } });
    await new Promise((r) => setTimeout(r, 0));
    expect(deps.store.get("w")).toMatchObject({ sessionKey: "w", sessionStatus: "connected", sid: "9" });
  });

  it("a connection opened again starts its lost windows anew", async () => {
    const deps = fakeDeps({ reply: () => info });
    deps.store.create("w", "", { sessionStatus: "lost" });
    connectionChanged(deps, "w", null, "c1");
    await new Promise((r) => setTimeout(r, 0));
    expect(deps.store.get("w")).toMatchObject({ sessionStatus: "connected", sid: "9" });
  });
});

describe("the shell's record of a window", () => {
  it("names the session only once the window has one, and tells running, lost and failed", () => {
    const deps = fakeDeps();
    deps.store.create("w", "");
    expect(recordPatch(deps, "w")).toMatchObject({ sessionId: null, running: false, lost: false });
    deps.store.patch("w", { sessionStatus: "connected", sid: "3", transactionOpen: true, executionState: "executing", modified: true });
    expect(recordPatch(deps, "w")).toEqual({ sessionId: "c1:w", transactionOpen: true, running: true, lost: false, modified: true, error: false });
    deps.store.patch("w", { sessionStatus: "lost", executionState: "failed" });
    expect(recordPatch(deps, "w")).toMatchObject({ lost: true, running: false, error: true });
  });
});
