import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { presetShortcutValues } from "../../commands/registry";
import { memoryPreferences, setPreferenceAccess } from "../../shell/services/prefs";
import { preferenceAccess } from "../access";
import { emptyLayers } from "../layers";
import { preferencesRegistry as registry } from "../registry";
import { PreferencesStore } from "../store";
import { fakeCore, flush, quietLog } from "../testCore";
import { editValues, rebase, search, USER_TARGET } from "./draft";
import { PreferencesDialog } from "./PreferencesDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  setPreferenceAccess(memoryPreferences());
});

const CONN = "c0ffee00-1111-2222-3333-444455556666";
// a number preference a connection may hold, and a page whose rows are all user-only
const connDef = registry.definitions.find((d) => d.type === "number" && d.scopes?.includes("connection") && !d.hidden && !d.planned && !d.visibleWhen)!;
const userOnlyPage = registry.categories
  .flatMap((c) => c.pages)
  .find((p) => !p.custom && registry.definitionsOfPage(p.id).some((d) => !d.hidden && !d.planned) && registry.definitionsOfPage(p.id).every((d) => !d.scopes?.includes("connection")))!;

async function mount(initialPage?: string, content: string | null = null) {
  const core = fakeCore({ content });
  const store = new PreferencesStore({ call: core.call, log: quietLog() });
  setPreferenceAccess(preferenceAccess(store, quietLog()));
  await store.initialize();
  let closed = 0;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<PreferencesDialog onClose={() => closed++} store={store} initialPage={initialPage} activeConnection={{ id: CONN, name: "Sales" }} />));
  const el = host;
  const q = <T extends Element>(css: string) => el.querySelector<T>(css);
  const setValue = async (css: string, value: string) => {
    await act(async () => {
      const input = q<HTMLInputElement | HTMLSelectElement>(css)!;
      const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
      await flush();
    });
  };
  const click = async (css: string) => {
    await act(async () => {
      q<HTMLElement>(css)!.click();
      await flush();
    });
  };
  const chooseScope = async (label: string) => {
    const select = q<HTMLSelectElement>("select[data-field=scope]")!;
    const i = [...select.options].findIndex((o) => o.textContent!.startsWith(label));
    await setValue("select[data-field=scope]", String(i));
  };
  const status = () => q("[data-testid=preferences-status]")!.textContent;
  const saved = () => JSON.parse(core.state.content ?? "{}");
  return { el, q, store, core, setValue, click, chooseScope, status, saved, closed: () => closed };
}

