import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { COMMAND_LIST } from "./registry";
import { KeyboardPage, filterCommands, groupByCategory, type Layer } from "./KeyboardPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
});

function mount(layer: Layer, presetId = "tazlo", stored: Record<string, string> = {}) {
  const values = new Map(Object.entries(stored));
  const writes: [string, string | null][] = [];
  const reports: string[] = [];
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const render = () =>
    act(() =>
      root!.render(
        <KeyboardPage
          layer={layer}
          presetId={presetId}
          current={(id) => values.get(`keyboard.shortcut.${id}`) ?? COMMAND_LIST.find((c) => c.id === id)!.defaultShortcut}
          setValue={(k, v) => {
            writes.push([k, v]);
            if (v == null) values.delete(k);
            else values.set(k, v);
            render();
          }}
          report={(t) => reports.push(t)}
        />,
      ),
    );
  render();
  const button = (label: string) => host!.querySelector<HTMLButtonElement>(`button[aria-label^="Shortcut for ${label}:"]`)!;
  const key = (el: Element, init: KeyboardEventInit) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
  return { writes, reports, button, key, host: host! };
}

describe("keyboard page", () => {
  it("records a key, cancels with Escape and removes with Backspace", () => {
    const p = mount("workspace");
    const b = p.button("New SQL Worksheet");
    expect(b.getAttribute("aria-label")).toBe("Shortcut for New SQL Worksheet: Ctrl+N. Press Enter to record a new shortcut.");
    act(() => b.click());
    expect(b.textContent).toBe("Press keys… (Esc cancels)");
    p.key(b, { key: "Escape", code: "Escape" });
    expect(b.textContent).toBe("Ctrl+N");
    expect(p.writes).toEqual([]);
    act(() => b.click());
    p.key(b, { key: "w", code: "KeyW", ctrlKey: true, altKey: true });
    expect(p.writes).toEqual([["keyboard.shortcut.file.newSql", "Ctrl+Alt+W"]]);
    expect(p.button("New SQL Worksheet").textContent).toBe("Ctrl+Alt+W");
    act(() => p.button("New SQL Worksheet").click());
    p.key(p.button("New SQL Worksheet"), { key: "Backspace", code: "Backspace" });
    expect(p.writes[1]).toEqual(["keyboard.shortcut.file.newSql", ""]);
    expect(p.button("New SQL Worksheet").textContent).toBe("—");
  });

  it("in the user layer a value equal to the default is removed, and Reset all follows the preset", () => {
    const p = mount("user", "toad", { "keyboard.shortcut.file.newSql": "Ctrl+Alt+W" });
    const reset = [...p.host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === "Reset to Ctrl+N")!;
    act(() => reset.click());
    expect(p.writes).toEqual([["keyboard.shortcut.file.newSql", null]]);
    const all = [...p.host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "Reset all")!;
    act(() => all.click());
    expect(p.reports).toEqual(["All shortcuts reset to the toad keymap."]);
    const byKey = new Map(p.writes.slice(1));
    expect(byKey.get("keyboard.shortcut.editor.runStatement")).toBe("F9");
    expect(byKey.get("keyboard.shortcut.session.run")).toBe("");
    expect(byKey.get("keyboard.shortcut.file.newSql")).toBeNull();
  });

  it("shows the conflict message under the label", () => {
    const p = mount("workspace", "tazlo", { "keyboard.shortcut.editor.runStatement": "F9" });
    expect(p.host.textContent).toContain('F9 is also assigned to "Program Unit: Debug / Resume".');
  });

  it.each<[string, string[]]>([
    ["", []],
    ["ctrl+shift+p", ["app.commandPalette"]],
    ["  DEBUGGER: STEP ", ["programUnit.stepInto", "programUnit.stepOver", "programUnit.stepOut"]],
    ["git.", ["git.commit", "git.compareWithHead", "git.fileHistory", "git.pull", "git.push"]],
  ])("filter %j", (q, ids) => {
    const kept = filterCommands(COMMAND_LIST, q, (id) => COMMAND_LIST.find((c) => c.id === id)!.defaultShortcut).map((c) => c.id);
    if (q === "") expect(kept).toHaveLength(196);
    else expect(kept).toEqual(ids);
  });

  it("groups in the order categories first appear", () => {
    expect(groupByCategory([...COMMAND_LIST]).map(([c]) => c)).toEqual(["File", "Connections", "SQL", "Code", "Transaction", "Edit", "Navigation", "Selection", "Panels", "Window", "Search", "Tools"]);
  });
});
