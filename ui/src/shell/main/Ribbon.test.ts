import { describe, expect, it } from "vitest";
import { keepFocus } from "./Ribbon";

describe("keepFocus", () => {
  const ribbon = document.createElement("div");
  ribbon.innerHTML = `<button type="button"><span class="caption">Save</span></button><input /><div class="gap"></div><button type="button" aria-haspopup="menu" class="opener">Connections</button>`;
  const caption = ribbon.querySelector(".caption")!;
  it.each([
    ["a left press on a button's caption", caption, 0, true],
    ["a left press on a button", ribbon.querySelector("button")!, 0, true],
    ["a right press on a button", caption, 2, false],
    ["a press in a text field", ribbon.querySelector("input")!, 0, false],
    ["a press between buttons", ribbon.querySelector(".gap")!, 0, false],
    ["a left press on a drop-down's opener", ribbon.querySelector(".opener")!, 0, false],
  ])("%s: kept %s", (_what, target, button, kept) => {
    let prevented = false;
    keepFocus({ button, target, preventDefault: () => void (prevented = true) });
    expect(prevented).toBe(kept);
  });
});
