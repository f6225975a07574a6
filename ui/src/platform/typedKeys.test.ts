import { afterEach, describe, expect, it, vi } from "vitest";
import { QUIET_MS, installKeyMarker, isKeyMarker, typedKeysArrived } from "./typedKeys";

const marker = (type: string) =>
  new KeyboardEvent(type, { key: "Unidentified", code: "Unidentified", shiftKey: true, ctrlKey: true, altKey: true, metaKey: true, cancelable: true });

function fakeShell(): string[] {
  const sent: string[] = [];
  (window as any).webkit = {
    messageHandlers: { tazlo: { postMessage: (t: string) => { const m = JSON.parse(t); sent.push(m.cmd); queueMicrotask(() => window.__tazlo!.resolve(m.id, true, null)); } } },
  };
  return sent;
}

afterEach(() => {
  delete (window as any).webkit;
  vi.useRealTimers();
});

describe("typed keys", () => {
  it("tells the shell's marker from keys a keyboard sends", () => {
    expect(isKeyMarker(marker("keydown"))).toBe(true);
    for (const e of [
      new KeyboardEvent("keydown", { key: "Unidentified", code: "Unidentified" }),
      new KeyboardEvent("keydown", { key: "a", code: "KeyA", shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }),
    ])
      expect(isKeyMarker(e)).toBe(false);
  });

  it("waits for the marker behind the typed keys, and no other key listener sees it", async () => {
    installKeyMarker();
    const sent = fakeShell();
    const seen: string[] = [];
    const spy = (e: KeyboardEvent) => seen.push(e.key);
    document.addEventListener("keydown", spy, true);
    let done = false;
    const wait = typedKeysArrived().then(() => (done = true));
    await Promise.resolve();
    expect(sent).toEqual(["plugin:webview|send_key_marker"]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "x", bubbles: true }));
    await Promise.resolve();
    expect(done).toBe(false);
    const m = marker("keydown");
    document.dispatchEvent(m);
    await wait;
    expect(m.defaultPrevented).toBe(true);
    expect(seen).toEqual(["x"]);
    document.removeEventListener("keydown", spy, true);
  });

  it("asks for no marker from a key's own handler when that suffices, and does from a click's", async () => {
    const sent = fakeShell();
    const sentMarker = ["plugin:webview|send_key_marker"];
    const cases: [string, Event, boolean, string[]][] = [
      ["keydown", new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true }), true, []],
      ["keyup", new KeyboardEvent("keyup", { key: "F5" }), true, []],
      ["keydown of a command that writes the text", new KeyboardEvent("keydown", { key: "s", ctrlKey: true }), false, sentMarker],
      ["click", new MouseEvent("click"), true, sentMarker],
    ];
    for (const [name, event, keyInHandSuffices, calls] of cases) {
      sent.length = 0;
      let waited: Promise<void> | null = null;
      const take = () => (waited = typedKeysArrived({ keyInHandSuffices }));
      document.addEventListener(event.type, take);
      document.dispatchEvent(event);
      document.removeEventListener(event.type, take);
      await Promise.resolve();
      expect(sent, name).toEqual(calls);
      if (calls.length) document.dispatchEvent(marker("keydown"));
      await waited;
    }
  });

  it("goes on at once outside the shell, and after a quiet spell when no marker comes", async () => {
    await typedKeysArrived();
    vi.useFakeTimers();
    fakeShell();
    let done = false;
    void typedKeysArrived().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(QUIET_MS - 100);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "y" }));
    await vi.advanceTimersByTimeAsync(QUIET_MS - 100);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
  });
});
