import { afterEach, describe, expect, it, vi } from "vitest";
import { installTooltips, placeTip } from "./tooltips";

describe("placeTip", () => {
  const view = { width: 1000, height: 600 };
  const size = { width: 200, height: 30 };
  it.each([
    ["below a button in the middle", { left: 400, top: 100, width: 80, height: 24 }, { left: 400, top: 128 }],
    ["moved in from the right edge", { left: 960, top: 100, width: 40, height: 24 }, { left: 796, top: 128 }],
    ["moved in from the left edge", { left: -20, top: 100, width: 40, height: 24 }, { left: 4, top: 128 }],
    ["above an anchor at the bottom", { left: 400, top: 570, width: 80, height: 24 }, { left: 400, top: 536 }],
  ])("%s", (_what, anchor, at) => {
    expect(placeTip(anchor, size, view)).toEqual(at);
  });

  it("stays inside a view smaller than the tip", () => {
    const at = placeTip({ left: 50, top: 10, width: 10, height: 10 }, { width: 300, height: 80 }, { width: 120, height: 60 });
    expect(at).toEqual({ left: 4, top: 4 });
  });
});

describe("installTooltips", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows the title after a while, keeps the attribute, and a press closes it until the pointer leaves", () => {
    vi.useFakeTimers();
    installTooltips(document);
    document.body.innerHTML = `<button title="Open a file"><span>Open</span></button><div id="else">x</div>`;
    const button = document.querySelector("button")!;
    const inner = button.querySelector("span")!;
    const tips = () => [...document.querySelectorAll("[role=tooltip]")].map((t) => t.textContent);

    inner.dispatchEvent(new Event("pointerover", { bubbles: true }));
    expect(tips()).toEqual([]);
    vi.advanceTimersByTime(700);
    expect(tips()).toEqual(["Open a file"]);
    expect(button.getAttribute("title")).toBe("Open a file");

    inner.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(tips()).toEqual([]);
    // moving within the button after the press brings nothing back
    button.dispatchEvent(new MouseEvent("pointerout", { bubbles: true, relatedTarget: inner }));
    inner.dispatchEvent(new Event("pointerover", { bubbles: true }));
    vi.advanceTimersByTime(700);
    expect(tips()).toEqual([]);

    // out and in again: it shows once more
    inner.dispatchEvent(new MouseEvent("pointerout", { bubbles: true, relatedTarget: document.getElementById("else") }));
    document.getElementById("else")!.dispatchEvent(new Event("pointerover", { bubbles: true }));
    inner.dispatchEvent(new Event("pointerover", { bubbles: true }));
    vi.advanceTimersByTime(700);
    expect(tips()).toEqual(["Open a file"]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "F10" }));
    expect(tips()).toEqual([]);
  });
});
