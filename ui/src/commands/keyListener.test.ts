import { afterEach, describe, expect, it } from "vitest";
import { createWindowKeyHandler, installReloadKeyBlock, isDebugPhaseActive, setDebuggingProbe } from "./keyListener";
import { defaultShortcuts } from "./registry";

function press(target: Element, init: KeyboardEventInit) {
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

describe("window key listener", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const setup = (html = "") => {
    document.body.innerHTML = `<div id="plain" tabindex="0"></div><input id="field">${html}`;
    const ran: string[] = [];
    const handler = createWindowKeyHandler({ run: (id) => ran.push(id), shortcuts: () => defaultShortcuts });
    const listener = (e: Event) => handler(e as KeyboardEvent);
    window.addEventListener("keydown", listener);
    return { ran, off: () => window.removeEventListener("keydown", listener) };
  };

  it.each<[string, string, KeyboardEventInit, string[], boolean]>([
    ["F8 outside fields runs", "plain", { code: "F8", key: "F8" }, ["session.run"], true],
    ["Ctrl+C stays with a field", "field", { code: "KeyC", key: "c", ctrlKey: true }, [], false],
    ["Ctrl+Enter stays with a field", "field", { code: "Enter", key: "Enter", ctrlKey: true }, [], false],
    ["Ctrl+Alt+C reaches the Connection Manager from a field", "field", { code: "KeyC", key: "c", ctrlKey: true, altKey: true }, ["connection.manager"], true],
    ["Ctrl+Shift+P in a dialog opens the palette", "inDialog", { code: "KeyP", key: "P", ctrlKey: true, shiftKey: true }, ["app.commandPalette"], true],
    ["F8 in a dialog does nothing", "inDialog", { code: "F8", key: "F8" }, [], false],
    ["a shortcut-capture button gets nothing", "capture", { code: "F8", key: "F8" }, [], false],
    ["an unbound key is left alone", "plain", { code: "KeyQ", key: "q", ctrlKey: true, altKey: true, shiftKey: true }, [], false],
  ])("%s", (_name, targetId, init, ran, cancelled) => {
    const t = setup(`<div role="dialog"><button id="inDialog">b</button></div><button data-shortcut-capture id="capture">c</button>`);
    const e = press(document.getElementById(targetId)!, init);
    t.off();
    expect(t.ran).toEqual(ran);
    expect(e.defaultPrevented).toBe(cancelled);
  });

  it("asks the registered debug probe when no flag is given", () => {
    document.body.innerHTML = `<div id="plain"></div>`;
    const ran: string[] = [];
    const bindings = (id: string) => (id === "file.open" ? "F7" : defaultShortcuts(id));
    const handler = createWindowKeyHandler({ run: (id) => ran.push(id), shortcuts: () => bindings });
    let debugging = false;
    setDebuggingProbe(() => debugging);
    const el = document.getElementById("plain")!;
    el.addEventListener("keydown", (e) => handler(e as KeyboardEvent));
    el.dispatchEvent(new KeyboardEvent("keydown", { code: "F7", key: "F7", bubbles: true, cancelable: true }));
    debugging = true;
    el.dispatchEvent(new KeyboardEvent("keydown", { code: "F7", key: "F7", bubbles: true, cancelable: true }));
    setDebuggingProbe(() => false);
    expect(ran).toEqual(["file.open", "programUnit.stepInto"]);
  });

  it("ignores keys while an overlay is open", () => {
    const t = setup(`<div class="tazlo-dialog-overlay"></div>`);
    press(document.getElementById("plain")!, { code: "F8", key: "F8" });
    t.off();
    expect(t.ran).toEqual([]);
  });
});

describe("reload keys", () => {
  it.each<[string, KeyboardEventInit, boolean]>([
    ["F5", { code: "F5", key: "F5" }, true],
    ["Ctrl+R", { code: "KeyR", key: "r", ctrlKey: true }, true],
    ["Meta+R", { code: "KeyR", key: "r", metaKey: true }, true],
    ["plain R", { code: "KeyR", key: "r" }, false],
    ["F6", { code: "F6", key: "F6" }, false],
  ])("%s cancelled: %s, still delivered", (_name, init, cancelled) => {
    document.body.innerHTML = `<div id="x"></div>`;
    const off = installReloadKeyBlock(window);
    let seen = 0;
    const later = () => seen++;
    window.addEventListener("keydown", later);
    const e = press(document.getElementById("x")!, init);
    window.removeEventListener("keydown", later);
    off();
    expect(e.defaultPrevented).toBe(cancelled);
    expect(seen).toBe(1);
  });
});

describe("debug phases", () => {
  it.each<[string | null, boolean]>([["paused", true], ["running", true], ["completed", false], ["terminated", false], ["failed", false], ["idle", false], [null, false]])(
    "%s active: %s",
    (phase, active) => expect(isDebugPhaseActive(phase)).toBe(active),
  );
});