describe("preferences dialog", () => {
  it("an unknown page opens Startup; scopes list the user, the workspace and the active connection", async () => {
    const p = await mount("no.such.page");
    expect(p.q("[data-page]")!.getAttribute("data-page")).toBe("general.startup");
    const labels = [...p.q<HTMLSelectElement>("select[data-field=scope]")!.options].map((o) => o.textContent);
    expect(labels).toEqual(["User (all connections)", "Workspace", "Connection: Sales (active)"]);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Search preferences");
  });

  it("in a connection scope a user-only page says so; Override stores the inherited value and Apply saves that layer", async () => {
    const p = await mount(userOnlyPage.id);
    await p.chooseScope("Connection: Sales");
    expect(p.q("[data-page]")!.textContent).toContain("The preferences on this page apply to all connections and can only be set in the User scope.");

    const category = registry.page(connDef.page)!.category;
    if (!p.q(`[data-tree-page="${connDef.page}"]`)) await p.click(`[data-tree-category="${category}"]`);
    await p.click(`[data-tree-page="${connDef.page}"]`);
    const field = p.q<HTMLInputElement>(`[data-field="${connDef.id}"]`)!;
    expect(field.disabled).toBe(true);
    await p.click(`[data-override="${connDef.id}"]`);
    expect(p.q<HTMLInputElement>(`[data-field="${connDef.id}"]`)!.disabled).toBe(false);
    await p.click("[data-action=apply]");
    expect(p.saved().connections[CONN][connDef.id]).toEqual(registry.defaultOf(connDef.id));
    expect(p.status()).toBe("Saved 1 change." + (connDef.apply === "newSessions" ? " Database session settings apply from the next database call." : connDef.apply === "restart" ? " Some changes take effect after restarting Tazlo IDE." : connDef.apply === "newWindows" ? " Some changes apply to new windows." : ""));
    const labels = [...p.q<HTMLSelectElement>("select[data-field=scope]")!.options].map((o) => o.textContent);
    expect(labels).toContain("Connection: Sales (active) · 1 override");
  });

  it("an invalid value is refused by Apply and nothing is saved; a failed save says so", async () => {
    const p = await mount(connDef.page);
    const saves = p.core.state.saves.length;
    await p.setValue(`[data-field="${connDef.id}"]`, "");
    expect(p.q(`[data-pref="${connDef.id}"] .tazlo-field-message`)!.textContent).toBe("Enter a number.");
    expect(p.status()).toBe("1 invalid value in this scope.");
    await p.click("[data-action=ok]");
    expect(p.closed()).toBe(0);
    expect(p.status()).toBe("1 value is invalid. Fix it before applying.");
    expect(p.core.state.saves.length).toBe(saves);

    const good = String((connDef.min ?? 0) + 1);
    await p.setValue(`[data-field="${connDef.id}"]`, good);
    p.core.state.failNextSave = true;
    await p.click("[data-action=apply]");
    expect(p.status()).toBe("Preferences could not be saved: Could not write preferences.json.tmp: No space left on device");
  });

  it("Cancel drops the draft; Restore Defaults clears the page in the draft only", async () => {
    const p = await mount(connDef.page, JSON.stringify({ schemaVersion: 2, user: { [connDef.id]: (connDef.min ?? 0) + 2 } }));
    await p.click("[data-action=restore-defaults]");
    expect(p.status()).toMatch(/ restored to defaults\. Click Apply to keep it\.$/);
    expect(p.store.get(connDef.id, { scope: "user" })).toBe((connDef.min ?? 0) + 2);
    await p.click("[data-action=cancel]");
    expect(p.closed()).toBe(1);
    expect(p.store.get(connDef.id, { scope: "user" })).toBe((connDef.min ?? 0) + 2);
  });

  it("search requires every word and lists pages with their counts", async () => {
    const p = await mount();
    await p.setValue("input[type=search]", "null grid");
    expect(p.q("[data-page=search]")!.textContent).toContain("Null shown as");
    expect(p.q("[data-tree-page='grid.appearance'], [data-tree-page='grid.formats'], [data-tree-page='grid.general']")).not.toBeNull();
    await p.setValue("input[type=search]", "zzzq nothing");
    expect(p.q("[data-page=search]")!.textContent).toContain("0 preferences match “zzzq nothing”.");
    expect(p.q("[data-page=search]")!.textContent).toContain("Try another word, for example “font”, “null”, “commit” or “shortcut”.");
  });
});

describe("draft logic", () => {
  it("search: both words must match, label hits rank first", () => {
    const ids = search(registry, "null grid", USER_TARGET).map((r) => r.def.id);
    expect(ids).toContain("grid.null.display");
    expect(search(registry, "null zzzq", USER_TARGET)).toEqual([]);
    expect(search(registry, "a", USER_TARGET).length).toBeLessThanOrEqual(60);
  });

  it("the vscode preset in the user target stores only shortcuts that differ from the defaults", () => {
    const values = editValues(registry, { "keyboard.preset": "vscode" }, () => undefined, USER_TARGET);
    const stored = Object.entries(values).filter(([k, v]) => k.startsWith("keyboard.shortcut.") && v !== undefined);
    expect(stored.length).toBeGreaterThan(0);
    for (const [k, v] of stored) {
      expect(v).toBe(presetShortcutValues("vscode")[k]);
      expect(v).not.toEqual(registry.defaultOf(k));
    }
  });

  it.each([
    ["an untouched value follows the store", { a: 1 }, { a: 1 }, { a: 2 }, { a: 2 }],
    ["a removal in the store stays removed", { a: 1 }, { a: 1 }, {}, {}],
    ["the draft's edit stays", { a: 1 }, { a: 5 }, { a: 2 }, { a: 5 }],
    ["the draft's removal stays", { a: 1 }, {}, { a: 2 }, {}],
    ["a new stored id arrives", {}, { b: 1 }, { c: 3 }, { b: 1, c: 3 }],
  ])("rebase: %s", (_n, base, draft, next, want) => {
    const L = (user: Record<string, unknown>) => ({ ...emptyLayers(), user, connections: { x: user } });
    const merged = rebase(L(base), L(draft), L(next));
    expect(merged.user).toEqual(want);
    expect(merged.connections.x ?? {}).toEqual(want);
  });
});
