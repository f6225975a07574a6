import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { presetShortcutValues, resolveCommand } from "../../commands/registry";
import { currentShortcuts } from "../../commands/keyListener";
import { memoryPreferences, setPreferenceAccess } from "../../shell/services/prefs";
import { preferenceAccess } from "../access";
import { PreferencesStore } from "../store";
import { fakeCore, flush, quietLog } from "../testCore";
import { PreferencesDialog } from "./PreferencesDialog";
import { checkShortcutBatch } from "./keyboardEdits";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  setPreferenceAccess(memoryPreferences());
});

async function mount(content: string | null = null) {
  const core = fakeCore({ content });
  const store = new PreferencesStore({ call: core.call, log: quietLog() });
  setPreferenceAccess(preferenceAccess(store, quietLog()));
  await store.initialize();
  let closed = 0;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<PreferencesDialog onClose={() => closed++} store={store} initialPage="keyboard.shortcuts" />));
  const el = host;
  const select = el.querySelector<HTMLSelectElement>("select[data-field='keyboard.preset']")!;
  const button = (label: string) => el.querySelector<HTMLButtonElement>(`button[aria-label^="Shortcut for ${label}:"]`)!;
  const rowMessage = (label: string) => button(label).closest("tr")!.querySelector(".tazlo-field-message")?.textContent ?? null;
  const choose = async (presetId: string) => {
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
      set.call(select, presetId);
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await flush();
    });
  };
  const capture = async (label: string, init: KeyboardEventInit) => {
    act(() => button(label).click());
    await act(async () => {
      button(label).dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      await flush();
    });
  };
  const saved = () => JSON.parse(core.state.content ?? "{}").user ?? {};
  const press = async (action: string) => {
    await act(async () => {
      el.querySelector<HTMLButtonElement>(`[data-action=${action}]`)!.click();
      await flush();
    });
  };
  return { el, store, core, select, button, rowMessage, choose, capture, saved, press, closed: () => closed };
}

