import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { menuKeyTarget } from "../main/Ribbon";
import { DialogFrame } from "./DialogFrame";
import { nextTabStop } from "./modalFocus";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("focus order", () => {
  it.each([
    // count, at, back, next
    [3, 0, false, 1],
    [3, 2, false, 0],
    [3, 0, true, 2],
    [3, -1, false, 0],
    [3, -1, true, 2],
    [0, -1, false, -1],
  ])("Tab among %i stops from %i (back %s) goes to %i", (count, at, back, next) => {
    expect(nextTabStop(count, at, back)).toBe(next);
  });

  it.each([
    ["ArrowDown", 4, -1, 0],
    ["ArrowDown", 4, 3, 0],
    ["ArrowUp", 4, 0, 3],
    ["Home", 4, 2, 0],
    ["End", 4, 0, 3],
    ["a", 4, 0, null],
    ["ArrowDown", 0, -1, null],
  ])("%s in a menu of %i from %i goes to %s", (key, count, at, next) => {
    expect(menuKeyTarget(key, count, at)).toBe(next);
  });
});

describe("a modal dialog", () => {
  let root: Root | null = null;
  let host: HTMLDivElement | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    document.body.innerHTML = "";
  });

  it("takes the focus, makes the page behind inert, answers Escape from outside and gives the focus back", () => {
    const page = document.createElement("button");
    page.textContent = "Duplicate SQL Window";
    document.body.appendChild(page);
    page.focus();
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    let closed = 0;
    const show = (open: boolean) =>
      act(() =>
        root!.render(
          open ? (
            <DialogFrame title="Question" onClose={() => closed++} footer={<button data-autofocus>Cancel</button>}>
              <input aria-label="text" />
            </DialogFrame>
          ) : null,
        ),
      );
    show(true);
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(page.hasAttribute("inert")).toBe(true);
    // a key pressed with the focus outside the dialog is the dialog's
    page.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(closed).toBe(1);
    show(false);
    expect(page.hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(page);
  });
});
