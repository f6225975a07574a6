import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const opened: string[] = [];
let openFails = false;
vi.mock("../../platform/opener", () => ({
  openUrl: (url: string) => {
    opened.push(url);
    return openFails ? Promise.reject(new Error("no desktop opener")) : Promise.resolve();
  },
}));

import { DialogFrame } from "../../shell/services/DialogFrame";
import { installHelpKey, openHelpTopic } from "../../shell/services/helpTopics";
import { prefs } from "../../shell/services/prefs";
import { ManualHost } from "./ManualHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let offKey: () => void;
let fallback: string | undefined;

beforeEach(() => {
  opened.length = 0;
  openFails = false;
  fallback = "sql-worksheet";
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  offKey = installHelpKey(() => fallback);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  offKey();
  vi.useRealTimers();
});

const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const manual = () => document.querySelector(".tazlo-manual");
const activeEntry = () => document.querySelector(".tazlo-manual-contents .tazlo-active")?.textContent ?? null;
const contents = () => Array.from(document.querySelectorAll(".tazlo-manual-contents button")).map((b) => b.getAttribute("data-section"));
const search = () => document.querySelector<HTMLInputElement>("input[aria-label='Search the manual']")!;

function render(extra: React.ReactNode = null) {
  act(() =>
    root.render(
      <>
        <div className="tazlo-window-pane" data-help="sql-worksheet">
          <textarea aria-label="editor" />
        </div>
        {extra}
        <ManualHost />
      </>,
    ),
  );
}

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = document.activeElement ?? document.body) {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(e));
  return e;
}