describe("preferences dialog, keyboard page", () => {
  it("is titled Preferences, shows Keyboard › Shortcuts and closes with Escape, Cancel or OK", async () => {
    const p = await mount();
    const dialog = p.el.querySelector("[role=dialog]")!;
    expect(dialog.getAttribute("aria-label")).toBe("Preferences");
    expect(dialog.querySelector(".tazlo-prefs-breadcrumb")!.textContent).toBe("Keyboard");
    expect(dialog.querySelector(".tazlo-preferences-page-title")!.textContent).toBe("Shortcuts");
    act(() => void p.select.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await p.press("cancel");
    await p.press("ok");
    expect(p.closed()).toBe(3);
  });

  it.each([
    ["toad", { "keyboard.shortcut.editor.runStatement": "F9", "keyboard.shortcut.programUnit.debug": "", "keyboard.shortcut.session.run": "" }, "F9", "editor.runStatement"],
    ["sqldeveloper", { "keyboard.shortcut.editor.commit": "F11", "keyboard.shortcut.view.fullScreen": "" }, "F11", "editor.commit"],
    ["vscode", { "keyboard.shortcut.view.objectBrowser": "Ctrl+Shift+E" }, "Ctrl+Shift+E", "view.objectBrowser"],
  ])("switching to %s saves the preset and its shortcuts, and keys resolve by them", async (presetId, expected, key, command) => {
    const p = await mount();
    await p.choose(presetId);
    expect(p.saved()["keyboard.preset"]).toBeUndefined(); // a draft until OK
    await p.press("ok");
    expect(p.closed()).toBe(1);
    const user = p.saved();
    expect(user["keyboard.preset"]).toBe(presetId);
    expect(user).toMatchObject(expected);
    // Every shortcut the preset gives reads back as it; values equal to the default are not stored.
    for (const [k, v] of Object.entries(presetShortcutValues(presetId))) expect(p.store.get(k)).toBe(v);
    for (const [k, v] of Object.entries(user)) if (k.startsWith("keyboard.shortcut.")) expect(v).toBe(presetShortcutValues(presetId)[k]);
    expect(resolveCommand(key, false, currentShortcuts)?.id).toBe(command);
    expect(p.select.value).toBe(presetId);
  });

  it("switching back to the default keymap removes the stored shortcuts", async () => {
    const p = await mount(JSON.stringify({ schemaVersion: 1, user: { "keyboard.preset": "toad", ...presetShortcutValues("toad") } }));
    expect(p.select.value).toBe("toad");
    await p.choose("tazlo");
    expect(p.el.querySelector("[data-testid=preferences-status]")!.textContent).toBe("Keymap set to Tazlo IDE. OK saves it.");
    await p.press("ok");
    expect(Object.keys(p.saved()).filter((k) => k.startsWith("keyboard."))).toEqual([]);
    expect(resolveCommand("F9", false, currentShortcuts)?.id).toBe("programUnit.debug");
  });

  it("a captured free key is stored; a conflicting one shows the conflict and is not stored", async () => {
    const p = await mount();
    await p.capture("New SQL Worksheet", { key: "w", code: "KeyW", ctrlKey: true, altKey: true });
    expect(p.button("New SQL Worksheet").textContent).toBe("Ctrl+Alt+W");
    const saves = p.core.state.saves.length;

    await p.capture("Execute Current Statement", { key: "F9", code: "F9" });
    expect(p.rowMessage("Execute Current Statement")).toBe('F9 is also assigned to "Program Unit: Debug / Resume".');
    expect(p.store.get("keyboard.shortcut.editor.runStatement")).not.toBe("F9");
    // OK with the conflict standing keeps the dialog open and says why; nothing is stored
    await p.press("ok");
    expect(p.closed()).toBe(0);
    expect(p.el.querySelector("[data-testid=preferences-status]")!.textContent).toContain('F9 is also assigned to "Program Unit: Debug / Resume".');
    expect(p.core.state.saves.length).toBe(saves);
    expect(resolveCommand("F9", false, currentShortcuts)?.id).toBe("programUnit.debug");

    // a later accepted capture clears the text
    await p.capture("Execute Current Statement", { key: "j", code: "KeyJ", ctrlKey: true, altKey: true });
    expect(p.rowMessage("Execute Current Statement")).toBeNull();
    await p.press("ok");
    expect(p.closed()).toBe(1);
    expect(p.saved()["keyboard.shortcut.file.newSql"]).toBe("Ctrl+Alt+W");
    expect(p.saved()["keyboard.shortcut.editor.runStatement"]).toBe("Ctrl+Alt+J");
  });

  it("Cancel with edits drops them: nothing is stored and the keys stay as they were", async () => {
    const p = await mount();
    await p.choose("sqldeveloper");
    await p.capture("New SQL Worksheet", { key: "w", code: "KeyW", ctrlKey: true, altKey: true });
    const saves = p.core.state.saves.length;
    await p.press("cancel");
    expect(p.closed()).toBe(1);
    expect(p.core.state.saves.length).toBe(saves);
    expect(p.saved()["keyboard.preset"]).toBeUndefined();
    expect(resolveCommand("F11", false, currentShortcuts)?.id).not.toBe("editor.commit");
  });

  it("Reset all under a preset is judged as a whole, not key by key", async () => {
    const p = await mount(JSON.stringify({ schemaVersion: 1, user: { "keyboard.preset": "toad" } }));
    const all = [...p.el.querySelectorAll("button")].find((b) => b.textContent === "Reset all")!;
    await act(async () => {
      all.click();
      await flush();
    });
    expect(p.el.querySelectorAll(".tazlo-field-message").length).toBe(0);
    await p.press("ok");
    expect(p.saved()).toMatchObject({ "keyboard.shortcut.editor.runStatement": "F9", "keyboard.shortcut.programUnit.debug": "" });
  });
});

describe("checkShortcutBatch", () => {
  const none = () => undefined;
  it.each<[string, Record<string, string | null>, string[], Record<string, string>]>([
    ["a free key", { "keyboard.shortcut.file.newSql": "Ctrl+Alt+W" }, ["keyboard.shortcut.file.newSql"], {}],
    ["a taken key", { "keyboard.shortcut.editor.runStatement": "F9" }, [], { "editor.runStatement": 'F9 is also assigned to "Program Unit: Debug / Resume".' }],
    ["a key freed in the same batch", { "keyboard.shortcut.editor.runStatement": "F9", "keyboard.shortcut.programUnit.debug": "" }, ["keyboard.shortcut.editor.runStatement", "keyboard.shortcut.programUnit.debug"], {}],
    ["a bad key", { "keyboard.shortcut.file.newSql": "Shift+A" }, [], { "file.newSql": "Use Ctrl or Alt with this key, or a function key (F1-F24)." }],
    ["back to the default", { "keyboard.shortcut.file.newSql": null }, ["keyboard.shortcut.file.newSql"], {}],
  ])("%s", (_name, batch, accepted, refused) => {
    const r = checkShortcutBatch(batch, none);
    expect(Object.keys(r.accepted)).toEqual(accepted);
    expect(r.refused).toEqual(refused);
  });
});