function typeSearch(text: string) {
  const input = search();
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("F1", () => {
  it("in a dialog's field opens the dialog's topic, in its section", () => {
    render(
      <DialogFrame title="Export" helpTopic="grid-export" onClose={() => {}}>
        <input aria-label="file" />
      </DialogFrame>,
    );
    document.querySelector<HTMLInputElement>("input[aria-label=file]")!.focus();
    const e = press("F1");
    expect(e.defaultPrevented).toBe(true);
    expect(manual()).not.toBeNull();
    expect(activeEntry()).toBe("Result grid");
    expect(document.activeElement).toBe(search());
  });

  it("with nothing focused takes the active window's topic", () => {
    render();
    (document.activeElement as HTMLElement | null)?.blur();
    press("F1", {}, document.body);
    expect(activeEntry()).toBe("SQL Worksheet");
  });

  it("with no active window opens at the start", () => {
    fallback = undefined;
    render();
    press("F1", {}, document.body);
    expect(activeEntry()).toBe("Getting started");
  });

  it("while the manual is open changes nothing", () => {
    render();
    openHelpTopic("debugging");
    render();
    expect(activeEntry()).toBe("Test Window");
    document.querySelector<HTMLTextAreaElement>("textarea")!.focus();
    const e = press("F1", {}, document.body);
    expect(e.defaultPrevented).toBe(true);
    expect(activeEntry()).toBe("Test Window");
  });

  it.each([["shiftKey"], ["ctrlKey"], ["altKey"], ["metaKey"]])("with %s held passes on", (mod) => {
    render();
    const seen: KeyboardEvent[] = [];
    const later = (e: KeyboardEvent) => seen.push(e);
    window.addEventListener("keydown", later);
    const e = press("F1", { [mod]: true }, document.querySelector("textarea")!);
    window.removeEventListener("keydown", later);
    expect(e.defaultPrevented).toBe(false);
    expect(seen).toHaveLength(1);
    expect(manual()).toBeNull();
  });

  it("runs before the editor's own listeners", () => {
    render();
    const editor = document.querySelector("textarea")!;
    const own = vi.fn();
    editor.addEventListener("keydown", own);
    editor.focus();
    press("F1", {}, editor);
    expect(own).not.toHaveBeenCalled();
    expect(activeEntry()).toBe("SQL Worksheet");
  });
});

describe("the manual dialog", () => {
  it.each([
    ["debugging", "Test Window"],
    ["advanced-search-files", "Advanced Search"],
    ["shortcuts", "Keyboard shortcuts"],
  ])("at %j marks %j", (topic, entry) => {
    render();
    act(() => void openHelpTopic(topic as never));
    expect(activeEntry()).toBe(entry);
  });

  it("copes with a topic it does not know", () => {
    render();
    act(() => void window.dispatchEvent(new CustomEvent("tazlo:help", { detail: "some-new-pane" })));
    expect(manual()).not.toBeNull();
    expect(activeEntry()).toBeNull();
    expect(contents()).toHaveLength(39);
  });

  it("is built afresh for another topic, with an empty search", () => {
    render();
    act(() => void openHelpTopic("tasks"));
    typeSearch("vacuum");
    act(() => void openHelpTopic("privileges"));
    expect(search().value).toBe("");
    expect(activeEntry()).toBe("Privileges");
  });

  it.each([
    [" Vacuum ", ["object-browser", "session-manager", "backup-restore"]],
    ["navigate forward", ["shortcuts"]],
  ])("searching %j lists %j", (text, ids) => {
    render();
    act(() => void openHelpTopic());
    typeSearch(text);
    expect(contents()).toEqual(ids);
    expect(document.querySelectorAll(".tazlo-manual-content > section")).toHaveLength(ids.length);
  });

  it("filters the shortcut table by a label-only search", () => {
    render();
    act(() => void openHelpTopic());
    typeSearch("navigate forward");
    const rows = Array.from(document.querySelectorAll("#manual-shortcuts tr")).map((r) => r.textContent);
    expect(rows).toEqual(["Navigate ForwardAlt+Right"]);
    expect(document.querySelector("#manual-shortcuts p")?.textContent).toBe("Your current shortcuts, by category. Change them in Preferences › Keyboard › Shortcuts.");
  });

  it("shows the whole table for \"shortcut\", which the section's own text holds", () => {
    render();
    act(() => void openHelpTopic());
    typeSearch("shortcut");
    expect(contents()).toContain("shortcuts");
    const cats = Array.from(document.querySelectorAll("#manual-shortcuts h3")).map((h) => h.textContent);
    expect(cats[0]).toBe("File");
    expect(cats.length).toBeGreaterThan(6);
  });

  it("says when nothing matches", () => {
    render();
    act(() => void openHelpTopic());
    typeSearch("zzqx");
    expect(contents()).toEqual([]);
    expect(document.querySelector(".tazlo-manual-empty")?.textContent).toBe('Nothing in the manual matches "zzqx".');
  });

  it("shows a cleared and a new shortcut at the next rendering", () => {
    render();
    act(() => void openHelpTopic("shortcuts"));
    const rows = () => Array.from(document.querySelectorAll("#manual-shortcuts tr")).map((r) => r.textContent ?? "");
    expect(rows()).toContain("New SQL WorksheetCtrl+N");
    act(() => prefs().set({ "keyboard.shortcut.file.newSql": "", "keyboard.shortcut.file.newSqlOnConnection": "Ctrl+Alt+N" }, "user"));
    expect(rows()).not.toContain("New SQL WorksheetCtrl+N");
    expect(rows()).toContain("New SQL Worksheet on Connection…Ctrl+Alt+N");
    act(() => prefs().set({ "keyboard.shortcut.file.newSql": "Ctrl+N", "keyboard.shortcut.file.newSqlOnConnection": "" }, "user"));
  });

  it("navigates by contents and by # links", () => {
    render();
    act(() => void openHelpTopic());
    act(() => document.querySelector<HTMLButtonElement>("[data-section=reports]")!.click());
    expect(activeEntry()).toBe("Reports");
    const link = document.querySelector<HTMLAnchorElement>("#manual-reports a[href='#printing']")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(activeEntry()).toBe("Printing");
  });

  it.each([[false], [true]])("hands outside links to the desktop (opener fails: %s)", async (fails) => {
    openFails = fails;
    render();
    act(() => void openHelpTopic("unit-tests"));
    const link = document.querySelector<HTMLAnchorElement>("#manual-unit-tests a[href^='https:']")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(click));
    await flush();
    expect(click.defaultPrevented).toBe(true);
    expect(opened).toEqual([link.getAttribute("href")]);
    expect(manual()).not.toBeNull();
  });

  it("copies a block and says so for a while", async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: (t: string) => (writes.push(t), Promise.resolve()) }, configurable: true });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render();
    act(() => void openHelpTopic("tasks"));
    const button = document.querySelector<HTMLButtonElement>("#manual-tasks button[data-copy]")!;
    await act(async () => button.click());
    expect(writes).toEqual([document.querySelector("#manual-tasks pre")!.textContent]);
    expect(button.textContent).toBe("Copied");
    act(() => void vi.advanceTimersByTime(1499));
    expect(button.textContent).toBe("Copied");
    act(() => void vi.advanceTimersByTime(1));
    expect(button.textContent).toBe("Copy");
  });

  it.each([["Escape in the search"], ["the close button"]])("closes by %s", (how) => {
    render();
    act(() => void openHelpTopic());
    if (how.startsWith("Escape")) press("Escape", {}, search());
    else act(() => document.querySelector<HTMLButtonElement>(".tazlo-manual button[aria-label=Close]")!.click());
    expect(manual()).toBeNull();
  });
});

describe("a dialog's help button", () => {
  it("comes first in the footer, keeps the press and opens the topic", () => {
    const below = vi.fn();
    render(
      <div onMouseDown={below}>
        <DialogFrame title="Export" helpTopic="grid-export" onClose={() => {}} footer={<button type="button">OK</button>}>
          body
        </DialogFrame>
      </div>,
    );
    const dialog = document.querySelector("[role=dialog]")!;
    expect(dialog.getAttribute("data-help")).toBe("grid-export");
    const button = dialog.querySelector(".tazlo-dialog-footer")!.firstElementChild as HTMLButtonElement;
    expect(button.className).toBe("tazlo-help-button");
    expect(button.title).toBe("Help (F1)");
    expect(button.getAttribute("aria-label")).toBe("Help");
    act(() => void button.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(below).not.toHaveBeenCalled();
    act(() => button.click());
    expect(activeEntry()).toBe("Result grid");
  });
});
